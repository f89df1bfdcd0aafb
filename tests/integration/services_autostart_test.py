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
    enabled = subprocess.run([program, "invoke", "main", "plugin:autostart|enable", "{}"], capture_output=True,
                             text=True)
    check(enabled.stdout.strip() == '{"ok":null}', f"enable from the main page answers null: {enabled.stdout}")
    check(invoke("main", "plugin:autostart|is_enabled", {}) == {"ok": True}, "is_enabled answers true")
    with open(entry) as f:
        text = f.read()
    check("\nExec=\"" in text and "Name=Vocaria\n" in text and text.startswith("[Desktop Entry]\n"),
          "the entry is a desktop entry with a quoted Exec")

    marker = os.path.join(scratch, "started.txt")
    env = dict(os.environ, VOCARIA_AUTOSTART_MARKER=marker)
    subprocess.run(["gio", "launch", entry], env=env, capture_output=True, timeout=20)
    deadline = time.time() + 10
    while not os.path.exists(marker) and time.time() < deadline:
        time.sleep(0.05)
    check(os.path.exists(marker), "launching the entry starts the program at its odd path")

    check(invoke("main", "plugin:autostart|enable", {}) == {"ok": None}, "enable twice is fine")
    check(invoke("main", "plugin:autostart|disable", {}) == {"ok": None}, "disable answers null")
    check(not os.path.exists(entry), "disable removes the entry")
    check(invoke("main", "plugin:autostart|disable", {}) == {"ok": None}, "disable when not enabled answers null")
    check(invoke("main", "plugin:autostart|is_enabled", {}) == {"ok": False}, "is_enabled answers false again")

finish()
