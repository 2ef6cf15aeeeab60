#!/usr/bin/env python3
"""Halvane.exe, the window program, under wine on a private X server, as an operator uses it
(the 64-bit twin; the shipped 32-bit program gets --smoke: started, sent one request, closed):
the title of the main window, of each dialog and of a message box (_NET_WM_NAME, read
with xprop); the menus (keys through xdotool) and the tool bar (clicks) open the dialogs; the
door-lock test dialog opens the port, writes a card and reads it back through the stand-in
Tarnel.dll; the request list shows a request that the Linux halvane-pms sent; closing asks for
the password; the member-card mode's test dialog and the police mode's guest box; at 144 DPI
the windows are half as large again. Screenshots
of every window go to SCREENSHOTS. window_probe.exe, built for the program's bitness (it hands the
list view structures in the program's memory), reads the list, the status bar and the dialogs'
fields from inside Wine.

Wine draws no visual style (themes are off in a fresh prefix), so the controls show in the
classic look; fonts: the prefix replaces 宋体 (SimSun) and the dialog fonts with Noto Sans CJK SC.

    wingui_wine_test.py --wine WINE64 --wineserver WINESERVER --prefix DIR --xvfb XVFB_SH
        --program HALVANE_EXE --tarnel TARNEL_DLL --probe WINDOW_PROBE_EXE --pms HALVANE_PMS
        --screenshots DIR [--smoke]
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwd_png import xwd_to_png  # noqa: E402

DOORLOCK_TITLE = "CorvelHostra门锁接口"
MEMBER_TITLE = "CorvelHostra会员卡接口"
POLICE_TITLE = "CorvelHostra公安接口"
PASSWORD = "wexoti"  # the default of Option.ini
# Control ids of the door-lock test dialog (its table in WinDoorlockTestFormUnit.cpp).
OPEN_PORT, CHECK_IN, WRITE_CARD, CARD_NO, READ_CARD = 100, 106, 108, 110, 111

FONT_REPLACEMENTS = """Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"SimSun"="Noto Sans CJK SC"
"宋体"="Noto Sans CJK SC"
"MS Shell Dlg"="Noto Sans CJK SC"
"MS Shell Dlg 2"="Noto Sans CJK SC"
"Tahoma"="Noto Sans CJK SC"
"""


class Failure(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Desk:
    """Wine, the X server and the running program."""

    def __init__(self, args, display, folder):
        self.args = args
        self.folder = folder
        self.env = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display,
                        LANG="C.UTF-8", TARNEL_SIM_DIR=os.path.join(folder, "sim"))
        self.program = None
        self.shots = []

    def wine(self, *args, timeout=60, check=True):
        result = subprocess.run([self.args.wine, *args], env=self.env, capture_output=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise Failure(f"wine {' '.join(args)} exited {result.returncode}: "
                          f"{result.stdout.decode(errors='replace')}")
        return result.stdout.decode("utf-8", errors="replace").replace("\r", "")

    def probe(self, *args):
        return self.wine(self.args.probe, *args)

    def titles(self):
        """The titled top-level windows on the display: title -> X window id."""
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""],
                             env=self.env, capture_output=True, text=True).stdout.split()
        found = {}
        for window in ids:
            out = subprocess.run(["xprop", "-id", window, "_NET_WM_NAME"], env=self.env,
                                 capture_output=True).stdout.decode("latin-1")
            if "=" in out:
                # xprop writes the bytes it cannot show in the locale as octal escapes.
                quoted = out.split("=", 1)[1].strip()[1:-1]
                title = (quoted.encode("latin-1").decode("unicode_escape").encode("latin-1")
                         .decode("utf-8", errors="replace"))
                if title and title != "Default IME":
                    found[title] = window
        return found

    def wait_for(self, title, present=True, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            window = self.titles().get(title)
            if bool(window) == present:
                return window
            time.sleep(0.3)
        state = "open" if present else "closed"
        raise Failure(f"no window '{title}' {state} after {seconds} s; open: {list(self.titles())}")

    def key(self, window, *keys):
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env, timeout=10)
        for key in keys:
            subprocess.run(["xdotool", "key", key], env=self.env, check=True, timeout=10)
            time.sleep(0.3)

    def dismiss(self, window):
        """Presses Enter in a message box until it has gone: a box that has just appeared may
        not take the first key yet."""
        for _ in range(5):
            self.key(window, "Return")
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline:
                if window not in self.titles().values():
                    return
                time.sleep(0.2)
        raise Failure(f"the box {window} does not close on Enter")

    def type(self, window, text):
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env, timeout=10)
        subprocess.run(["xdotool", "type", "--delay", "40", text], env=self.env, check=True,
                       timeout=30)

    def click(self, window, x, y):
        subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"],
                       env=self.env, check=True, timeout=10)

    def size(self, window):
        out = subprocess.run(["xdotool", "getwindowgeometry", window], env=self.env,
                             capture_output=True, text=True, timeout=10).stdout
        width, height = out.split("Geometry:")[1].split()[0].split("x")
        return int(width), int(height)

    def screenshot(self, window, name):
        time.sleep(0.5)  # the last paint
        dump = subprocess.run(["xwd", "-silent", "-id", window], env=self.env,
                              capture_output=True, timeout=30, check=True).stdout
        os.makedirs(self.args.screenshots, exist_ok=True)
        path = os.path.join(self.args.screenshots, name + ".png")
        with open(path, "wb") as f:
            f.write(xwd_to_png(dump))
        self.shots.append(path)

    def start(self, home, *options):
        self.program = subprocess.Popen(
            [self.args.wine, os.path.join(self.folder, "bin", "Halvane.exe"), "--home",
             windows_path(home), *options], env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)

    def close_with_password(self, title):
        """Closing asks for the password: a cancelled prompt keeps the window, the password
        ends the program."""
        self.probe("close", title)
        prompt = self.wait_for("请输入管理员密码")
        self.key(prompt, "Escape")
        self.wait_for("请输入管理员密码", present=False)
        if title not in self.titles():
            raise Failure("the window closed although the password prompt was cancelled")
        self.probe("close", title)
        prompt = self.wait_for("请输入管理员密码")
        self.type(prompt, PASSWORD)
        self.key(prompt, "Return")
        status = self.program.wait(timeout=60)
        if status != 0:
            raise Failure(f"Halvane.exe exited {status} after the password")


def check(condition, message):
    if not condition:
        raise Failure(message)
    print("ok:", message, flush=True)


def doorlock_session(desk, home, port):
    desk.start(home)
    main = desk.wait_for(DOORLOCK_TITLE)
    check(True, f"the main window's title is {DOORLOCK_TITLE}")
    memo = desk.probe("text", DOORLOCK_TITLE, "200")
    check("门锁接口监听服务器已经启动..." in memo, "the text box holds the start line")

    # A request from the hotel system, by the Linux client.
    issue = subprocess.run([desk.args.pms, "--port", str(port), "issue", "--room", "1-12-5",
                            "--guest", "张三", "--in", "2008-05-06 14:35:00",
                            "--out", "2008-05-08 12:00:00"], capture_output=True, text=True,
                           timeout=60)
    check(issue.returncode == 0, f"halvane-pms issued a card: {issue.stdout.strip()!r}")
    deadline = time.monotonic() + 20
    rows = []
    while time.monotonic() < deadline and not rows:
        rows = [r.split("\t") for r in desk.probe("rows").splitlines() if r]
        time.sleep(0.3)
    check(len(rows) == 1 and rows[0][1:5] == ["127.0.0.1", "IssueCard", "1-12-5", "成功"],
          f"the request list shows the request: {rows}")
    status = desk.probe("status").splitlines()
    check(f"端口 {port}" in status and "今日请求 1" in status and "今日失败 0" in status,
          f"the status bar counts it: {status}")
    desk.screenshot(main, "main-window")
    sizes = {"main": desk.size(main)}

    # Menus by keyboard: 帮助 > 关于.
    desk.key(main, "alt+h", "a")
    about = desk.wait_for("关于 " + DOORLOCK_TITLE)
    check(True, "帮助(&H) > 关于(&A) opens the About box, titled 关于 " + DOORLOCK_TITLE)
    desk.screenshot(about, "about")
    desk.key(about, "Return")
    desk.wait_for("关于 " + DOORLOCK_TITLE, present=False)

    # The tool bar: its first button (Options) asks for the password, its third shows About.
    desk.click(main, 20, 38)
    prompt = desk.wait_for("请输入管理员密码")
    check(True, "the tool bar's Options button asks for the password")
    desk.screenshot(prompt, "check-password")
    desk.key(prompt, "Escape")
    desk.wait_for("请输入管理员密码", present=False)
    desk.click(main, 88, 38)
    about = desk.wait_for("关于 " + DOORLOCK_TITLE)
    check(True, "the tool bar's About button opens the About box")
    desk.key(about, "Escape")
    desk.wait_for("关于 " + DOORLOCK_TITLE, present=False)

    # 工具 > 更改管理员密码: a wrong password is refused in a box titled 提示.
    desk.key(main, "alt+t", "c")
    prompt = desk.wait_for("请输入管理员密码")
    desk.type(prompt, "wrong")
    desk.key(prompt, "Return")
    box = desk.wait_for("提示")
    check(True, "a wrong password shows the box titled 提示")
    desk.screenshot(box, "wrong-password")
    desk.dismiss(box)
    desk.key(prompt, "ctrl+a", "BackSpace")
    desk.type(prompt, f"  {PASSWORD} ")
    desk.key(prompt, "Return")
    change = desk.wait_for("更改管理员密码")
    check(True, "the password, spaces around it, opens 更改管理员密码")
    desk.screenshot(change, "change-password")
    desk.key(change, "Escape")
    desk.wait_for("更改管理员密码", present=False)

    # 工具 > 测试: a card written and read back through the stand-in.
    desk.key(main, "alt+t", "t")
    test = desk.wait_for("测试")
    check(True, "工具(&T) > 测试(&T) opens the door-lock test dialog, titled 测试")
    desk.screenshot(test, "doorlock-test")
    sizes["test"] = desk.size(test)
    desk.probe("click", "测试", str(OPEN_PORT))
    desk.probe("click", "测试", str(WRITE_CARD))
    time.sleep(1)
    desk.probe("click", "测试", str(READ_CARD))
    deadline = time.monotonic() + 15
    card = ""
    while time.monotonic() < deadline and card in ("", "0"):
        card = desk.probe("text", "测试", str(CARD_NO)).strip()
        time.sleep(0.3)
    check(card.isdigit() and card != "0", f"the card written reads back as {card}")

    # A time that does not parse: the error box with the mode's title; the dialog stays.
    desk.probe("set", "测试", str(CHECK_IN), "not a time")
    desk.probe("click", "测试", str(WRITE_CARD))
    box = second_window(desk, DOORLOCK_TITLE, main)
    check(box is not None, "a time that does not parse shows the error box titled "
          + DOORLOCK_TITLE)
    desk.screenshot(box, "error-box")
    desk.dismiss(box)
    check("测试" in desk.titles(), "the test dialog stays open after the error")
    desk.probe("click", "测试", str(READ_CARD))
    time.sleep(0.5)
    check(desk.probe("text", "测试", str(CARD_NO)).strip() == card, "and still reads the card")
    desk.key(desk.wait_for("测试"), "Escape")
    desk.wait_for("测试", present=False)

    desk.close_with_password(DOORLOCK_TITLE)
    check(True, "closing asks for the password; cancelled it keeps the window, given it ends")
    return sizes


def start_and_test(desk, home, mode, what, title):
    """Starts the window in `mode`, checks its title and chooses Test; answers the main window."""
    desk.start(home, "--mode", mode)
    main = desk.wait_for(title)
    check(True, f"the {what} mode's window is titled {title}")
    desk.key(main, "alt+t", "t")
    return main


def member_session(desk, home):
    start_and_test(desk, home, "member", "member-card", MEMBER_TITLE)
    test = desk.wait_for("测试")
    check(True, "its Test opens the member test dialog")
    desk.screenshot(test, "member-test")
    desk.key(test, "Escape")
    desk.wait_for("测试", present=False)
    desk.close_with_password(MEMBER_TITLE)


def second_window(desk, title, first):
    """Another window titled like the main window (a message box), or None."""
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        others = [w for t, w in desk.titles().items() if t == title and w != first]
        if others:
            return others[0]
        time.sleep(0.3)
    return None


def police_session(desk, home):
    main = start_and_test(desk, home, "police", "police", POLICE_TITLE)
    box = second_window(desk, POLICE_TITLE, main)
    check(box is not None, "its Test shows the guest in a box titled " + POLICE_TITLE)
    desk.screenshot(box, "police-guest")
    desk.dismiss(box)
    desk.close_with_password(POLICE_TITLE)


def scaled_session(desk, home, sizes):
    """At 144 DPI every window is half as large again: the sizes are 96-DPI pixels, scaled."""
    key = r"HKCU\Control Panel\Desktop"
    desk.wine("reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f")
    subprocess.run([desk.args.wineserver, "-k"], env=desk.env, timeout=60)
    try:
        desk.start(home)
        main = desk.wait_for(DOORLOCK_TITLE)
        desk.key(main, "alt+t", "t")
        test = desk.wait_for("测试")
        for name, window in (("main", main), ("test", test)):
            before, after = sizes[name], desk.size(window)
            ratio = after[0] / before[0]
            check(1.4 <= ratio <= 1.6, f"at 144 DPI the {name} window is {after[0]} wide, "
                  f"{before[0]} at 96 DPI")
        desk.screenshot(test, "doorlock-test-144dpi")
        desk.key(test, "Escape")
        desk.wait_for("测试", present=False)
        desk.close_with_password(DOORLOCK_TITLE)
    finally:
        desk.wine("reg", "delete", key, "/v", "LogPixels", "/f", check=False)
        subprocess.run([desk.args.wineserver, "-k"], env=desk.env, timeout=60)


def smoke_session(desk, home, port):
    desk.start(home)
    main = desk.wait_for(DOORLOCK_TITLE)
    check(True, f"the main window's title is {DOORLOCK_TITLE}")
    issue = subprocess.run([desk.args.pms, "--port", str(port), "issue", "--room", "1-12-5",
                            "--guest", "张三", "--in", "2008-05-06 14:35:00",
                            "--out", "2008-05-08 12:00:00"], capture_output=True, text=True,
                           timeout=60)
    check(issue.returncode == 0, f"halvane-pms issued a card: {issue.stdout.strip()!r}")
    desk.screenshot(main, "doorlock-main-smoke")
    desk.close_with_password(DOORLOCK_TITLE)


def main():
    parser = argparse.ArgumentParser()
    for name in ("wine", "wineserver", "prefix", "xvfb", "program", "tarnel", "probe", "pms",
                 "screenshots"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--smoke", action="store_true")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="halvane-wingui-")
    xstate = os.path.join(folder, "x")
    desk = None
    try:
        subprocess.run([args.xvfb, "start", xstate], check=True, timeout=60,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(xstate, "display")) as f:
            display = f.read().strip()
        desk = Desk(args, display, folder)
        os.makedirs(os.path.join(folder, "bin"))
        os.makedirs(desk.env["TARNEL_SIM_DIR"])
        shutil.copy(args.program, os.path.join(folder, "bin", "Halvane.exe"))
        shutil.copy(args.tarnel, os.path.join(folder, "bin", "Tarnel.dll"))
        shutil.copy(args.probe, os.path.join(folder, "window_probe.exe"))
        args.probe = os.path.join(folder, "window_probe.exe")
        reg = os.path.join(folder, "fonts.reg")
        with open(reg, "wb") as f:
            f.write(b"\xff\xfe" + FONT_REPLACEMENTS.replace("\n", "\r\n").encode("utf-16-le"))
        desk.wine("regedit", "/S", windows_path(reg))

        # The program folder, on a port of its own.
        port = free_port()
        home = os.path.join(folder, "desk")
        os.makedirs(home)
        with open(os.path.join(home, "Option.ini"), "w", encoding="utf-8") as f:
            f.write(f"[SysOption]\nDoorlockPortNo={port}\nMemberPortNo={free_port()}\n"
                    f"PolicePortNo={free_port()}\n")
        if args.smoke:
            smoke_session(desk, home, port)
            print(f"screenshots: {', '.join(desk.shots)}")
            return 0
        sizes = doorlock_session(desk, home, port)
        member_session(desk, home)
        police_session(desk, home)
        scaled_session(desk, home, sizes)
        print(f"screenshots: {', '.join(desk.shots)}")
        return 0
    except Failure as failure:
        print(f"FAILED: {failure}")
        if desk and desk.program and desk.program.poll() is None:
            try:
                desk.screenshot(desk.titles().get(DOORLOCK_TITLE) or "root", "failure")
            except Exception:  # noqa: BLE001 - the failure itself is what matters
                pass
        return 1
    finally:
        if desk and desk.program and desk.program.poll() is None:
            desk.program.kill()
        subprocess.run([args.wineserver, "-k"], env=dict(os.environ, WINEPREFIX=args.prefix),
                       timeout=60)
        subprocess.run([args.xvfb, "stop", xstate], timeout=60)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
