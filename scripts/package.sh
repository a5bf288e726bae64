#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# Builds the Debian package: configures a release build for /usr in build-package/, builds it
# and runs CPack. The .deb (plugin in the system Qt's mediaservice/ directory, qrecord in
# /usr/bin) lands in build-package/; its path is printed last. Inspect it with dpkg-deb -c / -I.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$repo/build-package"

quietly() {
    local log
    if ! log=$("$@" 2>&1); then
        printf '%s\n' "$log" >&2
        exit 1
    fi
}

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
[ -f "$build/CMakeCache.txt" ] && generator=()
quietly cmake -S "$repo" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF
quietly cmake --build "$build" -j "$(nproc)"
(cd "$build" && quietly cpack -G DEB)
printf '%s\n' "$build"/*.deb
