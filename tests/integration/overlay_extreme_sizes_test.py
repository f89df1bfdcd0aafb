#!/usr/bin/env python3
"""resize_overlay with huge numbers (beyond the monitor, beyond what X11 takes): the window is never
larger than the 1920 x 1080 monitor it is on, the web process that draws it lives on (the page is never
reloaded and draws a frame at each size), and the pill comes back to its place with the next ordinary
size. Runs against the real GTK window and WebKit on the test X server."""
import os
import re
import shutil
import sys
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_support import PAGES, App, overlay_id, run_tests, wait_for, window_info  # noqa: E402

# The overlay page: one size per step; the test releases each step over a local endpoint once it has
# looked at the window, and the page reports each answer through its title.
OVERLAY = """<!doctype html>
<html><head><meta charset="utf-8"><title>overlay</title>
<style>html,body{margin:0;background:#f55a1f}</style>
<script>
  const host = window.__VOCARIA_HOST__;
  const sizes = [[100000, 30], [1e300, 30], [146, 100000], [32767, 32767], [1e300, 1e300], [-1e300, -5],
                 [146, 30]];
  // One per page load: a reload after a crash of the web process would show a new one.
  const load = Math.random().toString(36).slice(2);
  const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
  let step = 0;
  async function poll() {
    try {
      const r = await fetch("http://127.0.0.1:__PORT__/step?n=" + step);
      if (r.status === 200) {
        const [width, height] = sizes[step];
        const answer = await host.core.invoke("resize_overlay", { width, height });
        // Two frames drawn after the answer: the page has been painted at the new size.
        await frame();
        await frame();
        document.title = "size " + step + " " + JSON.stringify(answer) + " " + load;
        step++;
      }
    } catch (e) {
      document.title = "error " + e;
    }
    if (step < sizes.length) setTimeout(poll, 50);
  }
  addEventListener("DOMContentLoaded", poll);
</script></head><body></body></html>
"""


class Steps:
    """Answers /step?n=N with 200 once step N has been released, else 204."""

    def __init__(self):
        self.released = 0
        outer = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                m = re.search(r"n=(\d+)", self.path)
                ready = m is not None and int(m.group(1)) < outer.released
                self.send_response(200 if ready else 204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Length", "0")
                self.end_headers()

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def release(self):
        self.released += 1

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def test_huge_sizes_stay_within_the_monitor():
    folder = tempfile.mkdtemp(prefix="vocaria-extreme-")
    steps = Steps()
    try:
        shutil.copy(os.path.join(PAGES, "index.html"), folder)
        with open(os.path.join(folder, "overlay.html"), "w") as f:
            f.write(OVERLAY.replace("__PORT__", str(steps.port)))
        with App(pages=folder) as app:
            wid = wait_for(overlay_id, what="the overlay window")
            # Expected X geometry per step on the 1920 x 1080 display (bottom edge 1006).
            expected = [
                (1920, 30, 0, 976),
                (1920, 30, 0, 976),
                (146, 1080, 887, 1006 - 1080),
                (1920, 1080, 0, 1006 - 1080),
                (1920, 1080, 0, 1006 - 1080),
                (1, 1, 960, 1005),
                (146, 30, 887, 976),
            ]
            loads = set()
            for step, (w, h, x, y) in enumerate(expected):
                steps.release()
                loads.update(app.wait_log(rf"test page title in overlay: size {step} null (\w+)", timeout=30))

                def matches():
                    info = window_info(wid)
                    return info if (info["width"], info["height"]) == (w, h) else None

                info = wait_for(matches, timeout=10, what=f"the overlay at {w} x {h} (it is {window_info(wid)})")
                assert abs(info["x"] - x) <= 1 and info["y"] == y, (step, info)
            log = app.log()
            assert len(loads) == 1, (loads, log)  # the same page load throughout
            assert "CRITICAL" not in log and "Gtk-WARNING" not in log and "web process" not in log, log
            assert app.alive(), log
    finally:
        steps.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    run_tests([test_huge_sizes_stay_within_the_monitor])
