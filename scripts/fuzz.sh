#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# Builds the libFuzzer target over the output-file rules with clang and runs it for a bounded
# time. Usage: scripts/fuzz.sh [seconds] (default 60; env FUZZ_BUILD_DIR picks the build tree).
# A crash or broken property leaves the input that caused it in the build tree's fuzz/ folder
# and fails the script.
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${FUZZ_BUILD_DIR:-$source_dir/build-fuzz}"
seconds="${1:-60}"

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" "${generator[@]}" \
    -DAUDIOCAPTURE_FUZZ=ON >/dev/null
cmake --build "$build_dir" --target fuzz_outputfilerules

work="$build_dir/fuzz"
mkdir -p "$work/corpus"
cd "$work"
"$build_dir/tests/fuzz/fuzz_outputfilerules" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus"
