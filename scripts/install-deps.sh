#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# Installs what building, testing and recording need on Debian 12, and nothing that would
# bring the framework's own prebuilt media plugins (they would serve instead of ours).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qtbase5-dev qtmultimedia5-dev qttools5-dev-tools
    sox libsox-fmt-base sndfile-programs python3
    clang libclang-rt-14-dev
    valgrind
    libfuse3-dev fuse3
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    if $sudo apt-get install -s --no-install-recommends "${missing[@]}" | grep -q 'libqt5multimedia5-plugins'; then
        echo "refusing: these packages would install libqt5multimedia5-plugins" >&2
        exit 1
    fi
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
