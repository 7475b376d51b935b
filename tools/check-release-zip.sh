#!/bin/sh
# Checks the downloads that tools/release.sh writes:
# - QORFX-<version>-win64.zip holds exactly the shipped DLLs of the build's registry, the
#   installing read-me and the licence notices in one folder, and the DLLs are the ones in dist/;
# - QORFX-<version>-linux-x86_64.tar.gz holds exactly their .so files and notices in one folder;
# - no test tooling (such as the subject probe plug-in) is in dist/ or in either archive.
#
#   tools/check-release-zip.sh            (after tools/release.sh)
#
# The registry is the Windows build folder's, build/windows unless QORFX_WINDOWS_BUILD names
# another (as for tools/release.sh).
set -eu

cd "$(dirname "$0")/.."
. tools/common/shipped_libraries.sh
read_plugin_libraries "${QORFX_WINDOWS_BUILD:-build/windows}"
status=0
fail() {
    echo "check-release-zip: $*" >&2
    status=1
}
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT

# check <archive> <folder> <expected names...>: the archive holds exactly folder/name for each.
check() {
    archive=dist/$1
    folder=$2
    shift 2
    if [ ! -f "$archive" ]; then
        fail "$archive is missing; run tools/release.sh"
        return
    fi
    expected=$(for name in "$@"; do echo "$folder/$name"; done | LC_ALL=C sort)
    listed=$(cmake -E tar tf "$archive" | LC_ALL=C sort)
    if [ "$listed" != "$expected" ]; then
        fail "$archive must hold exactly:"
        printf '%s\n' "$expected" | sed 's/^/  /' >&2
        echo "but holds:" >&2
        printf '%s\n' "$listed" | sed 's/^/  /' >&2
    fi
    if printf '%s\n' "$listed" | grep -qi 'SubjectProbe'; then
        fail "$archive holds test tooling"
    fi
    mkdir -p "$unpacked/$1"
    (cd "$unpacked/$1" && cmake -E tar xf "$OLDPWD/$archive")
    [ $status -ne 0 ] || echo "check-release-zip: $archive holds" \
        "$(printf '%s\n' "$listed" | sed 's|.*/||' | tr '\n' ' ')"
}

# Compares a file inside an unpacked archive with its source, when it is there.
same() {
    inside=$unpacked/$1
    [ ! -f "$inside" ] || cmp -s "$inside" "$2" || fail "$1 differs from $2"
}

licence=""
[ ! -f LICENSE ] || licence=LICENSE.txt

# shellcheck disable=SC2046 # the names split into arguments
check "$windows_package.zip" "$windows_package" \
    $(for library in $shipped_libraries; do echo "$library.dll"; done) README.txt NOTICES.txt \
    LICENSE-GLEW.txt LICENSE-mediapipe.txt LICENSE-mingw-w64-runtime.txt LICENSE-gcc-runtime.txt \
    $licence
for library in $shipped_libraries; do
    same "$windows_package.zip/$windows_package/$library.dll" "dist/$library.dll"
done
same "$windows_package.zip/$windows_package/README.txt" docs/release-readme.txt
same "$windows_package.zip/$windows_package/NOTICES.txt" dist/NOTICES.txt

# shellcheck disable=SC2046
check "$linux_package.tar.gz" "$linux_package" \
    $(for library in $shipped_libraries; do echo "$library.so"; done) NOTICES.txt \
    LICENSE-mediapipe.txt $licence
for library in $shipped_libraries; do
    same "$linux_package.tar.gz/$linux_package/$library.so" "dist/$library.so"
done
same "$linux_package.tar.gz/$linux_package/NOTICES.txt" dist/NOTICES-linux.txt

for library in $test_libraries; do
    shipped_test=$(find dist -name "$library.*")
    [ -z "$shipped_test" ] || fail "test tooling in dist/: $shipped_test"
done
exit $status
