#!/usr/bin/env python3
"""Static checks of the 32-bit halvane-server.exe beyond those of check_exe.py, read with
MinGW's objdump.

    check_server_exe.py --objdump OBJDUMP --imports LIST EXE
    check_server_exe.py --objdump OBJDUMP --imports LIST --write EXE   (renews LIST)

- Tarnel.dll is not imported: it is loaded at run time by its full path beside the program
  (LoadLibraryExW), and its four plain names, as the vendor's DLL exports them, are resolved with
  GetProcAddress, so the program starts and says why when the DLL is missing or incomplete;
- every imported function is one of LIST (DLL!name, one a line): a call that Windows 7 lacks
  cannot slip in unseen, since a new import shows here first and is added to LIST by hand
  once it is known to exist on Windows 7 SP1;
- the manifest asks for no elevation and names Windows 7 among the supported systems;
- it carries the message table of the service's Event Viewer entries.
"""
import argparse
import re
import subprocess
import sys

from check_report import report

TARNEL = {"ClearCardData", "MakeCardOpenPort", "MakeGuestCard", "ReadCard"}
WINDOWS_7 = b"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"


def imports(objdump, exe):
    text = subprocess.run([objdump, "-p", exe], check=True, capture_output=True,
                          text=True).stdout
    found, dll = set(), None
    for line in text.splitlines():
        named = re.match(r"\s*DLL Name: (\S+)", line)
        if named:
            dll = named.group(1).lower()
            continue
        entry = re.match(r"\s*[0-9a-f]+\s+\d+\s+(\S+)\s*$", line)
        if dll and entry:
            found.add(f"{dll}!{entry.group(1)}")
        elif not line.strip():
            dll = None
    return found


def tarnel_at_run_time(found, data):
    """Failures unless Tarnel.dll is loaded at run time and its four names resolved then."""
    failures = [f"imports {name} statically" for name in sorted(found)
                if name.startswith("tarnel.dll!")]
    for call in ("kernel32.dll!LoadLibraryExW", "kernel32.dll!GetProcAddress"):
        if call not in found:
            failures.append(f"does not import {call}, which loads Tarnel.dll at run time")
    for name in sorted(TARNEL):
        if name.encode() + b"\0" not in data:
            failures.append(f"holds no name {name} to resolve in Tarnel.dll")
    if "Tarnel.dll".encode("utf-16-le") not in data:
        failures.append("holds no wide name Tarnel.dll to load")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--imports", required=True)
    parser.add_argument("--write", action="store_true")
    parser.add_argument("exe")
    args = parser.parse_args()
    found = imports(args.objdump, args.exe)
    if args.write:
        with open(args.imports, "w", encoding="utf-8") as f:
            f.write("# What the 32-bit halvane-server.exe imports, every name present on Windows 7 SP1.\n"
                    "# tests/windows/check_server_exe.py compares the program with it; --write\n"
                    "# renews it after a change that was checked against Windows 7.\n")
            f.write("".join(f"{name}\n" for name in sorted(found)))
        return 0
    failures = tarnel_at_run_time(found, open(args.exe, "rb").read())
    with open(args.imports, encoding="utf-8") as f:
        listed = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    for name in sorted(found - listed):
        failures.append(f"imports {name}, which {args.imports} does not list")
    for name in sorted(listed - found):
        failures.append(f"no longer imports {name}: take it off {args.imports}")
    data = open(args.exe, "rb").read()
    if b'requestedExecutionLevel level="asInvoker"' not in data:
        failures.append("no manifest asking for no elevation")
    if WINDOWS_7 not in data:
        failures.append("the manifest does not name Windows 7")
    for text in ("The Halvane service started: mode %1, port %2, program folder %3.",
                 "The Halvane service stopped.", "The Halvane service could not start: %1"):
        if text.encode() not in data and text.encode("utf-16-le") not in data:
            failures.append(f"no message table entry {text!r}")
    return report(args.exe, failures, f"{len(found)} imports")


if __name__ == "__main__":
    sys.exit(main())
