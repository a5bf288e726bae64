#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# What following the devices costs a recorder (bench/benchlive.cpp) against a real PulseAudio
# daemon in a private XDG_RUNTIME_DIR, stopped by its PID: load-module to
# availableAudioInputsChanged, an idle recorder's CPU, one listing with and without a recorder
# following. Prints one Markdown table on stdout.
#
# Usage: scripts/bench-live.sh [LOADS [IDLE_SECONDS]]   (default 10 and 60).
# Environment: BUILD_DIR (default build).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
bench=$build_dir/bench/audiocapture_benchlive
[ -x "$bench" ] || { echo "bench-live.sh: build $bench first" >&2; exit 2; }
command -v pulseaudio >/dev/null || { echo "bench-live.sh: pulseaudio is not installed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-live-XXXXXX")
chmod 700 "$work"
pa_pid=""
cleanup() {
    [ -z "$pa_pid" ] || { kill "$pa_pid" 2>/dev/null || true; wait "$pa_pid" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$work HOME=$work PULSE_SERVER=unix:$work/pulse/native
export QT_PLUGIN_PATH=$build_dir/plugins QT_MULTIMEDIA_PREFERRED_PLUGINS=audiocapture
export VIRTUAL_AUDIO_DEVICES='[]' ALSA_CONFIG_PATH=$build_dir/bench/alsa-none.conf
unset DBUS_SESSION_BUS_ADDRESS DISPLAY

pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    -L module-native-protocol-unix \
    -L "module-null-sink sink_name=null rate=48000 channels=2 format=s16le sink_properties=device.description=Null" \
    >"$work/pulse.log" 2>&1 &
pa_pid=$!
for _ in $(seq 100); do
    pactl list short sources 2>/dev/null | grep -q 'null.monitor' && break
    sleep 0.1
done
"$bench" "${1:-10}" "${2:-60}"
