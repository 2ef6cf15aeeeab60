#!/usr/bin/env python3
"""The 64-bit setup program page by page, as an administrator clicks through it, under wine64 on a
private X server in a fresh Wine prefix: each page's texts must fit their controls (read from
inside Wine by window_probe.exe, which measures each text in its control's font), the licence
page must name the button it has, the run-mode page must offer the modes and name the port its
firewall box opens, and the finish page must say where the data lives under a heading that says
the setup has finished. Screenshots of the pages go to SCREENSHOTS. Then what the pages chose:
the window's Start-menu entry starts the chosen mode; setup.log is UTF-16LE with a byte-order
mark; an upgrade without /MODE keeps the mode; the uninstaller's data page has a heading of its
own; and the silent uninstall that Apps & Features records returns only once it is done.

    setup_pages_wine_test.py --wine WINE64 --wineserver WINESERVER --prefix DIR --xvfb XVFB_SH
        --setup Halvane-X-x64-setup.exe --probe WINDOW_PROBE_EXE --screenshots DIR
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwd_png import xwd_to_png  # noqa: E402

FONT_REPLACEMENTS = """Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"SimSun"="Noto Sans CJK SC"
"宋体"="Noto Sans CJK SC"
"MS Shell Dlg"="Noto Sans CJK SC"
"MS Shell Dlg 2"="Noto Sans CJK SC"
"Tahoma"="Noto Sans CJK SC"
"""
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Halvane"
PROGRAM_FOLDER = r"C:\Program Files\Halvane"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)
    print("ok:", message, flush=True)


class Desk:
    def __init__(self, args, display):
        self.args = args
        self.env = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display, LANG="C.UTF-8")
        self.shots = []

    def drive_c(self, *parts):
        return os.path.join(self.args.prefix, "drive_c", *parts)

    def wine(self, *args, timeout=120, check=True):
        result = subprocess.run([self.args.wine, *args], env=self.env, capture_output=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise Failure(f"wine {' '.join(args)} exited {result.returncode}")
        return result.stdout.decode("utf-8", errors="replace").replace("\r", "")

    def controls(self, title="Halvane"):
        """The visible controls of the setup's window: (handle, id, class, fit, text)."""
        try:
            out = self.wine(self.args.probe, "controls", title, "宋体", "9", check=False,
                            timeout=60)
        except subprocess.TimeoutExpired:
            return []
        rows = []
        for line in out.splitlines():
            fields = line.split("\t", 4)
            if len(fields) == 5:
                rows.append((fields[0], int(fields[1]), fields[2], fields[3],
                             fields[4].replace("\\n", "\n")))
        return rows

    def page(self, wanted, seconds=120):
        """Waits until a control of the window shows `wanted`; answers the controls."""
        deadline = time.monotonic() + seconds
        rows = []
        while time.monotonic() < deadline:
            rows = self.controls()
            if any(wanted in row[4] for row in rows):
                return rows
            time.sleep(0.5)
        raise Failure(f"no page showing {wanted!r} after {seconds} s; last: {rows}")

    def window(self):
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Halvane"],
                             env=self.env, capture_output=True, text=True).stdout.split()
        if not ids:
            raise Failure("the setup's window is not on the display")
        return ids[-1]

    def press(self, rows, label):
        handle = next((row[0] for row in rows if row[4] == label), None)
        if handle is None:
            raise Failure(f"no control {label!r} on the page: {rows}")
        self.wine(self.args.probe, "press", handle)

    def next(self, rows):
        """The page's default button (id 1: 下一步, 我接受, 安装, 完成)."""
        handle = next(row[0] for row in rows if row[1] == 1 and row[2] == "Button")
        self.wine(self.args.probe, "press", handle)

    def screenshot(self, name):
        time.sleep(0.5)  # the last paint
        dump = subprocess.run(["xwd", "-silent", "-id", self.window()], env=self.env,
                              capture_output=True, timeout=30, check=True).stdout
        os.makedirs(self.args.screenshots, exist_ok=True)
        path = os.path.join(self.args.screenshots, name + ".png")
        with open(path, "wb") as f:
            f.write(xwd_to_png(dump))
        self.shots.append(path)

    def reg(self, key, value):
        out = self.wine("reg", "query", key, "/v", value, check=False)
        for line in out.splitlines():
            if line.strip().startswith(value):
                return line.split(None, 2)[2] if len(line.split(None, 2)) == 3 else ""
        return None

    def silent(self, *options):
        result = subprocess.run([self.args.wine, self.args.setup, "/S", *options], env=self.env,
                                capture_output=True, timeout=600)
        check(result.returncode == 0, f"setup /S {' '.join(options)} exits 0")


def all_fit(rows, page):
    cut = [row[4] for row in rows if row[3] == "cut"]
    check(not cut, f"every text of the {page} page fits its control (cut: {cut})")


def interactive_install(desk):
    setup = subprocess.Popen([desk.args.wine, desk.args.setup], env=desk.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rows = desk.page("欢迎使用")
    all_fit(rows, "welcome")
    desk.screenshot("setup-welcome")
    desk.next(rows)

    rows = desk.page("许可证协议")
    all_fit(rows, "licence")
    button = next(row[4] for row in rows if row[1] == 1).replace("&", "")
    check(any(f"[{button}]" in row[4] for row in rows),
          f"the licence page's text names its button [{button}]")
    desk.screenshot("setup-licence")
    desk.next(rows)

    rows = desk.page("选择安装位置")
    all_fit(rows, "folder")
    desk.next(rows)

    rows = desk.page("运行方式")
    all_fit(rows, "run-mode")
    labels = [row[4] for row in rows]
    check(all(mode in labels for mode in ("门锁", "公安", "会员卡")),
          "the run-mode page offers the door-lock, police and member modes")
    check(any("TCP 端口 8886" in label and "本地子网" in label for label in labels),
          "the firewall box names the door-lock port and the local subnet")
    desk.press(rows, "公安")
    rows = desk.page("TCP 端口 8885")
    check(True, "choosing the police mode names its port 8885 in the firewall box")
    all_fit(rows, "run-mode")
    desk.screenshot("setup-mode")
    desk.next(rows)

    rows = desk.page("Halvane 安装完成", seconds=600)
    all_fit(rows, "finish")
    text = next(row[4] for row in rows if "已安装到" in row[4])
    check("设置（Option.ini）、发卡记录（Client.db）和日志在 C:\\ProgramData\\Halvane" in text,
          "the finish page says where settings, records and logs live, and it fits")
    check("Tarnel.dll" in text, "the finish page says where the vendor's Tarnel.dll goes")
    desk.screenshot("setup-finish")
    desk.next(rows)
    check(setup.wait(timeout=120) == 0, "the setup ends with 0")


def shortcut_text(path):
    """A shell link's text, its strings being UTF-16 or in the code page."""
    with open(path, "rb") as f:
        data = f.read()
    return data.decode("utf-16-le", errors="ignore") + data[1:].decode("utf-16-le", errors="ignore")


def main():
    parser = argparse.ArgumentParser()
    for name in ("wine", "wineserver", "prefix", "xvfb", "setup", "probe", "screenshots"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="halvane-setup-pages-")
    xstate = os.path.join(folder, "x")
    desk = None
    try:
        shutil.rmtree(args.prefix, ignore_errors=True)
        subprocess.run([args.xvfb, "start", xstate], check=True, timeout=60,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(xstate, "display")) as f:
            desk = Desk(args, f.read().strip())
        desk.wine("wineboot", "--init", timeout=900)
        shutil.copy(args.probe, os.path.join(folder, "window_probe.exe"))
        args.probe = os.path.join(folder, "window_probe.exe")
        reg = os.path.join(folder, "fonts.reg")
        with open(reg, "wb") as f:
            f.write(b"\xff\xfe" + FONT_REPLACEMENTS.replace("\n", "\r\n").encode("utf-16-le"))
        desk.wine("regedit", "/S", "Z:" + reg.replace("/", "\\"))

        interactive_install(desk)
        start_menu = desk.drive_c("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs")
        window_link = os.path.join(start_menu, "Halvane.lnk")
        check(os.path.exists(window_link) and "--mode police" in shortcut_text(window_link),
              "the window's Start-menu entry starts the police mode")
        with open(desk.drive_c("ProgramData", "Halvane", "setup.log"), "rb") as f:
            log = f.read()
        check(log.startswith(b"\xff\xfe") and "setup " in log[2:].decode("utf-16-le"),
              "setup.log is UTF-16LE with a byte-order mark")
        quiet = desk.reg(UNINSTALL_KEY, "QuietUninstallString") or ""
        check(f"/S _?={PROGRAM_FOLDER}" in quiet,
              f"QuietUninstallString waits for the uninstall: {quiet!r}")

        desk.silent()
        check(desk.reg(UNINSTALL_KEY, "Mode") == "police" and
              "--mode police" in shortcut_text(window_link),
              "an upgrade without /MODE keeps the police mode")

        # The uninstaller's pages: the data page has a heading of its own.
        subprocess.Popen([desk.args.wine, desk.drive_c("Program Files", "Halvane", "uninst.exe")],
                         env=desk.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        rows = desk.page("卸载 Halvane")
        all_fit(rows, "uninstall confirmation")
        desk.next(rows)
        rows = desk.page("设置和记录")
        all_fit(rows, "uninstall data")
        desk.screenshot("uninstall-data")
        desk.press(rows, next(row[4] for row in rows if row[1] == 2))  # cancel
        deadline = time.monotonic() + 60
        while desk.controls() and time.monotonic() < deadline:
            time.sleep(0.5)

        # The silent uninstall Apps & Features runs returns once it has finished.
        uninstaller = desk.drive_c("Program Files", "Halvane", "uninst.exe")
        result = subprocess.run([args.wine, uninstaller, "/S", f"_?={PROGRAM_FOLDER}"],
                                env=desk.env, capture_output=True, timeout=600)
        # Windows keeps the running uninstaller and so its folder; wine may remove both.
        folder = desk.drive_c("Program Files", "Halvane")
        left = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        check(result.returncode == 0 and "halvane-server.exe" not in left and
              "Halvane.exe" not in left,
              f"uninst.exe /S _?= has removed the programs when it returns (left: {left})")
        check(desk.reg(UNINSTALL_KEY, "DisplayName") is None, "and the Apps & Features entry")
        print(f"screenshots: {', '.join(desk.shots)}")
        return 0
    except Failure as failure:
        print(f"FAILED: {failure}")
        if desk:
            try:
                desk.screenshot("setup-failure")
            except Exception:  # noqa: BLE001 - the failure itself is what matters
                pass
        return 1
    finally:
        subprocess.run([args.wineserver, "-k"], env=dict(os.environ, WINEPREFIX=args.prefix),
                       timeout=60)
        subprocess.run([args.xvfb, "stop", xstate], timeout=60)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
