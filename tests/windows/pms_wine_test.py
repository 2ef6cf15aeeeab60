#!/usr/bin/env python3
"""halvane-pms.exe under wine and the Linux halvane-pms give the same answers, exit statuses and
messages against the Linux halvane-server, a real process on a loopback port: each command runs
with the Linux client and then with the Windows one, so both meet the same card. With --smoke
only a read of the blank card, an issue and a read (for the 64-bit twin of the shipped 32-bit
client).

    pms_wine_test.py --wine WINE64 --wineserver WINESERVER --prefix DIR [--smoke]
                     --server halvane-server --pms halvane-pms --pms-exe halvane-pms.exe
"""
import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_run import wine_env  # noqa: E402

ISSUE = ["issue", "--room", "1-12-5", "--guest", "张三 Zoë", "--in", "2008-05-06 14:35:00",
         "--out", "2008-05-08 12:00:00"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_accepting(port, server):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if server.poll() is not None:
            sys.exit(f"halvane-server ended with {server.returncode} before it listened")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)
    sys.exit(f"halvane-server does not accept on port {port}")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--wine", "--wineserver", "--prefix", "--server", "--pms", "--pms-exe"):
        parser.add_argument(option, required=True)
    parser.add_argument("--smoke", action="store_true")
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="pms-wine-") as temp:
        home = os.path.join(temp, "home")
        os.mkdir(home)
        port, closed_port = free_port(), free_port()
        with open(os.path.join(home, "Option.ini"), "w", encoding="utf-8") as f:
            f.write(f"[SysOption]\nDoorlockPortNo={port}\n")
        request = os.path.join(temp, "请求 甲.xml")
        with open(request, "wb") as f:
            f.write(b"<DoorRequest type=\"ReadCard\"><RequestID>")  # never closed
        # A port that takes connections and never answers.
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(8)
        silent_port = silent.getsockname()[1]
        env = dict(os.environ, TARNEL_SIM_DIR=temp, LANG="C.UTF-8")
        server = subprocess.Popen([args.server, "--home", home], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_accepting(port, server)
            wine = wine_env(args.prefix)
            wine["LANG"] = "C.UTF-8"  # the guest's name reaches the program intact
            at = ["--port", str(port)]
            # name, arguments, the exit status both must have
            cases = [
                ("read of the blank card", at + ["read"], 1),
                ("issue", at + ISSUE, 0),
                ("read", at + ["read"], 0),
                ("raw answer", at + ["--xml", "read"], 0),
                ("erase", at + ["erase"], 0),
                ("read after erase", at + ["read"], 1),
                ("a request the server refuses", at + ["send", request], 2),
                ("usage error", at + ["issue", "--room", "1-12"], 64),
                ("no server", ["--port", str(closed_port), "read"], 2),
                ("no answer in time", ["--port", str(silent_port), "--timeout", "1", "read"], 2),
            ]
            if args.smoke:
                cases = cases[:3]
            for name, command, status in cases:
                linux = subprocess.run([args.pms] + command, capture_output=True, timeout=120)
                windows_command = ["Z:" + a.replace("/", "\\") if a == request else a
                                   for a in command]
                windows = subprocess.run([args.wine, args.pms_exe] + windows_command, env=wine,
                                         capture_output=True, timeout=300)
                got = [(r.returncode, r.stdout.replace(b"\r\n", b"\n").decode("utf-8", "replace"),
                        r.stderr.replace(b"\r\n", b"\n").decode("utf-8", "replace"))
                       for r in (linux, windows)]
                print(f"--- {name}: exit {got[0][0]}\n{got[0][1]}{got[0][2]}", end="")
                if name == "no server":
                    # The reason is the system's own text (strerror, FormatMessage).
                    for i in (0, 1):
                        prefix = f"halvane-pms: cannot connect to 127.0.0.1:{closed_port}: "
                        hint = "(is halvane running there, in the mode of this command?)"
                        if not (got[i][2].startswith(prefix) and hint in got[i][2]):
                            failures.append(f"{name}: message {got[i][2]!r}")
                        got[i] = got[i][:2]
                if got[0][0] != status:
                    failures.append(f"{name}: exit {got[0][0]}, expected {status}")
                if got[0] != got[1]:
                    failures.append(f"{name}: Linux {got[0]!r}, Windows {got[1]!r}")
        finally:
            server.terminate()
            server.wait(timeout=30)
            silent.close()
        # The guest's name went over the wire as given, from either client's command line.
        log = "".join(open(os.path.join(home, f), encoding="utf-8", errors="replace").read()
                      for f in os.listdir(home) if f.endswith(".LOG"))
        if log.count(ISSUE[4]) != 2:
            failures.append(f"the server's log names the guest {log.count(ISSUE[4])} times, not 2")
    for f in failures:
        print("FAIL:", f)
    print("pms under wine:", "FAILED" if failures else "the same answers")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
