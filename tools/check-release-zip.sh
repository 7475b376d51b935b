#!/bin/sh
# Checks the Windows download that tools/release.sh writes: the archive holds exactly the DLL, the
# installing read-me and the licence notices in one folder, the DLL is the one in dist/, and no
# test tooling (such as the subject probe plug-in) is shipped in dist/ or the archive.
#
#   tools/check-release-zip.sh            (after tools/release.sh)
set -eu

cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(QorFX VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=QORFX_Posterize-$version-win64
zip=dist/$package.zip
[ -f "$zip" ] || { echo "check-release-zip: $zip is missing; run tools/release.sh" >&2; exit 1; }

status=0
fail() {
    echo "check-release-zip: $*" >&2
    status=1
}

expected=$(
    for name in QORFX_Posterize.dll README.txt NOTICES.txt LICENSE-GLEW.txt LICENSE-mediapipe.txt \
        LICENSE-mingw-w64-runtime.txt LICENSE-gcc-runtime.txt; do
        echo "$package/$name"
    done
    [ ! -f LICENSE ] || echo "$package/LICENSE.txt"
)
expected=$(printf '%s\n' "$expected" | LC_ALL=C sort)
listed=$(cmake -E tar tf "$zip" | LC_ALL=C sort)
if [ "$listed" != "$expected" ]; then
    fail "$zip must hold exactly:"
    printf '%s\n' "$expected" | sed 's/^/  /' >&2
    echo "but holds:" >&2
    printf '%s\n' "$listed" | sed 's/^/  /' >&2
fi

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$OLDPWD/$zip")
for pair in QORFX_Posterize.dll:dist/QORFX_Posterize.dll README.txt:docs/release-readme.txt \
    NOTICES.txt:dist/NOTICES.txt; do
    inside=$unpacked/$package/${pair%%:*}
    [ ! -f "$inside" ] || cmp -s "$inside" "${pair#*:}" || fail "${pair%%:*} differs from ${pair#*:}"
done

shipped_probe=$(find dist -iname '*SubjectProbe*')
[ -z "$shipped_probe" ] || fail "test tooling in dist/: $shipped_probe"

[ $status -ne 0 ] || echo "check-release-zip: $zip holds" "$(printf '%s\n' "$listed" | sed 's|.*/||' | tr '\n' ' ')"
exit $status
