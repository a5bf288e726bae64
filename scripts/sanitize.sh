#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# The suite again under the sanitizers, each build in a tree of its own:
#   asan  AddressSanitizer + LeakSanitizer + UndefinedBehaviorSanitizer in build-asan, all tests
#   tsan  ThreadSanitizer in build-tsan, every test that starts a thread (override the ctest
#         -R pattern with TSAN_TESTS)
# Usage: scripts/sanitize.sh [asan|tsan|all] [ctest arguments...]   (default: all)
# Any sanitizer report fails the test it comes from, and so the run. Packages are not checked
# here: run scripts/test.sh (or scripts/install-deps.sh) once first.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

which=${1:-all}
[ $# -eq 0 ] || shift
jobs=${JOBS:-$(nproc)}
# Every test that starts a thread besides QtTest's own watchdog: the recordings (the virtual
# backend's worker, the ALSA capture thread, libpulse's mainloop thread, the encoders'), the
# fault tests' helper threads and the benchmark's smoke runs. The others (the file rules, the
# WAV header and converter, the level meter, the controls' settings, the plugin's metadata,
# the install and setup scripts) start none; an LD_PRELOAD that logs pthread_create shows it.
tsan_tests=${TSAN_TESTS:-session|encoded|probe|virtualaudio|capturestream|recorder|pulse|alsa|qrecord|faults|bench}

# The sanitizer runtimes of GCC 12 map their shadow memory at fixed addresses that a kernel
# with more than 28 bits of mmap randomisation can collide with; then they die at start-up.
# Without address randomisation they work, where the container lets us switch it off.
launcher=()
rnd_bits=$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)
if [ "$rnd_bits" -gt 28 ] && setarch "$(uname -m)" -R true 2>/dev/null; then
    launcher=(setarch "$(uname -m)" -R)
fi

build_and_test() { # build-dir sanitizers ctest-arguments...; ctest runs under "${launcher[@]}"
    local dir=$1 sanitizers=$2
    shift 2
    echo "== configure $dir (-fsanitize=$sanitizers)"
    local configure=(cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
                     "-DAUDIOCAPTURE_SANITIZE=$sanitizers")
    [ -f "$dir/CMakeCache.txt" ] || configure+=(-G Ninja)
    "${configure[@]}"
    echo "== build $dir"
    cmake --build "$dir" --parallel "$jobs"
    echo "== test $dir"
    (cd "$dir" && "${launcher[@]}" ctest --parallel "$jobs" --output-on-failure --no-tests=error "$@")
}

run_asan() {
    # ASan stops at its first report by itself; UBSan is built without recovery, and these
    # options make it print where. Whole stacks at allocation let the leak suppressions match
    # Qt's frames precisely. Options already in the environment come last and win.
    ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
    LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
        build_and_test build-asan address,undefined "$@"
}

run_tsan() {
    # Without the annotations Qt's mutexes and thread ends are invisible to the sanitizer (see
    # scripts/tsan/qtsyncannotations.cpp). Built with the plain compiler, never sanitized.
    local annotations=$root/build-tsan/libqtsyncannotations.so
    mkdir -p build-tsan
    # shellcheck disable=SC2046 # pkg-config prints separate flags
    "${CXX:-c++}" -std=c++17 -O2 -fPIC -shared -Wall -Wextra -Wpedantic -Werror \
        $(pkg-config --cflags Qt5Core) scripts/tsan/qtsyncannotations.cpp \
        -Wl,--version-script=scripts/tsan/qtsyncannotations.map \
        $(pkg-config --libs Qt5Core) -ldl -o "$annotations"
    local outer=("${launcher[@]}")
    launcher=("${outer[@]}" env "LD_PRELOAD=$annotations${LD_PRELOAD:+:$LD_PRELOAD}")
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp:print_suppressions=0${TSAN_OPTIONS:+:$TSAN_OPTIONS}" \
        build_and_test build-tsan thread -R "$tsan_tests" "$@"
    launcher=("${outer[@]}")
}

case $which in
    asan) run_asan "$@" ;;
    tsan) run_tsan "$@" ;;
    all) run_asan "$@"; run_tsan "$@" ;;
    *) echo "usage: $0 [asan|tsan|all] [ctest arguments...]" >&2; exit 2 ;;
esac
