#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# The test command: from a fresh Debian 12 machine to a tested build in one step. Installs the
# packages that building and the tests need and that are missing, configures build/ with Ninja
# (RelWithDebInfo unless the cache or CMAKE_BUILD_TYPE says otherwise), builds everything and
# runs the whole suite with ctest.
# Arguments go to ctest, e.g. `scripts/test.sh -R plugin`. Exits with ctest's status.
#
# Environment: BUILD_DIR (default build), CMAKE_BUILD_TYPE, CMAKE_ARGS (extra configure
# arguments, split on blanks), SKIP_DEPS=1 (do not look for missing packages), JOBS.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

build_dir=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}

if [ "${SKIP_DEPS:-0}" != 1 ]; then
    scripts/install-deps.sh build test
fi

# An existing tree keeps its generator and cache; a new one is made with Ninja.
configure=(cmake -S . -B "$build_dir")
[ -f "$build_dir/CMakeCache.txt" ] || configure+=(-G Ninja)
[ -z "${CMAKE_BUILD_TYPE:-}" ] || configure+=("-DCMAKE_BUILD_TYPE=$CMAKE_BUILD_TYPE")
# shellcheck disable=SC2206 # word splitting of CMAKE_ARGS is the point
[ -z "${CMAKE_ARGS:-}" ] || configure+=(${CMAKE_ARGS})

echo "== configure $build_dir"
"${configure[@]}"
echo "== build $build_dir"
cmake --build "$build_dir" --parallel "$jobs"

echo "== test $build_dir"
cd "$build_dir"
# ctest ends with its own summary: the pass rate, the total time and the failed tests by name.
exec ctest --parallel "$jobs" --output-on-failure --no-tests=error "$@"
