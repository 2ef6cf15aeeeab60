#!/usr/bin/env python3
"""Runs a Windows test program under wine64, in a prefix of its own, optionally with a device
that ostrel-sim plays on a COM port.

    wine_run.py --wine WINE64 --wineserver WINESERVER --prefix DIR --init
    wine_run.py --wine WINE64 --wineserver WINESERVER --prefix DIR --cleanup
    wine_run.py --wine WINE64 --wineserver WINESERVER --prefix DIR
                [--sim OSTREL_SIM --device rf|mg|zt2330 --port N [--state KEY=VALUE ...]]
                [--stuck --port N]
                -- PROGRAM.exe [ARG ...]

COMn reaches the simulator's pseudo-terminal through Wine's HKLM\\Software\\Wine\\Ports value;
the wineserver is restarted so that the new mapping is seen. With --stuck, COMn is instead a
pseudo-terminal whose far end never reads and whose buffers are kept full, as a line held by
flow control would be: once they have filled, nothing written to it can leave. Arguments that are absolute
paths of existing files are handed to the program as Windows paths (Z:\\...).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time


def wine_env(prefix):
    env = dict(os.environ)
    env["WINEPREFIX"] = prefix
    # No Mono or Gecko to look for, no display, no debug chatter.
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    env["WINEDEBUG"] = "-all"
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    return env


def map_port(args, env, port, pty):
    subprocess.run([args.wine, "reg", "add", r"HKLM\Software\Wine\Ports", "/v", f"COM{port}",
                    "/d", pty, "/f"], env=env, check=True, stdout=subprocess.DEVNULL, timeout=120)
    subprocess.run([args.wineserver, "-k"], env=env, timeout=60)
    subprocess.run([args.wineserver, "-w"], env=env, timeout=60)


def stuck_pty(stop):
    """A pseudo-terminal whose master never reads and whose buffers a thread keeps full until
    stop is set: Wine's SetCommState empties them, so they are filled again after it."""
    master, slave = os.openpty()
    os.set_blocking(slave, False)

    def keep_full():
        while not stop.is_set():
            try:
                os.write(slave, bytes(256))
            except BlockingIOError:
                time.sleep(0.005)

    threading.Thread(target=keep_full, daemon=True).start()
    return master, slave, os.ttyname(slave)


def windows_path(arg):
    if os.path.isabs(arg) and os.path.exists(arg):
        return "Z:" + arg.replace("/", "\\")
    return arg


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--wineserver", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--init", action="store_true")
    parser.add_argument("--cleanup", action="store_true")
    parser.add_argument("--sim")
    parser.add_argument("--device")
    parser.add_argument("--port", type=int)
    parser.add_argument("--state", action="append", default=[])
    parser.add_argument("--stuck", action="store_true")
    parser.add_argument("program", nargs="*")
    args = parser.parse_args()
    env = wine_env(args.prefix)

    if args.init:
        shutil.rmtree(args.prefix, ignore_errors=True)
        subprocess.run([args.wine, "wineboot", "-i"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        subprocess.run([args.wineserver, "-w"], env=env, check=True, timeout=120)
        return 0
    if args.cleanup:
        subprocess.run([args.wineserver, "-k"], env=env, timeout=60)
        shutil.rmtree(args.prefix, ignore_errors=True)
        return 0

    sim = None
    stop = threading.Event()
    folder = tempfile.mkdtemp(prefix="ostrel-wine-")
    try:
        if args.sim:
            state = os.path.join(folder, "device.state")
            if args.state:
                with open(state, "w", encoding="utf-8") as f:
                    f.write(f"device={args.device}\n" + "".join(s + "\n" for s in args.state))
            sim = subprocess.Popen([args.sim, "--device", args.device, "--fast", "--state", state],
                                   stdout=subprocess.PIPE, text=True, cwd=folder)
            pty = sim.stdout.readline().strip()
            if not pty.startswith("/dev/"):
                print(f"ostrel-sim did not name its terminal: '{pty}'")
                return 1
            map_port(args, env, args.port, pty)
            print(f"COM{args.port} is {args.device} on {pty}", flush=True)
        if args.stuck:
            held = stuck_pty(stop)  # kept open until the program has run
            map_port(args, env, args.port, held[2])
            print(f"COM{args.port} is a full line on {held[2]}", flush=True)
        program = [args.program[0]] + [windows_path(a) for a in args.program[1:]]
        result = subprocess.run([args.wine] + program, env=env, timeout=300)
        return result.returncode
    finally:
        stop.set()
        if sim:
            sim.terminate()
            sim.wait(timeout=30)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
