#!/usr/bin/env python3
"""A setup program under wine, in a fresh prefix of its own, as hotel IT runs it silently: the
files, the Start-menu entry and the Apps & Features entry are in place; the installed
halvane-server.exe serves a request from %ProgramData%\\Halvane; an upgrade (as a service this
time) keeps Option.ini, Client.db and a Tarnel.dll that is not ours; the silent uninstall removes
the program and keeps the data, and /DELETEDATA removes that too. That runs the 64-bit twin; the
shipped setup is 32-bit (--bits 32: it installs into Program Files (x86) and keeps its Apps &
Features entry in the 32-bit view of the registry; the installed server is stopped with
--console-event, since SIGINT does not reach it under an emulator) and gets a smoke test
(--smoke: the install and one request).

Wine's netsh is a stub and Wine neither enforces nor reports access rights as Windows does, so
the firewall rule and the folder's rights are checked as the exact commands the setup ran, from
its log (%ProgramData%\\Halvane\\setup.log), not by their effect.

    setup_wine_test.py --wine WINE64 --wineserver WINESERVER --prefix DIR --setup SETUP.exe
        --vendor-dll SOME.dll --pms HALVANE_PMS --version X.Y.Z.W
        [--bits 32 --console-event console_event.exe] [--smoke]
"""
import argparse
import filecmp
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

PROGRAM_FILES = "drive_c/Program Files/Halvane"  # the 32-bit setup: Program Files (x86)
INSTALLED = "C:\\Program Files\\Halvane"
DATA = "drive_c/ProgramData/Halvane"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Halvane"
SERVICE_KEY = r"HKLM\System\CurrentControlSet\Services\Halvane"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)
    print("ok:", message, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Prefix:
    def __init__(self, args):
        self.args = args
        self.env = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", LANG="C.UTF-8")
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)

    def path(self, relative):
        return os.path.join(self.args.prefix, relative)

    def wine(self, *args, timeout=300):
        result = subprocess.run([self.args.wine, *args], env=self.env, capture_output=True,
                                timeout=timeout)
        # The setup and its uninstaller end before the programs they started: wait for all.
        subprocess.run([self.args.wineserver, "-w"], env=self.env, timeout=timeout)
        return result

    def reg(self, key):
        result = subprocess.run([self.args.wine, "reg", "query", key], env=self.env,
                                capture_output=True, timeout=120)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.decode("utf-8", errors="replace").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2]
        return values

    def log(self):
        with open(self.path(DATA + "/setup.log"), "rb") as f:
            return f.read().decode("utf-16-le").replace("\ufeff", "")


def records(path):
    """Every row of every table of a Client.db, read from a copy with its write-ahead log."""
    with tempfile.TemporaryDirectory() as folder:
        for suffix in ("", "-wal"):
            if os.path.exists(path + suffix):
                shutil.copy(path + suffix, os.path.join(folder, "Client.db" + suffix))
        with sqlite3.connect(os.path.join(folder, "Client.db")) as db:
            tables = [row[0] for row in db.execute(
                "select name from sqlite_master where type='table' order by name")]
            rows = {table: sorted(map(repr, db.execute(f'select * from "{table}"')))
                    for table in tables}
        db.close()
        return rows


def serve_one_request(prefix, port, pms):
    """The installed halvane-server.exe, started from Program Files, answers an issue."""
    # The data folder named: that an installed copy takes it by itself is the program folder's
    # rule, which the server's own tests cover.
    exe = INSTALLED + "\\halvane-server.exe"
    server = subprocess.Popen([prefix.args.wine, exe, "--home", "C:\\ProgramData\\Halvane"],
                              env=prefix.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        # The start line comes once the port accepts.
        started = server.stdout.readline().decode("utf-8", errors="replace")
        if "监听服务器已经启动" not in started:
            print(f"halvane-server.exe did not start: {started}")
            return False
        answer = subprocess.run([pms, "--port", str(port), "issue", "--room", "1-12-5",
                                 "--guest", "Test", "--in", "2008-05-06 14:35:00",
                                 "--out", "2099-05-08 12:00:00"], capture_output=True, text=True,
                                timeout=60)
        served = answer.returncode == 0 and "ResultCode:    200" in answer.stdout
        if not served:
            print(f"halvane-pms: {answer.stdout}{answer.stderr}")
        return served
    finally:
        # Ctrl+C: an orderly stop.
        if prefix.args.console_event:
            subprocess.run([prefix.args.wine, prefix.args.console_event, "c", exe],
                           env=prefix.env, timeout=120)
        else:
            server.send_signal(signal.SIGINT)
        try:
            output, _ = server.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()
            output, _ = server.communicate()
        print("halvane-server.exe:", output.decode("utf-8", errors="replace"))
        subprocess.run([prefix.args.wineserver, "-w"], env=prefix.env, timeout=120)


def main():
    parser = argparse.ArgumentParser()
    for name in ("wine", "wineserver", "prefix", "setup", "vendor-dll", "pms", "version"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--bits", type=int, choices=(32, 64), default=64)
    parser.add_argument("--console-event")
    parser.add_argument("--smoke", action="store_true")
    args = parser.parse_args()
    if args.bits == 32:
        global PROGRAM_FILES, INSTALLED, UNINSTALL_KEY
        PROGRAM_FILES = "drive_c/Program Files (x86)/Halvane"
        INSTALLED = "C:\\Program Files (x86)\\Halvane"
        UNINSTALL_KEY = UNINSTALL_KEY.replace("Software\\", "Software\\WOW6432Node\\")
    prefix = Prefix(args)
    shutil.rmtree(args.prefix, ignore_errors=True)
    try:
        subprocess.run([args.wine, "wineboot", "-i"], env=prefix.env, check=True,
                       capture_output=True, timeout=300)
        subprocess.run([args.wineserver, "-w"], env=prefix.env, timeout=120)
        setup = "Z:" + os.path.abspath(args.setup).replace("/", "\\")

        # A fresh silent install.
        result = prefix.wine(setup, "/S")
        check(result.returncode == 0, f"the silent setup exits 0 ({result.returncode})")
        installed = sorted(os.listdir(prefix.path(PROGRAM_FILES)))
        check(installed == sorted(["Halvane.exe", "halvane-server.exe", "halvane-pms.exe",
                                   "Tarnel.dll", "halvane-installed", "uninst.exe"]),
              f"Program Files\\Halvane holds the programs and the stand-in: {installed}")
        check(os.path.isfile(prefix.path(
            "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Halvane.lnk")),
            "the Start menu has Halvane")
        entry = prefix.reg(UNINSTALL_KEY) or {}
        check(entry.get("DisplayName") == "Halvane" and entry.get("DisplayVersion") == args.version
              and entry.get("Publisher") == "Halvane"
              and entry.get("DisplayIcon", "").endswith("Halvane.exe,0")
              and int(entry.get("EstimatedSize", "0"), 16) > 1000
              and 'uninst.exe" /S _?=' in entry.get("QuietUninstallString", ""),
              f"Apps & Features lists it with name, version, publisher, size and icon: {entry}")
        log = prefix.log()
        check('icacls "C:\\ProgramData\\Halvane" /inheritance:r /grant:r '
              '*S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F' in log
              and 'icacls "C:\\ProgramData\\Halvane" /grant *S-1-5-32-545:(OI)(CI)M' in log,
              "the data folder: administrators and SYSTEM only, the desk's users too "
              "(the window's setup), as the log shows the commands")
        check('netsh advfirewall firewall add rule name="Halvane" dir=in action=allow '
              'protocol=TCP localport=8886 remoteip=localsubnet' in log,
              "the firewall rule opens the door-lock port to the local subnet only")

        # The installed server serves a request from %ProgramData%\Halvane.
        port = free_port()
        with open(prefix.path(DATA + "/Option.ini"), "w", encoding="utf-8") as f:
            f.write(f"[SysOption]\r\nDoorlockPortNo={port}\r\n"
                    "[DoorlockOption]\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n")
        check(serve_one_request(prefix, port, args.pms),
              "the installed halvane-server.exe answers an issue with 200")
        check(os.path.isfile(prefix.path(DATA + "/Client.db")),
              "its records are in %ProgramData%\\Halvane")
        if args.smoke:
            return 0

        # An upgrade over the hotel's own Tarnel.dll, as a service this time.
        vendor = prefix.path(PROGRAM_FILES + "/Tarnel.dll")
        shutil.copy(args.vendor_dll, vendor)
        with open(prefix.path(DATA + "/Option.ini"), "rb") as f:
            options = f.read()
        kept = records(prefix.path(DATA + "/Client.db"))
        check(any(kept.values()), "the served issue is recorded in Client.db")
        result = prefix.wine(setup, "/S", "/SERVICE")
        check(result.returncode == 0, "the upgrade exits 0")
        check(filecmp.cmp(vendor, args.vendor_dll, shallow=False),
              "the upgrade keeps a Tarnel.dll that is not ours")
        with open(prefix.path(DATA + "/Option.ini"), "rb") as f:
            check(f.read() == options, "the upgrade keeps Option.ini")
        # The service the upgrade starts may open it meanwhile: its records are compared.
        check(records(prefix.path(DATA + "/Client.db")) == kept, "the upgrade keeps Client.db")
        log = prefix.log()
        check(f"localport={port} remoteip=localsubnet" in log,
              "the firewall rule follows the port Option.ini sets")
        check(f'"{INSTALLED}\\halvane-server.exe" --install-service --mode doorlock' in log
              and "sc.exe start Halvane" in log and prefix.reg(SERVICE_KEY) is not None,
              "/SERVICE registers the service and starts it")
        check('icacls "C:\\ProgramData\\Halvane" /remove:g *S-1-5-32-545' in log,
              "and takes the desk users' write right on the data folder back")

        # The silent uninstall keeps the data and the vendor's DLL.
        result = prefix.wine(INSTALLED + "\\uninst.exe", "/S")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and os.path.exists(
                prefix.path(PROGRAM_FILES + "/Halvane.exe")):
            time.sleep(0.5)
        left = sorted(os.listdir(prefix.path(PROGRAM_FILES)))
        check(left == ["Tarnel.dll"], f"the uninstall removes the program, not the vendor's DLL: {left}")
        check(prefix.reg(UNINSTALL_KEY) is None and prefix.reg(SERVICE_KEY) is None,
              "and its Apps & Features entry and the service")
        data = sorted(os.listdir(prefix.path(DATA)))
        check("Option.ini" in data and "Client.db" in data
              and any(name.endswith(".LOG") for name in data),
              f"the data stays: {data}")
        log = prefix.log()
        check('--uninstall-service' in log.split("uninstall from", 1)[-1]
              and 'netsh advfirewall firewall delete rule name="Halvane"'
              in log.split("uninstall from", 1)[-1],
              "the uninstall removes the service and the firewall rule")

        # Reinstalled and removed with /DELETEDATA: nothing is left.
        prefix.wine(setup, "/S")
        prefix.wine(INSTALLED + "\\uninst.exe", "/S", "/DELETEDATA")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and os.path.exists(prefix.path(DATA)):
            time.sleep(0.5)
        check(not os.path.exists(prefix.path(DATA)), "/DELETEDATA removes %ProgramData%\\Halvane")
        return 0
    except Failure as failure:
        print(f"FAILED: {failure}")
        if os.path.exists(prefix.path(DATA + "/setup.log")):
            print(prefix.log())
        return 1
    finally:
        subprocess.run([args.wineserver, "-k"], env=prefix.env, timeout=60)
        shutil.rmtree(args.prefix, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
