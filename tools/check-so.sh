#!/bin/sh
# Checks a Linux plug-in .so the way a host's system sees it: it exports exactly plugMain and
# SetLogCallback, needs no library beyond glibc, libOpenGL and libGLX (GLEW and the C++ runtime
# are inside it, so neither libGLEW nor libstdc++ nor libgcc_s is asked of the system), asks no
# libstdc++ or libgcc symbol version, and needs no glibc newer than the oldest this release
# states (below, and in docs/release-readme-linux.txt). Prints the newest GLIBC_ version needed.
#
#   tools/check-so.sh path/to/QORFX_Posterize.so [more .so files...]
set -eu

# The oldest glibc the shipped .so files run on: the newest GLIBC_ symbol version they need.
oldest_glibc=2.34

[ $# -gt 0 ] || { echo "usage: check-so.sh <so>..." >&2; exit 2; }
status=0
for so in "$@"; do
    [ -f "$so" ] || { echo "check-so: $so not found" >&2; status=1; continue; }
    name=$(basename "$so")

    exported=$(nm -D --defined-only "$so" | awk '{ print $3 }' | LC_ALL=C sort | tr '\n' ' ')
    if [ "$exported" != "SetLogCallback plugMain " ]; then
        echo "check-so: $name must export exactly plugMain and SetLogCallback:" $exported >&2
        status=1
    fi

    # glibc's own libraries, and GLVND's OpenGL and GLX front ends.
    for needed in $(readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        case $needed in
        libc.so.6 | libm.so.6 | libdl.so.2 | libpthread.so.0 | librt.so.1 | ld-linux-x86-64.so.2) ;;
        libOpenGL.so.0 | libGLX.so.0) ;;
        *)
            echo "check-so: $name needs $needed from the system" >&2
            status=1
            ;;
        esac
    done

    versions=$(readelf -V -W "$so" | sed -n 's/.*Name: \([A-Z_]*[0-9][0-9.]*\).*/\1/p' | sort -u)
    foreign=$(printf '%s\n' "$versions" | grep -v '^GLIBC_' || true)
    if [ -n "$foreign" ]; then
        echo "check-so: $name needs symbol versions of other libraries:" $foreign >&2
        status=1
    fi
    newest=$(printf '%s\n' "$versions" | sed -n 's/^GLIBC_//p' | sort -V | tail -n 1)
    highest=$(printf "%s\n%s\n" "$newest" "$oldest_glibc" | sort -V | tail -n 1)
    if [ "$highest" != "$oldest_glibc" ]; then
        echo "check-so: $name needs GLIBC_$newest, newer than the stated $oldest_glibc:" >&2
        readelf --dyn-syms -W "$so" | grep "@GLIBC_$newest" | awk '{ print "  " $8 }' >&2
        status=1
    fi
    echo "check-so: $name needs glibc $newest (stated: $oldest_glibc or newer)"
done
exit $status
