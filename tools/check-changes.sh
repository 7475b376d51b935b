#!/bin/sh
# Fails when CHANGES.md has no entry for the release that project() in CMakeLists.txt names: a
# heading "## <version>" with at least one item ("- ...") under it before the next heading.
#
#   tools/check-changes.sh [CMAKELISTS CHANGES]     (default: the tree's own)
set -eu
root=$(dirname "$0")/..
cmakelists=${1:-$root/CMakeLists.txt}
changes=${2:-$root/CHANGES.md}
version=$(sed -n 's/^project(QorFX VERSION \([0-9.]*\).*/\1/p' "$cmakelists")
if [ -z "$version" ]; then
    echo "check-changes: $cmakelists sets no version in project()" >&2
    exit 1
fi
if [ ! -f "$changes" ]; then
    echo "check-changes: $changes is missing; it lists what each release changes" >&2
    exit 1
fi
items=$(awk -v heading="## $version" '
    /^## / { inside = ($0 == heading || index($0, heading " ") == 1); next }
    inside && /^ *- / { count++ }
    END { print count + 0 }' "$changes")
if [ "$items" -eq 0 ]; then
    echo "check-changes: $changes has no entry for release $version (project() in $cmakelists):" \
        "a heading \"## $version\" with its changes as \"- \" items" >&2
    exit 1
fi
echo "check-changes: $changes lists $items changes in release $version"
