#!/usr/bin/env bash
# Runs a command where the shipped 32-bit Windows programs run under wine: directly when this
# machine runs i386 code itself (an amd64 Debian with wine32:i386), otherwise in a user namespace
# of its own whose private binfmt_misc hands i386 programs to qemu-i386. Nothing changes outside
# that namespace: the network, the files and the other processes are the machine's own.
#
#   tests/windows/run32.sh [--] COMMAND [ARG...]   runs COMMAND, answers its exit status
#   tests/windows/run32.sh --check                 says how 32-bit programs run here
#   tests/windows/run32.sh --or-direct [--] COMMAND [ARG...]
#                      the same, but where 32-bit programs cannot run it says why and runs
#                      COMMAND directly: for commands that run 64-bit programs only
#
# For example, with the server's zip unpacked in ~/halvane and wine64 from Debian:
#   tests/windows/run32.sh wine64 ~/halvane/halvane-server.exe
# Every wine process of one prefix (wineserver, services.exe, the programs) must start inside
# such a namespace, so run the whole session, or a shell, through this script.
#
# When 32-bit programs cannot run here it says why and exits 77 (the tests' "skipped"); with
# CI=true it exits 1 instead, since a CI machine that cannot run them must not pass.
# Needs: wine32:i386; where the kernel refuses i386 code also Linux 6.7 or later (a binfmt_misc
# of a user namespace's own), unshare from util-linux, and an emulator at $HALVANE_QEMU_I386
# (default /usr/bin/qemu-i386) that starts wine's 32-bit side within seconds: the one from
# qemu-user 10 of Debian's backports does, bookworm's own 7.2 takes minutes per process.
# scripts/install-deps.sh installs them.
set -euo pipefail

qemu=${HALVANE_QEMU_I386:-/usr/bin/qemu-i386}
loader32=${HALVANE_WINE32_LOADER:-/usr/lib/wine/wine}
# Seconds the emulator may take to start wine's 32-bit side; minutes mean an unusable emulator.
start_bound=${HALVANE_RUN32_START_BOUND:-30}

or_direct=0
if [[ ${1:-} == --or-direct ]]; then
    or_direct=1
    shift
fi
args=("$@")
[[ ${args[0]:-} == -- ]] && args=("${args[@]:1}")

cannot() {
    echo "run32: the 32-bit Windows programs cannot run here: $*" >&2
    if ((or_direct && ${#args[@]} > 0)); then
        exec "${args[@]}"
    fi
    if [[ ${CI:-} == true ]]; then
        exit 1
    fi
    exit 77
}

# i386 ELF programs, executables and shared objects alike (type 2 and 3), to the emulator;
# F opens it now, so it is found whatever the namespace's mounts.
register_emulator() {
    local mnt=$1
    printf '%s' ':halvane-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$qemu"':F' \
        >"$mnt/register"
}

# Inside the namespace: a binfmt_misc of its own, the emulator registered, then the command.
if [[ ${1:-} == --inside ]]; then
    # Once the parent has written this namespace's id maps.
    read -r _ <"$2"
    shift 2
    mnt=/proc/sys/fs/binfmt_misc
    if ! mount -t binfmt_misc halvane-binfmt "$mnt" 2>/dev/null; then
        mnt=$(mktemp -d /tmp/halvane-binfmt.XXXXXX)
        mount -t binfmt_misc halvane-binfmt "$mnt"
    fi
    register_emulator "$mnt"
    exec "$@"
fi

# Runs a command in a new user and mount namespace whose ids are the machine's own, every one
# mapped to itself (unshare's --map-root-user maps root alone, so files of other users, such as
# the PostgreSQL fixture's socket, would be out of reach; --map-users needs newuidmap and
# /etc/subuid): the maps are written from here once the child is in its namespace.
in_namespace() {
    local fifo child status=0 ours
    fifo=$(mktemp -u /tmp/halvane-run32.XXXXXX)
    mkfifo -m 600 "$fifo"
    ours=$(readlink /proc/self/ns/user)
    # Explicitly: a background command's standard input would be /dev/null.
    unshare --user --mount -- "$self" --inside "$fifo" "$@" <&0 &
    child=$!
    while kill -0 "$child" 2>/dev/null && [[ $(readlink "/proc/$child/ns/user") == "$ours" ]]; do
        sleep 0.01
    done
    if kill -0 "$child" 2>/dev/null; then
        echo "0 0 4294967295" >"/proc/$child/uid_map"
        echo "0 0 4294967295" >"/proc/$child/gid_map"
        echo go >"$fifo"
    fi
    rm -f "$fifo"
    trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
    wait "$child" || status=$?
    while kill -0 "$child" 2>/dev/null; do
        status=0
        wait "$child" || status=$?
    done
    trap - TERM INT HUP
    return "$status"
}

# Whether wine's 32-bit side gets as far as its prefix within the bound: a prefix that cannot
# be made ends it at once, after the loader and ntdll have set up their address space (where an
# old emulator spends minutes).
wine32_starts() { # [in_namespace]
    local out rc=0
    out=$("$@" env WINEPREFIX=/proc/halvane-no-prefix WINEDEBUG=-all timeout "$start_bound" \
        "$loader32" halvane-probe.exe 2>&1) || rc=$?
    if ((rc == 124)); then
        echo "wine's 32-bit side did not start within ${start_bound} s"
        return 1
    fi
    if grep -q '/proc/halvane-no-prefix' <<<"$out"; then
        return 0
    fi
    echo "${out:-exit status $rc}" | head -3
    return 1
}

[[ -x $loader32 ]] || cannot "$loader32 is missing (wine32:i386; scripts/install-deps.sh installs it)"

mode=
if why=$(wine32_starts 2>&1); then
    mode=direct
else
    [[ -x $qemu ]] || cannot "this kernel refuses i386 code and there is no emulator at $qemu (qemu-user from backports; scripts/install-deps.sh installs it)"
    read -r major minor _ < <(uname -r | tr '.-' '  ')
    if ((major < 6 || (major == 6 && minor < 7))); then
        cannot "this kernel refuses i386 code and is older than Linux 6.7 ($(uname -r)), which a binfmt_misc of a user namespace's own needs"
    fi
    command -v unshare >/dev/null || cannot "unshare is missing (util-linux)"
    self=$(readlink -f "$0")
    if ! err=$(unshare --user --map-root-user --mount -- true 2>&1); then
        cannot "no user namespace can be made here: $err"
    fi
    if ! err=$(in_namespace true 2>&1); then
        cannot "no binfmt_misc of a user namespace's own can be mounted here: $err"
    fi
    if ! why=$(wine32_starts in_namespace 2>&1); then
        cannot "through the emulator at $qemu: $why"
    fi
    mode=namespace
fi

if [[ ${1:-} == --check ]]; then
    if [[ $mode == direct ]]; then
        echo "32-bit programs run directly on this machine"
    else
        echo "32-bit programs run in a user namespace through $qemu"
    fi
    exit 0
fi
[[ ${1:-} == -- ]] && shift
(($# > 0)) || {
    echo "usage: $0 [--check] [--] COMMAND [ARG...]" >&2
    exit 2
}
if [[ $mode == direct ]]; then
    exec "$@"
fi
in_namespace "$@"
