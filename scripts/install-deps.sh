#!/usr/bin/env bash
# Installs the Debian packages a task needs. Idempotent: when everything is present it changes
# nothing and needs no network.
# Usage: scripts/install-deps.sh [run|test]
#   run    what building and running Halvane needs (scripts/run.sh)
#   test   that, and what the tests, the packages and the Windows build need (scripts/test.sh;
#          the default). On an amd64 machine the Windows tests run, so this also adds the i386
#          architecture and wine32:i386, and, when the kernel refuses 32-bit code, qemu-user from
#          the <release>-backports suite of the Debian mirror apt already uses, pinned so that
#          nothing else comes from there (tests/windows/run32.sh runs the shipped 32-bit
#          programs with it).
set -euo pipefail
what=${1:-test}
case $what in
run | test) ;;
*)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac

run_packages=(
    cmake g++ make pkg-config ninja-build
    qt6-base-dev libgl-dev qt6-translations-l10n
    libpugixml-dev libsqlite3-dev libpq-dev libsystemd-dev
    libgtest-dev python3 # the top-level build configures the tests with the rest
)
test_packages=(
    sqlite3 postgresql
    fonts-noto-cjk
    xvfb x11-utils xdotool
    clang libclang-rt-14-dev
    netcat-openbsd procps
    dpkg-dev file lintian systemd
    debootstrap systemd-container
    groff-base
    mdbtools mdbtools-dev # libmdb and mdb-export: the oracle of the Client.mdb reader's tests
    e2fsprogs mount # mke2fs and a loop mount: the full-disk test's ext2 image
    unicode-data # UnicodeData.txt: the shell tests compare the format and space ranges with it
)
windows_packages=(
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64 zip
    nsis x11-apps
    tcl # tclsh: SQLite's amalgamation for the Windows build
    util-linux # unshare and nsenter for the 32-bit runner
)

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
updated=0
apt_update() {
    if ((updated == 0)); then
        "${sudo_cmd[@]}" apt-get update -qq
        updated=1
    fi
}

install_missing() {
    local missing=() p status
    for p in "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
        [[ "$status" == "install ok installed" ]] || missing+=("$p")
    done
    ((${#missing[@]} == 0)) && return 0
    echo "Installing: ${missing[*]}"
    apt_update
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Whether the kernel runs i386 code itself: a 93-byte static i386 program that only exits.
kernel_runs_i386() {
    local probe rc=0
    probe=$(mktemp)
    printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00' >"$probe"
    printf '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00' >>"$probe"
    printf '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00' >>"$probe"
    printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08' >>"$probe"
    printf '\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00' >>"$probe"
    printf '\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80' >>"$probe"
    chmod +x "$probe"
    "$probe" 2>/dev/null || rc=1
    rm -f "$probe"
    return $rc
}

# The backports suite on the mirror apt uses for the release itself, written once with a pin
# that keeps every package but qemu-user away from it (and qemu-user-binfmt, which would send
# every 32-bit program of the machine to the emulator, away from the machine).
backports_list=/etc/apt/sources.list.d/halvane-backports.sources
backports_pin=/etc/apt/preferences.d/halvane-backports
add_backports() {
    local release=$1
    local files=() f
    [[ -f /etc/apt/sources.list ]] && files+=(/etc/apt/sources.list)
    for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [[ -f $f && $f != "$backports_list" ]] && files+=("$f")
    done
    local entry
    entry=$(python3 - "$release" "${files[@]}" <<'EOF'
import re
import sys

release = sys.argv[1]
found = []

def one_line(path):
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.split("#", 1)[0].strip()
        if not (line.startswith("deb ") or line.startswith("deb\t")):
            continue
        options = ""
        m = re.match(r"deb\s+\[([^\]]*)\]\s+(.*)", line)
        rest = line[3:].split()
        if m:
            options, rest = m.group(1), m.group(2).split()
        if len(rest) >= 2 and rest[1] == release:
            signed = re.search(r"signed-by=(\S+)", options)
            found.append((rest[0], signed.group(1) if signed else ""))

def deb822(path):
    text = open(path, encoding="utf-8", errors="replace").read()
    for block in re.split(r"\n\s*\n", text):
        fields, key = {}, None
        for line in block.splitlines():
            if line.startswith("#"):
                continue
            if line[:1] in (" ", "\t") and key:
                fields[key] += " " + line.strip()
            elif ":" in line:
                key, value = line.split(":", 1)
                key = key.strip().lower()
                fields[key] = value.strip()
        if "deb" not in fields.get("types", "").split():
            continue
        if fields.get("enabled", "yes").lower() == "no":
            continue
        if release not in fields.get("suites", "").split():
            continue
        signed = fields.get("signed-by", "")
        for uri in fields.get("uris", "").split():
            found.append((uri, "" if signed.startswith("-----") else signed))

for path in sys.argv[2:]:
    (deb822 if path.endswith(".sources") else one_line)(path)
if found:
    print("\t".join(found[0]))
EOF
    )
    if [[ -z $entry ]]; then
        echo "install-deps: no apt source for $release found: cannot add $release-backports" >&2
        return 1
    fi
    local uri=${entry%%$'\t'*} signed=${entry#*$'\t'}
    echo "Adding $release-backports from $uri for qemu-user alone"
    {
        echo "# Written by Halvane's scripts/install-deps.sh: qemu-user alone comes from here."
        echo "Types: deb"
        echo "URIs: $uri"
        echo "Suites: $release-backports"
        echo "Components: main"
        if [[ -n $signed ]]; then
            echo "Signed-By: $signed"
        fi
    } | "${sudo_cmd[@]}" tee "$backports_list" >/dev/null
    cat <<EOF | "${sudo_cmd[@]}" tee "$backports_pin" >/dev/null
# Written by Halvane's scripts/install-deps.sh: of $release-backports, qemu-user alone.
Package: *
Pin: release n=$release-backports
Pin-Priority: -1

Package: qemu-user
Pin: release n=$release-backports
Pin-Priority: 990

Package: qemu-user-binfmt
Pin: version *
Pin-Priority: -1
EOF
}

install_32bit() {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "Adding the i386 architecture (for wine32:i386)"
        "${sudo_cmd[@]}" dpkg --add-architecture i386
        updated=0
    fi
    local need=(wine32:i386)
    if ! kernel_runs_i386; then
        # This kernel refuses i386 code: tests/windows/run32.sh sends it to qemu-i386.
        local release
        release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
        if [[ ! -f $backports_list || ! -f $backports_pin ]]; then
            add_backports "$release"
            updated=0
        fi
        local installed candidate
        installed=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null || true)
        candidate=$(apt-cache policy qemu-user 2>/dev/null | sed -n 's/^ *Candidate: //p')
        if [[ -z $installed || -z $candidate || $installed != "$candidate" ]]; then
            apt_update
            echo "Installing qemu-user from $release-backports"
            "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends qemu-user
        fi
    fi
    install_missing "${need[@]}"
}

install_missing "${run_packages[@]}"
[[ $what == run ]] && exit 0
install_missing "${test_packages[@]}"
if [[ $(dpkg --print-architecture) == amd64 ]]; then
    install_missing "${windows_packages[@]}"
    install_32bit
fi
