#!/usr/bin/env python3
"""plugin:autostart writes an XDG autostart entry that really starts the program, and removes it."""

import os
import shutil
import subprocess
import tempfile
import time

from services_support import PROBE, check, finish, invoke, need_environment

need_environment("XDG_CONFIG_HOME")
entry = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart", "com.vocaria.desktop.desktop")

check(invoke("main", "plugin:autostart|is_enabled", {}) == {"ok": False}, "is_enabled answers false at first")
check(invoke("overlay", "plugin:autostart|enable", {}) == {"err": "Command plugin:autostart|enable not allowed by ACL"},
      "the overlay page may not change start at login")
check(not os.path.exists(entry), "the refused call wrote nothing")

# A program path with a space, a quote and a dollar sign must still start as itself.
with tempfile.TemporaryDirectory() as scratch:
    odd_dir = os.path.join(scratch, "My \"odd\" $dir")
    os.mkdir(odd_dir)
    program = os.path.join(odd_dir, "services_probe")
    shutil.copy(PROBE, program)

    def invoke_as(exe, command):
        done = subprocess.run([exe, "invoke", "main", command, "{}"], capture_output=True, text=True)
        return done.stdout.strip()

    check(invoke_as(program, "plugin:autostart|enable") == '{"ok":null}', "enable from the main page answers null")
    check(invoke_as(program, "plugin:autostart|is_enabled") == '{"ok":true}', "is_enabled answers true")
    with open(entry) as f:
        text = f.read()
    check("\nExec=\"" in text and "Name=Vocaria\n" in text and text.startswith("[Desktop Entry]\n"),
          "the entry is a desktop entry with a quoted Exec")
    check(f"\nTryExec={program}\n" in text, f"the entry names the program in TryExec: {text}")
    # The entry starts that copy, not this program: for this one it is not enabled.
    check(invoke("main", "plugin:autostart|is_enabled", {}) == {"ok": False},
          "an entry naming another build is not enabled")

    marker = os.path.join(scratch, "started.txt")
    env = dict(os.environ, VOCARIA_AUTOSTART_MARKER=marker)
    subprocess.run(["gio", "launch", entry], env=env, capture_output=True, timeout=20)
    deadline = time.time() + 10
    while not os.path.exists(marker) and time.time() < deadline:
        time.sleep(0.05)
    check(os.path.exists(marker), "launching the entry starts the program at its odd path")

    # The copy is deleted: its entry is stale, and enabling from this program writes it afresh.
    os.remove(program)
    check(invoke("main", "plugin:autostart|is_enabled", {}) == {"ok": False},
          "an entry naming a deleted build is not enabled")
    check(invoke("main", "plugin:autostart|enable", {}) == {"ok": None}, "enable answers null")
    with open(entry) as f:
        text = f.read()
    check(f"\nTryExec={os.path.realpath(PROBE)}\n" in text and f"\nExec={os.path.realpath(PROBE)}\n" in text,
          f"enable rewrote the entry for this program, its path unquoted: {text}")
    check(invoke("main", "plugin:autostart|is_enabled", {}) == {"ok": True}, "is_enabled answers true")
    check(invoke("main", "plugin:autostart|enable", {}) == {"ok": None}, "enable twice is fine")
    check(invoke("main", "plugin:autostart|disable", {}) == {"ok": None}, "disable answers null")
    check(not os.path.exists(entry), "disable removes the entry")
    check(invoke("main", "plugin:autostart|disable", {}) == {"ok": None}, "disable when not enabled answers null")
    check(invoke("main", "plugin:autostart|is_enabled", {}) == {"ok": False}, "is_enabled answers false again")

finish()
