#!/usr/bin/env bash
# The packaged service under a running systemd, walked as the README tells an administrator:
# boots a copy of the root that make-root.sh made with systemd-nspawn, installs the built packages
# in it and checks, step by step, what only a booted systemd shows.
#
#   service-walk.sh CACHE PACKAGES SOURCE_DIR
#
# The container has a private network (only its own loopback) and nothing inside reaches the
# mirror. Device rules (DevicePolicy=, DeviceAllow=) are not enforced on this machine's cgroup
# layout, so nothing here relies on them. Exits 77 (skipped) without root or the root file system.
set -euo pipefail

cache=${1:?cache folder}
packages=${2:?folder of the built packages}
source_dir=${3:?source folder}
base=$cache/base

if [[ $(id -u) -ne 0 || ! -f $base/.made ]]; then
    echo "service-walk: needs root and the root file system of make-root.sh; skipped" >&2
    exit 77
fi

# A run killed outright (a test time-out) could not stop its container: stop what it left.
for stale in $(pgrep -f "^systemd-nspawn -q -D $cache/walk\." || true); do
    kill -TERM "$stale" 2>/dev/null || true
    for _ in $(seq 30); do
        kill -0 "$stale" 2>/dev/null || break
        sleep 1
    done
    kill -KILL "$stale" 2>/dev/null || true
done
for stale in "$cache"/walk.*; do
    [[ -e $stale ]] || continue
    if [[ -f $stale/pg ]]; then
        "$source_dir/tests/support/pg-cluster.sh" cleanup "$stale/pg" >/dev/null 2>&1 || true
    fi
    if ! findmnt -rn -o TARGET | grep -qF "$stale/"; then
        rm -rf "$stale"
    fi
done

work=$(mktemp -d "$cache/walk.XXXXXX")
root=$work/root
pg_state=$work/pg
nspawn=
init=
failures=0

# --- The container ------------------------------------------------------------------------------

shutdown() {
    local status=$?
    if [[ -f $pg_state ]]; then
        "$source_dir/tests/support/pg-cluster.sh" cleanup "$pg_state" >/dev/null 2>&1 || true
    fi
    if [[ -n $nspawn ]] && kill -0 "$nspawn" 2>/dev/null; then
        # nspawn halts the container in order on SIGTERM; a hung one is killed after a minute.
        kill -TERM "$nspawn" 2>/dev/null || true
        for _ in $(seq 60); do
            kill -0 "$nspawn" 2>/dev/null || break
            sleep 1
        done
        kill -KILL "$nspawn" 2>/dev/null || true
        wait "$nspawn" 2>/dev/null || true
    fi
    if findmnt -rn -o TARGET | grep -qF "$work/"; then
        echo "FAIL: mounts left below $work:" >&2
        findmnt -rn -o TARGET | grep -F "$work/" >&2
        status=1
    else
        rm -rf "$work"
    fi
    exit "$status"
}
trap shutdown EXIT
trap 'exit 1' INT TERM

# A command inside the container, with its environment rather than ours.
inside() {
    nsenter -t "$init" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

boot() {
    systemd-nspawn -q -D "$root" --register=no --keep-unit -b --private-network \
        >"$work/console.log" 2>&1 </dev/null &
    nspawn=$!
    for _ in $(seq 100); do
        init=$(pgrep -P "$nspawn" -x systemd || true)
        [[ -n $init ]] && break
        sleep 0.1
    done
    if [[ -z $init ]]; then
        echo "service-walk: the container did not boot" >&2
        cat "$work/console.log" >&2
        exit 1
    fi
    # The manager answers once its bus is up; then it waits for the boot to finish. Until the
    # container's manager is up, systemctl may answer "offline" at once: that is no answer yet.
    local state= deadline=$((SECONDS + 180))
    while ((SECONDS < deadline)); do
        state=$(timeout $((deadline - SECONDS + 1)) nsenter -t "$init" -a \
            systemctl is-system-running --wait 2>/dev/null || true)
        [[ -n $state && $state != offline ]] && break
        sleep 0.5
    done
    echo "booted: $state"
    if [[ $state != running ]]; then
        inside systemctl --failed --no-pager >&2 || true
        exit 1
    fi
}

# --- Checks -------------------------------------------------------------------------------------

step() { printf '\n== %s\n' "$*"; }
pass() { echo "ok: $*"; }
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
expect_eq() { # what, got, wanted
    if [[ $2 == "$3" ]]; then pass "$1: $2"; else fail "$1: got '$2', wanted '$3'"; fi
}
expect_match() { # what, text, extended regular expression
    if grep -Eq -- "$3" <<<"$2"; then pass "$1"; else fail "$1: no /$3/ in: $2"; fi
}

prop() { inside systemctl show -p "$2" --value "$1"; }
wait_for() { # seconds, then a command that succeeds once the state is reached
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 5))); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}
active() { [[ $(prop halvane.service ActiveState) == active ]]; }
failed() { [[ $(prop halvane.service ActiveState) == failed ]]; }

folder=/var/lib/halvane
settings() { # the body of Option.ini
    printf '%s\n' "$@" >"$root$folder/Option.ini"
}
# An administrator's restart: the start limit counts deliberate starts too.
restart() {
    inside systemctl reset-failed halvane.service
    inside systemctl restart halvane.service
}
issue() {
    inside halvane-pms issue --room 1-12-5 --guest 张三 --in '2008-05-06 14:35:00' \
        --out '2008-05-08 12:00:00' 2>&1
}
# apt-get install of every package in one folder of /debs, as the README installs them.
install_debs() {
    inside sh -c "apt-get install -y -qq --no-install-recommends /debs/$1/*.deb >/dev/null"
}
# The same, answering what the maintainer scripts said: apt hands their standard error to its
# standard output (through the terminal it gives dpkg).
install_debs_said() {
    inside sh -c "apt-get install -y -qq --no-install-recommends /debs/$1/*.deb 2>&1"
}
# Looked at inside: on the host the link's target would not resolve.
enable_link_gone() {
    if inside test -L /etc/systemd/system/multi-user.target.wants/halvane.service; then
        fail "enable link left"
    else
        pass "enable link removed"
    fi
}
records() { sqlite3 "$root$folder/Client.db" 'select count(*) from T_IssueCardRecord'; }

# The packages as built, those rebuilt with a higher revision, and one laid out as the single
# package of earlier releases.
server_deb=$(ls "$packages"/halvane-server_*.deb)
window_deb=$(ls "$packages"/halvane_*.deb)
version=$(dpkg-deb -f "$server_deb" Version)
next=${version%-*}-$((${version##*-} + 1))

# --- Walk ---------------------------------------------------------------------------------------

echo "copying the root"
cp -a --reflink=auto "$base" "$root"
mkdir -p "$root/debs/built" "$root/debs/next" "$root/debs/single"
cp "$server_deb" "$window_deb" "$root/debs/built/"
"$source_dir/tests/systemd/repack.sh" next "$next" "$root/debs/next" "$server_deb" "$window_deb"
"$source_dir/tests/systemd/repack.sh" single 1.0.0-1 "$root/debs/single" "$server_deb" "$window_deb"
boot

step "install: the program folder and a settings template, nothing started"
notice=$(install_debs_said built)
expect_match "says the service waits for the allow-list" "$notice" 'sets no \[SysOption\] AllowedClients'
expect_eq "folder" "$(inside stat -c '%a %U %G' $folder)" "750 halvane halvane"
expect_eq "template" "$(inside stat -c '%a %U' $folder/Option.ini)" "640 halvane"
expect_match "template says what to set" "$(cat "$root$folder/Option.ini")" '^;AllowedClients='
expect_eq "enabled" "$(inside systemctl is-enabled halvane.service || true)" disabled
expect_eq "active" "$(prop halvane.service ActiveState)" inactive
expect_match "runs the headless program" "$(prop halvane.service ExecStart)" '/usr/bin/halvane-server '

step "first start before the allow-list is set: fails once, says what to set"
inside systemctl start halvane.service 2>/dev/null && fail "start succeeded"
sleep 6 # past RestartSec
expect_eq "state" "$(prop halvane.service ActiveState)/$(prop halvane.service Result)" failed/exit-code
expect_eq "status" "$(prop halvane.service ExecMainStatus)" 78
expect_eq "restarts" "$(prop halvane.service NRestarts)" 0
expect_match "message" "$(inside systemctl status halvane.service --no-pager -n 20 2>&1 || true)" \
    AllowedClients

step "allow-list: another address is refused, the PMS's is served"
settings '[SysOption]' 'AllowedClients=192.0.2.1' '[DoorlockOption]' 'SaveDoorlockRecord=1'
inside systemctl reset-failed halvane.service
inside systemctl enable --now halvane.service 2>/dev/null
expect_eq "active after enable --now" "$(prop halvane.service ActiveState)" active
expect_eq "enabled" "$(inside systemctl is-enabled halvane.service)" enabled
answer=$(inside halvane-pms --timeout 5 read 2>&1) && fail "a refused client got an answer: $answer"
expect_match "refusal logged" "$(cat "$root$folder"/*.LOG)" 'Refused a connection from 127\.0\.0\.1'
settings '[SysOption]' 'AllowedClients=127.0.0.1' '[DoorlockOption]' 'SaveDoorlockRecord=1'
restart
expect_match "issue through halvane-pms" "$(issue)" 'ResultCode: +200'
expect_eq "records" "$(records)" 1

step "the log-ageing timer's run keeps the folder closed"
expect_eq "timer" "$(prop halvane-logs.timer ActiveState)" active
inside systemctl start halvane-logs.service
expect_eq "run" "$(prop halvane-logs.service Result)" success
expect_eq "folder" "$(inside stat -c '%a %U %G' $folder)" "750 halvane halvane"
expect_match "log cut" "$(ls "$root$folder")" '\.LOG-[0-9]{14}'

step "restart keeps the records"
restart
expect_eq "records" "$(records)" 1
expect_match "the card issued before" "$(inside halvane-pms read 2>&1)" 'ResultCode: +200'

step "a shared store on an IPv6 address"
# The test cluster in the container's network, on its ::1; the unit's address families decide.
HALVANE_PG_LISTEN=::1 nsenter -t "$init" -n \
    "$source_dir/tests/support/pg-cluster.sh" setup "$pg_state" >/dev/null
settings '[SysOption]' 'AllowedClients=127.0.0.1' '[DoorlockOption]' 'SaveDoorlockRecord=1' \
    'DatabaseUrl=postgresql://halvane@[::1]:5432/halvane'
restart
expect_match "issue" "$(issue)" 'ResultCode: +200'
expect_eq "record on the server" \
    "$(psql -X -At "$(cat "$pg_state")" -c 'select count(*) from t_issuecardrecord' 2>&1)" 1
"$source_dir/tests/support/pg-cluster.sh" cleanup "$pg_state" >/dev/null

step "a bad setting: failed with the message, no restart loop"
settings '[SysOption]' 'AllowedClients=127.0.0.300'
restart 2>/dev/null && fail "restart with a bad setting succeeded"
sleep 6
expect_eq "state" "$(prop halvane.service ActiveState)" failed
expect_eq "status" "$(prop halvane.service ExecMainStatus)" 78
expect_eq "restarts" "$(prop halvane.service NRestarts)" 0
expect_match "message" "$(inside systemctl status halvane.service --no-pager -n 20 2>&1 || true)" \
    '127\.0\.0\.300'

step "a port that cannot be bound: a few tries, then failed"
# Below 1024 and without capabilities.
settings '[SysOption]' 'AllowedClients=127.0.0.1' 'DoorlockPortNo=886'
restart 2>/dev/null || true
wait_for 60 failed || fail "still $(prop halvane.service ActiveState) after a minute"
expect_match "restarts" "$(prop halvane.service NRestarts)" '^[45]$'
expect_match "start limit" "$(inside journalctl -u halvane.service --no-pager -n 5)" \
    'Start request repeated too quickly'

step "a crash and a watchdog timeout restart"
settings '[SysOption]' 'AllowedClients=127.0.0.1' '[DoorlockOption]' 'SaveDoorlockRecord=1'
# A short watchdog, so that a hung program is given up on in seconds.
mkdir -p "$root/etc/systemd/system/halvane.service.d"
printf '[Service]\nWatchdogSec=2\nTimeoutAbortSec=2\n' \
    >"$root/etc/systemd/system/halvane.service.d/watchdog.conf"
inside systemctl daemon-reload
restart
running_again() { # the process it replaced
    [[ $(prop halvane.service MainPID) != "$1" && $(prop halvane.service ActiveState) == active ]]
}
pid=$(prop halvane.service MainPID)
inside systemctl kill -s SIGSEGV --kill-whom=main halvane.service
wait_for 20 running_again "$pid" || fail "not running again after a crash"
expect_eq "restarts after a crash" "$(prop halvane.service NRestarts)" 1
pid=$(prop halvane.service MainPID)
inside systemctl kill -s SIGSTOP --kill-whom=main halvane.service
wait_for 30 running_again "$pid" || fail "not running again after a watchdog timeout"
expect_eq "restarts after a watchdog timeout" "$(prop halvane.service NRestarts)" 2
expect_match "watchdog" "$(inside journalctl -u halvane.service --no-pager -n 30)" 'Watchdog timeout'
rm -r "$root/etc/systemd/system/halvane.service.d"
inside systemctl daemon-reload

step "upgrade to $next: the running service runs the new program"
pid=$(prop halvane.service MainPID)
notice=$(install_debs_said next)
[[ $notice != *AllowedClients* ]] && pass "no notice with the allow-list set" ||
    fail "notice although AllowedClients is set: $notice"
expect_eq "version" "$(inside dpkg-query -W -f '${Version}' halvane-server)" "$next"
wait_for 20 active || fail "not active after the upgrade"
new_pid=$(prop halvane.service MainPID)
[[ $new_pid != "$pid" ]] && pass "restarted" || fail "still the old process $pid"
expect_eq "program" "$(inside readlink "/proc/$new_pid/exe")" /usr/bin/halvane-server
expect_eq "enabled" "$(inside systemctl is-enabled halvane.service)" enabled
expect_eq "records" "$(records)" 1
expect_match "settings kept" "$(cat "$root$folder/Option.ini")" '^AllowedClients=127\.0\.0\.1$'

step "purge: the enable link goes, the hotel's folder stays"
inside apt-get purge -y -qq halvane halvane-server >/dev/null
enable_link_gone
expect_eq "records" "$(records)" 1

step "from the single package of earlier releases: window and service kept"
install_debs single
inside systemctl enable --now halvane.service 2>/dev/null
inside systemctl reset-failed halvane.service
wait_for 20 active || fail "the single package's service did not start"
expect_eq "program before" "$(inside readlink "/proc/$(prop halvane.service MainPID)/exe")" \
    /usr/bin/halvane
install_debs built
expect_eq "packages" "$(inside dpkg-query -W -f '${db:Status-Abbrev}${Package} ' halvane halvane-server)" \
    "ii halvane ii halvane-server "
wait_for 20 active || fail "not active after the upgrade"
expect_eq "program after" "$(inside readlink "/proc/$(prop halvane.service MainPID)/exe")" \
    /usr/bin/halvane-server
expect_eq "enabled" "$(inside systemctl is-enabled halvane.service)" enabled
[[ -x $root/usr/bin/halvane && -f $root/usr/share/applications/halvane.desktop ]] &&
    pass "window program kept" || fail "window program gone"
expect_match "served" "$(issue)" 'ResultCode: +200'
inside apt-get purge -y -qq halvane halvane-server >/dev/null
enable_link_gone

step "from the single package to the server alone: the window goes, the service stays"
install_debs single
inside systemctl enable --now halvane.service 2>/dev/null
wait_for 20 active || fail "the single package's service did not start"
inside sh -c "apt-get install -y -qq --no-install-recommends /debs/built/halvane-server_*.deb \
    >/dev/null"
expect_eq "packages" "$(inside dpkg-query -W -f '${db:Status-Abbrev}' halvane halvane-server)" \
    "rc ii "
wait_for 20 active || fail "not active after the upgrade"
expect_eq "program" "$(inside readlink "/proc/$(prop halvane.service MainPID)/exe")" \
    /usr/bin/halvane-server
expect_eq "enabled" "$(inside systemctl is-enabled halvane.service)" enabled
expect_match "served" "$(issue)" 'ResultCode: +200'
inside apt-get purge -y -qq halvane-server >/dev/null
enable_link_gone

if ((failures > 0)); then
    printf '\n== journal of halvane.service\n'
    inside journalctl -u halvane.service --no-pager -n 60 || true
    echo "service-walk: $failures checks failed" >&2
    exit 1
fi
echo "service-walk: every check passed"
