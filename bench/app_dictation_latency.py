#!/usr/bin/env python3
"""Release of the dictation shortcut to the first typed character in the real app, for a 5 s recording
with the test service answering at once: median over several dictations, split by the app's own log
records into finishing the recording (release to "stop_recording: WAV size"), the page handing the FLAC
to transcribe_stream (to "transcribe_stream: sending"), and the upload with the first event (to the
first typed character). Goal: at most 30 ms in all. Also the memory of the app and its web processes
(proportional set size, and the private dirty memory that other processes on the machine do not sway)
with both pages loaded before the first dictation, after the last and once idle after it: goal at most
160 MiB PSS, also after ten dictations; with the growth by kind of mapping and each process's private
dirty memory after every dictation. Then one long dictation of about 57 s (a 1.1 MB FLAC): release to the
upload's start, split the same way; goal at most 60 ms, since the hand-over must grow no faster than the
recording. The shortcut is pressed and released through XTest on this process's own X connection, so the
release time is the moment the X server gets it, not the start of a helper program.
VOCARIA_BENCH_SMOKE=1: one dictation and a long one of about 10 s, no goal applied.
VOCARIA_BENCH_ANSWERS_AS_TEXT=1: the app answers the recording as base64 text, the former way (the
page then gets its bytes at once), to compare both ways with one build.
Usage: app_dictation_latency.py BUILD_DIR"""

import ctypes
import ctypes.util
import datetime
import os
import re
import math
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))
if len(sys.argv) > 1:
    os.environ["VOCARIA_BUILD_DIR"] = os.path.abspath(sys.argv[1])
os.environ.setdefault("VOCARIA_SOURCE_DIR", os.path.abspath(os.path.join(HERE, "..")))

import app_support as road  # noqa: E402
from audio_helpers import play, speech_wav  # noqa: E402
from host_support import App  # noqa: E402
from processes import descendants  # noqa: E402
from smaps_kinds import by_kind, growth, top  # noqa: E402
from typing_support import Target  # noqa: E402

SMOKE = os.environ.get("VOCARIA_BENCH_SMOKE") == "1"
RUNS = 1 if SMOKE else int(os.environ.get("RUNS", "10"))
GOAL_MS = 30.0
LONG_SECONDS = 10 if SMOKE else 57
GOAL_LONG_MS = 60.0
GOAL_PSS_MIB = 160.0
IDLE_S = 1.0 if SMOKE else 15.0
SHORTCUT = ("Control_L", "Shift_L", "space")
STAMP = re.compile(r"^\[(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})Z [^\]]*\] (.*)$")


def memory_mib(pid):
    """PSS and private dirty memory of the process and its descendants in MiB: the sum, and by process name."""
    by_name = {}
    kinds = {}
    for p in {pid, *descendants(pid)}:
        pss = dirty = 0
        try:
            with open(f"/proc/{p}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Private_Dirty:"):
                        dirty += int(line.split()[1])
        except OSError:
            continue  # a process that just ended
        old = by_name.get(name, (0.0, 0.0))
        by_name[name] = (old[0] + pss / 1024, old[1] + dirty / 1024)
        mine = kinds.setdefault(name, {})
        for kind, fields in by_kind(p).items():
            into = mine.setdefault(kind, dict.fromkeys(fields, 0))
            for field, kib in fields.items():
                into[field] += kib
    totals = (sum(v[0] for v in by_name.values()), sum(v[1] for v in by_name.values()))
    return totals, by_name, kinds


def log_times(text, message):
    times = []
    for line in text.splitlines():
        m = STAMP.match(line)
        if m and m.group(2).startswith(message):
            stamp = datetime.datetime.strptime(m.group(1), "%Y-%m-%dT%H:%M:%S.%f")
            times.append(stamp.replace(tzinfo=datetime.timezone.utc).timestamp())
    return times


class Keyboard:
    """Key presses and releases through XTest on one open X connection."""

    def __init__(self):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("cannot open the X display")

    def keys(self, names, down):
        for name in names:
            code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
            self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.x11.XSync(self.display, 0)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def dictate(app, keyboard, target, wavs, run):
    """One dictation: the shortcut held while the recordings play, then released. Answers the seconds from
    the release to the first typed character, to the FLAC, from the FLAC to the upload, and from the upload to
    the first typed character."""
    keyboard.keys(SHORTCUT, True)
    road.wait_for("the recording", lambda: len(log_times(app.log(), "start_recording: recording!")) > run)
    for wav in wavs:
        play(wav)
    released = time.time()
    keyboard.keys(reversed(SHORTCUT), False)
    while not target.text() and time.time() - released < 10:
        time.sleep(0.0005)
    typed = time.time()
    text = app.log()
    if len(log_times(text, "transcribe_stream: sending")) <= run:
        raise SystemExit("dictation %d was not uploaded; the app's log:\n%s" % (run + 1, text[-4000:]))
    finished = log_times(text, "stop_recording: WAV size")[run]
    sent = log_times(text, "transcribe_stream: sending")[run]
    # The finishing step's own parts: to the microphone's release (the key's way to the page and its
    # request), and from the capture's end to its FLAC (mixing, resampling, encoding).
    parts = {}
    for name, mark in (("released", "Microphone released"), ("stopped", "Recording stopped:"),
                       ("encoded", "FLAC encoded:")):
        times = [t for t in log_times(text, mark) if t >= released - 0.002]
        parts[name] = times[0] if times else None
    steps = None
    if None not in parts.values():
        steps = (parts["released"] - released, parts["encoded"] - parts["stopped"])
    return typed - released, finished - released, sent - finished, typed - sent, steps


def last_flac_size(text):
    """The size of the last recording's FLAC as the app logged it, or None."""
    sizes = re.findall(r"stop_recording: WAV size = (\d+) bytes", text)
    return int(sizes[-1]) if sizes else None


def main():
    road.require_environment()
    work = tempfile.mkdtemp(prefix="vocaria-latency-")
    app = target = None
    keyboard = Keyboard()
    rows = []
    try:
        pages = os.path.join(work, "pages")
        road.build_pages(pages)
        road.service("POST", "/__reset", {})
        road.sign_in_as_guest()
        wav, samples = speech_wav(work, "this sentence is spoken for about five seconds so that the recording "
                                        "has the length of an ordinary dictation")
        app = App(pages=pages, env={"VOCARIA_API_BASE": road.SERVICE + "/api/v1"})
        road.wait_for("the session check", lambda: any(r["path"] == "/api/v1/user" for r in road.records()),
                      details=app.log)
        time.sleep(1.5)
        before = memory_mib(app.proc.pid)
        trail = []  # private dirty by process after each dictation: a leak climbs, a cache levels off
        for run in range(RUNS):
            target = Target(work)
            rows.append(dictate(app, keyboard, target, [wav], run))
            target.close()
            target = None
            time.sleep(0.5)
            trail.append(memory_mib(app.proc.pid)[1])
        after = memory_mib(app.proc.pid)
        # The pages' script heap keeps each dictation's garbage (the FLAC as text and bytes) until the
        # engine's own collection runs, which it does within seconds of going idle.
        time.sleep(IDLE_S)
        settled = memory_mib(app.proc.pid)
        seconds = len(samples) / 48000
        long_wav = os.path.join(work, "long.wav")
        subprocess.run(["sox", *([wav] * max(1, math.ceil(LONG_SECONDS / seconds))), long_wav], check=True)
        target = Target(work)
        long_row = dictate(app, keyboard, target, [long_wav], RUNS)
        flac_bytes = last_flac_size(app.log())
    finally:
        if target:
            target.close()
        if app:
            app.stop()
        keyboard.close()
        shutil.rmtree(work, ignore_errors=True)
    ms = lambda values: statistics.median(values) * 1000  # noqa: E731
    if os.environ.get("VOCARIA_BENCH_ANSWERS_AS_TEXT") == "1":
        print("(the recording answered as base64 text, the former way)")
    total = ms([r[0] for r in rows])
    print(f"release to first typed character, {RUNS} dictations of about 5 s (median):")
    print(f"  total                            {total:7.1f} ms   (goal <= {GOAL_MS:.0f} ms in all)")
    for label, index in (("finishing (to the FLAC)", 1), ("hand-over to transcribe_stream", 2),
                         ("upload and first event, typed", 3)):
        share = ms([r[index] for r in rows])
        print(f"  {label:31}  {share:7.1f} ms   ({share / total * 100:4.1f} % of the total)")
    if not SMOKE and total > GOAL_MS:
        print(f"  over the goal by {total - GOAL_MS:.1f} ms")
    print(f"memory of the app and its web processes (goal <= {GOAL_PSS_MIB:.0f} MiB PSS):")
    after_label = f"after {RUNS} dictation" + ("s" if RUNS != 1 else "")
    for label, (total, by_name, _) in (("both pages loaded", before), (after_label, after),
                                       (f"and {IDLE_S:.0f} s idle after them", settled)):
        print(f"  {label:31}  pss {total[0]:6.1f} MiB   private dirty {total[1]:6.1f} MiB")
        for name, (pss, dirty) in sorted(by_name.items()):
            print(f"    {name:29}  pss {pss:6.1f} MiB   private dirty {dirty:6.1f} MiB")
    # What grew, by kind of mapping: [heap] and [anon] are malloc's main heap and the arenas of
    # worker threads (and, in the web process, the engine's own heaps), [anon exec] compiled script.
    print(f"  growth over {RUNS} dictation" + ("s" if RUNS != 1 else "") + ", private dirty MiB by mapping:")
    for name in sorted(after[2]):
        grown = growth(before[2].get(name, {}), after[2][name], "Private_Dirty", 5)
        print(f"    {name:29}  " + (", ".join(f"{k} {a / 1024:.1f} -> {b / 1024:.1f}" for k, a, b in grown)
                                     or "none"))
    print("  private dirty MiB after each dictation:")
    for name in sorted(after[1]):
        print(f"    {name:29}  {before[1].get(name, (0, 0))[1]:.1f} | "
              + " ".join(f"{t.get(name, (0, 0))[1]:.1f}" for t in trail))
    print("  biggest mappings with both pages loaded, pss MiB:")
    for name in sorted(before[2]):
        print(f"    {name:29}  " + ", ".join(f"{k} {v / 1024:.1f}" for k, v in top(before[2][name], "Pss", 8)))
    flac = f", {flac_bytes / 1e6:.2f} MB FLAC" if flac_bytes else ""
    start = (long_row[1] + long_row[2]) * 1000
    print(f"release to the upload's start, one dictation of about {LONG_SECONDS} s{flac}:")
    print(f"  total                            {start:7.1f} ms   (goal <= {GOAL_LONG_MS:.0f} ms)")
    print(f"  finishing (to the FLAC)          {long_row[1] * 1000:7.1f} ms")
    if long_row[4]:
        print(f"    of it: to the microphone's release {long_row[4][0] * 1000:7.1f} ms, "
              f"capture to FLAC {long_row[4][1] * 1000:7.1f} ms (the log's clock: whole milliseconds)")
    print(f"  hand-over to transcribe_stream   {long_row[2] * 1000:7.1f} ms")
    if not SMOKE and start > GOAL_LONG_MS:
        print(f"  over the goal by {start - GOAL_LONG_MS:.1f} ms")

if __name__ == "__main__":
    main()
