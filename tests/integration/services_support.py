"""Helpers for the desktop-service integration tests: the probe tool, vocaria-ipc, and the checks."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from processes import descendants, end_process, wait_gone  # noqa: E402

BUILD = os.environ.get("VOCARIA_BUILD_DIR", "")
PROBE = os.path.join(BUILD, "tests", "services_probe")
IPC = os.path.join(BUILD, "vocaria-ipc")

failures = []


def need_environment(*names):
    missing = [n for n in names if not os.environ.get(n)]
    if missing or not BUILD:
        print("not inside the test environment (tests/run starts it); missing: " + ", ".join(missing or ["VOCARIA_BUILD_DIR"]))
        sys.exit(1)


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def finish():
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print("all checks passed")


def probe(*args, env=None, timeout=30):
    """Runs services_probe and answers (exit code, stdout lines)."""
    result = subprocess.run([PROBE, *args], capture_output=True, text=True, timeout=timeout, env=env)
    if result.stderr.strip():
        sys.stderr.write(result.stderr)
    return result.returncode, result.stdout.splitlines()


def invoke(window, command, args, *extra, env=None):
    """One plugin request through the permission check; answers the parsed answer line."""
    code, lines = probe("invoke", window, command, json.dumps(args), *extra, env=env)
    return json.loads(lines[0]) if lines else {"err": f"no answer (exit {code})"}


def ipc(requests, env=None):
    """Runs vocaria-ipc over the requests; answers {id: answer} for every answer line."""
    text = "".join(json.dumps(r) + "\n" for r in requests)
    result = subprocess.run([IPC], input=text, capture_output=True, text=True, timeout=30, env=env)
    answers = {}
    for line in result.stdout.splitlines():
        message = json.loads(line)
        if "id" in message:
            answers[message["id"]] = message
    return answers


KEYRING_PASSWORD = "vocaria-test-keyring"


class PrivateBus:
    """A session bus of its own with its own service folder (activatable services are written there as
    name -> command), and gnome-keyring on it when asked for; the shared bus and keyring of the test
    environment stay as they are. close() ends everything it started, activated services included."""

    def __init__(self, services=None):
        self.folder = tempfile.mkdtemp(dir=os.environ["VOCARIA_ENV_DIR"])
        runtime = os.path.join(self.folder, "runtime")
        service_dir = os.path.join(self.folder, "services")
        os.makedirs(runtime, mode=0o700)
        os.makedirs(service_dir)
        for name, command in (services or {}).items():
            with open(os.path.join(service_dir, name + ".service"), "w") as f:
                f.write(f"[D-BUS Service]\nName={name}\nExec={command}\n")
        config = os.path.join(self.folder, "bus.conf")
        with open(config, "w") as f:
            f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir={self.folder}</listen><servicedir>{service_dir}</servicedir>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
""")
        out = subprocess.run(["dbus-daemon", "--config-file=" + config, "--fork", "--print-address=1",
                              "--print-pid=1"], capture_output=True, text=True, check=True)
        address, pid = out.stdout.split("\n")[:2]
        self.bus_pid = int(pid)
        self.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, XDG_RUNTIME_DIR=runtime,
                        XDG_DATA_HOME=os.path.join(self.folder, "data"))
        self.keyrings = []

    def gdbus(self, dest, path, method, *args):
        return subprocess.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method",
                               method, *args], capture_output=True, text=True, env=self.env, timeout=30).stdout

    def owner_pid(self, name="org.freedesktop.secrets"):
        text = self.gdbus("org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
        return int(text.strip("()\n, ").split()[-1]) if text.strip() else None

    def start_keyring(self, timeout=20.0):
        """gnome-keyring with the test password, unlocked; answers its pid once it owns its name."""
        subprocess.run(["gnome-keyring-daemon", "--daemonize", "--unlock", "--components=secrets"],
                       input=KEYRING_PASSWORD, capture_output=True, text=True, env=self.env, timeout=timeout)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pid = self.owner_pid()
            if pid:
                self.keyrings.append(pid)
                return pid
            time.sleep(0.05)
        raise AssertionError("gnome-keyring did not appear on the private bus")

    def stop_keyring(self, pid):
        end_process(pid)
        deadline = time.monotonic() + 20
        while self.owner_pid() and time.monotonic() < deadline:
            time.sleep(0.05)

    def close(self):
        for pid in self.keyrings:
            try:
                os.kill(pid, signal.SIGCONT)  # a stopped process cannot act on SIGTERM
            except ProcessLookupError:
                pass
            end_process(pid)
        activated = descendants(self.bus_pid)
        for pid in activated:
            end_process(pid)
        end_process(self.bus_pid)
        wait_gone(self.bus_pid, 10)
