#!/bin/sh
# Checks the downloads that tools/release.sh writes:
# - QORFX-<version>-win64.zip holds exactly the shipped DLLs of the build's registry, the
#   installing read-me and the licence notices in one folder, and the DLLs are the ones in dist/;
# - QORFX-<version>-linux-x86_64.tar.gz holds exactly their .so files, its own read-me and the
#   notices in one folder, and the .so files are the ones in dist/;
# - both hold Qor FX's LICENSE, and a MediaPipe notice that puts the weights inside the plug-in
#   files; the Linux read-me states the oldest glibc that tools/check-so.sh holds the files to;
# - the read-mes, the notices and every plug-in file (its about text) name the release of
#   project() in CMakeLists.txt;
# - CHANGES.md has an entry for that release (tools/check-changes.sh);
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

# shellcheck disable=SC2046 # the names split into arguments
check "$windows_package.zip" "$windows_package" \
    $(for library in $shipped_libraries; do echo "$library.dll"; done) README.txt NOTICES.txt \
    LICENSE.txt LICENSE-GLEW.txt LICENSE-mediapipe.txt LICENSE-mingw-w64-runtime.txt \
    LICENSE-gcc-runtime.txt
for library in $shipped_libraries; do
    same "$windows_package.zip/$windows_package/$library.dll" "dist/$library.dll"
done
same "$windows_package.zip/$windows_package/README.txt" docs/release-readme.txt
same "$windows_package.zip/$windows_package/NOTICES.txt" dist/NOTICES.txt

# shellcheck disable=SC2046
check "$linux_package.tar.gz" "$linux_package" \
    $(for library in $shipped_libraries; do echo "$library.so"; done) README.txt NOTICES.txt \
    LICENSE.txt LICENSE-GLEW.txt LICENSE-mediapipe.txt LICENSE-gcc-runtime.txt
for library in $shipped_libraries; do
    same "$linux_package.tar.gz/$linux_package/$library.so" "dist/$library.so"
done
same "$linux_package.tar.gz/$linux_package/NOTICES.txt" dist/NOTICES-linux.txt
same "$linux_package.tar.gz/$linux_package/README.txt" docs/release-readme-linux.txt

# The texts of both downloads, and the release every file names.
oldest_glibc=$(sed -n 's/^oldest_glibc=//p' tools/check-so.sh)
for package in "$windows_package.zip/$windows_package" "$linux_package.tar.gz/$linux_package"; do
    inside=$unpacked/$package
    [ -d "$inside" ] || continue
    same "$package/LICENSE.txt" LICENSE
    grep -q 'inside the plug-in files' "$inside/LICENSE-mediapipe.txt" &&
        ! grep -q 'in this folder' "$inside/LICENSE-mediapipe.txt" ||
        fail "$package/LICENSE-mediapipe.txt does not say the weights are inside the plug-in files"
    for text in README.txt NOTICES.txt; do
        head -n 1 "$inside/$text" | grep -qF "Qor FX $release_version" ||
            fail "$package/$text does not begin with release $release_version"
    done
    for plugin in "$inside"/*.dll "$inside"/*.so; do
        [ -f "$plugin" ] || continue
        LC_ALL=C grep -qaF "Qor FX $release_version: " "$plugin" ||
            fail "$package/${plugin##*/} does not name release $release_version in its about text"
    done
done
tools/check-changes.sh >/dev/null || fail "CHANGES.md has no entry for release $release_version"
grep -qF "glibc $oldest_glibc or newer" docs/release-readme-linux.txt ||
    fail "docs/release-readme-linux.txt does not state glibc $oldest_glibc (tools/check-so.sh)"

for library in $test_libraries; do
    shipped_test=$(find dist -name "$library.*")
    [ -z "$shipped_test" ] || fail "test tooling in dist/: $shipped_test"
done
exit $status
