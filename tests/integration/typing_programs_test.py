#!/usr/bin/env python3
"""type_text into real programs, each read back: a bare Xlib client, xterm running cat, a GTK 3 text view
and Chromium's textarea. Every program gets exactly the text (one line end per line feed or carriage
return, one tab per tab), under layouts that lack Latin or Cyrillic letters, also while it stops reading
its input for half a second in the middle of a text that lends more key codes than there are, and for
two texts typed back to back; the spare key codes go back afterwards."""

import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

from typing_receivers import ChromiumReceiver, GtkReceiver, XlibReceiver, XtermReceiver
from typing_support import Ipc, keymap, require_display, run, wait_for_keymap

CJK = "".join(chr(0x4E00 + 3 * i) for i in range(120))  # 120 distinct characters: three times the spare slots
MIXED = ("Hello, world! (a+b)*c = {x}; \"q\" 'p' ~`^ 100% $5 #@&|\\/<>? "
         "Grüße aus Köln, naïve café, Ångström, żółć. Привет, мир! Съешь же ещё. "
         "😀🎉👍 tab\there line\nnext\r\nwindows\rold " + CJK + " end")
LONG = (("Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich. Эх, чужак! " + CJK[:60] + " ")
        * 20)[:2000]
FIRST = "first: " + CJK[60:] + " ĉĝĥĵŝŭ "
SECOND = "é" * 150

RECEIVERS = [XlibReceiver, XtermReceiver, GtkReceiver, ChromiumReceiver]
# (case, layout, texts typed one after another, stop the receiver for 0.5 s once this much has arrived)
CASES = [
    ("mixed text", "us", [MIXED], None),
    ("mixed text", "ru", [MIXED], None),
    ("2,000 characters, receiver stopped 0.5 s", "de", [LONG], 100),
    ("two texts back to back, receiver stopped 0.5 s", "fr", [FIRST, SECOND], 10),
]


def received_as(receiver, text):
    end = receiver.line_end()
    return text.replace("\r\n", "\n").replace("\r", "\n").replace("\n", end)


def signal_all(receiver, signo):
    for pid in receiver.pids():
        os.kill(pid, signo)


def settled(receiver, before, expected, timeout=60):
    """Waits until the receiver holds `before + expected` and then a space pressed as a mark (what arrives
    before the mark is in once the mark is); answers what it received after `before`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and len(receiver.text()) < len(before) + len(expected):
        time.sleep(0.05)
    subprocess.run(["xdotool", "key", "space"], check=True, timeout=10)
    while time.monotonic() < deadline and not receiver.text().endswith(" "):
        time.sleep(0.05)
    got = receiver.text()
    got = got[len(before):] if got.startswith(before) else got
    return got[:-1] if got.endswith(" ") else got


def run_case(receiver, ipc, layout, texts, stop_after):
    """Types the texts one after another, each requested once the one before answered; with `stop_after`,
    the receiver stops reading for 0.5 s once that much of the first text arrived, while typing goes on."""
    run("setxkbmap", layout)
    receiver.layout_map = keymap()
    before = receiver.text()
    expected = "".join(received_as(receiver, t) for t in texts)
    replies = []
    resume = None
    try:
        for i, text in enumerate(texts):
            request = ipc.send("type_text", {"text": text})
            if i == 0 and stop_after is not None:
                deadline = time.monotonic() + 30
                while len(receiver.text()) - len(before) < stop_after and time.monotonic() < deadline:
                    time.sleep(0.01)
                signal_all(receiver, signal.SIGSTOP)
                # The receiver reads nothing for this long, whatever the typing does meanwhile.
                resume = threading.Timer(0.5, signal_all, (receiver, signal.SIGCONT))
                resume.start()
            reply = ipc.answer(timeout=60)
            replies.append(reply)
            if reply.get("id") != request or "ok" not in reply:
                break
    finally:
        if resume is not None:
            resume.join()
    problems = []
    if len(replies) != len(texts) or any("ok" not in r for r in replies):
        problems.append("answers %r" % replies)
    got = settled(receiver, before, expected)
    if got != expected:
        at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
        problems.append("received %d characters for %d, first difference at %d: %r instead of %r" % (
            len(got), len(expected), at, got[at:at + 20], expected[at:at + 20]))
    return problems


def main():
    require_display()
    failures = []
    with tempfile.TemporaryDirectory() as workdir:
        for make in RECEIVERS:
            started = time.monotonic()
            try:
                receiver = make(workdir)
            except Exception as e:  # noqa: BLE001 - reported as this receiver's failure
                failures.append("%s: did not start: %s" % (make.name, e))
                continue
            ipc = Ipc()
            try:
                for name, layout, texts, stop_after in CASES:
                    for problem in run_case(receiver, ipc, layout, texts, stop_after):
                        failures.append("%s, %s, %s: %s" % (make.name, name, layout, problem))
                # Loading a layout empties the spare codes itself: the last case's map is compared.
                if not wait_for_keymap(receiver.layout_map):
                    failures.append("%s: the spare key codes were not given back" % make.name)
            finally:
                ipc.close()
                receiver.close()
            print("%s: %.1f s" % (make.name, time.monotonic() - started))
    for f in failures:
        print("FAIL", f)
    run("setxkbmap", "us")
    print("%d receivers, %d cases, %d failures" % (len(RECEIVERS), len(CASES), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
