#!/usr/bin/env bash
# Makes the packages an upgrade starts from or goes to, out of the built halvane-server and
# halvane packages:
#
#   repack.sh next VERSION OUT SERVER_DEB WINDOW_DEB
#       the same two packages at VERSION, as a rebuild with a higher revision would be
#   repack.sh single VERSION OUT SERVER_DEB WINDOW_DEB
#       one package halvane at VERSION laid out as the releases before the split: both programs,
#       the service running the window program headless, that release's maintainer scripts
set -euo pipefail

mode=${1:?next or single}
version=${2:?version}
out=${3:?output folder}
server_deb=${4:?halvane-server package}
window_deb=${5:?halvane package}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$out"

case $mode in
next)
    for deb in "$server_deb" "$window_deb"; do
        tree=$scratch/$(dpkg-deb -f "$deb" Package)
        dpkg-deb -R "$deb" "$tree"
        old=$(dpkg-deb -f "$deb" Version)
        sed -i "s/^Version: .*/Version: $version/; s/(= $old)/(= $version)/g" "$tree/DEBIAN/control"
        dpkg-deb --root-owner-group -b "$tree" "$out" >/dev/null
    done
    ;;
single)
    tree=$scratch/halvane
    dpkg-deb -x "$server_deb" "$tree"
    dpkg-deb -x "$window_deb" "$tree"
    mkdir -p "$tree/DEBIAN"
    # What the split added.
    rm -rf "$tree/usr/bin/halvane-server" "$tree/usr/lib/tmpfiles.d" "$tree/usr/share/halvane" \
        "$tree/usr/share/doc/halvane-server" "$tree/usr/share/lintian/overrides/halvane-server" \
        "$tree"/usr/share/man/man1/halvane-server.1*
    sed -i 's|^ExecStart=.*|ExecStart=/usr/bin/halvane --headless|' \
        "$tree/usr/lib/systemd/system/halvane.service"
    depends=$(for deb in "$server_deb" "$window_deb"; do dpkg-deb -f "$deb" Depends; echo; done |
        tr ',' '\n' | sed 's/^ *//; s/ *$//' | grep -v '^$' | grep -Ev '^halvane' |
        sort -u | paste -sd, - | sed 's/,/, /g')
    {
        echo "Package: halvane"
        echo "Version: $version"
        echo "Architecture: $(dpkg-deb -f "$window_deb" Architecture)"
        echo "Maintainer: $(dpkg-deb -f "$window_deb" Maintainer)"
        echo "Depends: $depends"
        echo "Section: net"
        echo "Priority: optional"
        echo "Description: key-card interface server (the single package of earlier releases)"
    } >"$tree/DEBIAN/control"
    install -m 755 "$here/single/postinst" "$here/single/prerm" "$here/single/postrm" \
        "$tree/DEBIAN/"
    dpkg-deb --root-owner-group -b "$tree" "$out" >/dev/null
    ;;
*)
    echo "repack: unknown mode $mode" >&2
    exit 2
    ;;
esac
