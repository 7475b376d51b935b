#!/bin/sh
# Builds the shipped plug-ins (those the build's registry of libraries marks as shipped, see
# tools/common/shipped_libraries.sh) for Windows (mingw-w64) and Linux and puts the shipped files
# into dist/: each library's .dll and .so, the licence notices of what is built into them, and the
# two downloads:
#   QORFX-<version>-win64.zip: one folder holding the DLLs, an installing read-me and the notices;
#   QORFX-<version>-linux-x86_64.tar.gz: one folder holding the .so files and their notices.
# tools/check-release-zip.sh checks both. Works from a clean clone (the Windows configure step
# fetches Debian's GLEW source package).
#
#   tools/release.sh [--windows-only]
#
# The build folders are the presets' (build/windows, build/linux) unless QORFX_WINDOWS_BUILD or
# QORFX_LINUX_BUILD name others.
set -eu

cd "$(dirname "$0")/.."
root=$(pwd)
. tools/common/shipped_libraries.sh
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
read_plugin_libraries "$windows_build"
# shellcheck disable=SC2086 # the list splits into targets
cmake --build "$windows_build" --target $shipped_libraries -j "$jobs"
if [ $linux -eq 1 ]; then
    cmake --preset linux -B "$linux_build"
    # shellcheck disable=SC2086
    cmake --build "$linux_build" --target $shipped_libraries -j "$jobs"
fi

rm -rf dist
mkdir -p dist
# Debug information stays in the build folders; the exports are kept by stripping.
for library in $shipped_libraries; do
    dll=$(module_in "$windows_build" "$library.dll")
    [ -n "$dll" ] || { echo "release: $library.dll was not built" >&2; exit 1; }
    x86_64-w64-mingw32-strip -o "dist/$library.dll" "$dll"
    tools/check-dll.sh "dist/$library.dll"
    [ $linux -eq 1 ] || continue
    so=$(module_in "$linux_build" "$library.so")
    [ -n "$so" ] || { echo "release: $library.so was not built" >&2; exit 1; }
    strip --strip-unneeded -o "dist/$library.so" "$so"
    exported=$(nm -D --defined-only "dist/$library.so" | awk '$2 == "T" { print $3 }' |
        LC_ALL=C sort | tr '\n' ' ')
    if [ "$exported" != "SetLogCallback plugMain " ]; then
        echo "release: $library.so exports functions besides plugMain and SetLogCallback:" \
            "$exported" >&2
        exit 1
    fi
done

# Licence notices of everything compiled or linked into the libraries.
glew_license=$(sed -n 's/^QORFX_GLEW_SOURCE_DIR:PATH=//p' "$windows_build"/CMakeCache.txt)/LICENSE.txt
[ -f LICENSE ] && cp LICENSE dist/LICENSE.txt
cp "$glew_license" dist/LICENSE-GLEW.txt
cp fx/nn/models/LICENSE-mediapipe.txt dist/LICENSE-mediapipe.txt
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright dist/LICENSE-mingw-w64-runtime.txt
cp /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright dist/LICENSE-gcc-runtime.txt
dlls=$(for library in $shipped_libraries; do printf '%s.dll ' "$library"; done)
sos=$(for library in $shipped_libraries; do printf '%s.so ' "$library"; done)
cat >dist/NOTICES.txt <<NOTICES
Qor FX $release_version: FFGL 2 video-effect plug-ins for Windows x86-64.

${dlls}contain:
- network weights converted from the MediaPipe npm packages (Apache License 2.0):
  LICENSE-mediapipe.txt;
and, compiled in statically:
- GLEW 2.2.0, from Debian's glew source package (Modified BSD, MIT): LICENSE-GLEW.txt;
- the mingw-w64 runtime and winpthreads (ZPL, MIT and others): LICENSE-mingw-w64-runtime.txt;
- libgcc and libstdc++ (GPL 3 with the GCC Runtime Library Exception): LICENSE-gcc-runtime.txt.
NOTICES
cat >dist/NOTICES-linux.txt <<NOTICES
Qor FX $release_version: FFGL 2 video-effect plug-ins for Linux x86-64.

${sos}contain network weights converted from the MediaPipe npm packages
(Apache License 2.0): LICENSE-mediapipe.txt. They load GLEW and OpenGL from the system at run
time.
NOTICES

# The downloads: one folder each. Entries carry the time of the last commit, so the same tree
# gives the same archives.
stamp=$(TZ=UTC git log -1 --format=%cd --date=format-local:'%Y-%m-%d %H:%M:%S' 2>/dev/null || true)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pack() { # pack <folder> <archive> <tar format option>: the staged folder into dist/<archive>
    (
        cd "$stage"
        find "$1" -type f | LC_ALL=C sort >files.txt
        cmake -E tar "$3" "$root/dist/$2" ${4:+"$4"} ${stamp:+"--mtime=$stamp UTC"} \
            --files-from=files.txt
    )
}

mkdir "$stage/$windows_package"
for library in $shipped_libraries; do
    cp "dist/$library.dll" "$stage/$windows_package/"
done
cp dist/NOTICES.txt dist/LICENSE*.txt "$stage/$windows_package/"
cp docs/release-readme.txt "$stage/$windows_package/README.txt"
pack "$windows_package" "$windows_package.zip" cf --format=zip

if [ $linux -eq 1 ]; then
    mkdir "$stage/$linux_package"
    for library in $shipped_libraries; do
        cp "dist/$library.so" "$stage/$linux_package/"
    done
    cp dist/NOTICES-linux.txt "$stage/$linux_package/NOTICES.txt"
    cp dist/LICENSE-mediapipe.txt "$stage/$linux_package/"
    [ ! -f dist/LICENSE.txt ] || cp dist/LICENSE.txt "$stage/$linux_package/"
    pack "$linux_package" "$linux_package.tar.gz" czf
fi

echo "release: dist/ holds"
ls -l dist
