#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# Writes the performance report (docs/performance.md) from the tables of one benchmark run:
# `scripts/bench.sh --report FILE` calls it once every part has run. What each row measures is
# fixed text, here; every figure comes from the run's own output, so the report never mixes
# runs or code. Not meant to be run by hand.
#
#   bench-report.sh FILE DIR COMMAND STARTED LOAD_AT_START COMMIT
#
# DIR holds the parts' stdout: main.md (audiocapture_bench), and where they ran formats.md,
# pulse.md, alsa.md and live.md; a part that did not run is named as such.
set -euo pipefail

out=$1 dir=$2 command=$3 started=$4 load_start=$5 commit=$6

load_end=$(cut -d' ' -f1-3 /proc/loadavg)
machine=$(sed -n 's/^Machine: //p' "$dir/main.md" | head -n 1)
settings=$(env | grep -E '^(BENCH_[A-Z_]+|ROUNDS|SHORT_SECONDS|REALTIME_SECONDS|INSTRUCTIONS|FAST_GIB)=' \
    | sort | tr '\n' ' ' || true)

# A part's tables, or why there are none.
part() {
    if [ -s "$dir/$1" ]; then
        grep -v -E '^(Machine|Command): ' "$dir/$1" | sed -e '/./,$!d'
    else
        echo "Not run: $2"
    fi
}

# Following the devices, where the run had that part.
live=""
if [ -s "$dir/live.md" ]; then
    live="## Following the devices

$(part live.md "")

What the rows measure: a \`QAudioRecorder\` exists while a private PulseAudio daemon loads and
unloads a null sink (\`pactl load-module\` to \`availableAudioInputsChanged\`, timed from the
start of pactl), then sits idle while nothing changes (the whole process's CPU); a listing of
the input devices (\`QAudioDeviceInfo::availableDevices\`) is timed before the recorder exists
and while it follows the server.

"
fi

tmp=$(mktemp "${out}.XXXXXX")
trap 'rm -f "$tmp"' EXIT
{
    cat <<EOF
# Performance

Written by the benchmark from one run; run it again to measure your own machine. Every figure
below comes from that run, of the code at commit $commit.

- Command: \`$command\`${settings:+ (environment: \`${settings% }\`)}
- Started: $started; finished: $(date -u '+%Y-%m-%d %H:%M UTC')
- Machine: $machine
- Load average (1, 5, 15 min): $load_start at the start, $load_end at the end, on $(nproc) processors

Targets missed show as **no** and do not fail the run: on a shared machine CPU times drift by a
third from one run to the next. Instruction counts (callgrind) do not drift, and each has a
ceiling that fails the run.

## The recording pipeline

$(part main.md "audiocapture_bench printed nothing")

What the rows measure (the notes under the tables give this run's sizes and rounds). Every
recording is made from the virtual backend's ramp device at 48 kHz stereo 16-bit, in a process
of its own.

- **Virtual ... source**: the backend's signal generator alone, GB/s of \`read()\` into a 20 ms
  (3840-byte) buffer and into 64 KiB.
- **Throughput, N blocks** (CPU s/GiB: user plus system time of the whole process per GiB of
  audio, the backend at full speed on a writer thread of its own; every file made durable with
  \`fdatasync\` before it is closed, as the plugin does): *write(2) of the same blocks*, the
  kernel's part alone; *backend into a buffered QFile*, a bare \`QAudioInput::start(&file)\`,
  what an application writes without the plugin; *backend into an unbuffered QFile, 64 KiB
  aligned spans*, the best a plain Qt writer does; *plugin, no probe*, \`QAudioRecorder\`
  through the plugin into a WAV file; *plugin, 1 probe* and *4 probes*, the same with
  \`QAudioProbe\`s whose receivers add up every sample (the backlog bound lifted:
  \`QTAUDIOCAPTURE_PROBE_BACKLOG_MS=0\`); *plugin, no probe, against* a peer, our
  recording's CPU over the peer's writing the same format in the same block size (\`arecord -D
  null\`, GStreamer's \`wavenc\` after \`audiotestsrc\` or \`fakesrc\`). The second table shows
  those figures side by side.
- **Instructions per 20 ms block** (callgrind): the longer of two fast recordings less the
  shorter, per block between them, so start-up cancels out. *The write path* is inclusive in
  the plugin's write entry point (its own code and the \`writev(2)\` below it); *added by 1
  probe* is the whole process with one probe less the whole process without.
- **Copies of each block for 4 probes** (valgrind's DHAT): the block-sized copies made while
  the probes are fed, per block.
- **Real time** (CPU s per hour of audio): paced audio in 20 ms periods, three copies of each
  configuration at the same time, after a second of warm-up. *Durability interval*: while it
  records, the plugin makes the file durable (\`fdatasync(2)\` on a thread of its own) every
  \`QTAUDIOCAPTURE_SYNC_INTERVAL_MS\` (2000 by default, 0 turns it off); the row is the plugin at
  its default less the same plugin with the interval off, recorded at the same time, and the
  syncs row counts and times the sync thread's calls, so a power cut loses at most one interval.
- **Start, fast pacing**: \`record()\` to the first audio byte on disk, the backend at full
  speed: the plugin's own start-up. **Latency, real time**: the same with the device paced as
  a microphone is, at 48 kHz stereo 16-bit and at 8 kHz mono 8-bit: what a crash would lose.
- **Stop**: \`stop()\`, asked while the backend writes at full speed, to a durable, closed file
  with its header patched; the plugin's own share is the time outside \`fdatasync(2)\`, timed
  call by call.
- **Memory**: peak RSS after the first second and at the end of a long fast recording with one
  probe.
- **qrecord**: \`qrecord -q\` against this benchmark's own \`QAudioRecorder\` with one probe
  that sums every sample, each a whole process, start-up included, in real time and at fast
  pacing.
- **Device listing**: \`availableDevices()\` and \`defaultInputDevice()\` with one virtual
  device of 40000 sample rates.

## Compressed formats against the reference encoders

$(part formats.md "BENCH_FORMATS=0, or scripts/bench-formats.sh failed")

What the rows measure: CPU seconds per hour of 48 kHz stereo speech (the ALSA test voice clips),
recorded through the plugin from the virtual backend's fast file source, beside the reference
encoder (flac, opusenc, oggenc, lame) and ffmpeg encoding the same PCM at the same setting.
Every command runs on a long and a short stretch of the same audio; the difference is the cost
per hour, the short run the fixed cost of one process. The ratio is the median of the rounds'
own ratios, with their spread. The plugin's side carries the capture pipeline too (device,
input, writes), which the WAV row prices. The real-time table is CPU per stretch of audio
recorded at real-time pace; the sizes are per minute of the same speech.

## Real time from a sound server

$(part pulse.md "BENCH_PULSE=0, no PulseAudio, or scripts/bench-pulse.sh failed")

What the rows measure: each client records a private server's null-sink monitor (48 kHz stereo
16-bit, 20 ms periods) against the same daemon in the same run, first PulseAudio, then
PipeWire through pipewire-pulse. *ours* is a bare \`QAudioRecorder\` into a WAV file (our
PulseAudio backend, the plugin, the file); *ours (qrecord)* is \`qrecord --quiet\`; the
\`0.1 s only\` rows are what a process pays to start, open the stream and finish the file. CPU
is the client's own (\`wait4\`), the server's comes from \`/proc\` over the same stretch.

## The ALSA backend against arecord

$(part alsa.md "BENCH_ALSA=0, or scripts/bench-alsa.sh failed (it needs ALSA's pulse PCM and PulseAudio)")

What the rows measure: our ALSA backend and \`arecord\` from the same ALSA PCM with the same
period (20 ms), buffer (five periods) and format (48 kHz stereo 16-bit): in real time from
ALSA's \`pulse\` PCM on a private PulseAudio daemon's null-sink monitor, and in fast mode from
ALSA's \`file\` plugin over \`/dev/zero\`. *ours* is a bare \`QAudioRecorder\`, *ours
(qrecord)* \`qrecord --quiet -D\`. CPU is the client's own.

${live}## Running it

\`\`\`sh
scripts/bench.sh                          # the pipeline and the sound servers; tables on stdout
scripts/bench.sh --report docs/performance.md   # every part, and this page from the run
scripts/bench.sh --smoke                  # every figure, tiny: what CI runs (ctest -L bench)
scripts/bench.sh --help                   # the knobs: --size, --parts, --blocks, --rounds, ...
scripts/bench-formats.sh [SECONDS]        # the compressed formats alone
scripts/bench-pulse.sh [SECONDS]          # the sound servers alone
scripts/bench-alsa.sh [SECONDS]           # the ALSA backend alone
\`\`\`

\`scripts/bench.sh\` installs what is missing (\`scripts/install-deps.sh build bench\`; \`SKIP_DEPS=1\`
skips it), builds \`build/\` and refuses sanitizer and debug builds. A peer program that is
missing is skipped, and its rows say why. The exit status is 1 when a figure could not be
measured or an instruction ceiling was passed. The full run needs about 6 GiB free in the
directory it writes to (\`--dir\`, default the temporary directory), deleting every file as soon
as it is measured.
EOF
} >"$tmp"
mv "$tmp" "$out"
trap - EXIT
echo "bench-report.sh: wrote $out" >&2
