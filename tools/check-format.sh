#!/usr/bin/env bash
# Fails when a C or C++ file of ours is not as clang-format (.clang-format) would write it.
# The generated network tables are left out: they are byte-checked against their generator.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cpp' '*.h' ':!fx/nn/models/*' | xargs -0 clang-format --dry-run --Werror
