#!/usr/bin/env bash
# Builds the Windows test programs with MinGW-w64 against a cross build of Ostrel (made by
# scripts/build-windows.sh into WINDOWS_BUILD): ostrel_host.exe (64-bit, loads the DLL by
# name) with the 64-bit DLL beside it, win32/ostrel_host.exe with the 32-bit DLL, and
# link_every_export linked for 32 and 64 bits against libostrel.dll.a and against
# Ostrel.lib, which proves that each import library links a host compiled with ostrel.h.
# Every program must import the plain names from Ostrel.dll. The 64-bit DLL is put beside
# them, so that the 64-bit ones can run under wine64.
# Usage: build_hosts.sh SOURCE_DIR WINDOWS_BUILD OUT
set -euo pipefail
src=$1
win=$2
out=$3
mkdir -p "$out"
flags=(-std=gnu11 -O2 -Wall -Wextra -Werror -I"$src/cardlib")

x86_64-w64-mingw32-gcc-posix "${flags[@]}" "$src/tests/windows/ostrel_host.c" \
    -o "$out/ostrel_host.exe"
cp "$win/win64/Ostrel.dll" "$out/"
mkdir -p "$out/win32"
i686-w64-mingw32-gcc-posix "${flags[@]}" "$src/tests/windows/ostrel_host.c" \
    -o "$out/win32/ostrel_host.exe"
cp "$win/win32/Ostrel.dll" "$out/win32/"

for target in win32:i686 win64:x86_64; do
    arch=${target%%:*}
    for lib in libostrel.dll.a Ostrel.lib; do
        exe="$out/link-$arch-${lib%%.*}.exe"
        "${target##*:}-w64-mingw32-gcc-posix" "${flags[@]}" \
            "$src/tests/windows/link_every_export.c" "$win/$arch/$lib" -o "$exe"
        imports=$("${target##*:}-w64-mingw32-objdump" -p "$exe" |
            awk '/DLL Name: Ostrel.dll/ {on = 1; next} /DLL Name:/ {on = 0}
                 on && $2 ~ /^[0-9]+$/ && NF == 3 {print $3}' | sort)
        expected=$(sed -n 's/^ *\([A-Za-z_][A-Za-z0-9_]*\) *@[0-9]*$/\1/p' "$src/cardlib/ostrel.def" | sort)
        if [[ "$imports" != "$expected" ]]; then
            echo "$exe does not import exactly the plain names of ostrel.def from Ostrel.dll:"
            diff <(echo "$expected") <(echo "$imports") || true
            exit 1
        fi
        echo "$exe links through $arch/$lib and imports the 37 plain names"
    done
done
