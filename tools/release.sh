#!/bin/sh
# Builds the plug-in for Windows (mingw-w64) and Linux and puts the shipped files into dist/:
#   QORFX_Posterize.dll, QORFX_Posterize.so and the licence notices of what is built into them,
#   and the download for Windows users, QORFX_Posterize-<version>-win64.zip: the DLL, an
#   installing read-me and the licence notices in one folder. tools/check-release-zip.sh checks it.
# Works from a clean clone (the Windows configure step fetches Debian's GLEW source package).
#
#   tools/release.sh [--windows-only]
#
# The build folders are the presets' (build/windows, build/linux) unless QORFX_WINDOWS_BUILD or
# QORFX_LINUX_BUILD name others.
set -eu

cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${QORFX_JOBS:-2}
windows_build=${QORFX_WINDOWS_BUILD:-build/windows}
linux_build=${QORFX_LINUX_BUILD:-build/linux}
linux=1
if [ "${1:-}" = "--windows-only" ]; then
    linux=0
fi

module_in() {
    # The module's path inside a build folder (the wine prefix holds no such file).
    find "$1" -name "$2" -type f -not -path '*/wineprefix/*' | head -n 1
}

cmake --preset windows -B "$windows_build"
cmake --build "$windows_build" --target QORFX_Posterize -j "$jobs"
dll=$(module_in "$windows_build" QORFX_Posterize.dll)
[ -n "$dll" ] || { echo "release: QORFX_Posterize.dll was not built" >&2; exit 1; }

if [ $linux -eq 1 ]; then
    cmake --preset linux -B "$linux_build"
    cmake --build "$linux_build" --target QORFX_Posterize -j "$jobs"
    so=$(module_in "$linux_build" QORFX_Posterize.so)
    [ -n "$so" ] || { echo "release: QORFX_Posterize.so was not built" >&2; exit 1; }
fi

rm -rf dist
mkdir -p dist
# Debug information stays in the build folders; the exports are kept by stripping.
x86_64-w64-mingw32-strip -o dist/QORFX_Posterize.dll "$dll"
tools/check-dll.sh dist/QORFX_Posterize.dll
if [ $linux -eq 1 ]; then
    strip --strip-unneeded -o dist/QORFX_Posterize.so "$so"
    exported=$(nm -D --defined-only dist/QORFX_Posterize.so | awk '$2 == "T" { print $3 }' | LC_ALL=C sort |
        tr '\n' ' ')
    if [ "$exported" != "SetLogCallback plugMain " ]; then
        echo "release: QORFX_Posterize.so exports functions besides plugMain and SetLogCallback:" \
            "$exported" >&2
        exit 1
    fi
fi

# Licence notices of everything compiled or linked into the libraries.
glew_license=$(sed -n 's/^QORFX_GLEW_SOURCE_DIR:PATH=//p' "$windows_build"/CMakeCache.txt)/LICENSE.txt
[ -f LICENSE ] && cp LICENSE dist/LICENSE.txt
cp "$glew_license" dist/LICENSE-GLEW.txt
cp fx/nn/models/LICENSE-mediapipe.txt dist/LICENSE-mediapipe.txt
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright dist/LICENSE-mingw-w64-runtime.txt
cp /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright dist/LICENSE-gcc-runtime.txt
cat >dist/NOTICES.txt <<NOTICES
Qor FX Posterize: FFGL 2 video-effect plug-in.

QORFX_Posterize.dll (Windows x86-64) and QORFX_Posterize.so (Linux x86-64) contain:
- network weights converted from the MediaPipe npm packages (Apache License 2.0):
  LICENSE-mediapipe.txt.
QORFX_Posterize.dll also contains, compiled in statically:
- GLEW 2.2.0, from Debian's glew source package (Modified BSD, MIT): LICENSE-GLEW.txt;
- the mingw-w64 runtime and winpthreads (ZPL, MIT and others): LICENSE-mingw-w64-runtime.txt;
- libgcc and libstdc++ (GPL 3 with the GCC Runtime Library Exception): LICENSE-gcc-runtime.txt.
QORFX_Posterize.so loads GLEW and OpenGL from the system at run time.
NOTICES

# The download: one folder holding the DLL, the read-me and the notices. Entries carry the time
# of the last commit, so the same tree gives the same archive.
version=$(sed -n 's/^project(QorFX VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=QORFX_Posterize-$version-win64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$package"
cp dist/QORFX_Posterize.dll dist/NOTICES.txt dist/LICENSE*.txt "$stage/$package/"
cp docs/release-readme.txt "$stage/$package/README.txt"
stamp=$(TZ=UTC git log -1 --format=%cd --date=format-local:'%Y-%m-%d %H:%M:%S' 2>/dev/null || true)
(
    cd "$stage"
    find "$package" -type f | LC_ALL=C sort >files.txt
    cmake -E tar cf "$root/dist/$package.zip" --format=zip ${stamp:+"--mtime=$stamp UTC"} \
        --files-from=files.txt
)

echo "release: dist/ holds"
ls -l dist
