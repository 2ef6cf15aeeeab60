#!/usr/bin/env bash
# Builds the Debian packages (halvane-server, halvane when Qt is there, libostrel1, libostrel-dev
# and, when built, ostrel-sim) into <build folder>/packages. The build folder is the first
# argument, build/ by default; it is configured for the /usr prefix, built, and handed to CPack.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
./scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -rf "$build/packages"
cpack --config "$build/CPackConfig.cmake" -B "$build/packages"
rm -rf "$build/packages/_CPack_Packages"
ls -1 "$build"/packages/*.deb
