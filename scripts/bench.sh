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
# It first installs what is missing for building and for the benchmark (valgrind, and the
# peers it is measured against: arecord from alsa-utils, gst-launch-1.0 with wavenc);
# SKIP_DEPS=1 skips that, and a peer that is still missing is skipped with the reason.
#
# `--report FILE` (e.g. `scripts/bench.sh --report docs/performance.md`) runs every part, the
# compressed formats (scripts/bench-formats.sh) and the ALSA backend (scripts/bench-alsa.sh)
# too, and writes the performance report from that one run (scripts/bench-report.sh): the
# command, date, machine and load, the tables, what each row measures.
#
# Environment: BUILD_DIR (default build), JOBS, SKIP_DEPS, BENCH_PULSE, BENCH_PULSE_SECONDS
# (see the end); with --report also BENCH_FORMATS, BENCH_FORMATS_SECONDS, BENCH_ALSA,
# BENCH_ALSA_SECONDS and BENCH_LIVE (1 runs a part, 0 leaves it out; the seconds go to its
# script).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

command_line="scripts/bench.sh${*:+ $*}"
report=""
args=()
while [ $# -gt 0 ]; do
    case $1 in
        --report)
            [ $# -ge 2 ] || { echo "bench.sh: --report needs a file" >&2; exit 2; }
            report=$2
            shift 2
            ;;
        --report=*) report=${1#--report=}; shift ;;
        *) args+=("$1"); shift ;;
    esac
done
set -- "${args[@]+"${args[@]}"}"
parts=""
if [ -n "$report" ]; then
    case $report in /*) ;; *) report="$root/$report" ;; esac
    parts=$(mktemp -d "${TMPDIR:-/tmp}/bench-report-XXXXXX")
    trap 'rm -rf "$parts"' EXIT
    started=$(date -u '+%Y-%m-%d %H:%M UTC')
    load_start=$(cut -d' ' -f1-3 /proc/loadavg)
    # The code measured is the tree as the run starts.
    commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
    if [ "$commit" != unknown ] \
        && [ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
        commit="$commit, with uncommitted changes"
    fi
fi
# Runs a part; with --report its stdout goes into the report's part file as well.
part() {
    local name=$1
    shift
    if [ -n "$parts" ]; then
        "$@" | tee "$parts/$name"
        return "${PIPESTATUS[0]}"
    fi
    "$@"
}

case " $* " in
    *" --help "* | *" -h "*) ;;
    *) [ "${SKIP_DEPS:-0}" = 1 ] || scripts/install-deps.sh build bench >&2 ;;
esac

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

targets=(audiocapture_bench audiocapture_benchrecord audiocapture_sourcespeed qrecord)
grep -Eq '^AUDIOCAPTURE_PULSE:BOOL=ON$' "$cache" && targets+=(audiocapturepulse)
cmake --build "$build_dir" --parallel "$jobs" --target "${targets[@]}" >&2
status=0
part main.md "$build_dir/bench/audiocapture_bench" "$@" || status=$?

# Real-time capture from a real sound server, after the table above (scripts/bench-pulse.sh);
# BENCH_PULSE=0 leaves it out, BENCH_PULSE_SECONDS sets its length (default 30, 1 with --smoke).
pulse_seconds=${BENCH_PULSE_SECONDS:-30}
case " $* " in
    *" --help "* | *" -h "*)
        echo
        echo "scripts/bench.sh adds:"
        echo "  --report <file>  Runs every part, the compressed formats and the ALSA backend too,"
        echo "                   and writes the performance report from the run (docs/performance.md)."
        exit "$status"
        ;;
    *" --smoke "*) pulse_seconds=${BENCH_PULSE_SECONDS:-1} ;;
esac
if [ "${BENCH_PULSE:-1}" = 1 ] && [ -f "$build_dir/plugins/audio/libaudiocapturepulse.so" ] \
    && command -v pulseaudio >/dev/null; then
    BUILD_DIR=$build_dir part pulse.md "$root/scripts/bench-pulse.sh" "$pulse_seconds" || status=$?
fi
if [ -n "$report" ]; then
    if [ "${BENCH_FORMATS:-1}" = 1 ]; then
        BUILD_DIR=$build_dir part formats.md "$root/scripts/bench-formats.sh" \
            ${BENCH_FORMATS_SECONDS:+"$BENCH_FORMATS_SECONDS"} || status=$?
    fi
    if [ "${BENCH_ALSA:-1}" = 1 ]; then
        BUILD_DIR=$build_dir part alsa.md "$root/scripts/bench-alsa.sh" \
            ${BENCH_ALSA_SECONDS:+"$BENCH_ALSA_SECONDS"} || status=$?
    fi
    if [ "${BENCH_LIVE:-1}" = 1 ] && [ -f "$root/scripts/bench-live.sh" ] \
        && command -v pulseaudio >/dev/null; then
        cmake --build "$build_dir" --parallel "$jobs" --target audiocapture_benchlive >&2 \
            && BUILD_DIR=$build_dir part live.md "$root/scripts/bench-live.sh" || status=$?
    fi
    "$root/scripts/bench-report.sh" "$report" "$parts" "$command_line" "$started" "$load_start" \
        "$commit"
fi
exit "$status"
