#!/usr/bin/env python3
"""The host developers' zip holds exactly the 32-bit DLL and its import libraries at the top,
the 64-bit ones under x64/, ostrel.h, ostrel.def and a README naming the version, each file
the same as the one built or kept in the repository.

    check_package.py ZIP WINDOWS_BUILD SOURCE_DIR VERSION
"""
import sys
import zipfile

from check_report import compare_zip, report

zip_path, build, source, version = sys.argv[1:5]
expected = {
    "Ostrel.dll": f"{build}/win32/Ostrel.dll",
    "libostrel.dll.a": f"{build}/win32/libostrel.dll.a",
    "Ostrel.lib": f"{build}/win32/Ostrel.lib",
    "x64/Ostrel.dll": f"{build}/win64/Ostrel.dll",
    "x64/libostrel.dll.a": f"{build}/win64/libostrel.dll.a",
    "x64/Ostrel.lib": f"{build}/win64/Ostrel.lib",
    "ostrel.h": f"{source}/cardlib/ostrel.h",
    "ostrel.def": f"{source}/cardlib/ostrel.def",
    "README.txt": None,
}
with zipfile.ZipFile(zip_path) as z:
    files, failures = compare_zip(z, expected)
    for name, origin in expected.items():
        if origin is None and name in files:
            if f"Ostrel {version} for Windows".encode() not in z.read(name):
                failures.append(f"{name} does not name version {version}")
sys.exit(report(zip_path, failures))
