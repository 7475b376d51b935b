#!/bin/sh
# Builds and runs the tests under the sanitizers; any sanitizer report fails the run.
#   asan: AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer, the whole test suite.
#   tsan: ThreadSanitizer, the tests that start threads (TSAN_TESTS, a ctest name pattern).
# Usage: tools/sanitize.sh [asan|tsan|all]      (default: all)
# Environment: JOBS (build parallelism, default 2), FUZZ_SECONDS (random fuzzing after the
# corpus in the asan run, default 30), TSAN_TESTS and TSAN_TARGETS (what the tsan run runs and
# builds; targets not defined in this tree are skipped).
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${JOBS:-2}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}
# The log channel (its own tests, the concurrency test, failure injection with a logging worker)
# the real plug-in on two render threads, and the host's self-test, whose misbehaving plug-in logs
# from a thread of its own.
TSAN_TESTS=${TSAN_TESTS:-'^(robustness\.|shell_log$|host_self_test$)'}
TSAN_TARGETS=${TSAN_TARGETS:-"qorfx_log_concurrency_test qorfx_failure_injection_test qorfx_two_host_threads_test qorfx_log_tests host_self_test qorfx_dirty_plugin"}
WHAT=${1:-all}
cd "$ROOT"

run_asan() {
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
    cmake --preset asan -DQORFX_BUILD_BENCHMARKS=OFF -DQORFX_FUZZ_SECONDS="$FUZZ_SECONDS"
    cmake --build --preset asan -j "$JOBS"
    # Plug-in and driver stay mapped until the exit-time leak check (see tests/sanitizers), so
    # their leaks are reported with module names; lsan.supp names only third-party libraries.
    # The preloaded library comes before libasan, hence verify_asan_link_order=0.
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:verify_asan_link_order=0:check_initialization_order=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp" \
    LD_PRELOAD="$ROOT/build/asan/tests/sanitizers/libqorfx_keep_libraries_loaded.so" \
        ctest --preset asan --timeout 1200
}

run_tsan() {
    echo "== ThreadSanitizer"
    cmake --preset tsan -DQORFX_BUILD_BENCHMARKS=OFF
    targets=""
    for target in $TSAN_TARGETS; do
        if ninja -C build/tsan -t query "$target" >/dev/null 2>&1; then
            targets="$targets $target"
        fi
    done
    # shellcheck disable=SC2086
    cmake --build --preset tsan -j "$JOBS" --target $targets
    # tsan.supp names only Mesa and LLVM (races between their own uninstrumented threads).
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/sanitizers/tsan.supp" \
        ctest --preset tsan -R "$TSAN_TESTS" --timeout 1200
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
