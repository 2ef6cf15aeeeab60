#!/usr/bin/env bash
# The private X server of the X11 tests, run by CTest as a fixture:
#   xvfb.sh start DIR   starts Xvfb on a free display; DIR/display then holds ":N"
#   xvfb.sh stop DIR    stops the server that start left in DIR
set -euo pipefail

action=${1:?start or stop}
dir=${2:?state folder}

stop() {
    [[ -f "$dir/pid" ]] || return 0
    local pid
    pid=$(<"$dir/pid")
    # Only the server this script started: the number may have been reused since.
    if [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == Xvfb ]]; then
        kill "$pid"
        for _ in $(seq 50); do
            [[ -d "/proc/$pid" ]] || break
            sleep 0.1
        done
    fi
    rm -f "$dir/pid" "$dir/display"
}

case "$action" in
start)
    mkdir -p "$dir"
    stop
    command -v Xvfb >/dev/null || {
        echo "Xvfb is missing (Debian package xvfb)" >&2
        exit 1
    }
    : >"$dir/displayfd"
    # The server picks a free display and writes its number to fd 3 once it accepts clients.
    # It leaves this script's output alone, so that CTest does not wait for it to end.
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
        3>"$dir/displayfd" </dev/null >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 100); do
        if [[ -s "$dir/displayfd" ]]; then
            echo ":$(tr -d '[:space:]' <"$dir/displayfd")" >"$dir/display"
            echo "Xvfb on $(<"$dir/display")"
            exit 0
        fi
        [[ -d "/proc/$(<"$dir/pid")" ]] || break
        sleep 0.1
    done
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    stop
    exit 1
    ;;
stop)
    stop
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
