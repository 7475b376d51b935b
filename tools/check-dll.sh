#!/bin/sh
# Checks the Windows plug-in DLL the way a host sees it: it exports exactly plugMain and
# SetLogCallback, and imports nothing but system DLLs that every Windows has (no mingw runtime
# DLLs such as libstdc++-6.dll or libwinpthread-1.dll, which a host would not find).
#
#   tools/check-dll.sh path/to/QORFX_Posterize.dll [more DLLs...]
set -eu

[ $# -gt 0 ] || { echo "usage: check-dll.sh <dll>..." >&2; exit 2; }
if [ $# -gt 1 ]; then
    status=0
    for dll in "$@"; do
        "$0" "$dll" || status=1
    done
    exit $status
fi
dll=$1
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
[ -f "$dll" ] || { echo "check-dll: $dll not found" >&2; exit 1; }

dump=$("$objdump" -p "$dll")

# Names in the export name table: the lines after "[Ordinal/Name Pointer] Table" up to a blank.
exports=$(printf '%s\n' "$dump" | awk '
    /\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
    inside && /^[ \t]*$/ { inside = 0 }
    inside { print $NF }' | sort)
imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/ { print $3 }' | sort -u)

status=0
expected_exports=$(printf '%s\n' SetLogCallback plugMain | sort)
if [ "$exports" != "$expected_exports" ]; then
    echo "check-dll: exports must be exactly plugMain and SetLogCallback; found:" >&2
    printf '  %s\n' $exports >&2
    status=1
fi

# KERNEL32, msvcrt and OPENGL32 always; USER32 and GDI32 are system DLLs too and appear only if
# the code calls into them. Windows compares DLL names without regard to case.
for name in $imports; do
    case $(printf '%s' "$name" | tr '[:upper:]' '[:lower:]') in
    kernel32.dll | msvcrt.dll | opengl32.dll | user32.dll | gdi32.dll) ;;
    *)
        echo "check-dll: imports $name, which is not a system DLL every host has" >&2
        status=1
        ;;
    esac
done

if [ $status -eq 0 ]; then
    echo "check-dll: $dll exports:" $exports "; imports:" $imports
fi
exit $status
