#!/usr/bin/env python3
"""The keyboard map around typing: a layout loaded in the middle of a text types the rest with the new
map, exactly; the key codes a process lent (vocaria-ipc, and the app typing for its page) go back when it
quits or gets SIGTERM or SIGINT, and when it was killed the next start gives back those that still hold
what it put there, and only those."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from host_support import App
from processes import wait_gone
from typing_support import Ipc, Target, keymap, received_form, require_display, run, wait_for_keymap

CJK = "".join(chr(0x4E00 + 5 * i) for i in range(120))
SWITCHED = "yzYZ qwertz, " * 6 + CJK + " yzYZ äöü ß ж " * 30
LENT = "ĉĝĥĵŝŭ 日本語 жщ"


def changed_codes(before, after):
    """Key codes whose line in `xmodmap -pke` differs."""
    old = dict(line.split("=", 1) for line in before.splitlines() if "=" in line)
    out = []
    for line in after.splitlines():
        if "=" in line:
            code, syms = line.split("=", 1)
            if old.get(code) != syms:
                out.append(int(code.split()[1]))
    return out


def layout_switch(workdir, failures):
    run("setxkbmap", "us")
    target = Target(workdir)
    ipc = Ipc()
    try:
        expected = received_form(SWITCHED)
        ipc.send("type_text", {"text": SWITCHED})
        deadline = time.monotonic() + 30
        while len(target.text()) < 40 and time.monotonic() < deadline:
            time.sleep(0.01)
        run("setxkbmap", "de")
        at_switch = len(target.text())
        reply = ipc.answer(timeout=60)
        got = target.wait_for(expected, timeout=30)
        if at_switch >= len(expected):
            failures.append("layout switch: the text was typed whole before the switch")
        if reply != {"id": 1, "ok": None}:
            failures.append("layout switch: answer %r" % reply)
        if got != expected:
            at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
            failures.append("layout switch at %d: received %r instead of %r from %d" % (
                at_switch, got[at:at + 20], expected[at:at + 20], at))
    finally:
        ipc.close()
        target.close()
        run("setxkbmap", "us")


def lend_and_end(workdir, how):
    """Types LENT with a fresh vocaria-ipc and ends it as `how` says right after the answer; answers the
    map before, the map just after the process ended, and the answer."""
    run("setxkbmap", "us")
    before = keymap()
    target = Target(workdir)
    ipc = Ipc()
    try:
        reply = ipc.call("type_text", {"text": LENT})
        got = target.wait_for(received_form(LENT))
        lent_at_end = keymap() != before  # idle codes go back after 2 s: the ending must give them back
        if how == "quit":
            ipc.proc.stdin.close()
        else:
            os.kill(ipc.proc.pid, how)
        ended = wait_gone(ipc.proc.pid, 20)
        ipc.proc.wait(timeout=10)
        after = keymap()
    finally:
        target.close()
    return before, after, reply, got, ended and lent_at_end


APP_PAGE = """<!doctype html><meta charset="utf-8"><title>loading</title><script>
window.__VOCARIA_HOST__.core.invoke("type_text", {text: %s})
  .then(() => { document.title = "typed ok"; }, (e) => { document.title = "typed " + String(e); });
</script>"""


def app_lends_and_ends(workdir, signo, failures):
    """The app types for its page, then gets the signal; the codes it lent are back once it ended."""
    name = "app, " + signal.Signals(signo).name
    run("setxkbmap", "us")
    before = keymap()
    pages = os.path.join(workdir, "pages-%d" % signo)
    os.makedirs(pages)
    with open(os.path.join(pages, "index.html"), "w") as f:
        f.write(APP_PAGE % json.dumps(LENT))
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "host_pages", "overlay.html"), pages)
    target = Target(workdir)
    app = App(pages=pages)
    try:
        title = app.page_title("main", "typed ", timeout=60)
        got = target.wait_for(received_form(LENT))
        if title != "typed ok" or got != received_form(LENT):
            failures.append("%s: page title %r, received %r" % (name, title, got))
        # Still lent (idle codes go back after 2 s): the signal is what gives them back.
        if keymap() == before:
            failures.append("%s: no code was lent when the signal came" % name)
        os.kill(app.proc.pid, signo)
        if not wait_gone(app.proc.pid, 20):
            failures.append("%s: the app did not end" % name)
        after = keymap()
        if after != before:
            failures.append("%s: codes %r still lent after the app ended" % (name, changed_codes(before, after)))
    finally:
        app.stop()
        target.close()


def main():
    require_display()
    # Started in the background by a shell without job control, this test inherits SIGINT ignored, and so
    # would the programs it starts (which then rightly leave it alone): catching it here gives them the
    # default action back, as a program started from a terminal has.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    failures = []
    with tempfile.TemporaryDirectory() as workdir:
        layout_switch(workdir, failures)

        # (how the process ends, whether it gives its codes back itself)
        for how, name in [("quit", "quit"), (signal.SIGTERM, "SIGTERM"), (signal.SIGINT, "SIGINT")]:
            before, after, reply, got, ended = lend_and_end(workdir, how)
            if reply != {"id": 1, "ok": None} or got != received_form(LENT):
                failures.append("%s: answer %r, received %r" % (name, reply, got))
            if not ended:
                failures.append("%s: the process did not end, or had no code lent when it was ended" % name)
            if after != before:
                failures.append("%s: codes %r still lent after the process ended" % (
                    name, changed_codes(before, after)))

        for signo in (signal.SIGTERM, signal.SIGINT):
            app_lends_and_ends(workdir, signo, failures)

        # Killed: the codes stay lent until the next start, which gives back those still holding what the
        # killed process put there; one that another program changed meanwhile keeps that change.
        before, after, reply, got, ended = lend_and_end(workdir, signal.SIGKILL)
        lent = changed_codes(before, after)
        if len(lent) < 2:
            failures.append("SIGKILL: expected lent codes after the kill, found %r" % lent)
        else:
            foreign = lent[0]
            run("xmodmap", "-e", "keycode %d = F13" % foreign)
            ipc = Ipc()
            try:
                restored = changed_codes(before, keymap())
                deadline = time.monotonic() + 10
                while restored != [foreign] and time.monotonic() < deadline:
                    time.sleep(0.05)
                    restored = changed_codes(before, keymap())
                if restored != [foreign]:
                    failures.append("SIGKILL: after the next start codes %r differ, expected only %d" % (
                        restored, foreign))
            finally:
                ipc.close()
                run("xmodmap", "-e", "keycode %d =" % foreign)
        if not wait_for_keymap(before):
            failures.append("the keyboard map is not the one before the tests")
    for f in failures:
        print("FAIL", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
