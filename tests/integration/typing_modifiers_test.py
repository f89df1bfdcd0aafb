#!/usr/bin/env python3
"""Typing waits for modifiers the user holds, however long: texts requested while Shift is held for 3 s
all arrive exact and in order once it comes up, nothing typed before; only a key that never comes up
fails the call, after the bound, with nothing typed."""

import itertools
import subprocess
import sys
import tempfile
import time

from typing_support import Ipc, Target, received_form, require_display, run

TEXTS = ["hello wörld ж 😀", " second, 日本", " third\tend\n"]
HOLD = 3.0


def main():
    require_display()
    failures = []
    run("setxkbmap", "us")
    with tempfile.TemporaryDirectory() as workdir:
        # Held for 3 s: every text waits, then arrives unshifted.
        target = Target(workdir)
        ipc = Ipc()
        try:
            run("xdotool", "keydown", "shift")
            started = time.monotonic()
            ids = [ipc.send("type_text", {"text": t}) for t in TEXTS]
            time.sleep(HOLD)  # the user's hold, not a wait for a result
            early = target.settled_text()
            run("xdotool", "keyup", "shift")
            replies = [ipc.answer(timeout=30) for _ in TEXTS]
            elapsed = time.monotonic() - started
            expected = received_form("".join(TEXTS))
            got = target.wait_for(expected)
            if early:
                failures.append("typed while Shift was held: %r" % early)
            # Requests made at the same time are typed whole, one after another, in any order.
            if sorted(replies, key=lambda r: r.get("id")) != [{"id": i, "ok": None} for i in ids]:
                failures.append("answers %r" % replies)
            if got not in [received_form("".join(p)) for p in itertools.permutations(TEXTS)]:
                failures.append("received %r" % got)
            if elapsed < HOLD:
                failures.append("answered after %.3f s, before Shift was released" % elapsed)
        finally:
            subprocess.run(["xdotool", "keyup", "shift"])
            ipc.close()
            target.close()

        # Held for good: the call gives up at the bound (shortened here) with a clear error, typing nothing.
        target = Target(workdir)
        ipc = Ipc(env={"VOCARIA_TYPING_MODIFIER_LIMIT_MS": "2000"})
        try:
            run("xdotool", "keydown", "ctrl")
            reply = ipc.call("type_text", {"text": "wq"}, timeout=30)
            run("xdotool", "keyup", "ctrl")
            typed = target.settled_text()
            expected = ("Not all keystrokes were inserted: 0 of 4 events: "
                        "the modifier keys Control stayed pressed for 2 s")
            if reply != {"id": 1, "err": expected}:
                failures.append("held Control: answer %r" % reply)
            if typed:
                failures.append("held Control: typed %r" % typed)
        finally:
            subprocess.run(["xdotool", "keyup", "ctrl"])
            ipc.close()
            target.close()
    for f in failures:
        print("FAIL", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
