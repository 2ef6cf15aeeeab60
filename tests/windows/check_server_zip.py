#!/usr/bin/env python3
"""The zip of the Windows server holds what its README promises, and nothing that unzipping over
a working copy would let replace the settings or the vendor's Tarnel.dll.

    check_server_zip.py ZIP BUILD VERSION

BUILD is the output folder of scripts/build-windows.sh.
"""
import os
import sys
import zipfile

from check_report import compare_zip, report

EXPECTED = {
    "halvane-server.exe": "server/win32/halvane-server.exe",
    "halvane-pms.exe": "pms/win32/halvane-pms.exe",
    "stand-in/Tarnel.dll": "tarnel/win32/Tarnel.dll",
    "Option.ini.sample": None,
    "README.txt": None,
}


def main():
    zip_path, build, version = sys.argv[1:4]
    with zipfile.ZipFile(zip_path) as z:
        names, failures = compare_zip(
            z, {name: built and os.path.join(build, built) for name, built in EXPECTED.items()})
        readme = z.read("README.txt").decode("utf-8") if "README.txt" in names else ""
        if f"Halvane {version} for Windows" not in readme or "stand-in\\Tarnel.dll" not in readme:
            failures.append("README.txt does not name the version and the stand-in")
        sample = z.read("Option.ini.sample") if "Option.ini.sample" in names else b""
        if b"[SysOption]" not in sample or b"\r\n" not in sample:
            failures.append("Option.ini.sample is no settings file with Windows line ends")
    return report(zip_path, failures)


if __name__ == "__main__":
    sys.exit(main())
