#!/usr/bin/env bash
# Builds every configuration once and runs the whole test suite. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s (%ss)\n' "$1" "$SECONDS"; }

step "linux: configure and build"
cmake --preset linux
cmake --build --preset linux

step "linux: tests"
ctest --preset linux -j2

step "done"
