#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests and benchmarks, reached only through a Unix socket
# in its own temp folder.
#
#   pg-cluster.sh setup STATE [durable]  initdb, start, create role and database halvane; writes
#                                        the connection string to STATE
#   pg-cluster.sh stop STATE             stop the server (the folder stays)
#   pg-cluster.sh start STATE            start it again
#   pg-cluster.sh cleanup STATE          stop the server, remove the folder and STATE
#
# HALVANE_PG_LISTEN, when set, is a TCP address the server listens on as well (port 5432), e.g.
# ::1 inside a network namespace of its own.
#
# The server refuses to run as root, so under root it runs as the postgres user that Debian's
# package creates. Tests run with fsync off unless "durable" is given (the benchmarks).
set -euo pipefail

command=${1:?command}
state=${2:?state file}
folder_file="$state.folder"

bindir=/usr/lib/postgresql/15/bin
if [[ ! -x $bindir/initdb ]]; then
    bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
fi
if [[ -z $bindir || ! -x $bindir/initdb ]]; then
    echo "pg-cluster: no PostgreSQL server found under /usr/lib/postgresql (Debian package postgresql)" >&2
    exit 1
fi

as_owner() {
    if [[ $(id -u) -eq 0 ]]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

folder() { cat "$folder_file"; }

start() {
    local dir
    dir=$(folder)
    if as_owner "$bindir/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
        return 0
    fi
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null
}

stop() {
    local dir
    dir=$(folder)
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m "${1:-fast}" -w -t 60 stop >/dev/null
}

case $command in
setup)
    # A folder left by a run that was killed is stopped and removed first.
    if [[ -f $folder_file ]]; then
        "$0" cleanup "$state" || true
    fi
    # Under /tmp whatever TMPDIR says: the server's user must reach it, and a socket path may
    # not be longer than 107 bytes.
    dir=$(mktemp -d /tmp/halvane-pg-XXXXXX)
    if [[ $(id -u) -eq 0 ]]; then
        chown postgres: "$dir"
    fi
    echo "$dir" >"$folder_file"
    as_owner "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C \
        --no-sync >"$dir/initdb.log"
    {
        echo "listen_addresses = '${HALVANE_PG_LISTEN:-}'"
        echo "unix_socket_directories = '$dir'"
        echo "max_connections = 60"
        # The multi-station tests order each room's issues by their commit.
        echo "track_commit_timestamp = on"
        if [[ ${3:-} != durable ]]; then
            echo "fsync = off"
            echo "synchronous_commit = off"
            echo "full_page_writes = off"
        fi
    } | as_owner tee -a "$dir/data/postgresql.conf" >/dev/null
    start
    "$bindir/psql" -X -q -h "$dir" -U postgres -d postgres -v ON_ERROR_STOP=1 \
        -c "create role halvane login" -c "create database halvane owner halvane"
    echo "host=$dir dbname=halvane user=halvane" >"$state"
    ;;
stop) stop fast ;;
start) start ;;
cleanup)
    if [[ -f $folder_file ]]; then
        dir=$(folder)
        if [[ -f $dir/data/postmaster.pid ]]; then
            stop immediate || true
        fi
        rm -rf "$dir"
    fi
    rm -f "$state" "$folder_file"
    ;;
*)
    echo "pg-cluster: unknown command $command" >&2
    exit 2
    ;;
esac
