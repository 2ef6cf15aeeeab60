#!/usr/bin/env bash
# Builds for Windows with Debian's MinGW-w64 cross compilers, 32-bit (the deliverables) and
# 64-bit (what these machines can run under wine64, for the tests):
#   OUT/win32/Ostrel.dll   32-bit, standard calling convention, with libostrel.dll.a and Ostrel.lib
#   OUT/win64/Ostrel.dll   64-bit, with its libostrel.dll.a and Ostrel.lib
#   OUT/Ostrel-<version>-windows.zip   for host developers: the 32-bit DLL and its import
#                          libraries at the top, the 64-bit ones under x64/, ostrel.h,
#                          ostrel.def and a README
#   OUT/deps/win32, OUT/deps/win64   SQLite, pugixml and libpq, static, cross-built from
#                          Debian's source packages (scripts/build-windows-libs.sh); the
#                          versions used are in OUT/deps/VERSIONS
#   OUT/tarnel/win32, OUT/tarnel/win64   Tarnel.dll, the encoder library stand-in, and
#                          libtarnel.dll.a, the import library a program links Tarnel.dll by
#   OUT/pms/win32, OUT/pms/win64   halvane-pms.exe, the PMS client (console)
# Usage: scripts/build-windows.sh [OUT]   (OUT defaults to build-windows/ in the repository)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-windows}
mkdir -p "$out"
out=$(cd "$out" && pwd)

"$root/scripts/install-deps.sh"

for target in win32:i686 win64:x86_64; do
    arch=${target%%:*}
    cmake -S "$root/cardlib" -B "$out/$arch" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-${target##*:}.cmake" \
        -DHALVANE_WERROR=ON >/dev/null
    cmake --build "$out/$arch" -j"$(nproc)"
done

"$root/scripts/build-windows-libs.sh" "$out/deps"

for target in win32:i686 win64:x86_64; do
    arch=${target%%:*}
    toolchain=$root/cmake/toolchain-mingw-${target##*:}.cmake
    cmake -S "$root/tarnel" -B "$out/tarnel/$arch" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DHALVANE_WERROR=ON >/dev/null
    cmake --build "$out/tarnel/$arch" -j"$(nproc)"
    cmake -S "$root/tools/pms" -B "$out/pms/$arch" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DHALVANE_WERROR=ON \
        -DHALVANE_WINDOWS_LIBS="$out/deps/$arch" >/dev/null
    cmake --build "$out/pms/$arch" -j"$(nproc)"
done

version=$(cat "$out/win32/ostrel-version.txt")
zip_file="$out/Ostrel-$version-windows.zip"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/x64"
for file in Ostrel.dll libostrel.dll.a Ostrel.lib; do
    cp "$out/win32/$file" "$stage/"
    cp "$out/win64/$file" "$stage/x64/"
done
cp "$root/cardlib/ostrel.h" "$root/cardlib/ostrel.def" "$stage/"
sed "s/@VERSION@/$version/" "$root/cardlib/windows/README.txt" >"$stage/README.txt"
rm -f "$zip_file"
(cd "$stage" && zip -q -X -r "$zip_file" .)
echo "$zip_file"
