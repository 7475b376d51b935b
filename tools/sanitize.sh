#!/bin/sh
# Builds and runs the tests under the sanitizers; any sanitizer report fails the run.
#   asan: AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer, the whole test suite.
#   tsan: ThreadSanitizer, the tests that start threads: every test labelled "tsan" (a test that
#         starts a thread says so where it is added: set_tests_properties(... LABELS tsan), or
#         PROPERTIES LABELS tsan in gtest_discover_tests).
# Usage: tools/sanitize.sh [asan|tsan|all]      (default: all)
# Environment: JOBS (build parallelism, default 2), FUZZ_SECONDS (random fuzzing after the
# corpus in the asan run, default 30), ASAN_BUILD_DIR and TSAN_BUILD_DIR (default: the presets'
# build/asan and build/tsan).
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${JOBS:-2}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}
ASAN_BUILD_DIR=${ASAN_BUILD_DIR:-build/asan}
TSAN_BUILD_DIR=${TSAN_BUILD_DIR:-build/tsan}
WHAT=${1:-all}
cd "$ROOT"

run_asan() {
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
    cmake --preset asan -B "$ASAN_BUILD_DIR" -DQORFX_BUILD_BENCHMARKS=OFF \
        -DQORFX_FUZZ_SECONDS="$FUZZ_SECONDS"
    cmake --build "$ASAN_BUILD_DIR" -j "$JOBS"
    # Plug-in and driver stay mapped until the exit-time leak check (see tests/sanitizers), so
    # their leaks are reported with module names; lsan.supp names only third-party libraries.
    # The preloaded library comes before libasan, hence verify_asan_link_order=0.
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:verify_asan_link_order=0:check_initialization_order=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp" \
    LD_PRELOAD="$(cd "$ASAN_BUILD_DIR" && pwd)/tests/sanitizers/libqorfx_keep_libraries_loaded.so" \
        ctest --test-dir "$ASAN_BUILD_DIR" --output-on-failure --timeout 1200
}

run_tsan() {
    echo "== ThreadSanitizer"
    cmake --preset tsan -B "$TSAN_BUILD_DIR" -DQORFX_BUILD_BENCHMARKS=OFF
    # Everything but the benchmarks: which executables the labelled tests need is known only
    # after the build (GoogleTest's discovered tests carry their labels from then on), and a
    # test left unbuilt must not drop out of the run unnoticed.
    cmake --build "$TSAN_BUILD_DIR" -j "$JOBS"
    listed=$(ctest --test-dir "$TSAN_BUILD_DIR" -N -L '^tsan$')
    echo "$listed"
    if ! echo "$listed" | grep -q 'Test *#'; then
        echo "no test carries the label tsan" >&2
        exit 1
    fi
    if ctest --test-dir "$TSAN_BUILD_DIR" -N | grep -q '_NOT_BUILT'; then
        echo "a test executable was not built, so its labels are unknown" >&2
        exit 1
    fi
    # tsan.supp names only Mesa and LLVM (races between their own uninstrumented threads).
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/sanitizers/tsan.supp" \
        ctest --test-dir "$TSAN_BUILD_DIR" -L '^tsan$' --output-on-failure --timeout 1200
}

case "$WHAT" in
asan) run_asan ;;
tsan) run_tsan ;;
all)
    run_asan
    run_tsan
    ;;
*)
    echo "usage: $0 [asan|tsan|all]" >&2
    exit 2
    ;;
esac
