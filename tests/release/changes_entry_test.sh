#!/bin/sh
# tools/check-changes.sh on made-up trees, one row each: the version project() names, the
# CHANGES.md text (\n for line breaks), and whether the check passes.
# Usage: changes_entry_test.sh CHECK WORK
set -eu
CHECK=$1 WORK=$2
dir="$WORK/changes_entry"
rm -rf "$dir" && mkdir -p "$dir"
fail() { echo "FAIL: $*" >&2; exit 1; }
row() { # name version changes-text passes(yes/no)
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(QorFX VERSION %s LANGUAGES C CXX)\n' \
        "$2" >"$dir/CMakeLists.txt"
    printf "$3" >"$dir/CHANGES.md"
    if sh "$CHECK" "$dir/CMakeLists.txt" "$dir/CHANGES.md" >"$dir/$1.out" 2>&1; then
        [ "$4" = yes ] || fail "$1: passed: $(cat "$dir/$1.out")"
    else
        [ "$4" = no ] || fail "$1: failed: $(cat "$dir/$1.out")"
        grep -qF "no entry for release $2" "$dir/$1.out" || fail "$1: $(cat "$dir/$1.out")"
    fi
}
row listed 1.2 '# Changes\n\n## 1.2\n\n- one\n\n## 1.1\n\n- two\n' yes
row listed_with_a_date 1.2 '## 1.2 (2026-12-14)\n\n### What you get\n\n- one\n' yes
row only_older_entries 1.2 '## 1.1\n\n- two\n' no
row heading_without_items 1.2 '## 1.2\n\nNothing yet.\n\n## 1.1\n\n- two\n' no
row longer_version_only 1.2 '## 1.20\n\n- one\n' no
row version_in_text_only 1.2 '## 1.1\n\n- ready for 1.2\n' no
if sh "$CHECK" "$dir/CMakeLists.txt" "$dir/none.md" >"$dir/none.out" 2>&1; then
    fail "a missing CHANGES.md passed"
fi
grep -qF "none.md is missing" "$dir/none.out" || fail "no_changes_file: $(cat "$dir/none.out")"
echo "check-changes: an entry with items for project()'s version passes; none, an empty one, 1.20"
echo "for 1.2, a mention in another entry and no CHANGES.md at all fail"
