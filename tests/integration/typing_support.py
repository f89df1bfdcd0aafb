"""Shared pieces of the typing tests: the typing target, vocaria-ipc and the X keyboard state."""

import json
import os
import select
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_support import wait_for as host_wait_for  # noqa: E402

BUILD = os.environ.get("VOCARIA_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
IPC = os.path.join(BUILD, "vocaria-ipc")
TARGET = os.path.join(BUILD, "tests", "typing_target")


def require_display():
    if not os.environ.get("DISPLAY"):
        print("DISPLAY is not set: run inside tests/env/up", file=sys.stderr)
        sys.exit(1)


def received_form(text):
    """What a client reading key presses with Xutf8LookupString receives for a typed text: every line end
    (a line feed, a carriage return, or both in a row) is the Return key ("\\r"), a tab the Tab key."""
    return text.replace("\r\n", "\r").replace("\n", "\r")


def run(*args):
    subprocess.run(args, check=True)


def keymap():
    return subprocess.run(["xmodmap", "-pke"], check=True, capture_output=True, text=True).stdout


def _lock_on(name):
    out = subprocess.run(["xset", "q"], check=True, capture_output=True, text=True).stdout
    return (name + ":") in out and out.split(name + ":")[1].split()[0] == "on"


def caps_lock_on():
    return _lock_on("Caps Lock")


def num_lock_on():
    return _lock_on("Num Lock")


# The Escape key, on every keyboard layout: typing_target writes it as this one character, which no test types.
MARK = "\x1b"


class Target:
    """typing_target with its window focused; `text()` is what it received so far."""

    def __init__(self, workdir, lock_group=None):
        self.path = os.path.join(workdir, "received-%d.txt" % time.monotonic_ns())
        args = [TARGET, "--out", self.path]
        if lock_group is not None:
            args += ["--lock-group", str(lock_group)]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], 10)
        if not ready or self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("typing_target did not start")

    def _received(self):
        with open(self.path, "rb") as f:
            return f.read().decode("utf-8")

    def text(self):
        """What arrived so far, without the marks that settled_text pressed."""
        return self._received().replace(MARK, "")

    def settled_text(self, timeout=10.0):
        """Everything that reached the window before now. A mark key is pressed after it and waited for: the
        X server hands this window its key events in order, so whatever was sent before the mark is in once
        the mark is (a check that nothing more comes needs this, not a pause)."""
        marks = self._received().count(MARK)
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=timeout)
        try:
            host_wait_for(lambda: self._received().count(MARK) > marks, timeout, "the mark key")
        except AssertionError:
            raise AssertionError("the mark key never reached the typing target") from None
        received = self._received()
        at = -1
        for _ in range(marks + 1):
            at = received.index(MARK, at + 1)
        return received[:at].replace(MARK, "")

    def wait_for(self, expected, timeout=10.0):
        """Waits until the received text is as long as `expected` (or longer), then answers all that arrived
        before a mark pressed after that, so any extra text shows up too."""
        try:
            host_wait_for(lambda: len(self.text()) >= len(expected), timeout, "the expected length")
        except AssertionError:
            pass  # what arrived is answered all the same, and the caller's comparison shows the shortfall
        return self.settled_text()

    def close(self):
        self.proc.kill()
        self.proc.wait()


class Ipc:
    """One vocaria-ipc process; `call` sends a request and waits for its answer."""

    def __init__(self, env=None):
        # Its standard error is kept, so that an unexpected end of the process says why.
        self.errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([IPC], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.errors, text=True, encoding="utf-8",
                                     env=dict(os.environ, **(env or {})))
        self.next_id = 1
        self.pending = b""

    def send(self, cmd, args):
        request_id = self.next_id
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": request_id, "cmd": cmd, "args": args}) + "\n")
        self.proc.stdin.flush()
        return request_id

    def answer(self, timeout=15.0):
        # Read from the descriptor itself: answers that arrive together would otherwise sit in a file
        # object's buffer, where select does not see them.
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.pending:
            ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(fd, 65536) if ready else b""
            if not chunk:
                raise RuntimeError("vocaria-ipc did not answer%s" % self._ended())
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return json.loads(line.decode("utf-8"))

    def _ended(self):
        try:
            code = self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            return ""
        self.errors.seek(0)
        return "; it ended with %d: %s" % (code, self.errors.read().decode("utf-8", "replace")[-4000:])

    def call(self, cmd, args, timeout=15.0):
        request_id = self.send(cmd, args)
        reply = self.answer(timeout)
        assert reply.get("id") == request_id, reply
        return reply

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)
        self.errors.close()


def wait_for_keymap(expected, timeout=10.0):
    """The spare key codes go back to empty after typing has been idle; answers whether they did."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if keymap() == expected:
            return True
        time.sleep(0.05)
    return False
