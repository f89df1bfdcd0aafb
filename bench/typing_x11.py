#!/usr/bin/env python3
"""Typing speed through type_text on a private X server: characters per second for ASCII text (every
character on a key of the layout), for accented Latin (most characters on lent key codes) and for 120
distinct CJK characters (more than the lent slots, so slots are reused), under the us layout.

usage: bench/typing_x11.py BUILD_DIR

"cold": the lent key codes were given back before the call (the call waits for that), so every missing
character is lent afresh; "warm": the call follows the previous one at once and finds its codes lent.
Times are from the request to its answer (the answer comes once the X server has taken every key event).
No goal is set for these figures; every text must arrive exact, or the script fails.
VOCARIA_BENCH_SMOKE=1: one call of each kind, to check the measurement still works.
"""

import json
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

TEXTS = [
    ("ascii", ("The quick brown fox jumps over the lazy dog, 1234567890 (a+b)*c = {x}; \"q\" 'p' ~ ^ "
               "100% $5 #@&|/<>? ") * 3),
    ("accented", ("Grüße aus Köln, naïve café, Ångström, żółć, ñandú, œuvre, Ærø, déjà vu, señor ") * 3),
    ("cjk", "".join(chr(0x4E00 + 3 * i) for i in range(120))),
]
RUNS = 1 if os.environ.get("VOCARIA_BENCH_SMOKE") == "1" else 5


def start_xvfb():
    """A private X server on a display number it picks itself (so parallel runs never race for one);
    answers (process, display) once it accepts clients."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24", "-noreset",
                             "-nolisten", "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            pass_fds=(write,))
    os.close(write)
    ready, _, _ = select.select([read], [], [], 30)
    number = os.read(read, 32).decode().strip() if ready else ""
    # The read end stays open while the server runs: a server that finds its pipe closed ends.
    xvfb.display_pipe = read
    if not number:
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number


def keymap(env):
    return subprocess.run(["xmodmap", "-pke"], env=env, check=True, capture_output=True, text=True).stdout


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    failed = False
    try:
        print("characters per second, %d calls each, median (min-max)" % RUNS)
        with tempfile.TemporaryDirectory() as workdir:
            subprocess.run(["setxkbmap", "us"], env=env, check=True)
            empty = keymap(env)
            out = os.path.join(workdir, "received.txt")
            target = subprocess.Popen([os.path.join(build, "tests", "typing_target"), "--out", out], env=env,
                                      stdout=subprocess.PIPE, text=True)
            target.stdout.readline()
            ipc = subprocess.Popen([os.path.join(build, "vocaria-ipc")], env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            expected = []
            counter = [0]

            def call(text):
                counter[0] += 1
                started = time.perf_counter()
                ipc.stdin.write(json.dumps({"id": counter[0], "cmd": "type_text", "args": {"text": text}}) + "\n")
                ipc.stdin.flush()
                select.select([ipc.stdout], [], [], 60)
                reply = json.loads(ipc.stdout.readline())
                if "ok" not in reply:
                    raise RuntimeError(reply)
                expected.append(text)
                return len(text) / (time.perf_counter() - started)

            def cold_start():
                deadline = time.monotonic() + 20
                while keymap(env) != empty and time.monotonic() < deadline:
                    time.sleep(0.05)

            for name, text in TEXTS:
                cold, warm = [], []
                for _ in range(RUNS):
                    cold_start()
                    cold.append(call(text))
                    warm.append(call(text))
                for kind, values in (("cold", cold), ("warm", warm)):
                    print("%-8s %s: %7.0f (%.0f-%.0f)" % (name, kind, statistics.median(values), min(values),
                                                          max(values)))
            ipc.stdin.close()
            ipc.wait()
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                with open(out, "rb") as f:
                    got = f.read().decode("utf-8")
                if len(got) >= len("".join(expected)):
                    break
                time.sleep(0.05)
            target.kill()
            target.wait()
            ok = got == "".join(expected)
            print("received text: %s" % ("exact" if ok else "DIFFERS"))
            failed = not ok
    finally:
        xvfb.kill()
        xvfb.wait()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
