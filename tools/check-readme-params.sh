#!/bin/sh
# Checks that each library's parameter table in README.md is the one the plug-in prints
# about itself (qorfx-host info --markdown), between the README's two marker comments for it,
# and that the installing read-mes of the Windows and Linux downloads name every parameter. The
# libraries and their markers come from the build folder's registry (qorfx_add_plugin ...
# README_TABLE).
#
#   tools/check-readme-params.sh [--update] [BUILD_DIR]     (default build/linux)
#       --update writes the plug-ins' tables into README.md instead of comparing.
set -eu

cd "$(dirname "$0")/.."
. tools/common/shipped_libraries.sh
update=0
if [ "${1:-}" = "--update" ]; then
    update=1
    shift
fi
build=${1:-build/linux}
read_plugin_libraries "$build"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp README.md "$work/README.md"
: >"$work/names"
for entry in $readme_tables; do
    library=${entry%%:*}
    marker=$(printf '%s' "${entry#*:}" | tr '-' ' ')
    begin="<!-- $marker table: begin -->"
    end="<!-- $marker table: end -->"
    "$build/host/qorfx-host" info "$build/$library.so" --markdown >"$work/table.md"
    [ -s "$work/table.md" ] || { echo "check-readme-params: qorfx-host printed no table for $library" >&2; exit 1; }
    if [ "$(grep -cxF -e "$begin" -e "$end" "$work/README.md")" != 2 ]; then
        echo "check-readme-params: README.md needs the lines '$begin' and '$end' once each" >&2
        exit 1
    fi
    # README.md with the lines between the markers replaced by the plug-in's table.
    awk -v begin="$begin" -v end="$end" -v table="$work/table.md" '
        $0 == begin { print; while ((getline line < table) > 0) print line; skip = 1; next }
        $0 == end { skip = 0 }
        !skip' "$work/README.md" >"$work/README.next"
    mv "$work/README.next" "$work/README.md"
    # Parameter names: the first cell of each table row below the header and its rule.
    awk -F'|' 'NR > 2 && NF > 2 { gsub(/^[ `*"]+|[ `*"]+$/, "", $2); print $2 }' "$work/table.md" \
        >>"$work/names"
done

if [ $update -eq 1 ]; then
    cp "$work/README.md" README.md
    echo "check-readme-params: README.md's parameter tables updated"
    exit 0
fi

status=0
if ! cmp -s README.md "$work/README.md"; then
    echo "check-readme-params: README.md's parameter tables are not the plug-ins' own" \
        "(tools/check-readme-params.sh --update $build rewrites it):" >&2
    diff -u README.md "$work/README.md" >&2 || true
    status=1
fi

for readme in docs/release-readme.txt docs/release-readme-linux.txt; do
    while IFS= read -r name; do
        if ! grep -qF "$name  " "$readme"; then
            echo "check-readme-params: $readme does not describe \"$name\"" >&2
            status=1
        fi
    done <"$work/names"
done

[ $status -ne 0 ] || echo "check-readme-params: README.md's parameter tables are the plug-ins' own"
exit $status
