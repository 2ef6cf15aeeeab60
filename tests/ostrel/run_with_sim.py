#!/usr/bin/env python3
"""Runs a host program against ostrel-sim as the README tells a developer to: start the
simulator with a link, point OSTREL_COM1 at the link, run the program. Passes when the program
and then the simulator (on SIGTERM) exit with 0 and the program printed every --expect text.

usage: run_with_sim.py SIM DEVICE [--expect TEXT]... -- PROGRAM [ARG]...
"""
import os
import select
import signal
import subprocess
import sys
import tempfile


def main():
    sim, device = sys.argv[1], sys.argv[2]
    rest = sys.argv[3:]
    split = rest.index("--")
    expects = [rest[i + 1] for i in range(split) if rest[i] == "--expect"]
    program = rest[split + 1:]
    with tempfile.TemporaryDirectory() as folder:
        link = os.path.join(folder, "tty" + device)
        proc = subprocess.Popen([sim, "--device", device, "--fast", "--link", link],
                                cwd=folder, stdout=subprocess.PIPE)
        try:
            ready, _, _ = select.select([proc.stdout], [], [], 10)
            path = proc.stdout.readline().decode().strip() if ready else ""
            if not path or os.path.realpath(link) != path:
                print(f"ostrel-sim gave no usable first line: {path!r}")
                return 1
            env = dict(os.environ, OSTREL_COM1=link)
            run = subprocess.run(program, env=env, capture_output=True, text=True, timeout=60)
            sys.stdout.write(run.stdout)
            sys.stderr.write(run.stderr)
            if run.returncode != 0:
                print(f"{program[0]} exited with {run.returncode}")
                return 1
            missing = [e for e in expects if e not in run.stdout]
            if missing:
                print(f"missing from the output: {missing}")
                return 1
        finally:
            proc.send_signal(signal.SIGTERM)
            status = proc.wait(timeout=10)
        if status != 0 or os.path.lexists(link):
            print(f"ostrel-sim ended with {status}, link left: {os.path.lexists(link)}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
