#!/usr/bin/env bash
# Builds every configuration once and runs the whole test suite: the Linux build on llvmpipe,
# the README's parameter table and pictures, the embedded network tables against the pinned
# packages, a plain configure and build without presets, the Windows DLL under Wine, the release
# files and the Windows download, and the sanitizer and fuzzer runs. Exits non-zero on any
# failure.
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

step "README: the parameter table is the plug-in's own, the pictures can be made"
tools/check-readme-params.sh build/linux
tools/make-gallery.sh --build build/linux

step "network tables match the pinned packages"
tools/regen-models.sh build/linux

step "plain configure and build, as a user types it (Release, no preset, fresh folder)"
# Warnings are not errors here (only the presets turn -Werror on), so the log is searched for
# them: the Release build's optimiser finds warnings the presets' builds do not.
rm -rf build/plain
mkdir -p build/plain
cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=Release
cmake --build build/plain --parallel 2 2>&1 | tee build/plain/build.log
if grep -q 'warning:' build/plain/build.log; then
    echo "plain build: warnings (see build/plain/build.log):" >&2
    grep 'warning:' build/plain/build.log >&2
    exit 1
fi

step "windows: configure and build"
cmake --preset windows
cmake --build --preset windows -j2

step "windows: tests under Wine"
tools/wine-run.sh --session ctest --preset windows -j2

step "release files"
tools/release.sh
tools/check-release-zip.sh

step "sanitizers: AddressSanitizer + UndefinedBehaviorSanitizer, ThreadSanitizer"
tools/sanitize.sh all

step "done"
