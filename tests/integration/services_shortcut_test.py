#!/usr/bin/env python3
"""plugin:global-shortcut: a held shortcut gives one Pressed and one Released on the page's channel."""

import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time

from services_support import PROBE, check, finish, invoke, need_environment, probe

need_environment("DISPLAY")
REGISTER = "plugin:global-shortcut|register"


def start(shortcuts, channel, seconds, env=None):
    proc = subprocess.Popen([PROBE, "invoke", "main", REGISTER,
                             json.dumps({"shortcuts": shortcuts, "handler": f"__CHANNEL__:{channel}"}),
                             "--run", str(seconds)], stdout=subprocess.PIPE, text=True,
                            env={**os.environ, **(env or {})})
    answer = json.loads(proc.stdout.readline())
    ready = proc.stdout.readline().strip() if "ok" in answer else ""
    return proc, answer, ready


class Messages:
    """The channel messages a running probe prints, read as they come."""

    def __init__(self, proc):
        self.got = []
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(line) for line in proc.stdout], daemon=True).start()

    def wait(self, count, timeout=10.0):
        deadline = time.monotonic() + timeout
        while len(self.got) < count:
            try:
                self.got.append(json.loads(self.lines.get(timeout=max(0.01, deadline - time.monotonic()))))
            except queue.Empty:
                break
        return self.got


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=10)


SHORTCUT = "CommandOrControl+Shift+Space"
MARK = "CommandOrControl+Alt+M"  # pressed last: whatever came before it has been handled once it is in
proc, answer, ready = start([SHORTCUT, MARK], 5, 120)
check(answer == {"ok": None} and ready == "ready", f"register answers null: {answer}")
received = Messages(proc)

# A second program cannot take the same combination.
_, other, _ = start([SHORTCUT], 6, 1)
check(other.get("err", "").startswith("failed to register the shortcut \"CommandOrControl+Shift+Space\": "
                                      "the key combination is already taken by another program"),
      f"a grab held elsewhere is refused with a clear text: {other}")

# A long hold (key repeat may run), releasing the modifiers after the key; then a hold with the
# modifiers released first; then with CapsLock on; then a different combination that must not match,
# and the mark. The pauses are how long each key is held, not waits for an answer.
xdotool("keydown", "ctrl+shift+space")
time.sleep(1.2)
xdotool("keyup", "space")
xdotool("keyup", "shift", "ctrl")
received.wait(2)
xdotool("keydown", "ctrl+shift+space")
time.sleep(0.3)
xdotool("keyup", "ctrl", "shift")
xdotool("keyup", "space")
received.wait(4)
xdotool("key", "Caps_Lock")
xdotool("keydown", "ctrl+shift+space")
time.sleep(0.2)
xdotool("keyup", "ctrl+shift+space")
xdotool("key", "Caps_Lock")
received.wait(6)
xdotool("key", "ctrl+space")
xdotool("key", "ctrl+alt+m")
deadline = time.monotonic() + 10
while sum(m["message"].get("shortcut") == MARK for m in received.got) < 2 and time.monotonic() < deadline:
    received.wait(len(received.got) + 1, timeout=deadline - time.monotonic())
got = received.got
proc.terminate()
proc.wait(timeout=20)
marks = [m for m in got if m["message"].get("shortcut") == MARK]
got = [m for m in got if m["message"].get("shortcut") != MARK]
check([m["message"]["state"] for m in marks] == ["Pressed", "Released"], f"the mark was seen: {marks}")
states = [m["message"]["state"] for m in got]
check(states == ["Pressed", "Released"] * 3, f"three holds give three Pressed/Released pairs: {states}")
check(all(m["channel"] == 5 for m in got + marks), "every message goes to the page's channel")
check(all(m["message"].get("shortcut") == SHORTCUT for m in got), "messages name the shortcut")
check(len({m["message"].get("id") for m in got}) == 1, "messages carry the registration's id")

for text, needle in [("Ctrl+Nope", "invalid shortcut \"Ctrl+Nope\": unknown key \"Nope\""),
                     ("Ctrl+Shift", "no key besides the modifiers"),
                     # The test server's keymap has no F13-F24: keycode 0 would grab every key.
                     ("Ctrl+F24", "failed to register the shortcut \"Ctrl+F24\": the key F24 is not on this keyboard")]:
    _, answer, _ = start([text], 7, 1)
    check(needle in answer.get("err", ""), f"{text} is refused: {answer}")

code, unmapped = probe("keysyms")
check(code == 0 and unmapped == [], f"every key the parser accepts has an X keysym: {unmapped}")

# Under Turkish the toolkit's locale upper-cases 'i' to itself: the key is still KeyI.
locales = tempfile.mkdtemp(prefix="vocaria-locales-")
try:
    subprocess.run(["localedef", "-i", "tr_TR", "-f", "UTF-8", os.path.join(locales, "tr_TR.UTF-8")],
                   capture_output=True, timeout=120)
    check(os.path.isdir(os.path.join(locales, "tr_TR.UTF-8")), "localedef (locales) made tr_TR.UTF-8")
    TURKISH = "ctrl+alt+i"
    proc, answer, ready = start([TURKISH], 8, 60, env={"LOCPATH": locales, "LC_ALL": "tr_TR.UTF-8"})
    check(answer == {"ok": None} and ready == "ready", f"{TURKISH} registers under tr_TR.UTF-8: {answer}")
    turkish = Messages(proc)
    xdotool("key", "ctrl+alt+i")
    got = turkish.wait(2)
    proc.terminate()
    proc.wait(timeout=20)
    check([m["message"]["state"] for m in got] == ["Pressed", "Released"] and
          all(m["message"].get("shortcut") == TURKISH for m in got), f"Ctrl+Alt+I is heard under tr_TR: {got}")
finally:
    shutil.rmtree(locales, ignore_errors=True)

answer = invoke("main", "plugin:global-shortcut|is_registered", {"shortcut": "Ctrl+A"})
check(answer == {"err": "Command plugin:global-shortcut|is_registered not allowed by ACL"}, "is_registered is not granted")
finish()
