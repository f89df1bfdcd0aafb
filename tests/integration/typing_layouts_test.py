#!/usr/bin/env python3
"""type_text types exactly the given text into the focused X client whatever the keyboard layout, its
group and Caps Lock, and gives the spare key codes back afterwards."""

import sys
import tempfile

from typing_support import Ipc, Target, caps_lock_on, keymap, num_lock_on, received_form, require_display, run, wait_for_keymap

# Dead keys on some layouts (^ ` ´ ~), digits that Num Lock must not turn into keypad keys.
MIXED = "Grüße, Привет! ß€😀ж\tx\n{a}[b] @~|\\ é ÿ Ω 日本 Ä Ö Ü ЖЩ 😀🎉 100% $5 'q' \"w\"\r. ^`´ 0789"

CASES = [
    # (name, setxkbmap arguments, group to lock or None, Caps Lock on, Num Lock on)
    ("us", ["us"], None, False, False),
    ("de", ["de"], None, False, True),
    ("ru", ["ru"], None, False, False),
    ("fr", ["fr"], None, False, False),
    ("fr caps", ["fr"], None, True, True),
    ("us caps", ["us"], None, True, True),
    ("de caps", ["de"], None, True, False),
    ("ru caps", ["ru"], None, True, False),
    ("us,ru second group", ["-layout", "us,ru"], 1, False, False),
    ("de,ru second group caps", ["-layout", "de,ru"], 1, True, False),
    ("ru,us second group", ["-layout", "ru,us"], 1, False, False),
]


def main():
    require_display()
    failures = []
    with tempfile.TemporaryDirectory() as workdir:
        for name, layout, group, caps, num in CASES:
            run("setxkbmap", *layout)
            if caps_lock_on() != caps:
                run("xdotool", "key", "Caps_Lock")
            if num_lock_on() != num:
                run("xdotool", "key", "Num_Lock")
            before = keymap()
            target = Target(workdir, lock_group=group)
            ipc = Ipc()
            try:
                reply = ipc.call("type_text", {"text": MIXED})
                got = target.wait_for(received_form(MIXED))
                if reply != {"id": 1, "ok": None}:
                    failures.append("%s: answer %r" % (name, reply))
                if got != received_form(MIXED):
                    failures.append("%s: received %r" % (name, got))
                # Spares are restored only while the process runs: check before it ends.
                if not wait_for_keymap(before):
                    failures.append("%s: the keyboard map was not restored" % name)
                if caps_lock_on() != caps or num_lock_on() != num:
                    failures.append("%s: Caps Lock or Num Lock changed" % name)
            finally:
                ipc.close()
                target.close()
        if caps_lock_on():
            run("xdotool", "key", "Caps_Lock")
        if num_lock_on():
            run("xdotool", "key", "Num_Lock")
        run("setxkbmap", "us")
    for f in failures:
        print("FAIL", f)
    print("%d cases, %d failures" % (len(CASES), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
