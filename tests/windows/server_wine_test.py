#!/usr/bin/env python3
"""halvane-server.exe under wine, a real process on loopback TCP with the stand-in Tarnel.dll
of its bitness, driven by the Linux halvane-pms (so the Linux client meets the Windows server)
and by plain sockets. The tests run the shipped 32-bit program (tests/windows/run32.sh) and its
64-bit twin in a short smoke test.

    server_wine_test.py --wine WINE64 --wineserver WINESERVER --prefix DIR
                        --exe halvane-server.exe --tarnel Tarnel.dll --pms halvane-pms
                        [--console-event console_event.exe] CASE

The orderly stop: with --console-event (built for the program's bitness) the console events
reach the program as the console host of Windows sends them, by a thread started in it at
kernelbase's CtrlRoutine; without it SIGINT to wine, which wine turns into CTRL_C_EVENT (it does
not under an emulator, so the 32-bit program needs the former).

CASE:
  doorlock  an unpacked copy in a folder with a Chinese name: issue, read and erase with both
            record settings on; a client the allow-list does not name (bound to 127.0.0.2) is
            turned away; Ctrl+C stops it in order; a restart on the same folder, named by --home
            this time, keeps the room and the records and stops in order on Ctrl+Break
  modes     police and member modes answer; a closed console stops the police mode in order
  smoke     start, one issue and one read, stop
  postgres  DatabaseUrl through the cross-built libpq: the private cluster fixture (HALVANE_PG_STATE
            names its connection string) is reached over loopback TCP by a relay to its Unix
            socket, since the Windows libpq speaks TCP only; an issue's record lands there
  service   Wine's service manager: --install-service, start, a request, stop,
            --uninstall-service. Wine cannot show what Windows adds: the restart after a crash
            (it keeps no recovery actions), the virtual account (the service runs as the
            prefix's user) and the access lists (it enforces none); Wine runs a 64-bit service
            only while another Wine process of the prefix lives, so a console server is kept
            running beside it.
"""
import argparse
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_run import wine_env  # noqa: E402

START_LINE = "门锁接口监听服务器已经启动..."
STOP_LINE = "接口监听服务器已经停止。"
ISSUE = ["issue", "--room", "1-12-5", "--guest", "张三", "--in", "2008-05-06 14:35:00",
         "--out", "2099-05-08 12:00:00", "--register", "R1"]
SERVICE_KEY = r"HKLM\System\CurrentControlSet\Services\Halvane"
failures = []


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def wait_accepting(port, process, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            return False
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.2)
    return False


class Server:
    """halvane-server.exe under wine, its standard output and error kept in files."""

    def __init__(self, args, folder, *arguments):
        self.args = args
        self.exe = os.path.join(folder, "halvane-server.exe")
        self.out_path = os.path.join(folder, "..", f"stdout-{time.monotonic_ns()}.txt")
        self.out = open(self.out_path, "wb")
        self.process = subprocess.Popen([args.wine, self.exe] + list(arguments), env=args.env,
                                        stdout=self.out, stderr=subprocess.STDOUT, cwd=folder)

    def text(self):
        with open(self.out_path, "rb") as f:
            return f.read().replace(b"\r\n", b"\n").decode("utf-8", "replace")

    def stop(self, event="c"):
        """The console event `event` (c, break or close); answers the exit status."""
        if self.process.poll() is None:
            if self.args.console_event:
                sent = subprocess.run([self.args.wine, self.args.console_event, event,
                                       windows_path(self.exe)], env=self.args.env,
                                      capture_output=True, timeout=120)
                check(sent.returncode == 0, f"the {event} event reached the program: "
                      f"{sent.stdout!r} {sent.stderr!r}")
            elif event == "c":
                self.process.send_signal(signal.SIGINT)
            else:
                raise ValueError("only Ctrl+C reaches the program without --console-event")
        try:
            return self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()
        finally:
            self.out.close()


def pms(args, port, *command):
    result = subprocess.run([args.pms, "--port", str(port), "--timeout", "30"] + list(command),
                            capture_output=True, timeout=120)
    return result.returncode, result.stdout.decode("utf-8", "replace")


def unpack(args, folder, port, settings=""):
    os.makedirs(folder, exist_ok=True)
    shutil.copy(args.exe, os.path.join(folder, "halvane-server.exe"))
    shutil.copy(args.tarnel, os.path.join(folder, "Tarnel.dll"))
    with open(os.path.join(folder, "Option.ini"), "w", encoding="utf-8") as f:
        f.write(f"[SysOption]\nDoorlockPortNo={port}\nPolicePortNo={port}\n"
                f"MemberPortNo={port}\n{settings}")


def logs(folder):
    return "".join(open(os.path.join(folder, f), encoding="utf-8", errors="replace").read()
                   for f in sorted(os.listdir(folder)) if f.endswith(".LOG"))


def refused_from(address, port):
    """A request from `address`: answers the bytes that came back before the server closed."""
    with socket.socket() as s:
        s.bind((address, 0))
        s.settimeout(30)
        s.connect(("127.0.0.1", port))
        s.sendall(b'<?xml version="1.0" encoding="UTF-8"?><DoorRequest type="ReadCard">'
                  b'</DoorRequest>\0')
        answer = b""
        try:
            while chunk := s.recv(4096):
                answer += chunk
        except (ConnectionResetError, socket.timeout):
            pass
        return answer


def case_doorlock(args, temp):
    folder = os.path.join(temp, os.environ.get("FOLDER_NAME", "门锁 服务"))
    port = free_port()
    unpack(args, folder, port, "AllowedClients=127.0.0.1\n[DoorlockOption]\n"
                               "UseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n")
    server = Server(args, folder)
    try:
        check(wait_accepting(port, server.process), "the unpacked copy accepts on its port")
        steps = [("read of the blank card", ["read"], 1), ("issue", ISSUE, 0),
                 ("read of the issued card", ["read"], 0), ("erase", ["erase"], 0),
                 ("read after the erase", ["read"], 1)]
        for name, command, status in steps:
            got, out = pms(args, port, *command)
            check(got == status, f"{name}: exit {got} (expected {status})\n{out}")
        check(refused_from("127.0.0.2", port) == b"",
              "a client the allow-list does not name gets no answer")
    finally:
        status = server.stop()
    out = server.text()
    check(status == 0, f"Ctrl+C stops it with status 0 (got {status})")
    check(START_LINE in out, "the start line is on standard output")
    check(out.rstrip().endswith(STOP_LINE), f"the stop line comes last:\n{out}")
    check(out.count(" IssueCard 1-12-5 成功 ") == 1, "the activity line of the issue")
    check("拒绝:not_in_AllowedClients" in out, "the activity line of the refused client")
    log = logs(folder)
    check("张三" in log, "the day's log in the Chinese-named folder names the guest")
    check("127.0.0.2" in log, "the log names the refused client")

    # The same folder as --home of a copy elsewhere: the Chinese name passes the command line.
    other = os.path.join(temp, "elsewhere")
    unpack(args, other, free_port())
    server = Server(args, other, "--home", windows_path(folder))
    try:
        check(wait_accepting(port, server.process), "a restart with --home accepts")
        got, out = pms(args, port, *ISSUE[:-2], "--copy", "--register", "R2")
        check(got == 0, f"a further key for the stay after the restart\n{out}")
    finally:
        status = server.stop("break" if args.console_event else "c")
    check(status == 0, f"the restarted server stops with status 0 (got {status})")
    out = server.text()
    check(out.rstrip().endswith(STOP_LINE), f"the stop line comes last after the restart:\n{out}")
    db = sqlite3.connect(os.path.join(folder, "Client.db"))
    try:
        rooms = db.execute("select RoomNo from T_Room").fetchall()
        records = db.execute("select RegisterId from T_IssueCardRecord order by rowid").fetchall()
    finally:
        db.close()
    check(len(rooms) == 1, f"Client.db keeps the room: {rooms}")
    check([r[0] for r in records] == ["R1", "R2"], f"Client.db keeps both issues: {records}")


def case_modes(args, temp):
    close = "close" if args.console_event else "c"
    for mode, command, event in (("police", ["police"], close),
                                 ("member", ["member", "read"], "c")):
        folder = os.path.join(temp, mode)
        port = free_port()
        unpack(args, folder, port)
        server = Server(args, folder, "--mode", mode)
        try:
            check(wait_accepting(port, server.process), f"{mode} mode accepts on its port")
            got, out = pms(args, port, *command)
            check(got in (0, 1), f"{mode} mode answers (exit {got})\n{out}")
        finally:
            status = server.stop(event)
        check(status == 0, f"{mode} mode stops with status 0 on {event} (got {status})")
        out = server.text()
        check(out.rstrip().endswith(STOP_LINE), f"{mode}: the stop line comes last:\n{out}")


def case_smoke(args, temp):
    folder = os.path.join(temp, "smoke")
    port = free_port()
    unpack(args, folder, port)
    server = Server(args, folder)
    try:
        check(wait_accepting(port, server.process), "it accepts on its port")
        for name, command in (("issue", ISSUE), ("read", ["read"])):
            got, out = pms(args, port, *command)
            check(got == 0, f"{name}: exit {got}\n{out}")
    finally:
        status = server.stop()
    check(status == 0 and server.text().rstrip().endswith(STOP_LINE),
          f"it stops in order (status {status}):\n{server.text()}")


def relay_to_unix_socket(path):
    """A loopback TCP port whose connections are passed on to the Unix socket at `path`."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def pump(source, target):
        try:
            while data := source.recv(65536):
                target.sendall(data)
        except OSError:
            pass
        finally:
            for s in (source, target):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def serve():
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return
            server = socket.socket(socket.AF_UNIX)
            server.connect(path)
            threading.Thread(target=pump, args=(client, server), daemon=True).start()
            threading.Thread(target=pump, args=(server, client), daemon=True).start()

    threading.Thread(target=serve, daemon=True).start()
    return listener


def case_postgres(args, temp):
    with open(args.pg_state, encoding="utf-8") as f:
        conninfo = f.read().strip()
    fields = dict(item.split("=", 1) for item in conninfo.split())
    relay = relay_to_unix_socket(os.path.join(fields["host"], ".s.PGSQL.5432"))
    folder = os.path.join(temp, "postgres")
    port = free_port()
    register = f"WIN{os.getpid()}"
    unpack(args, folder, port,
           "[DoorlockOption]\nSaveDoorlockRecord=1\n"
           f"DatabaseUrl=host=127.0.0.1 port={relay.getsockname()[1]} "
           f"dbname={fields['dbname']} user={fields['user']}\n")
    server = Server(args, folder)
    try:
        check(wait_accepting(port, server.process), "the server with DatabaseUrl accepts")
        got, out = pms(args, port, *ISSUE[:-1], register)
        check(got == 0, f"an issue recorded in PostgreSQL\n{out}")
    finally:
        status = server.stop()
        relay.close()
    check(status == 0, f"it stops with status 0 (got {status})\n{server.text()}")
    psql = shutil.which("psql") or "/usr/lib/postgresql/15/bin/psql"
    rows = subprocess.run([psql, "-X", "-A", "-t", "-d", conninfo, "-c",
                           f"select roomno from t_issuecardrecord where registerid = '{register}'"],
                          capture_output=True, text=True, timeout=60)
    check(rows.stdout.split() == ["1125"],
          f"the record is in the cluster: {rows.stdout!r} {rows.stderr!r}")
    check(not os.path.exists(os.path.join(folder, "Client.db")), "no Client.db was made")


def wine(args, *command, timeout=120):
    result = subprocess.run([args.wine] + list(command), env=args.env, capture_output=True,
                            timeout=timeout)
    return result.returncode, (result.stdout + result.stderr).decode("utf-8", "replace")


def service_state(args):
    _, out = wine(args, "sc", "query", "Halvane")
    for state in ("RUNNING", "STOPPED", "START_PENDING", "STOP_PENDING"):
        if state in out:
            return state
    return out.strip()


def wait_state(args, state, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if service_state(args) == state:
            return True
        time.sleep(0.5)
    return False


def case_service(args, temp):
    folder = os.path.join(temp, "service")
    port = free_port()
    unpack(args, folder, port)
    keeper_folder = os.path.join(temp, "keeper")
    unpack(args, keeper_folder, free_port())
    keeper = Server(args, keeper_folder, "--mode", "police")
    exe = windows_path(os.path.join(folder, "halvane-server.exe"))
    # A run that wine's service manager left hanging may have registered the service already;
    # this run starts from none.
    try:
        wine(args, exe, "--uninstall-service", timeout=60)
    except subprocess.TimeoutExpired:
        pass
    try:
        status, out = wine(args, exe, "--install-service", "--home", windows_path(folder))
        check(status == 0, f"--install-service: exit {status}\n{out}")
        # Installing again says why, with the system's reason (not the "success" that writing
        # the message's first words to the console leaves behind).
        status, out = wine(args, exe, "--install-service", "--home", windows_path(folder))
        check(status == 1 and "remove it first with --uninstall-service" in out
              and "success" not in out.lower(), f"a second --install-service: exit {status}\n{out}")
        # Wine's sc has no qc: the service's registry key tells the same.
        _, config = wine(args, "reg", "query", SERVICE_KEY)
        check("--service --mode doorlock --home" in config and "0x2" in config
              and "NT SERVICE\\Halvane" in config,
              f"the service starts automatically with --service, as its account:\n{config}")
        status, out = wine(args, "sc", "start", "Halvane")
        check(wait_state(args, "RUNNING"), f"the service runs\n{out}")
        check(wait_accepting(port, None), "the service accepts on its port")
        got, out = pms(args, port, *ISSUE)
        check(got == 0, f"an issue through the service\n{out}")
        wine(args, "sc", "stop", "Halvane")
        check(wait_state(args, "STOPPED"), "the service stops")
        status, out = wine(args, exe, "--uninstall-service")
        check(status == 0, f"--uninstall-service: exit {status}\n{out}")
        status, out = wine(args, "reg", "query", SERVICE_KEY)
        check(status != 0, f"the service is gone:\n{out}")
    finally:
        keeper.stop()
    log = logs(folder)
    check("张三" in log, "the service wrote the day's log in its program folder")

    # A port taken by another program: the service ends as stopped with its exit code.
    blocker = socket.socket()
    blocker.bind(("0.0.0.0", port))
    blocker.listen(1)
    keeper = Server(args, keeper_folder, "--mode", "police")
    try:
        wine(args, exe, "--install-service", "--home", windows_path(folder))
        wine(args, "sc", "start", "Halvane")
        check(wait_state(args, "STOPPED"), "a service whose port is taken stops")
        _, out = wine(args, "sc", "query", "Halvane")
        check("1066" in out and "SERVICE_EXIT_CODE  : 1 " in out,
              f"with the service-specific exit code 1:\n{out}")
        wine(args, exe, "--uninstall-service")
    finally:
        keeper.stop()
        blocker.close()
    check("门锁接口监听服务器未能启动" in logs(folder), "the day's log says why it stopped")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--wine", "--wineserver", "--prefix", "--exe", "--tarnel", "--pms"):
        parser.add_argument(option, required=True)
    parser.add_argument("--pg-state", default=os.environ.get("HALVANE_PG_STATE"))
    parser.add_argument("--console-event")
    parser.add_argument("case", choices=("doorlock", "modes", "postgres", "service", "smoke"))
    args = parser.parse_args()
    args.env = wine_env(args.prefix)
    args.env["LANG"] = "C.UTF-8"
    args.env.pop("HALVANE_HOME", None)
    args.env.pop("TARNEL_SIM_DIR", None)
    with tempfile.TemporaryDirectory(prefix="server-wine-") as temp:
        {"doorlock": case_doorlock, "modes": case_modes, "postgres": case_postgres,
         "service": case_service, "smoke": case_smoke}[args.case](
            args, temp)
    print(f"{'FAILED' if failures else 'passed'}: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
