#!/usr/bin/env python3
"""End-to-end page tests in the real webview: with VOCARIA_AUTOMATION=1 the host lets WebKitWebDriver
drive both windows. This test is also the example of how to do it: start WebKitWebDriver, create a
session whose browser binary is build/vocaria, switch between the windows' handles, run scripts."""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_support import EXE, PAGES, require_desktop, run_tests  # noqa: E402
from processes import end_driver  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, pages=PAGES, shared_xdg=False):
        require_desktop()
        self.port = free_port()
        self.home = tempfile.mkdtemp(prefix="vocaria-wd-")
        env = dict(os.environ, HOME=self.home, XDG_CACHE_HOME=f"{self.home}/.cache", VOCARIA_AUTOMATION="1",
                   VOCARIA_TEST_PAGES_DIR=pages)
        if not shared_xdg:  # the environment's folders hold its URL recorder
            env.update(XDG_DATA_HOME=f"{self.home}/.local/share", XDG_CONFIG_HOME=f"{self.home}/.config")
        self.log = open(os.path.join(self.home, "driver.log"), "wb")
        self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                self.call("GET", "/status")
                return
            except OSError:
                time.sleep(0.05)
        raise AssertionError("WebKitWebDriver did not start")

    def call(self, method, path, body=None):
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", method=method,
                                     data=None if body is None else json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=30) as f:
                return json.load(f)["value"]
        except urllib.error.HTTPError as e:
            return json.load(e)["value"]

    def new_session(self):
        """Starts build/vocaria as the session's browser; a failure names what the app printed."""
        try:
            session = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
                "webkitgtk:browserOptions": {"binary": EXE, "args": []}}}})
        except OSError as e:
            session = {"error": str(e)}
        if "sessionId" not in session:
            self.log.flush()
            with open(self.log.name, errors="replace") as f:
                raise AssertionError(f"no WebDriver session: {session}\n{f.read()}")
        return session

    def stop(self, sid=None):
        try:
            end_driver(self.proc, (lambda: self.call("DELETE", f"/session/{sid}")) if sid else None)
        finally:
            self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)


def test_driver_reaches_both_windows():
    if shutil.which("WebKitWebDriver") is None:
        raise AssertionError("WebKitWebDriver is missing (package webkit2gtk-driver)")
    driver = Driver()
    sid = None
    try:
        session = driver.new_session()
        assert "sessionId" in session, session
        assert session["capabilities"]["browserName"] == "Vocaria", session
        sid = session["sessionId"]
        assert driver.call("GET", f"/session/{sid}/url") == "vocaria-app://localhost/index.html"
        handles = driver.call("GET", f"/session/{sid}/window/handles")
        assert len(handles) == 2, handles

        urls = set()
        for handle in handles:
            driver.call("POST", f"/session/{sid}/window", {"handle": handle})
            # The overlay starts loading once the main page has committed: wait for its document.
            deadline = time.monotonic() + 10
            while True:
                url = driver.call("GET", f"/session/{sid}/url")
                ready = driver.call("POST", f"/session/{sid}/execute/sync",
                                    {"script": "return document.readyState", "args": []})
                if (url.startswith("vocaria-app://") and ready == "complete") or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            urls.add(url)
            version = driver.call("POST", f"/session/{sid}/execute/async", {
                "script": "const done = arguments[0];"
                          "window.__VOCARIA_HOST__.core.invoke('plugin:app|version').then(done, e => done('ERR ' + e));",
                "args": []})
            assert version == "0.1.9", version
        assert urls == {"vocaria-app://localhost/index.html", "vocaria-app://localhost/overlay.html"}, urls
    finally:
        driver.stop(sid)


def test_a_clicked_web_link_opens_in_the_browser_not_in_the_window():
    recorded = os.environ.get("VOCARIA_OPENED_URLS")
    assert recorded, "needs the environment's URL recorder (tests/env/up.d/40-opener.sh)"
    pages = tempfile.mkdtemp(prefix="vocaria-pages-")
    for name in os.listdir(PAGES):
        shutil.copy(os.path.join(PAGES, name), pages)
    index = os.path.join(pages, "index.html")
    with open(index) as f:
        text = f.read().replace("@FOREIGN@", "https://example.org")
    with open(index, "w") as f:
        f.write(text)
    driver = Driver(pages=pages, shared_xdg=True)
    sid = None
    try:
        session = driver.new_session()
        sid = session["sessionId"]
        link = driver.call("POST", f"/session/{sid}/element", {"using": "css selector", "value": "#out"})
        element = next(iter(link.values()))
        driver.call("POST", f"/session/{sid}/element/{element}/click", {})
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open(recorded) as f:
                if "https://example.org/link.html" in f.read().split():
                    break
            time.sleep(0.05)
        with open(recorded) as f:
            assert "https://example.org/link.html" in f.read().split(), "the link went to the default browser"
        assert driver.call("GET", f"/session/{sid}/url") == "vocaria-app://localhost/index.html"
    finally:
        driver.stop(sid)
        shutil.rmtree(pages, ignore_errors=True)


if __name__ == "__main__":
    run_tests([test_driver_reaches_both_windows, test_a_clicked_web_link_opens_in_the_browser_not_in_the_window])
