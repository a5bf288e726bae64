#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# Takes the README's picture of the recorder example, docs/recorder.png (or the file given):
# builds the example's screenshot driver, starts a private Xvfb server and records the virtual
# backend's 440 Hz sine there, grabbing the window while the meter shows it. The take goes to
# a temporary home; nothing of the user's is touched.
#
#   scripts/screenshot.sh [OUTPUT.png]
#
# Environment: BUILD_DIR (default build), SKIP_DEPS=1 (do not look for missing packages), JOBS.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
output=$(realpath -m "${1:-docs/recorder.png}")
build_dir=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}

if [ "${SKIP_DEPS:-0}" != 1 ]; then
    scripts/install-deps.sh build screenshot
fi

[ -f "$build_dir/CMakeCache.txt" ] || cmake -S . -B "$build_dir" -G Ninja
cmake --build "$build_dir" --parallel "$jobs" --target recordershot

# A short home, so the folder field shows the whole path.
work=$(mktemp -d /tmp/shot.XXXX)
xvfb_pid=
cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the descriptor given.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
[ -s "$work/display" ] || { echo "screenshot.sh: Xvfb did not start" >&2; exit 1; }

mkdir -p "$work/Documents" "$(dirname "$output")"
printf '# No PCM.\n' >"$work/alsa-none.conf"
env -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR \
    DISPLAY=":$(cat "$work/display")" \
    HOME="$work" \
    QT_PLUGIN_PATH="$root/$build_dir/plugins" \
    QT_MULTIMEDIA_PREFERRED_PLUGINS=audiocapture \
    PULSE_SERVER=unix:/nonexistent/pulse/native \
    ALSA_CONFIG_PATH="$work/alsa-none.conf" \
    VIRTUAL_AUDIO_DEVICES='[{"name": "Virtual sine, 440 Hz", "source": "sine"}]' \
    "$build_dir/tests/recordershot" "$output" "$work/Documents"
