#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# Real-time capture from a real sound server: CPU per 30 s of 48 kHz stereo 16-bit through our
# whole pipeline (audiocapture_benchrecord, a bare QAudioRecorder: the PulseAudio backend, the
# media-service plugin, the WAV file; and qrecord --quiet, which keeps no level meter) and
# through the server's own clients as peers (parec, pw-record, arecord -D pulse), all from
# the same null sink's monitor of the same daemon in the same run, 20 ms periods everywhere.
# Each server (PulseAudio, then PipeWire with pipewire-pulse) runs in a private
# XDG_RUNTIME_DIR and is stopped by its PIDs. Prints one Markdown table on stdout.
#
# Usage: scripts/bench-pulse.sh [SECONDS]   (default 30). Environment: BUILD_DIR (default build).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
seconds=${1:-30}
qrecord=$build_dir/bin/qrecord
benchrecord=$build_dir/bench/audiocapture_benchrecord
for program in "$qrecord" "$benchrecord"; do
    [ -x "$program" ] || { echo "bench-pulse.sh: build $program first" >&2; exit 2; }
done
command -v pulseaudio >/dev/null || { echo "bench-pulse.sh: pulseaudio is not installed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-pulse-XXXXXX")
chmod 700 "$work"
pids=()
session=""
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    sleep 0.5
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    # dbus-run-session ends, and stops its bus, once the servers inside it are gone.
    if [ -n "$session" ]; then
        sleep 0.5
        kill "$session" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$work HOME=$work PULSE_SERVER=unix:$work/pulse/native
unset DBUS_SESSION_BUS_ADDRESS DISPLAY VIRTUAL_AUDIO_DEVICES

cpu_ticks() { # utime + stime of a process, in clock ticks
    awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || echo 0
}

wait_for_server() {
    for _ in $(seq 100); do
        pactl list short sources 2>/dev/null | grep -q 'null.monitor' && return 0
        sleep 0.1
    done
    return 1
}

# Runs a client; its CPU (user + system, from rusage) and wall time go to $work/figures, the
# server's CPU meanwhile (from /proc) to stdout. The client's stderr goes to $work/client.err.
measure() {
    local server_pid=$1; shift
    local before after
    before=$(cpu_ticks "$server_pid")
    python3 "$root/scripts/childcpu.py" "$work/client.err" "$@" >"$work/figures"
    after=$(cpu_ticks "$server_pid")
    awk -v t="$(( after - before ))" -v k="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / k }'
}

rows=()

run_client() { # server_label server_pid name command...
    local label=$1 pid=$2 name=$3; shift 3
    local server_cpu cpu wall audio="?" overruns="n/a" pace=""
    rm -f "$work/take.wav"
    server_cpu=$(measure "$pid" "$@")
    read -r cpu wall <"$work/figures"
    if [ -f "$work/take.wav" ]; then
        audio=$(awk -v b="$(stat -c %s "$work/take.wav")" 'BEGIN { printf "%.3f", (b - 44) / 192000 }')
    fi
    if [ "${name#ours}" != "$name" ]; then
        overruns=$(grep -c 'overrun' "$work/client.err" || true)
    fi
    # The bare client's own account: the audio the recorder counted in its wall-clock time.
    pace=$(sed -n 's/^audiocapture_benchrecord: \([0-9.]*\) s of audio in \([0-9.]*\) s$/\1 in \2/p' \
        "$work/client.err")
    rows+=("| $label | $name | $cpu | $wall | $audio | ${pace:-} | $server_cpu | $overruns |")
    echo "bench-pulse: $label, $name: CPU $cpu s, wall $wall s, audio $audio s, server CPU $server_cpu s" >&2
}

clients() { # label server_pid
    local label=$1 pid=$2
    QT_PLUGIN_PATH=$build_dir/plugins QT_MULTIMEDIA_PREFERRED_PLUGINS=audiocapture \
        run_client "$label" "$pid" "ours" "$benchrecord" "Monitor of Null" "$seconds" \
        "$work/take.wav"
    run_client "$label" "$pid" "ours (qrecord)" "$qrecord" --quiet -D "Monitor of Null" \
        -d "$seconds" -r 48000 -c 2 -b 16 "$work/take.wav"
    # What a process pays once, to start, open the stream and finish the file: subtracted from
    # the rows above it gives the CPU the recording itself costs.
    QT_PLUGIN_PATH=$build_dir/plugins QT_MULTIMEDIA_PREFERRED_PLUGINS=audiocapture \
        run_client "$label" "$pid" "ours, 0.1 s only" "$benchrecord" "Monitor of Null" 0.1 \
        "$work/take.wav"
    run_client "$label" "$pid" "parec, 0.1 s only" timeout -s INT 0.1 parec -d null.monitor \
        --format=s16le --rate=48000 --channels=2 --latency-msec=20 --file-format=wav \
        "$work/take.wav"
    run_client "$label" "$pid" "parec" timeout -s INT "$seconds" parec -d null.monitor \
        --format=s16le --rate=48000 --channels=2 --latency-msec=20 --file-format=wav \
        "$work/take.wav"
    if command -v arecord >/dev/null && ls /usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so \
        >/dev/null 2>&1; then
        PULSE_SOURCE=null.monitor run_client "$label" "$pid" "arecord -D pulse" \
            arecord -q -D pulse -f S16_LE -r 48000 -c 2 --period-time=20000 \
            --buffer-time=100000 -d "$seconds" "$work/take.wav"
    fi
    if [ "$label" = PipeWire ] && command -v pw-record >/dev/null; then
        PIPEWIRE_LATENCY=960/48000 run_client "$label" "$pid" "pw-record" timeout -s INT "$seconds" \
            pw-record --target null --rate 48000 --channels 2 --format s16 "$work/take.wav"
    fi
}

# PulseAudio.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    -L module-native-protocol-unix \
    -L "module-null-sink sink_name=null rate=48000 channels=2 format=s16le norewinds=1 sink_properties=device.description=Null" \
    >"$work/pulse.log" 2>&1 &
pa_pid=$!
pids+=("$pa_pid")
wait_for_server || { echo "bench-pulse.sh: pulseaudio did not start" >&2; cat "$work/pulse.log" >&2; exit 1; }
clients PulseAudio "$pa_pid"
kill "$pa_pid"; wait "$pa_pid" 2>/dev/null || true
rm -rf "$work/pulse"

# PipeWire, where it starts headless.
if command -v pipewire >/dev/null && command -v wireplumber >/dev/null \
    && command -v pipewire-pulse >/dev/null && command -v dbus-run-session >/dev/null; then
    dbus-run-session -- sh -c "pipewire >>'$work/pw.log' 2>&1 & echo \$! >>'$work/pw.pids'; sleep 0.3;
        wireplumber >>'$work/pw.log' 2>&1 & echo \$! >>'$work/pw.pids';
        pipewire-pulse >>'$work/pw.log' 2>&1 & echo \$! >>'$work/pw.pids'; wait" &
    session=$!
    sleep 1
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl load-module module-null-sink sink_name=null rate=48000 channels=2 format=s16le \
        "sink_properties='device.description=\"Null\"'" >/dev/null 2>&1 || true
    mapfile -t pw_pids <"$work/pw.pids" || true
    pids+=("${pw_pids[@]}")
    if wait_for_server; then
        clients PipeWire "${pw_pids[0]}"
    else
        echo "bench-pulse.sh: PipeWire did not start headless; its rows are left out" >&2
    fi
fi

echo "| server | client | CPU s | process wall s | audio in file s | recorder: audio s in wall s | server CPU s | overruns |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
