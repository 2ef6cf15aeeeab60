#!/usr/bin/env bash
# Builds tarnel_host.exe with MinGW-w64 against the import libraries of the stand-in Tarnel.dll
# (made by scripts/build-windows.sh into WINDOWS_BUILD): for 32 bits, to prove that a stdcall
# caller compiled with tarnel.h links through it, and for 64 bits, to run under wine64 with the
# 64-bit Tarnel.dll put beside it. Each must import exactly the four plain names from Tarnel.dll,
# as the vendor's DLL exports them.
# Usage: build_tarnel_hosts.sh SOURCE_DIR WINDOWS_BUILD OUT
set -euo pipefail
src=$1
win=$2
out=$3
expected=$(printf '%s\n' ClearCardData MakeCardOpenPort MakeGuestCard ReadCard)

for target in win32:i686 win64:x86_64; do
    arch=${target%%:*}
    mkdir -p "$out/$arch"
    exe=$out/$arch/tarnel_host.exe
    "${target##*:}-w64-mingw32-gcc-posix" -std=gnu11 -O2 -Wall -Wextra -Werror -I"$src/tarnel" \
        "$src/tests/windows/tarnel_host.c" "$win/tarnel/$arch/libtarnel.dll.a" -o "$exe"
    imports=$("${target##*:}-w64-mingw32-objdump" -p "$exe" |
        awk '/DLL Name: Tarnel.dll/ {on = 1; next} /DLL Name:/ {on = 0}
             on && $2 ~ /^[0-9]+$/ && NF == 3 {print $3}' | sort)
    if [[ "$imports" != "$expected" ]]; then
        echo "$exe does not import exactly the four plain names from Tarnel.dll:"
        diff <(echo "$expected") <(echo "$imports") || true
        exit 1
    fi
    cp "$win/tarnel/$arch/Tarnel.dll" "$out/$arch/"
    echo "$exe links through $arch/libtarnel.dll.a and imports the four plain names"
done
