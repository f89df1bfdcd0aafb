#!/usr/bin/env python3
"""Each step of a recording's hand-over from stop_recording's answer to transcribe_stream's request, timed
inside the real app's main page (WebKitGTK, the page's own script engine) for a 5 s recording's FLAC
(about 100 KB) and a 57 s one's (about 1.22 MB): median over several rounds.

In the page, the answer: the engine's base64 decoding of the answer text, then the value the page's code
gets, as it was (a plain array of one number per byte) and as it is (an array view over the bytes). The
request: knowing the value is unchanged, as it was (comparing element by element) and as it is (by
identity), then the engine's base64 encoding. Across processes: a request carrying the bytes to the host,
which decodes them and rejects the request, against the same request without bytes (the difference is
what carrying and decoding the bytes costs). Goal: the whole hand-over of the long recording within 2 ms
of the short one's; the per-step figures show where a difference remains.
VOCARIA_BENCH_SMOKE=1: two rounds, no goal applied.
Usage: page_handover_steps.py BUILD_DIR"""

import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))
if len(sys.argv) > 1:
    os.environ["VOCARIA_BUILD_DIR"] = os.path.abspath(sys.argv[1])
os.environ.setdefault("VOCARIA_SOURCE_DIR", os.path.abspath(os.path.join(HERE, "..")))

from page_auth_support import app_driver  # noqa: E402

SMOKE = os.environ.get("VOCARIA_BENCH_SMOKE") == "1"
ROUNDS = 2 if SMOKE else 15
SIZES = (100_000, 1_220_000)
GOAL_DELTA_MS = 2.0

# The steps, each run on the same bytes; "before" is the page module's former way, "after" its present one
# (an array view answering from the bytes until the first write, known by identity).
STEPS = r"""
const done = arguments[arguments.length - 1];
const [sizes, rounds] = [arguments[0], arguments[1]];
const ipc = window.__VOCARIA_IPC__;
const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
function numbers(bytes) {
  const values = new Array(bytes.length);
  for (let i = 0; i < bytes.length; i++) values[i] = bytes[i];
  return values;
}
function compare(values, bytes) {
  if (values.length !== bytes.length) return false;
  for (let i = 0; i < bytes.length; i++) if (values[i] !== bytes[i]) return false;
  return true;
}
const known = new WeakMap();
function view(bytes) {
  const state = { bytes, changed: false };
  const v = new Proxy([], {
    get(t, key, receiver) {
      if (key === "length") return bytes.length;
      const i = typeof key === "string" ? Number(key) : NaN;
      return Number.isInteger(i) && i >= 0 && i < bytes.length ? bytes[i] : Reflect.get(t, key, receiver);
    },
  });
  known.set(v, state);
  return v;
}
const identity = (v) => { const s = known.get(v); return s && !s.changed ? s.bytes : undefined; };
(async () => {
  const out = {};
  for (const size of sizes) {
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) bytes[i] = (i * 7919 + (i >> 9)) & 255;
    const text = "2" + bytes.toBase64();
    const times = {};
    // The page's clock is coarse (a millisecond here): a step is repeated until 5 ms have passed.
    const time = (name, work) => {
      let r, n = 0;
      const t = performance.now();
      do { r = work(); n++; } while (performance.now() - t < 5);
      (times[name] ??= []).push((performance.now() - t) / n);
      return r;
    };
    const message = JSON.stringify({ cmd: "page_handover_steps", args: { audioData: "__BYTES__:0" } });
    for (let r = 0; r < rounds + 1; r++) {
      const answered = time("decode the answer (engine's base64)", () => Uint8Array.fromBase64(text.slice(1)));
      const before = time("before: into an array of numbers", () => numbers(answered));
      const after = time("after: an array view over the bytes", () => view(answered));
      time("before: unchanged? element by element", () => compare(before, answered));
      time("after: unchanged? by identity", () => identity(after));
      time("encode the request's bytes (engine's base64)", () => answered.toBase64());
      const cross = async (name, work) => {
        const t = performance.now();
        try { await work(); } catch (e) { /* rejected, as meant */ }
        (times[name] ??= []).push(performance.now() - t);
      };
      await cross("request, its bytes as base64 text in it", () =>
        window.webkit.messageHandlers.vocaria.postMessage([message, answered.toBase64()]));
      await cross("request, its bytes as the transport sends them", () => ipc.post(message, [answered]));
      await cross("the same request without bytes", () => ipc.post(message));
      // The host rejects an unknown command with a text that names it: a name of the answer's size
      // comes back as long as it went, so this is a request's text plus an answer's.
      await cross("a text of the answer's size there and back", () => ipc.post(JSON.stringify({ cmd: text })));
    }
    out[size] = Object.fromEntries(Object.entries(times).map(([k, v]) => [k, median(v.slice(1))]));
  }
  done(out);
})().catch((e) => done({ error: String(e) }));
"""


def main():
    work = tempfile.mkdtemp(prefix="vocaria-handover-")
    driver = None
    try:
        env = dict(os.environ, HOME=work, XDG_DATA_HOME=os.path.join(work, "data"),
                   XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_CACHE_HOME=os.path.join(work, "cache"),
                   VOCARIA_AUTOMATION="1")
        driver = app_driver(env, os.path.join(work, "driver.log"))
        result = driver.async_script(STEPS, list(SIZES), ROUNDS)
    finally:
        if driver:
            driver.stop()
        shutil.rmtree(work, ignore_errors=True)
    if "error" in result:
        sys.exit("the steps failed in the page: " + result["error"])
    short, long = (result[str(s)] for s in SIZES)
    print(f"hand-over steps in the main page, median of {ROUNDS} rounds, ms "
          f"({SIZES[0] // 1000} KB | {SIZES[1] / 1e6:.2f} MB | difference):")
    for step in short:
        print(f"  {step:46} {short[step]:7.2f} | {long[step]:7.2f} | {long[step] - short[step]:7.2f}")
    base = [r["the same request without bytes"] for r in (short, long)]
    as_text = [r["request, its bytes as base64 text in it"] - b for r, b in zip((short, long), base)]
    ahead = [r["request, its bytes as the transport sends them"] - b for r, b in zip((short, long), base)]
    back = [r["a text of the answer's size there and back"] - r["request, its bytes as base64 text in it"]
            for r in (short, long)]
    for label, v in (("carrying the request's bytes as text (before)", as_text),
                     ("carrying the request's bytes now (after)", ahead),
                     ("carrying the answer as text", back)):
        print(f"  {label:46} {v[0]:7.2f} | {v[1]:7.2f} | {v[1] - v[0]:7.2f}")
    carried = {"before": [a + b for a, b in zip(as_text, back)], "after": [a + b for a, b in zip(ahead, back)]}
    for label, prefix in (("before", "before: "), ("after", "after: ")):
        steps = [s for s in short if s.startswith(prefix) or not s.startswith(("before: ", "after: "))]
        steps = [s for s in steps if not s.startswith(("request", "the same request", "a text of"))]
        # The request's bytes no longer cross as base64 text: its encoding is left out of the present way.
        if label == "after":
            steps = [s for s in steps if not s.startswith("encode")]
        total = [sum(r[s] for s in steps) + c for r, c in zip((short, long), carried[label])]
        note = "" if SMOKE or label == "before" or total[1] - total[0] <= GOAL_DELTA_MS else "   OVER"
        print(f"  {label}: page steps and carrying, {total[0]:.2f} | {total[1]:.2f} ms, the long one "
              f"{total[1] - total[0]:.2f} ms more (goal <= {GOAL_DELTA_MS:.0f} ms more){note}")


if __name__ == "__main__":
    main()
