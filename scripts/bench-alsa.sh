#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# The ALSA backend against arecord, the same ALSA PCM, period (20 ms, 960 frames), buffer (five
# periods) and format (48 kHz stereo 16-bit) for both, in the same run:
#   real time  SECONDS (default 30) from a paced PCM: ALSA's pulse PCM (alsa-plugins) on the
#              null sink's monitor of a private PulseAudio daemon (no sound hardware needed);
#              CPU per recording, and the audio in the file against the wall clock
#   fast       ALSA's file plugin over the null PCM reading /dev/zero, as fast as it goes;
#              CPU per GiB (FAST_GIB, default 0.5 GiB per client)
# "ours" is audiocapture_benchrecord (a bare QAudioRecorder: our ALSA backend, the media-service
# plugin, the WAV file); "ours (qrecord)" is the whole CLI, quiet (which keeps no level meter).
# CPU is user plus system time of the client process (getrusage of the child). Files go to a
# private directory under TMPDIR, each deleted once measured. Prints one Markdown table.
#
# Usage: scripts/bench-alsa.sh [SECONDS]. Environment: BUILD_DIR (default build), FAST_GIB.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
seconds=${1:-30}
fast_gib=${FAST_GIB:-0.5}
qrecord=$build_dir/bin/qrecord
benchrecord=$build_dir/bench/audiocapture_benchrecord
for program in "$qrecord" "$benchrecord" "$build_dir/plugins/audio/libaudiocapturealsa.so"; do
    [ -e "$program" ] || { echo "bench-alsa.sh: build $program first" >&2; exit 2; }
done
for tool in arecord pulseaudio pactl python3; do
    command -v "$tool" >/dev/null || { echo "bench-alsa.sh: $tool is not installed" >&2; exit 2; }
done
ls /usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so >/dev/null 2>&1 \
    || { echo "bench-alsa.sh: ALSA's pulse PCM (libasound2-plugins) is not installed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-alsa-XXXXXX")
chmod 700 "$work"
need_kib=$(awk -v g="$fast_gib" 'BEGIN { printf "%d", g * 1048576 * 1.2 + 65536 }')
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt "$need_kib" ]; then
    echo "bench-alsa.sh: $work has $free_kib KiB free, $need_kib KiB needed" >&2
    rm -rf "$work"
    exit 2
fi
pa_pid=""
cleanup() {
    if [ -n "$pa_pid" ]; then
        kill "$pa_pid" 2>/dev/null || true
        wait "$pa_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$work HOME=$work PULSE_SERVER=unix:$work/pulse/native
export ALSA_CONFIG_PATH=$work/asoundrc
export QT_PLUGIN_PATH=$build_dir/plugins QT_MULTIMEDIA_PREFERRED_PLUGINS=audiocapture
unset DBUS_SESSION_BUS_ADDRESS DISPLAY VIRTUAL_AUDIO_DEVICES AUDIOCAPTURE_ALSA_DEVICES
cat >"$ALSA_CONFIG_PATH" <<'EOF'
pcm.paced { type pulse; device "null.monitor"; hint { description "Paced" } }
pcm.fast { type file; slave.pcm { type null }; file "/dev/null"; infile "/dev/zero";
  format "raw"; hint { description "Fast" } }
EOF
period=(--period-size=960 --buffer-size=4800)

# Runs a client; prints "CPU wall" (its own CPU and the wall clock), its stderr into
# $work/client.err.
measure() {
    python3 "$root/scripts/childcpu.py" "$work/client.err" "$@"
}

bytes_of() { [ -f "$1" ] && stat -c %s "$1" || echo 0; }

rows=()
declare -A cpu_of

# real time: name file header-bytes command...
realtime() {
    local name=$1 file=$2 header=$3; shift 3
    local cpu wall audio overruns
    rm -f "$file"
    read -r cpu wall < <(measure "$@")
    audio=$(awk -v b="$(bytes_of "$file")" -v h="$header" 'BEGIN { printf "%.3f", (b - h) / 192000 }')
    overruns=$(grep -c 'overrun' "$work/client.err" || true)
    cpu_of["rt:$name"]=$cpu
    rows+=("| real time | $name | $cpu | $wall | $audio s of audio | $overruns |")
    echo "bench-alsa: real time, $name: CPU $cpu s, wall $wall s, audio $audio s" >&2
    rm -f "$file"
}

# fast: name file header-bytes command...
fast() {
    local name=$1 file=$2 header=$3; shift 3
    local cpu wall bytes per_gib
    rm -f "$file"
    read -r cpu wall < <(measure "$@")
    bytes=$(( $(bytes_of "$file") - header ))
    per_gib=$(awk -v c="$cpu" -v b="$bytes" 'BEGIN { printf "%.2f", (b > 0 ? c / (b / 1073741824) : 0) }')
    cpu_of["fast:$name"]=$per_gib
    rows+=("| fast | $name | $cpu | $wall | $(awk -v b="$bytes" 'BEGIN { printf "%.3f", b / 1073741824 }') GiB, $per_gib CPU s/GiB | |")
    echo "bench-alsa: fast, $name: CPU $cpu s, wall $wall s, $bytes bytes, $per_gib CPU s/GiB" >&2
    rm -f "$file"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# Real time, against a private PulseAudio daemon.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    -L module-native-protocol-unix \
    -L "module-null-sink sink_name=null rate=48000 channels=2 format=s16le norewinds=1" \
    >"$work/pulse.log" 2>&1 &
pa_pid=$!
for _ in $(seq 100); do
    pactl list short sources 2>/dev/null | grep -q 'null.monitor' && break
    sleep 0.1
done
pactl list short sources 2>/dev/null | grep -q 'null.monitor' \
    || { echo "bench-alsa.sh: pulseaudio did not start" >&2; cat "$work/pulse.log" >&2; exit 1; }
realtime "ours" "$work/take.wav" 44 "$benchrecord" Paced "$seconds" "$work/take.wav"
realtime "ours (qrecord)" "$work/take.wav" 44 "$qrecord" --quiet -D paced -d "$seconds" \
    -r 48000 -c 2 -b 16 "$work/take.wav"
realtime "arecord" "$work/take.wav" 44 arecord -q -D paced -f S16_LE -r 48000 -c 2 "${period[@]}" \
    -d "$seconds" "$work/take.wav"
# What a process pays once, to start, open the stream and finish the file: subtracted from the
# rows above it gives what the recording itself costs.
realtime "ours, 0.1 s only" "$work/take.wav" 44 "$benchrecord" Paced 0.1 "$work/take.wav"
realtime "arecord, 0.1 s only" "$work/take.wav" 44 arecord -q -D paced -f S16_LE -r 48000 -c 2 \
    "${period[@]}" -s 4800 "$work/take.wav"
kill "$pa_pid"
wait "$pa_pid" 2>/dev/null || true
pa_pid=""

# Fast mode. benchrecord runs by the wall clock: a probe of 0.2 s gives its speed, which sets
# the length that makes about FAST_GIB.
frames=$(awk -v g="$fast_gib" 'BEGIN { printf "%d", g * 1073741824 / 4 }')
audio_seconds=$(awk -v f="$frames" 'BEGIN { printf "%.3f", f / 48000 }')
"$benchrecord" Fast 0.2 "$work/probe.wav" 2>/dev/null || true
rate=$(bytes_of "$work/probe.wav")
rm -f "$work/probe.wav"
wall_seconds=$(awk -v g="$fast_gib" -v r="$rate" \
    'BEGIN { s = (r > 0 ? g * 1073741824 / (r / 0.2) : 1); printf "%.2f", (s < 0.2 ? 0.2 : s) }')
fast "ours" "$work/fast.wav" 44 "$benchrecord" Fast "$wall_seconds" "$work/fast.wav"
fast "ours (qrecord)" "$work/fast.wav" 44 "$qrecord" --quiet -D fast -d "$audio_seconds" \
    -r 48000 -c 2 -b 16 "$work/fast.wav"
fast "arecord" "$work/fast.raw" 0 arecord -q -D fast -f S16_LE -r 48000 -c 2 "${period[@]}" \
    -t raw -s "$frames" "$work/fast.raw"
fast "arecord, its own period" "$work/fast.raw" 0 arecord -q -D fast -f S16_LE -r 48000 -c 2 \
    -t raw -s "$frames" "$work/fast.raw"

echo "| mode | client | CPU s | process wall s | recorded | overruns |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
own_ours=$(awk -v a="${cpu_of[rt:ours]}" -v b="${cpu_of[rt:ours, 0.1 s only]}" 'BEGIN { printf "%.3f", a - b }')
own_arecord=$(awk -v a="${cpu_of[rt:arecord]}" -v b="${cpu_of[rt:arecord, 0.1 s only]}" \
    'BEGIN { printf "%.3f", a - b }')
echo "Real time ($seconds s): ours $(ratio "${cpu_of[rt:ours]}" "${cpu_of[rt:arecord]}") x arecord's CPU" \
    "(target <= 1.2 x); without the start (the 0.1 s rows subtracted): $own_ours s against" \
    "$own_arecord s, $(ratio "$own_ours" "$own_arecord") x. Fast: ours $(ratio "${cpu_of[fast:ours]}" "${cpu_of[fast:arecord]}") x" \
    "arecord's CPU per GiB at the same period," \
    "$(ratio "${cpu_of[fast:ours]}" "${cpu_of["fast:arecord, its own period"]}") x at arecord's own."
