#!/usr/bin/env python3
"""halvane-server.exe under wine taking over a hotel from the old desk program: its Client.mdb
imported with --import-db, and its Option.ini read in the system's ANSI code page.

    import_wine_test.py --wine WINE64 --wineserver WINESERVER --prefix DIR
                        --exe halvane-server.exe --tarnel Tarnel.dll --pms halvane-pms
                        [--console-event console_event.exe] CASE

CASE:
  import  the old desk's Client.mdb (written by the tests' Jet 4 writer, as the import's Linux
          tests write it) in a folder of its own is imported into the program folder's
          Client.db, once and then again (nothing added the second time); the server then
          issues, through its listener and for the Linux halvane-pms, a further key for a guest
          who checked in under the old program, and the stand-in Tarnel.dll's card opens from
          the start the old program stored. While the server runs, the import refuses to touch
          its store; beside a lock file of the old program it refuses the file.
  ansi    an Option.ini in GBK, as the old desk left it on a Chinese Windows, under a wine whose
          ANSI code page is 936: the program starts on it (a Chinese password and comment in
          it), its Chinese text reaches the program intact (a value that is no number is quoted
          back in the warning), it serves, and the file is left byte for byte as it was.
"""
import argparse
import os
import sqlite3
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "import"))
from import_fixtures import old_desk  # noqa: E402
from jet4_writer import write_database  # noqa: E402
from server_wine_test import (STOP_LINE, Server, check, failures, free_port, logs,  # noqa: E402
                              pms, unpack, wait_accepting, windows_path)
from wine_run import wine_env  # noqa: E402

IN_USE = "is open in a running Halvane server; stop it first"


def run(args, folder, *arguments, env=None):
    """halvane-server.exe of `folder` run to its end: exit status and output."""
    result = subprocess.run([args.wine, os.path.join(folder, "halvane-server.exe")]
                            + list(arguments), env=env or args.env, cwd=folder,
                            capture_output=True, timeout=300)
    out = (result.stdout + result.stderr).replace(b"\r\n", b"\n")
    return result.returncode, out.decode("utf-8", "replace")


def table_lines(out):
    return [line for line in out.splitlines() if line.startswith("T_")]


def query(path, sql):
    db = sqlite3.connect(path)
    try:
        return db.execute(sql).fetchall()
    finally:
        db.close()


def case_import(args, temp):
    old = os.path.join(temp, "旧前台")
    os.makedirs(old)
    mdb = os.path.join(old, "Client.mdb")
    write_database(mdb, old_desk())
    folder = os.path.join(temp, "门锁 服务")
    port = free_port()
    unpack(args, folder, port, "[DoorlockOption]\nUseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n")
    db = os.path.join(folder, "Client.db")

    status, out = run(args, folder, "--import-db", windows_path(mdb))
    check(status == 0, f"--import-db of the old desk's Client.mdb: exit {status}\n{out}")
    check(table_lines(out) == [
        "T_Room: 24 rows read, 23 added, 0 updated to the file's later start, 0 kept with the "
        "store's start (as late or later); 1 room named more than once in the file (the latest "
        "start taken)",
        "T_IssueCardRecord: 24 rows read, 24 added, 0 already present"],
        f"what it read and wrote per table:\n{out}")
    check(os.path.exists(db), "the import made the program folder's Client.db")
    if not os.path.exists(db):
        return
    # Jet's 14:34:59.9999 is the second it stands for; the room found twice keeps its later
    # start; the Memo name holds Chinese.
    check(query(db, "select RoomNo, LastCheckInTime from T_Room where RoomNo like '120%'"
                    " and LastCheckInTime is not null order by RoomNo")
          == [("1205", "2024-03-01 14:35:00"), ("1206", "2024-03-03 09:00:00")],
          "the rooms' starts as the old program stored them")
    check(query(db, "select distinct GuestName from T_IssueCardRecord where RegisterId = 'R1'")
          == [("张伟",)], "the guest's name arrives whole")
    check("T_IssueCardRecord: 24 rows read" in logs(folder), "the day's log holds the summary")

    status, out = run(args, folder, "--import-db", windows_path(mdb))
    check(status == 0 and "T_IssueCardRecord: 24 rows read, 0 added, 24 already present" in out,
          f"the same file again adds no record: exit {status}\n{out}")

    server = Server(args, folder)
    try:
        check(wait_accepting(port, server.process), "the server on the imported store accepts")
        got, out = pms(args, port, "issue", "--room", "1-2-05", "--guest", "张伟", "--in",
                       "2024-03-08 10:00:00", "--out", "2030-05-08 12:00:00", "--register", "R1",
                       "--copy")
        check(got == 0, f"a further key for the guest of the old program: exit {got}\n{out}")
        with open(os.path.join(folder, "tarnel-card.txt"), encoding="utf-8") as f:
            card = f.read()
        check("copy=1\n" in card and "start=2024-03-01 14:35\n" in card,
              f"the card opens from the start the old program stored:\n{card}")
        status, out = run(args, folder, "--import-db", windows_path(mdb))
        check(status == 1 and IN_USE in out,
              f"while the server holds Client.db the import refuses: exit {status}\n{out}")
    finally:
        status = server.stop()
    check(status == 0 and server.text().rstrip().endswith(STOP_LINE),
          f"the server stops in order (status {status}):\n{server.text()}")
    check(query(db, "select count(*) from T_IssueCardRecord") == [(25,)],
          "the store holds the imported records and the new key's")

    with open(os.path.join(old, "Client.ldb"), "wb") as f:
        f.write(bytes(64))
    status, out = run(args, folder, "--import-db", windows_path(mdb))
    check(status == 1 and "Client.ldb" in out and "T_Room:" not in out,
          f"beside the old program's lock file the import refuses: exit {status}\n{out}")


def case_ansi(args, temp):
    folder = os.path.join(temp, "ansi")
    port = free_port()
    unpack(args, folder, port)
    text = ("; 旧前台程序的设置\r\n[SysOption]\r\nPassword=前台管理员\r\n"
            f"DoorlockPortNo={port}\r\nMaxConnections=六十四\r\n"
            "[DoorlockOption]\r\nUseNativeDoorlockDb=0\r\n")
    ini = os.path.join(folder, "Option.ini")
    written = text.encode("gbk")
    with open(ini, "wb") as f:
        f.write(written)
    # Wine takes the ANSI code page from the locale: 936 for zh_CN.
    args.env.update(LANG="zh_CN.UTF-8", LC_ALL="zh_CN.UTF-8")
    server = Server(args, folder)
    try:
        check(wait_accepting(port, server.process),
              f"the server starts on the GBK file and listens on its port\n{server.text()}")
        got, out = pms(args, port, "read")
        check(got in (0, 1), f"it answers a read: exit {got}\n{out}")
    finally:
        status = server.stop()
    out = server.text()
    check(status == 0, f"it stops in order (status {status}):\n{out}")
    check('MaxConnections="六十四" is not an integer' in out,
          f"the file's Chinese text reaches the program as it was written:\n{out}")
    with open(ini, "rb") as f:
        check(f.read() == written, "the file is left as it was, in GBK")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--wine", "--wineserver", "--prefix", "--exe", "--tarnel", "--pms"):
        parser.add_argument(option, required=True)
    parser.add_argument("--console-event")
    parser.add_argument("case", choices=("import", "ansi"))
    args = parser.parse_args()
    args.env = wine_env(args.prefix)
    args.env["LANG"] = "C.UTF-8"
    args.env.pop("LC_ALL", None)
    args.env.pop("HALVANE_HOME", None)
    args.env.pop("TARNEL_SIM_DIR", None)
    with tempfile.TemporaryDirectory(prefix="import-wine-") as temp:
        {"import": case_import, "ansi": case_ansi}[args.case](args, temp)
    print(f"{'FAILED' if failures else 'passed'}: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
