#!/usr/bin/env python3
"""Static checks of a Windows program of the project, read with MinGW's objdump.

    check_exe.py --objdump OBJDUMP --arch win32|win64 --version X.Y.Z.W [--allow DLL ...] EXE

- the file is a PE32 program for i386 (win32) or a PE32+ program for x86-64 (win64);
- its subsystem is the console's (3), so that it runs in a console window and its output can be
  redirected;
- it imports from system DLLs only, and from those --allow names (Tarnel.dll for the server):
  the C and C++ runtimes are linked in, so that no MinGW DLL (libgcc_s_*.dll, libstdc++-6.dll,
  libwinpthread-1.dll) must lie beside it;
- its version resource carries the project's version.
"""
import argparse
import re
import struct
import subprocess
import sys

from check_report import report

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll", "advapi32.dll", "ntdll.dll",
               "shell32.dll", "ws2_32.dll", "secur32.dll"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--arch", choices=("win32", "win64"), required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--allow", action="append", default=[])
    parser.add_argument("exe")
    args = parser.parse_args()
    failures = []
    header = subprocess.run([args.objdump, "-f", args.exe], check=True, capture_output=True,
                            text=True).stdout
    private = subprocess.run([args.objdump, "-p", args.exe], check=True, capture_output=True,
                             text=True).stdout
    want_format, want_arch, want_magic = {
        "win32": ("pei-i386", "i386", "010b"),
        "win64": ("pei-x86-64", "i386:x86-64", "020b"),
    }[args.arch]
    arch = re.search(r"architecture: ([\w:-]+),", header)
    if f"file format {want_format}" not in header or not arch or arch.group(1) != want_arch:
        failures.append(f"not a {want_format} image for {want_arch}:\n{header}")
    magic = re.search(r"^Magic\s+([0-9a-f]+)", private, re.M)
    if not magic or magic.group(1) != want_magic:
        failures.append(f"optional header magic is {magic.group(1) if magic else '?'}")
    characteristics = re.search(r"^Characteristics\s+0x([0-9a-f]+)", private, re.M)
    if not characteristics or int(characteristics.group(1), 16) & 0x2000:
        failures.append("the image is marked as a DLL")
    subsystem = re.search(r"^Subsystem\s+([0-9a-f]+)", private, re.M)
    if not subsystem or int(subsystem.group(1), 16) != 3:
        failures.append(f"subsystem {subsystem.group(1) if subsystem else '?'}, not the console (3)")
    imported = re.findall(r"^\s*DLL Name: (\S+)", private, re.M)
    if not imported:
        failures.append("no imports found")
    for dll in imported:
        if dll.lower() not in SYSTEM_DLLS | {a.lower() for a in args.allow}:
            failures.append(f"imports {dll}, which is no system DLL")
    data = open(args.exe, "rb").read()
    at = data.find(struct.pack("<I", 0xFEEF04BD))  # VS_FIXEDFILEINFO
    if at < 0:
        failures.append("no version resource")
    else:
        ms, ls = struct.unpack_from("<2I", data, at + 8)
        found = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
        if found != args.version:
            failures.append(f"file version {found}, expected {args.version}")
    return report(args.exe, failures, f"imports {', '.join(imported)}")


if __name__ == "__main__":
    sys.exit(main())
