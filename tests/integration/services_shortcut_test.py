#!/usr/bin/env python3
"""plugin:global-shortcut: a held shortcut gives one Pressed and one Released on the page's channel."""

import json
import subprocess
import time

from services_support import PROBE, check, finish, invoke, need_environment, probe

need_environment("DISPLAY")
REGISTER = "plugin:global-shortcut|register"


def start(shortcut, channel, seconds):
    proc = subprocess.Popen([PROBE, "invoke", "main", REGISTER,
                             json.dumps({"shortcuts": [shortcut], "handler": f"__CHANNEL__:{channel}"}),
                             "--run", str(seconds)], stdout=subprocess.PIPE, text=True)
    answer = json.loads(proc.stdout.readline())
    ready = proc.stdout.readline().strip() if "ok" in answer else ""
    return proc, answer, ready


def messages(proc):
    out = []
    for line in proc.stdout.read().splitlines():
        out.append(json.loads(line))
    return out


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=10)


proc, answer, ready = start("CommandOrControl+Shift+Space", 5, 8)
check(answer == {"ok": None} and ready == "ready", f"register answers null: {answer}")

# A second program cannot take the same combination.
_, other, _ = start("CommandOrControl+Shift+Space", 6, 1)
check(other.get("err", "").startswith("failed to register the shortcut \"CommandOrControl+Shift+Space\": "
                                      "the key combination is already taken by another program"),
      f"a grab held elsewhere is refused with a clear text: {other}")

# A long hold (key repeat may run), releasing the modifiers after the key; then a hold with the
# modifiers released first; then with CapsLock on; then a different combination that must not match.
xdotool("keydown", "ctrl+shift+space")
time.sleep(1.2)
xdotool("keyup", "space")
xdotool("keyup", "shift", "ctrl")
time.sleep(0.2)
xdotool("keydown", "ctrl+shift+space")
time.sleep(0.3)
xdotool("keyup", "ctrl", "shift")
xdotool("keyup", "space")
time.sleep(0.2)
xdotool("key", "Caps_Lock")
xdotool("keydown", "ctrl+shift+space")
time.sleep(0.2)
xdotool("keyup", "ctrl+shift+space")
xdotool("key", "Caps_Lock")
time.sleep(0.2)
xdotool("key", "ctrl+space")
proc.wait(timeout=20)
got = messages(proc)
states = [m["message"]["state"] for m in got]
check(states == ["Pressed", "Released"] * 3, f"three holds give three Pressed/Released pairs: {states}")
check(all(m["channel"] == 5 for m in got), "every message goes to the page's channel")
check(all(m["message"].get("shortcut") == "CommandOrControl+Shift+Space" for m in got), "messages name the shortcut")
check(len({m["message"].get("id") for m in got}) == 1, "messages carry the registration's id")

for text, needle in [("Ctrl+Nope", "invalid shortcut \"Ctrl+Nope\": unknown key \"Nope\""),
                     ("Ctrl+Shift", "no key besides the modifiers"),
                     # The test server's keymap has no F13-F24: keycode 0 would grab every key.
                     ("Ctrl+F24", "failed to register the shortcut \"Ctrl+F24\": the key F24 is not on this keyboard")]:
    _, answer, _ = start(text, 7, 1)
    check(needle in answer.get("err", ""), f"{text} is refused: {answer}")

code, unmapped = probe("keysyms")
check(code == 0 and unmapped == [], f"every key the parser accepts has an X keysym: {unmapped}")

answer = invoke("main", "plugin:global-shortcut|is_registered", {"shortcut": "Ctrl+A"})
check(answer == {"err": "Command plugin:global-shortcut|is_registered not allowed by ACL"}, "is_registered is not granted")
finish()
