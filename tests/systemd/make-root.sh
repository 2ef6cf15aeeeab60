#!/usr/bin/env bash
# Makes the root file system that the booted-service test starts from: a minbase Debian of this
# machine's release with systemd, from the mirror apt uses here, with the dependencies of the
# built packages installed (inside the booted container there is no network).
#
#   make-root.sh CACHE PACKAGES
#
# CACHE/base is the root. It is kept while the mirror, the release and the dependencies stay the
# same, so that the build folder pays for debootstrap once; the test works on a copy of it.
# Needs root, debootstrap and systemd-nspawn; exits 77 (skipped) without them.
set -euo pipefail

cache=${1:?cache folder}
packages=${2:?folder of the built packages}
base=$cache/base

if [[ $(id -u) -ne 0 ]]; then
    echo "make-root: needs root (debootstrap, systemd-nspawn); skipped" >&2
    exit 77
fi
for tool in debootstrap systemd-nspawn; do
    if ! command -v "$tool" >/dev/null; then
        echo "make-root: $tool is missing (scripts/install-deps.sh installs it); skipped" >&2
        exit 77
    fi
done

# shellcheck disable=SC1091
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")

# The first Debian mirror of this machine's sources that serves the release itself, from
# one-line lists or deb822 ones.
mirror() {
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $file ]] || continue
        awk -v suite="$codename" '$1 == "deb" {
                i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                if ($(i + 1) == suite) { print $i; exit } }' "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -f $file ]] || continue
        awk -v suite="$codename" 'BEGIN { RS = ""; FS = "\n" } {
                uri = ""; ok = 0; deb = 0
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^URIs:/) { split($i, w, " "); uri = w[2] }
                    if ($i ~ /^Types:.*(^|[ :])deb( |$)/) deb = 1
                    if ($i ~ /^Suites:/) { n = split($i, w, " "); for (j = 2; j <= n; j++) if (w[j] == suite) ok = 1 }
                    if ($i ~ /^Enabled: *no/) deb = 0
                }
                if (uri != "" && ok && deb) { print uri; exit } }' "$file"
    done
}
url=$(mirror | head -n 1)
if [[ -z $url ]]; then
    echo "make-root: no Debian mirror for $codename in /etc/apt/sources.list*" >&2
    exit 1
fi

# What the packages need from Debian: their Depends, less each other.
own=()
for deb in "$packages"/halvane*.deb; do
    own+=("$(dpkg-deb -f "$deb" Package)")
done
depends=$(for deb in "$packages"/halvane*.deb; do dpkg-deb -f "$deb" Depends; echo; done |
    tr ',' '\n' | sed 's/^ *//; s/ *$//' | grep -v '^$' |
    grep -Ev "^($(IFS='|'; echo "${own[*]}"))( |$)" | sort -u | paste -sd, -)
# Dependencies of the packages themselves, beyond what the walk itself needs; deb-systemd-helper
# and the like are Essential already.
key="$url $codename $depends"

if [[ -f $base/.made && $(cat "$base/.made") == "$key" ]]; then
    echo "make-root: $base is up to date"
    exit 0
fi

# debootstrap mounts /proc and /sys inside the root while it works; none may stay behind.
unmount_below() {
    local target
    for target in $(findmnt -rn -o TARGET | grep -F "$1/" | sort -r || true); do
        umount -l "$target" || true
    done
}
work=$cache/base.new
trap 'unmount_below "$work"' EXIT
rm -rf "$base" "$work"
mkdir -p "$cache"
echo "make-root: debootstrap $codename from $url"
debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus "$codename" "$work" "$url" \
    >"$cache/debootstrap.log" 2>&1 || {
    tail -n 30 "$cache/debootstrap.log" >&2
    exit 1
}
unmount_below "$work"

echo "make-root: installing $depends"
systemd-nspawn -q -D "$work" --register=no --keep-unit --resolv-conf=copy-host \
    --setenv=DEBIAN_FRONTEND=noninteractive \
    sh -c 'apt-get update -qq && apt-get satisfy -y -qq --no-install-recommends "$1" >/dev/null &&
           apt-get clean' sh "$depends"
echo "$key" >"$work/.made"
mv "$work" "$base"
trap - EXIT
echo "make-root: $base made"
