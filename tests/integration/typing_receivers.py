"""Real programs that the typing tests type into, each read back: xterm running cat, a GTK 3 text view
and Chromium's textarea. Every receiver answers `text()`, what it received so far, in the form that
program stores it, and `pids()`, the processes that read its X events (for SIGSTOP)."""

import http.server
import json
import os
import select
import shutil
import signal
import subprocess
import threading
import time

from typing_support import BUILD, Target
from processes import descendants, end_process


def _wait(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise RuntimeError("timed out waiting for " + what)


def _focus_window(search_args, timeout=30):
    """Gives the keyboard focus to the first visible window that xdotool finds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible"] + search_args, capture_output=True,
                               text=True).stdout.split()
        if found:
            subprocess.run(["xdotool", "windowfocus", "--sync", found[-1]], check=True, timeout=10)
            return found[-1]
        time.sleep(0.1)
    raise RuntimeError("no window for %r" % search_args)


class XlibReceiver(Target):
    """typing_target: a bare X client that looks every key press up with Xutf8LookupString."""

    name = "xlib"
    tab_is_text = True

    def line_end(self):
        return "\r"

    def pids(self):
        return [self.proc.pid]


class FileReceiver:
    """A program started as `self.proc` that writes what it receives to `self.path`."""

    tab_is_text = True

    def line_end(self):
        return "\n"

    def text(self):
        with open(self.path, "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def pids(self):
        return [self.proc.pid]


class XtermReceiver(FileReceiver):
    """xterm with cat writing what the terminal sends to a file; the terminal makes a line end "\\n"."""

    name = "xterm"
    tab_is_text = True

    def __init__(self, workdir):
        self.path = os.path.join(workdir, "xterm-%d.txt" % time.monotonic_ns())
        ready = self.path + ".ready"
        script = "stty -echo -icanon; : > '%s'; echo > '%s'; exec cat > '%s'" % (self.path, ready, self.path)
        self.proc = subprocess.Popen(["xterm", "-title", "xterm_target", "-en", "UTF-8", "-geometry", "80x10+0+0",
                                      "-e", "sh", "-c", script],
                                     env=dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8"),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _wait(lambda: os.path.exists(ready), 30, "xterm's shell")
        _focus_window(["--name", "^xterm_target$"])

    def close(self):
        end_process(self.proc.pid)
        self.proc.wait()


class GtkReceiver(FileReceiver):
    """A GTK 3 text view (tests/tools/gtk_text_target)."""

    name = "gtk3"
    tab_is_text = True

    def __init__(self, workdir):
        self.path = os.path.join(workdir, "gtk-%d.txt" % time.monotonic_ns())
        self.proc = subprocess.Popen([os.path.join(BUILD, "tests", "gtk_text_target"), "--out", self.path],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                     env=dict(os.environ, GTK_IM_MODULE="gtk-im-context-simple"))
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        if not ready or self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("gtk_text_target did not start")

    def close(self):
        self.proc.kill()
        self.proc.wait()


PAGE = b"""<!doctype html><meta charset="utf-8"><title>chromium_target</title>
<textarea id="t" style="width:95vw;height:90vh"></textarea>
<script>
const t = document.getElementById("t");
let seq = 0;
const post = (kind) => fetch("/" + kind, {method: "POST", body: JSON.stringify({seq: ++seq, value: t.value})});
t.addEventListener("input", () => post("value"));
// Tab inserts a tab, as in an editor on the web; by default it would move the focus out of the textarea.
t.addEventListener("keydown", (e) => {
  if (e.key === "Tab") { e.preventDefault(); document.execCommand("insertText", false, "\\t"); }
});
t.addEventListener("focus", () => post("focus"));
window.addEventListener("focus", () => t.focus());
t.focus();
</script>"""


class ChromiumReceiver:
    """Chromium's textarea; the page posts its whole value to a local server after every input."""

    name = "chromium"
    tab_is_text = True

    def __init__(self, workdir):
        self.value = ""
        self.seq = 0
        self.focused = False
        lock = threading.Lock()
        receiver = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(PAGE)))
                self.end_headers()
                self.wfile.write(PAGE)

            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers["Content-Length"])).decode("utf-8"))
                with lock:
                    if self.path == "/focus":
                        receiver.focused = True
                    if body["seq"] > receiver.seq:
                        receiver.seq = body["seq"]
                        receiver.value = body["value"]
                self.send_response(204)
                self.end_headers()

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.profile = os.path.join(workdir, "chromium-profile")
        browser = shutil.which("chromium")
        self.proc = subprocess.Popen(
            [browser, "--no-sandbox", "--user-data-dir=" + self.profile, "--no-first-run",
             "--no-default-browser-check", "--disable-gpu", "--disable-extensions", "--password-store=basic",
             "--ozone-platform=x11", "--class=chromium_target", "--window-position=0,0", "--window-size=600,400",
             "--app=http://127.0.0.1:%d/" % self.server.server_address[1]],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            _wait(lambda: self.seq > 0 or self.focused, 90, "the Chromium page")
            _focus_window(["--class", "chromium_target"])
            _wait(lambda: self.focused, 30, "the focus in Chromium's textarea")
        except Exception:
            self.close()
            raise

    def line_end(self):
        return "\n"

    def text(self):
        return self.value

    def pids(self):
        # The browser process reads the X events; its children render.
        return [self.proc.pid]

    def close(self):
        for pid in [self.proc.pid] + descendants(self.proc.pid):
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
        end_process(self.proc.pid)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        self.server.shutdown()
        self.server.server_close()
