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
#   OUT/server/win32, OUT/server/win64   halvane-server.exe, the interface server (console and
#                          Windows service), which loads Tarnel.dll beside it at run time
#   OUT/Halvane-<version>-windows.zip   the 32-bit halvane-server.exe and halvane-pms.exe at the
#                          top, a sample Option.ini, a README, the stand-in under stand-in\
#   OUT/server/win32/Halvane.exe, OUT/server/win64/Halvane.exe   the window program (GUI)
#   OUT/Halvane-<version>-setup.exe   the setup program (NSIS, 32-bit): Halvane.exe,
#                          halvane-server.exe, halvane-pms.exe and the stand-in Tarnel.dll
#   OUT/Halvane-<version>-x64-setup.exe   its 64-bit twin, for the tests here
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

# halvane-server.exe and the zip of the Windows server.
build_server() {
    local target arch toolchain
    for target in win32:i686 win64:x86_64; do
        arch=${target%%:*}
        toolchain=$root/cmake/toolchain-mingw-${target##*:}.cmake
        cmake -S "$root/server/windows" -B "$out/server/$arch" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DHALVANE_WERROR=ON \
            -DHALVANE_WINDOWS_LIBS="$out/deps/$arch" >/dev/null
        cmake --build "$out/server/$arch" -j"$(nproc)" --target halvane-server
    done
    local version stage zip_file
    version=$(cat "$out/win32/ostrel-version.txt")
    zip_file="$out/Halvane-$version-windows.zip"
    stage=$(mktemp -d)
    mkdir "$stage/stand-in"
    cp "$out/server/win32/halvane-server.exe" "$out/pms/win32/halvane-pms.exe" "$stage/"
    cp "$out/tarnel/win32/Tarnel.dll" "$stage/stand-in/"
    # Windows's own editors and the program read these files; CRLF line ends suit both.
    sed 's/$/\r/' "$root/packaging/windows/Option.ini" >"$stage/Option.ini.sample"
    sed "s/@VERSION@/$version/; s/$/\r/" "$root/packaging/windows/README.txt" >"$stage/README.txt"
    rm -f "$zip_file"
    (cd "$stage" && zip -q -X -r "$zip_file" .)
    rm -rf "$stage"
    echo "$zip_file"
}
build_server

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

# The window program and the setup programs. The server's Windows build (server/windows) makes
# Halvane.exe beside halvane-server.exe; makensis packs them with halvane-pms.exe and the
# stand-in Tarnel.dll of the same architecture.
build_window_and_setups() {
    local target arch cpu nsis suffix version stage
    version=$(cat "$out/win32/ostrel-version.txt")
    for target in win32:i686:x86-unicode: win64:x86_64:amd64-unicode:-x64; do
        IFS=: read -r arch cpu nsis suffix <<<"$target"
        cmake -S "$root/server/windows" -B "$out/server/$arch" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$cpu.cmake" -DHALVANE_WERROR=ON \
            -DHALVANE_WINDOWS_LIBS="$out/deps/$arch" >/dev/null
        cmake --build "$out/server/$arch" -j"$(nproc)" --target Halvane halvane-server
        stage=$(mktemp -d)
        cp "$out/server/$arch/Halvane.exe" "$out/server/$arch/halvane-server.exe" \
            "$out/pms/$arch/halvane-pms.exe" "$stage/"
        makensis -WX -V2 -DVERSION="$version" -DTARGET="$nsis" -DBINDIR="$stage" \
            -DTARNEL="$out/tarnel/$arch/Tarnel.dll" -DLICENSE="$root/LICENSE" \
            -DICON="$out/server/$arch/core/win32-icons/card.ico" \
            -DOUTFILE="$out/Halvane-$version$suffix-setup.exe" "$root/packaging/windows/Halvane.nsi"
        rm -rf "$stage"
        echo "$out/Halvane-$version$suffix-setup.exe"
    done
}
build_window_and_setups
