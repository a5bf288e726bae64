#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# The format benchmark: what recording into each compressed format costs through the plugin,
# beside the reference encoders (flac, opusenc, lame, oggenc, ffmpeg) encoding the same PCM at
# the same setting, in the same run. Prints Markdown tables on stdout (progress on stderr):
#
#   1. CPU seconds per hour of 48 kHz stereo audio, per format, through QAudioRecorder from the
#      virtual backend's fast file source (bench/benchformats.cpp), and the reference encoders'
#      own CPU for the same file; the ratio, judged against 1.1x. Every command runs twice a
#      round, on SECONDS and on SHORT_SECONDS of audio: the difference is the cost per hour, the
#      short run the fixed cost of one process (start-up, opening, finishing), which an hour of
#      audio pays once and which SECONDS alone would count many times over (the plugin's process
#      loads Qt and its plugins, about 0.04 CPU s; an encoder tool starts in a few ms).
#      Each round runs the plugin and the reference encoder one after the other; the ratio is
#      the median of the rounds' own ratios, with their spread (on a shared machine the lowest
#      of the rounds picks whichever side had one lucky run). Every figure is a median.
#   2. CPU per 30 s of real-time recording (Opus at 64 kbit/s, and WAV for the capture's own
#      cost), the device delivering at real-time pace.
#   3. Sizes per minute of audio, per format (the plugin's files and the reference encoders').
#
# The audio is speech: the ALSA test voice clips (alsa-utils), one clip order per channel,
# repeated to length. Silence and a steady tone would flatter every encoder.
#
#   scripts/bench-formats.sh [SECONDS]   (audio length per run, default 300)
#
# Environment: BUILD_DIR (default build), JOBS, ROUNDS (default 5; 0 leaves the CPU and size
# tables out), SHORT_SECONDS (default 2), REALTIME_SECONDS (default 30; 0 leaves the real-time
# table out), INSTRUCTIONS=1 (a table of instruction counts by callgrind, on
# INSTRUCTION_SECONDS, default 30, and SHORT_SECONDS of audio: exact where CPU time drifts),
# SKIP_DEPS=1 (do not install the tools), TMPDIR.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
me=$(basename "$0")
log() { echo "$me: $*" >&2; }

case ${1:-} in
    -h | --help) sed -n '4,31p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    '' | *[!0-9]*) [ -z "${1:-}" ] || { log "SECONDS is a whole number, not '$1'"; exit 2; } ;;
esac
seconds=${1:-300}
rounds=${ROUNDS:-5}
short_seconds=${SHORT_SECONDS:-2}
if [ "$short_seconds" -ge "$seconds" ]; then
    log "SHORT_SECONDS ($short_seconds) must be below SECONDS ($seconds)"
    exit 2
fi
realtime_seconds=${REALTIME_SECONDS:-30}
build_dir=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}

# The reference encoders and what makes the audio; none may bring the framework's own media
# plugins, which would serve instead of ours.
tools=(flac opus-tools lame vorbis-tools ffmpeg sox alsa-utils python3)
[ "${INSTRUCTIONS:-0}" != 1 ] || tools+=(valgrind)
if [ "${SKIP_DEPS:-0}" != 1 ]; then
    missing=()
    for p in "${tools[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        if apt-get install -s --no-install-recommends "${missing[@]}" 2>/dev/null \
                | grep -q 'libqt5multimedia5-plugins'; then
            log "refusing: these packages would install libqt5multimedia5-plugins: ${missing[*]}"
            exit 1
        fi
        sudo=()
        [ "$(id -u)" = 0 ] || sudo=(sudo -n)
        if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
                apt-get install -y -q --no-install-recommends "${missing[@]}" >&2; then
            log "cannot install ${missing[*]}; as root: apt-get install --no-install-recommends ${missing[*]}"
            exit 1
        fi
    fi
fi

configure=(cmake -S . -B "$build_dir")
[ -f "$build_dir/CMakeCache.txt" ] || configure+=(-G Ninja)
"${configure[@]}" >/dev/null
cache="$build_dir/CMakeCache.txt"
if grep -Eq '^AUDIOCAPTURE_SANITIZE:[A-Z]*=.+' "$cache" \
    || ! grep -Eq '^CMAKE_BUILD_TYPE:[A-Z]*=(RelWithDebInfo|Release)$' "$cache"; then
    log "$build_dir is not a plain RelWithDebInfo or Release build"
    exit 2
fi
cmake --build "$build_dir" --parallel "$jobs" --target audiocapture_benchformats >&2
driver="$root/$build_dir/bench/audiocapture_benchformats"

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-formats.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The speech track: the eight voice clips in two orders, one per channel, to the exact length.
clips=(/usr/share/sounds/alsa/{Front_Center,Front_Left,Front_Right,Rear_Center,Rear_Left,Rear_Right,Side_Left,Side_Right}.wav)
for c in "${clips[@]}"; do
    [ -f "$c" ] || { log "missing $c (alsa-utils)"; exit 1; }
done
reversed=()
for ((i = ${#clips[@]} - 1; i >= 0; i--)); do reversed+=("${clips[i]}"); done
sox "${clips[@]}" -r 48000 -c 1 "$work/left1.wav"
sox "${reversed[@]}" -r 48000 -c 1 "$work/right1.wav"
sox -M "$work/left1.wav" "$work/right1.wav" "$work/once.wav"
once=$(soxi -D "$work/once.wav")
repeats=$(python3 -c "import math; print(max(0, math.ceil($seconds / $once) - 1))")
sox "$work/once.wav" -b 16 -e signed-integer "$work/speech.wav" repeat "$repeats" trim 0 "$seconds"
sox "$work/speech.wav" -t raw "$work/speech.raw"
sox "$work/speech.wav" "$work/short.wav" trim 0 "$short_seconds"
instruction_seconds=$((seconds < ${INSTRUCTION_SECONDS:-30} ? seconds : ${INSTRUCTION_SECONDS:-30}))
[ "${INSTRUCTIONS:-0}" != 1 ] || sox "$work/speech.wav" "$work/middle.wav" trim 0 "$instruction_seconds"
rm -f "$work/left1.wav" "$work/right1.wav" "$work/once.wav"

# The virtual backend plays the raw file; the recorder takes 48 kHz stereo 16-bit from it.
device() {
    printf '[{"name":"speech","source":"file","file":"%s","pacing":"%s","thread":"worker",' \
        "$work/speech.raw" "$1"
    printf '"sampleRates":[48000],"channelCounts":[2],"sampleSizes":[16],"sampleTypes":["signed"]}]'
}

# A child's CPU time (user + system, every thread) in seconds; a child that fails ends the run
# with its errors.
cpu_of() {
    local figures
    figures=$(python3 "$root/scripts/childcpu.py" "$work/child.err" --check "$@") || return 1
    echo "${figures%% *}"
}

# The instructions a child runs in user space, every thread, counted by callgrind: exact and
# unmoved by the machine's other load, but blind to the kernel's share and to cache misses.
instructions_of() {
    if ! valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
            --log-file="$work/callgrind.log" "$@" >/dev/null 2>&1; then
        log "callgrind failed: $*"
        return 1
    fi
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.log" | tail -n 1
    rm -f "$work/callgrind.out" "$work/callgrind.log"
}
measure=cpu_of

# ours PACING SECONDS OUT CONTAINER CODEC [driver options]: "cpu_s bytes recording_cpu_s", the
# first the whole process's CPU (start-up included, as for the reference encoders), the last
# the recording's alone.
ours() {
    local pacing=$1 length=$2 out=$3 container=$4 codec=$5
    shift 5
    local cpu
    cpu=$(VIRTUAL_AUDIO_DEVICES=$(device "$pacing") QT_PLUGIN_PATH="$root/$build_dir/plugins" \
        QT_MULTIMEDIA_PREFERRED_PLUGINS=audiocapture \
        "$measure" "$driver" --container "$container" --codec "$codec" --seconds "$length" \
        --output "$out" --result "$work/result" "$@")
    local line bytes file recording
    line=$(cat "$work/result")
    bytes=$(sed -n 's/.*bytes=\([0-9]*\).*/\1/p' <<<"$line")
    recording=$(sed -n 's/.*cpu_s=\([0-9.]*\).*/\1/p' <<<"$line")
    file=$(sed -n 's/.*file=//p' <<<"$line")
    [ -n "$bytes" ] || { log "no result from the driver: $line"; return 1; }
    # A container the plugin does not know is recorded as WAV: that is no figure for it.
    [ "$file" = "$out" ] || { log "asked for $out, the plugin wrote $file"; return 1; }
    echo "$cpu $bytes $recording"
}

per_minute_mb() { python3 -c "print('%.2f' % ($1 * 60 / $seconds / 1e6))"; }

# summary "LONG..." "SHORT..." for one command's rounds: "per_hour short_run", the median of
# the rounds' CPU s per hour of audio (the long run less the short one) and the median short run.
summary() {
    python3 - "$seconds" "$short_seconds" "$1" "$2" <<'PY'
import statistics, sys
long_s, short_s = float(sys.argv[1]), float(sys.argv[2])
longs = [float(x) for x in sys.argv[3].split()]
shorts = [float(x) for x in sys.argv[4].split()]
hours = [max(0.0, a - b) * 3600 / (long_s - short_s) for a, b in zip(longs, shorts)]
print("%.1f %.3f" % (statistics.median(hours), statistics.median(shorts)))
PY
}

# ratios "OURS_LONG..." "OURS_SHORT..." "REF_LONG..." "REF_SHORT...": "median low-high whole",
# the rounds' own per-hour ratios (each round's four runs made one after the other), their
# median and spread, and the median ratio of the long runs' whole-process CPU.
ratios() {
    python3 - "$@" <<'PY'
import statistics, sys
ol, os_, rl, rs = ([float(x) for x in a.split()] for a in sys.argv[1:5])
r = [(a - b) / (c - d) for a, b, c, d in zip(ol, os_, rl, rs) if c - d > 0 and a - b > 0]
w = [a / c for a, c in zip(ol, rl) if c > 0]
if not r:
    print("- - -")
else:
    print("%.2f %.2f-%.2f %.2f" % (statistics.median(r), min(r), max(r), statistics.median(w)))
PY
}
ratio() { python3 -c "print('%.2f' % ($1 / $2) if $2 > 0 else '-')"; }

# name | container | codec | driver options | reference encoder (IN OUT appended) | its file
rows=(
    "WAV (PCM, no encoder)|audio/x-wav|audio/pcm||sox|wav"
    "FLAC, level 5|audio/x-flac|audio/x-flac||flac -5 -s -f -o|flac"
    "Opus, 64 kbit/s constrained VBR|audio/ogg|audio/x-opus|--bit-rate 64000|opusenc --quiet --cvbr --bitrate 64|opus"
    "Vorbis, quality 4 (normal)|audio/ogg|audio/x-vorbis|--quality 2|oggenc -Q -q 4 -o|ogg"
    "Vorbis, 128 kbit/s average, managed|audio/ogg|audio/x-vorbis|--bit-rate 128000|oggenc -Q --managed -b 128 -o|ogg"
    "MP3, 128 kbit/s average|audio/mpeg|audio/mpeg|--bit-rate 128000|lame --quiet --abr 128|mp3"
    "MP3, 128 kbit/s constant|audio/mpeg|audio/mpeg|--bit-rate 128000 --constant|lame --quiet --cbr -b 128|mp3"
)
# ffmpeg at the same settings (its own FLAC encoder; the same libraries for the lossy codecs).
# "-": ffmpeg has no such setting. Its Vorbis -b:a turns libvorbis's bit-rate management off
# (an estimated quality, 4x cheaper and far from the rate on speech), which the plugin keeps.
ffmpeg_args=(
    "-c:a pcm_s16le"
    "-c:a flac -compression_level 5"
    "-c:a libopus -b:a 64k -vbr constrained"
    "-c:a libvorbis -q:a 4"
    "-"
    "-c:a libmp3lame -abr 1 -b:a 128k"
    "-c:a libmp3lame -b:a 128k"
)

# A reference command as the table shows it: its setting, without the file and quiet options.
label() {
    local word words=()
    for word in $1; do
        case $word in --quiet | -Q | -s | -f | -o) ;; *) words+=("$word") ;; esac
    done
    echo "${words[*]}"
}

# reference COMMAND IN OUT
reference() {
    local command=$1 pcm=$2 out=$3
    # shellcheck disable=SC2086 # a command line of words
    case $command in
        sox) "$measure" sox "$pcm" "$out" ;;
        flac*|oggenc*) "$measure" $command "$out" "$pcm" ;;
        *) "$measure" $command "$pcm" "$out" ;;
    esac
}

log "$seconds s (and $short_seconds s) of 48 kHz stereo speech, $rounds rounds"
table=()
sizes=()
for i in "${!rows[@]}"; do
    [ "$rounds" -gt 0 ] || break
    IFS='|' read -r name container codec options command ext <<<"${rows[i]}"
    ours_long=() ours_short=() ref_long=() ref_short=() ff_long=() ff_short=()
    ours_bytes=0 ref_bytes=0 ff_bytes=0
    for ((r = 0; r < rounds; r++)); do
        # shellcheck disable=SC2086 # the options are words
        read -r cpu bytes _ < <(ours fast "$seconds" "$work/ours.$ext" "$container" "$codec" $options)
        ours_long+=("$cpu")
        ours_bytes=$bytes
        rm -f "$work"/ours.*
        # shellcheck disable=SC2086
        read -r cpu _ _ < <(ours fast "$short_seconds" "$work/ours.$ext" "$container" "$codec" $options)
        ours_short+=("$cpu")
        rm -f "$work"/ours.*
        ref_long+=("$(reference "$command" "$work/speech.wav" "$work/ref.$ext")")
        ref_bytes=$(stat -c %s "$work/ref.$ext")
        rm -f "$work/ref.$ext"
        ref_short+=("$(reference "$command" "$work/short.wav" "$work/ref.$ext")")
        rm -f "$work/ref.$ext"
        last_ff=-
        if [ "${ffmpeg_args[i]}" != - ]; then
            for input in speech short; do
                # shellcheck disable=SC2086
                cpu=$(cpu_of ffmpeg -nostdin -v error -y -i "$work/$input.wav" ${ffmpeg_args[i]} "$work/ff.$ext")
                if [ "$input" = speech ]; then
                    ff_long+=("$cpu")
                    last_ff=$cpu
                    ff_bytes=$(stat -c %s "$work/ff.$ext")
                else
                    ff_short+=("$cpu")
                fi
                rm -f "$work/ff.$ext"
            done
        fi
        log "$name: round $((r + 1)): plugin ${ours_long[-1]} s (${ours_short[-1]} s short), ${command%% *} ${ref_long[-1]} s (${ref_short[-1]} s), ffmpeg $last_ff s"
    done
    read -r o o_short < <(summary "${ours_long[*]}" "${ours_short[*]}")
    read -r f f_short < <(summary "${ref_long[*]}" "${ref_short[*]}")
    read -r median spread whole < <(ratios "${ours_long[*]}" "${ours_short[*]}" "${ref_long[*]}" "${ref_short[*]}")
    verdict="-"
    if [ "$i" -gt 0 ] && [ "$median" != - ]; then
        verdict=$(python3 -c "print('yes' if $median <= 1.1 else 'no')")
    fi
    ff_hour="-" ff_ratio="-" ff_size="-"
    if [ ${#ff_long[@]} -gt 0 ]; then
        read -r ff_hour _ < <(summary "${ff_long[*]}" "${ff_short[*]}")
        read -r ff_ratio _ _ < <(ratios "${ours_long[*]}" "${ours_short[*]}" "${ff_long[*]}" "${ff_short[*]}")
        ff_size=$(per_minute_mb "$ff_bytes")
    fi
    table+=("| $name | $o | \`$(label "$command")\` $f | $median | $spread | $verdict | $o_short / $f_short | $whole | $ff_hour | $ff_ratio |")
    sizes+=("| $name | $(per_minute_mb "$ours_bytes") | $(per_minute_mb "$ref_bytes") | $ff_size |")
done

if [ "$rounds" -gt 0 ]; then
    echo "### CPU per hour of 48 kHz stereo audio ($seconds s and $short_seconds s of speech, median of $rounds rounds)"
    echo
    echo "| format | plugin, CPU s/h | reference encoder, CPU s/h | ratio | rounds' ratios, low-high | within 1.1x | CPU s of one $short_seconds s run, plugin / reference | whole-process ratio at $seconds s | ffmpeg, CPU s/h | ratio to ffmpeg |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
    printf '%s\n' "${table[@]}"
    echo
    echo "Whole processes on both sides: the plugin's is a QAudioRecorder client recording the"
    echo "virtual device's fast file source (device, input, writes, encoder) into a finalised file;"
    echo "the reference encoders read the same PCM from a WAV file. Per hour: the difference between"
    echo "the $seconds s and the $short_seconds s run, so each process's fixed cost counts once, in its own column."
    echo
fi

if [ "${INSTRUCTIONS:-0}" = 1 ] && [ "$instruction_seconds" -le "$short_seconds" ]; then
    log "no instruction table: INSTRUCTION_SECONDS must be above SHORT_SECONDS"
elif [ "${INSTRUCTIONS:-0}" = 1 ]; then
    log "instructions: $instruction_seconds s and $short_seconds s under callgrind"
    measure=instructions_of
    # G instructions per hour from a long and a short run's counts.
    per_hour_g() {
        python3 -c "print('%.1f' % (max(0, $1 - $2) * 3600 / ($instruction_seconds - $short_seconds) / 1e9))"
    }
    echo "### Instructions per hour of 48 kHz stereo audio (callgrind, user space, $instruction_seconds s and $short_seconds s)"
    echo
    echo "| format | plugin, G/h | reference encoder, G/h | ratio | one $short_seconds s run, plugin / reference, G |"
    echo "|---|---|---|---|---|"
    for i in "${!rows[@]}"; do
        IFS='|' read -r name container codec options command ext <<<"${rows[i]}"
        # shellcheck disable=SC2086 # the options are words
        read -r o_long _ _ < <(ours fast "$instruction_seconds" "$work/ours.$ext" "$container" "$codec" $options)
        rm -f "$work"/ours.*
        # shellcheck disable=SC2086
        read -r o_short _ _ < <(ours fast "$short_seconds" "$work/ours.$ext" "$container" "$codec" $options)
        rm -f "$work"/ours.*
        r_long=$(reference "$command" "$work/middle.wav" "$work/ref.$ext")
        rm -f "$work/ref.$ext"
        r_short=$(reference "$command" "$work/short.wav" "$work/ref.$ext")
        rm -f "$work/ref.$ext"
        o=$(per_hour_g "$o_long" "$o_short") f=$(per_hour_g "$r_long" "$r_short")
        log "$name: plugin $o_long ($o_short short), ${command%% *} $r_long ($r_short)"
        echo "| $name | $o | \`$(label "$command")\` $f | $(ratio "$o" "$f") | $(python3 -c "print('%.3f / %.3f' % ($o_short / 1e9, $r_short / 1e9))") |"
    done
    echo
    measure=cpu_of
fi

if [ "$realtime_seconds" != 0 ]; then
    log "real time: $realtime_seconds s each"
    read -r _ _ wav_cpu < <(ours realtime "$realtime_seconds" "$work/rt.wav" audio/x-wav audio/pcm)
    rm -f "$work"/rt.*
    read -r _ _ opus_cpu < <(ours realtime "$realtime_seconds" "$work/rt.opus" audio/ogg audio/x-opus \
        --bit-rate 64000)
    rm -f "$work"/rt.*
    echo "### Real-time recording, CPU per $realtime_seconds s"
    echo
    echo "The recording alone, from record() to the finalised file."
    echo
    echo "| format | CPU s per $realtime_seconds s | share of one core |"
    echo "|---|---|---|"
    for pair in "WAV (PCM)|$wav_cpu" "Opus, 64 kbit/s|$opus_cpu"; do
        IFS='|' read -r name cpu <<<"$pair"
        echo "| $name | $cpu | $(python3 -c "print('%.2f %%' % ($cpu * 100 / $realtime_seconds))") |"
    done
    echo
fi

if [ "$rounds" -gt 0 ]; then
    echo "### Size per minute of audio (MB = 10^6 bytes; speech)"
    echo
    echo "| format | plugin | reference encoder | ffmpeg |"
    echo "|---|---|---|---|"
    printf '%s\n' "${sizes[@]}"
fi
