#!/usr/bin/env python3
"""Time to type 100 mixed characters through type_text on a private X server, per keyboard layout.

usage: bench/typing_x11.py BUILD_DIR

"cold": the spare key codes were restored before the call, so every missing character is remapped;
"warm": the call follows the previous one at once and finds its remapped codes still in place.
Times are from the request to its answer (the answer comes once the X server has taken every key event).
"""

import json
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

TEXT = ("Grüße aus Köln! Привет, мир. Çà va? €42 — naïve café 😀 日本語 "
        "{x}[y] @home ~ ß Ä Ö Ü жщ 100% ok\tend\n")
TEXT = (TEXT * 2)[:100]
RUNS = 15


def free_display():
    for n in range(150, 200):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return ":%d" % n
    raise RuntimeError("no free display number")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    display = free_display()
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "800x600x24", "-noreset", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = dict(os.environ, DISPLAY=display)
    try:
        for _ in range(100):
            if subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0:
                break
            time.sleep(0.05)
        print("100 characters per call, %d calls, median (min-max) in ms" % RUNS)
        with tempfile.TemporaryDirectory() as workdir:
            for layout in ("us", "de", "ru"):
                subprocess.run(["setxkbmap", layout], env=env, check=True)
                out = os.path.join(workdir, layout + ".txt")
                target = subprocess.Popen([os.path.join(build, "tests", "typing_target"), "--out", out], env=env,
                                          stdout=subprocess.PIPE, text=True)
                target.stdout.readline()
                ipc = subprocess.Popen([os.path.join(build, "vocaria-ipc")], env=env, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

                def call(i):
                    started = time.perf_counter()
                    ipc.stdin.write(json.dumps({"id": i, "cmd": "type_text", "args": {"text": TEXT}}) + "\n")
                    ipc.stdin.flush()
                    select.select([ipc.stdout], [], [], 30)
                    reply = json.loads(ipc.stdout.readline())
                    if "ok" not in reply:
                        raise RuntimeError(reply)
                    return (time.perf_counter() - started) * 1000

                call(0)
                time.sleep(0.4)
                cold, warm = [], []
                for i in range(RUNS):
                    cold.append(call(2 * i + 1))
                    warm.append(call(2 * i + 2))
                    time.sleep(0.4)
                ipc.stdin.close()
                ipc.wait()
                time.sleep(0.2)
                target.kill()
                target.wait()
                with open(out, "rb") as f:
                    got = f.read().decode("utf-8")
                expected = TEXT.replace("\n", "\r\n").replace("\t", "\t\t") * (2 * RUNS + 1)
                ok = "exact" if got == expected else "TEXT DIFFERS"
                for name, values in (("cold", cold), ("warm", warm)):
                    print("%-3s %s: %6.1f (%.1f-%.1f)  %s" % (layout, name, statistics.median(values), min(values),
                                                            max(values), ok))
    finally:
        xvfb.kill()
        xvfb.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
