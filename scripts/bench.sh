#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# The benchmark command: builds the project (RelWithDebInfo, as installed) and runs
# audiocapture_bench, which prints one Markdown table on stdout (progress goes to stderr).
# Arguments go to the benchmark, e.g. `scripts/bench.sh --size 512M --parts throughput`;
# `scripts/bench.sh --help` lists them. The full run takes several minutes and writes up to
# 2 GiB at a time into a temporary directory (--dir, default $TMPDIR or /tmp), deleting each
# file as soon as it is measured.
#
# Environment: BUILD_DIR (default build), JOBS.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

build_dir=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}

configure=(cmake -S . -B "$build_dir")
[ -f "$build_dir/CMakeCache.txt" ] || configure+=(-G Ninja)
"${configure[@]}" >/dev/null

# Figures from a sanitizer or debug build say nothing about the plugin as shipped.
cache="$build_dir/CMakeCache.txt"
if grep -Eq '^AUDIOCAPTURE_SANITIZE:[A-Z]*=.+' "$cache" \
    || ! grep -Eq '^CMAKE_BUILD_TYPE:[A-Z]*=(RelWithDebInfo|Release)$' "$cache"; then
    echo "bench.sh: $build_dir is not a plain RelWithDebInfo or Release build" >&2
    exit 2
fi

cmake --build "$build_dir" --parallel "$jobs" --target audiocapture_bench >&2
exec "$build_dir/bench/audiocapture_bench" "$@"
