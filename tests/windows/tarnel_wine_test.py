#!/usr/bin/env python3
"""Runs tarnel_host.exe and the stand-in Tarnel.dll of its bitness under wine from a folder with a
Chinese name, twice: with TARNEL_SIM_DIR naming another Chinese folder, and without it, when the
state lives beside the DLL. Each run must pass its own checks and leave the journal of its calls,
and nothing else, in its state folder.

    tarnel_wine_test.py --wine WINE64 --wineserver WINESERVER --prefix DIR HOSTS_FOLDER

(Wine enforces no access rights, so the fall-back to %ProgramData%\\Halvane\\tarnel-sim for a
folder the program may not write cannot be shown here.)
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_run import wine_env  # noqa: E402

CALLS = """MakeCardOpenPort 1
ReadCard -3
MakeGuestCard 1
ReadCard 1
MakeCardOpenPort -6
ClearCardData -6
ReadCard 1
ClearCardData 1
ReadCard -3
MakeGuestCard -8
"""


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--wineserver", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("hosts")
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="tarnel-wine-") as temp:
        program = os.path.join(temp, "前台 程序")
        shutil.copytree(args.hosts, program)
        state = os.path.join(temp, "门锁 状态")
        os.mkdir(state)
        for name, sim_dir, folder in (("TARNEL_SIM_DIR", windows_path(state), state),
                                      ("beside the DLL", None, program)):
            env = wine_env(args.prefix)
            env["LANG"] = "C.UTF-8"  # Chinese names reach Windows intact
            env.pop("TARNEL_SIM_DIR", None)
            if sim_dir:
                env["TARNEL_SIM_DIR"] = sim_dir
            result = subprocess.run([args.wine, os.path.join(program, "tarnel_host.exe")],
                                    env=env, capture_output=True, text=True, timeout=300)
            print(f"--- state {name}:\n{result.stdout}{result.stderr}", end="")
            if result.returncode != 0:
                failures.append(f"state {name}: the host exited {result.returncode}")
            journal = os.path.join(folder, "tarnel-calls.log")
            calls = open(journal, encoding="utf-8").read() if os.path.exists(journal) else None
            if calls != CALLS:
                failures.append(f"state {name}: {journal} holds {calls!r}")
            left = sorted(set(os.listdir(folder)) - {"tarnel-calls.log", "Tarnel.dll",
                                                    "tarnel_host.exe"})
            if left:
                failures.append(f"state {name}: {folder} also holds {left}")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
