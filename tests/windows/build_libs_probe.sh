#!/usr/bin/env bash
# Configures and builds libs_probe/ for 32 and 64 bits against the libraries that
# scripts/build-windows.sh cross-built into WINDOWS_BUILD/deps, found through
# cmake/windows-libs.cmake; OUT/win64/libs_probe.exe then runs under wine64.
# Usage: build_libs_probe.sh SOURCE_DIR WINDOWS_BUILD OUT
set -euo pipefail
src=$1
win=$2
out=$3
for target in win32:i686 win64:x86_64; do
    arch=${target%%:*}
    cmake -S "$src/tests/windows/libs_probe" -B "$out/$arch" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-mingw-${target##*:}.cmake" \
        -DHALVANE_WINDOWS_LIBS="$win/deps/$arch" >/dev/null
    cmake --build "$out/$arch"
done
