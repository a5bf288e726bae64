#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# Takes the README's picture of the recorder example, docs/recorder.png (or the file given):
# builds the example's screenshot driver, starts a private Xvfb server and records the virtual
# backend's 440 Hz sine there, grabbing the window while the meter shows it. The window shows
# the home a user has (/home/sam): a private mount namespace puts an empty /home of its own
# over the real one for the driver alone (unshare; as an ordinary user through a user
# namespace), so the take goes there and nothing of the user's is touched or shown.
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

work=$(mktemp -d)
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

mkdir -p "$work/build" "$(dirname "$output")"
printf '# No PCM.\n' >"$work/alsa-none.conf"
# Inside the namespace: the build tree stays reachable through $work/build (it may itself lie
# under /home), then the new /home and the picture, written to $work and copied out afterwards.
# shellcheck disable=SC2016 # expanded by the inner shell, from its arguments
inner='
set -eu
mount --bind "$1" "$2/build"
mount -t tmpfs -o size=64m,mode=755 tmpfs /home
mkdir -p /home/sam/Documents
export HOME=/home/sam
exec "$2/build/tests/recordershot" "$2/shot.png" /home/sam/Documents
'
ns=(unshare --mount --propagation private)
[ "$(id -u)" = 0 ] || ns=(unshare --user --map-root-user --mount --propagation private)
env -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR \
    DISPLAY=":$(cat "$work/display")" \
    QT_PLUGIN_PATH="$work/build/plugins" \
    QT_MULTIMEDIA_PREFERRED_PLUGINS=audiocapture \
    PULSE_SERVER=unix:/nonexistent/pulse/native \
    ALSA_CONFIG_PATH="$work/alsa-none.conf" \
    VIRTUAL_AUDIO_DEVICES='[{"name": "Virtual sine, 440 Hz", "source": "sine"}]' \
    "${ns[@]}" sh -c "$inner" screenshot "$(realpath "$build_dir")" "$work"
cp "$work/shot.png" "$output"
echo "$output"
