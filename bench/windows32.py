#!/usr/bin/env python3
"""The shipped 32-bit halvane-server.exe (under wine, through the emulator where the kernel
refuses i386 code), its 64-bit twin under wine64 and the Linux halvane-server, one after the
other in the same run: start time (launch to an accepting port), memory once warm (resident set
of the process wine runs the program in), and ReadCard and IssueCard from one client, one request
per connection as a PMS sends them (latency p50/p99 and rate). Information for integrators, not
a goal. One client: the encoder serialises every issue, and the emulator's cost per request is
what is asked.

    tests/windows/run32.sh bench/windows32.py --cross BUILD/tests/windows/cross \\
        --server BUILD/bin/halvane-server [--reads 1000] [--issues 200]

It runs in the runner so that every wine process shares the runner's namespace; the prefix is a
fresh one in a temporary folder.
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
READ = b'<DoorRequest type="ReadCard"><RequestID></RequestID></DoorRequest>\0'


def issue(i):
    return ("<DoorRequest type=\"IssueCard\"><RequestID></RequestID><RegisterId>R"
            f"{i}</RegisterId><BuildingCode>1</BuildingCode><FloorCode>2</FloorCode>"
            "<RoomCode>101</RoomCode><GuestName>Guest</GuestName><CheckInDate>2024-05-01"
            "</CheckInDate><CheckInTime>14:00:00</CheckInTime><CheckOutDate>2099-05-03"
            "</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>0</IsCopy>"
            "</DoorRequest>\0").encode()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(port, data):
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(data)
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
            if answer.endswith(b"\0"):
                break
    if b"<ResultCode>200</ResultCode>" not in answer:
        raise RuntimeError(f"no success: {answer[:200]!r}")


def rss_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def measure(name, command, env, folder, port, reads, issues, wine):
    out = open(os.path.join(folder, f"{name}.out"), "wb")
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, cwd=folder, stdout=out, stderr=subprocess.STDOUT)
    try:
        while True:
            if process.poll() is not None:
                raise RuntimeError(f"{name} ended with {process.returncode}")
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.02)
        start_s = time.monotonic() - started
        # Warm: the emulator translates the request path once; the card is then issued, so
        # that every ReadCard succeeds.
        for i in range(20):
            request(port, issue(-i))
        row = {"start": start_s}
        for kind, count, make in (("IssueCard", issues, issue),
                                  ("ReadCard", reads, lambda i: READ)):
            times = []
            begin = time.monotonic()
            for i in range(count):
                t = time.monotonic()
                request(port, make(i))
                times.append(time.monotonic() - t)
            row[kind] = (count / (time.monotonic() - begin),
                         statistics.median(times) * 1000,
                         sorted(times)[int(len(times) * 0.99) - 1] * 1000)
        row["rss"] = rss_kib(process.pid) / 1024
        return row
    finally:
        # The orderly stop is the tests' business; here the figures are taken.
        process.kill() if wine else process.terminate()
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        out.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cross", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--reads", type=int, default=1000)
    parser.add_argument("--issues", type=int, default=200)
    args = parser.parse_args()
    temp = tempfile.mkdtemp(prefix="halvane-bench32-")
    prefix = os.path.join(temp, "prefix")
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", TARNEL_SIM_DIR=os.path.join(temp, "sim"))
    env.pop("DISPLAY", None)
    env.pop("HALVANE_HOME", None)
    os.makedirs(env["TARNEL_SIM_DIR"])
    try:
        subprocess.run([WINE, "wineboot", "-i"], env=env, check=True, capture_output=True,
                       timeout=600)
        subprocess.run([WINESERVER, "-w"], env=env, timeout=120)
        # wineserver and services kept running, as on a desk where the server runs for days.
        subprocess.run([WINE, "cmd", "/c", "ver"], env=env, capture_output=True, timeout=120)
        rows = {}
        settings = ("[DoorlockOption]\nUseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n")
        for name, exe, tarnel in (
                ("Linux halvane-server", None, None),
                ("halvane-server.exe, 64-bit, wine64", "server/win64/halvane-server.exe",
                 "tarnel/win64/Tarnel.dll"),
                ("halvane-server.exe, 32-bit (shipped)", "server/win32/halvane-server.exe",
                 "tarnel/win32/Tarnel.dll")):
            folder = os.path.join(temp, str(len(rows)))
            os.makedirs(folder)
            port = free_port()
            with open(os.path.join(folder, "Option.ini"), "w", encoding="utf-8") as f:
                f.write(f"[SysOption]\nDoorlockPortNo={port}\n{settings}")
            if exe:
                shutil.copy(os.path.join(args.cross, exe), folder)
                shutil.copy(os.path.join(args.cross, tarnel), folder)
                command = [WINE, os.path.join(folder, "halvane-server.exe")]
            else:
                command = [args.server, "--home", folder]
            rows[name] = measure(name, command, env, folder, port, args.reads, args.issues,
                                 bool(exe))
            print(f"{name}: done", file=sys.stderr, flush=True)
    finally:
        subprocess.run([WINESERVER, "-k"], env=env, timeout=60)
        shutil.rmtree(temp, ignore_errors=True)
    print(f"| one client, {args.reads} ReadCard, {args.issues} IssueCard | start s | "
          "ReadCard /s | p50 ms | p99 ms | IssueCard /s | p50 ms | p99 ms | RSS MiB |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, row in rows.items():
        r, i = row["ReadCard"], row["IssueCard"]
        print(f"| {name} | {row['start']:.2f} | {r[0]:.0f} | {r[1]:.2f} | {r[2]:.2f} | "
              f"{i[0]:.0f} | {i[1]:.2f} | {i[2]:.2f} | {row['rss']:.0f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
