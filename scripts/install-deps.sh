#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages that a task needs and that are missing, and nothing that
# would bring the framework's own prebuilt media plugins (they would serve instead of ours).
#
#   scripts/install-deps.sh [build] [test] [package] [bench] [screenshot]  (default: build test)
#
#   build    building the plugin, the backends and qrecord, and recording (scripts/record.sh)
#   test     the test suite, the sanitizer and fuzzing runs, the benchmark (scripts/test.sh)
#   package  the Debian packages and their checks (scripts/package.sh, lintian, reuse)
#   bench    the benchmark's instruction counts and the peers it is measured against
#            (scripts/bench.sh)
#   screenshot  the README's picture of the recorder example (scripts/screenshot.sh)
#
# As root it installs them, as another user through sudo when sudo works. Otherwise it names
# the missing packages and the one apt-get line to run as root, and exits 1.
set -euo pipefail

# One package per line, so that a new dependency is a one-line addition to its group.
build_packages=(
    build-essential
    cmake
    ninja-build
    pkg-config
    qtbase5-dev
    qtmultimedia5-dev
    libpulse-dev
    libasound2-dev
    libsndfile1-dev
    libflac-dev
    libopusenc-dev
    libvorbis-dev
    libogg-dev
    libmp3lame-dev
    libsoxr-dev
    qtdeclarative5-dev
    qtquickcontrols2-5-dev
)
test_packages=(
    python3
    sox
    libsox-fmt-base
    sndfile-programs
    clang
    libclang-rt-14-dev
    clang-tidy
    qttools5-dev-tools
    valgrind
    libfuse3-dev
    fuse3
    pulseaudio
    pulseaudio-utils
    pipewire
    pipewire-pulse
    pipewire-bin
    wireplumber
    dbus-daemon
    alsa-utils
    libasound2-plugins
    flac
    opus-tools
    vorbis-tools
    python3-mutagen
    ffmpeg
    qml-module-qttest
    qml-module-qtquick2
)
bench_packages=(
    valgrind
    alsa-utils
    gstreamer1.0-tools
    gstreamer1.0-plugins-base
    gstreamer1.0-plugins-good
)
package_packages=(
    debhelper
    dpkg-dev
    fakeroot
    lintian
    reuse
)

screenshot_packages=(
    xvfb
    fonts-dejavu-core
    qml-module-qtquick2
    qml-module-qtquick-controls2
    qml-module-qtquick-layouts
    qml-module-qtquick-window2
)

me=$(basename "$0")
[ $# -gt 0 ] || set -- build test
wanted=()
for group in "$@"; do
    case $group in
        build) wanted+=("${build_packages[@]}") ;;
        test) wanted+=("${test_packages[@]}") ;;
        package) wanted+=("${package_packages[@]}") ;;
        bench) wanted+=("${bench_packages[@]}") ;;
        screenshot) wanted+=("${screenshot_packages[@]}") ;;
        *) echo "usage: $me [build] [test] [package] [bench] [screenshot]" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

# A simulation needs no privileges: refuse before anything is installed or suggested.
if apt-get install -s --no-install-recommends "${missing[@]}" 2>/dev/null \
        | grep -q 'libqt5multimedia5-plugins'; then
    echo "$me: refusing: these packages would install libqt5multimedia5-plugins: ${missing[*]}" >&2
    exit 1
fi

sudo=()
if [ "$(id -u)" != 0 ]; then
    # A sudo that works without asking, or one that may ask on this terminal.
    if command -v sudo >/dev/null && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
        sudo=(sudo)
    else
        {
            echo "$me: missing packages: ${missing[*]}"
            echo "$me: not root and no working sudo; as root, run:"
            echo "apt-get install --no-install-recommends ${missing[*]}"
        } >&2
        exit 1
    fi
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
