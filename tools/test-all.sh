#!/usr/bin/env bash
# Builds every configuration once and runs the whole test suite: the Linux build on llvmpipe,
# the embedded network tables against the pinned packages, the Windows DLL under Wine, the
# release files, and the sanitizer and fuzzer runs. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s (%ss)\n' "$1" "$SECONDS"; }

step "formatting"
tools/check-format.sh

step "linux: configure and build"
cmake --preset linux
cmake --build --preset linux

step "linux: tests"
ctest --preset linux -j2

step "network tables match the pinned packages"
tools/regen-models.sh build/linux

step "windows: configure and build"
cmake --preset windows
cmake --build --preset windows -j2

step "windows: tests under Wine"
tools/wine-run.sh --session ctest --preset windows -j2

step "release files"
tools/release.sh

step "sanitizers: AddressSanitizer + UndefinedBehaviorSanitizer, ThreadSanitizer"
tools/sanitize.sh all

step "done"
