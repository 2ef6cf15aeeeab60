#!/usr/bin/env python3
"""Static checks of the 32-bit window program and of a setup program, read with MinGW's objdump.

    check_window_exe.py --objdump OBJDUMP --version X.Y.Z.W --imports SERVER_LIST
                        --imports WINDOW_LIST Halvane.exe
    check_window_exe.py --objdump OBJDUMP --version X.Y.Z.W --setup Halvane-X-setup.exe

Both: a PE32 image for i386 in the GUI subsystem (2), with a version resource of the project's
version and a manifest. Halvane.exe: its manifest asks for common controls 6 and per-monitor DPI
awareness (true/pm for Windows 8.1 and 7, which read only dpiAware; PerMonitorV2 for Windows 10);
it imports only functions of the lists (DLL!name, one a line; halvane-server.exe's for the core,
the window's own for what the window adds, every entry of which it must still import): system
DLLs only, so that neither a MinGW runtime DLL nor a call that Windows 7 lacks can slip in; the
calls of newer Windows releases are looked up at run time, and so is Tarnel.dll (by its full path
beside the program, its four plain names resolved then). The setup: its manifest asks
for administrator rights.
"""
import argparse
import re
import struct
import subprocess
import sys

from check_report import report
from check_server_exe import tarnel_at_run_time

LATER_THAN_WINDOWS_7 = {"GetDpiForWindow", "AdjustWindowRectExForDpi",
                        "SetProcessDpiAwarenessContext", "GetDpiForMonitor"}


def imports(objdump, exe):
    """DLL!function for every import of the image."""
    private = subprocess.run([objdump, "-p", exe], check=True, capture_output=True,
                             text=True).stdout
    found = set()
    dll = None
    for line in private.splitlines():
        name = re.match(r"^\s*DLL Name: (\S+)", line)
        if name:
            dll = name.group(1)
            continue
        entry = re.match(r"^\s+[0-9a-f]+\s+(\d+)\s+(\S+)$", line)
        if dll and entry:
            found.add(f"{dll}!{entry.group(2)}")
        elif not line.strip():
            pass
    return private, found


def manifest(data):
    start = data.find(b"<assembly")
    end = data.find(b"</assembly>", start)
    return data[start:end].decode("utf-8", errors="replace") if start >= 0 and end > 0 else ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--imports", action="append", default=[])
    parser.add_argument("--setup", action="store_true")
    parser.add_argument("exe")
    args = parser.parse_args()
    failures = []
    header = subprocess.run([args.objdump, "-f", args.exe], check=True, capture_output=True,
                            text=True).stdout
    private, found = imports(args.objdump, args.exe)
    if "file format pei-i386" not in header:
        failures.append(f"not a PE32 image for i386:\n{header}")
    subsystem = re.search(r"^Subsystem\s+([0-9a-f]+)", private, re.M)
    if not subsystem or int(subsystem.group(1), 16) != 2:
        failures.append(f"subsystem {subsystem.group(1) if subsystem else '?'}, not the GUI's (2)")
    data = open(args.exe, "rb").read()
    at = data.find(struct.pack("<I", 0xFEEF04BD))  # VS_FIXEDFILEINFO
    if at < 0:
        failures.append("no version resource")
    else:
        ms, ls = struct.unpack_from("<2I", data, at + 8)
        version = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
        if version != args.version:
            failures.append(f"file version {version}, expected {args.version}")
    text = manifest(data)
    if not text:
        failures.append("no manifest")
    if args.setup:
        if 'level="requireAdministrator"' not in text:
            failures.append("the setup's manifest does not ask for administrator rights")
    else:
        for wanted in ('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
                       ">true/pm</dpiAware>", ">PerMonitorV2, PerMonitor</dpiAwareness>",
                       "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"):
            if wanted not in re.sub(r"\s+", " ", text):
                failures.append(f"the manifest lacks {wanted}")
        def key(entry):
            dll, name = entry.split("!", 1)
            return dll.lower() + "!" + name

        lists = []
        for path in args.imports:
            with open(path, encoding="utf-8") as f:
                lists.append({key(line.strip()) for line in f
                              if line.strip() and not line.startswith("#")})
        allowed = set().union(*lists) if lists else set()
        imported = {key(entry) for entry in found}
        for extra in sorted(imported - allowed):
            failures.append(f"imports {extra}, which no list names")
        for missing in sorted(lists[-1] - imported if lists else ()):
            failures.append(f"no longer imports {missing}: update {args.imports[-1]}")
        for late in sorted(f for f in found if f.split("!")[1] in LATER_THAN_WINDOWS_7):
            failures.append(f"imports {late}, which Windows 7 lacks")
        by_dll = {dll.lower() + "!" + name for dll, name in (f.split("!", 1) for f in found)}
        failures += tarnel_at_run_time(by_dll, open(args.exe, "rb").read())
    return report(args.exe, failures, f"{len(found)} imports")


if __name__ == "__main__":
    sys.exit(main())
