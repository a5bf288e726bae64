#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# The main command: on a fresh Debian 12 machine installs what is missing, builds (reusing
# build/ when it is configured) and records a 3-second clip with qrecord, which prints where
# the file is, its format and its duration.
#
#   scripts/record.sh [LOCATION]   LOCATION as for qrecord; default ~/Documents (else ~)
#
# Runs as root or as a user with sudo, with or without a terminal. It installs only what
# building and recording need (scripts/test.sh adds the test tools); SKIP_DEPS=1 skips the
# package check.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$repo/build"

# Package installation talks on stdout; the clip's summary is the only thing printed there.
if [ "${SKIP_DEPS:-0}" != 1 ]; then
    "$repo/scripts/install-deps.sh" build >&2
fi

# Quiet unless something fails, then the whole log.
quietly() {
    local log
    if ! log=$("$@" 2>&1); then
        printf '%s\n' "$log" >&2
        exit 1
    fi
}

if [ ! -f "$build/CMakeCache.txt" ]; then
    generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    quietly cmake -S "$repo" -B "$build" "${generator[@]}"
fi
# qrecord brings the plugin and the PulseAudio backend with it; the ALSA backend is built too,
# for a machine whose sound card has no sound server in front of it.
targets=(qrecord)
grep -Eq '^AUDIOCAPTURE_ALSA:BOOL=ON$' "$build/CMakeCache.txt" && targets+=(audiocapturealsa)
quietly cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"

exec "$build/bin/qrecord" --duration 3 "$@"
