"""The integration tests' one WebDriver client: a WebKitWebDriver process on a free port with one session
whose browser is the given binary (build/vocaria with VOCARIA_AUTOMATION=1, or WebKitGTK's MiniBrowser).

`call` answers the reply's value, also for an error reply (a lookup that finds nothing is an answer);
`script` raises WebDriverError when the script itself failed, so a failure never reads as a value."""

import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

from processes import end_driver

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, timeout=15.0, details=lambda: ""):
    """Polls check until it answers a true value, which it answers; fails naming what it waited for."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what + "\n" + details())


class WebDriver:
    def __init__(self, binary, args=(), env=None, log_path=None, start_timeout=30):
        self.port = free_port()
        self.log_path = log_path or os.path.join(os.environ.get("VOCARIA_ENV_DIR", "/tmp"),
                                                 f"webdriver-{self.port}.log")
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        self.sid = None
        try:
            wait_for("WebKitWebDriver", self._ready, 10)
            try:
                session = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}}}, timeout=start_timeout)
            except OSError as e:
                session = {"error": str(e)}
            if not isinstance(session, dict) or "sessionId" not in session:
                raise AssertionError(f"no WebDriver session: {session}\n{self.driver_log()}")
        except BaseException:
            self.stop()
            raise
        self.sid = session["sessionId"]
        self.capabilities = session.get("capabilities", {})

    def _ready(self):
        try:
            self.call("GET", "/status")
            return True
        except OSError:
            return False

    def driver_log(self):
        """What the driver and the browser it started printed so far."""
        self.log.flush()
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def call(self, method, path, body=None, timeout=30):
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", method=method,
                                         data=None if body is None else json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as reply:
                return json.loads(reply.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            return json.loads(e.read() or b"{}").get("value")

    def path(self, suffix):
        return f"/session/{self.sid}{suffix}"

    def cmd(self, method, suffix, body=None, timeout=30):
        return self.call(method, self.path(suffix), body, timeout)

    def script(self, source, *args):
        value = self.cmd("POST", "/execute/sync", {"script": source, "args": list(args)})
        if isinstance(value, dict) and "error" in value and "message" in value:
            raise WebDriverError(f"{value['error']}: {value['message']}")
        return value

    def async_script(self, source, *args):
        """Runs source with a callback as its last argument; answers what the script passed to it."""
        return self.cmd("POST", "/execute/async", {"script": source, "args": list(args)})

    # Windows and frames.
    def handles(self):
        return self.cmd("GET", "/window/handles")

    def switch(self, handle):
        self.cmd("POST", "/window", {"handle": handle})

    def switch_frame(self, index):
        self.cmd("POST", "/frame", {"id": index})

    def url(self):
        return self.cmd("GET", "/url")

    def navigate(self, url):
        self.cmd("POST", "/url", {"url": url})

    def switch_to_url_ending(self, suffix):
        """Makes the window whose document address ends with suffix the current one."""
        for handle in self.handles():
            self.switch(handle)
            if self.url().endswith(suffix):
                return handle
        raise AssertionError(f"no window of the session shows a page ending in {suffix}")

    # Elements.
    def find(self, xpath, timeout=10.0):
        def lookup():
            found = self.cmd("POST", "/element", {"using": "xpath", "value": xpath})
            self.last_find = found
            return found.get(ELEMENT) if isinstance(found, dict) else None
        return wait_for("the element " + xpath, lookup, timeout, details=lambda: str(getattr(self, "last_find", None))
                     + "\n" + str(self.script("return location.href + ' | ' + document.body.innerText")))

    def find_now(self, xpath):
        """The element at once, or None."""
        found = self.cmd("POST", "/element", {"using": "xpath", "value": xpath})
        return found.get(ELEMENT) if isinstance(found, dict) else None

    def button(self, label, timeout=10.0):
        return self.find("//button[normalize-space()=%s]" % json.dumps(label), timeout)

    def click(self, element):
        self.cmd("POST", f"/element/{element}/click", {})

    def type(self, element, text):
        self.cmd("POST", f"/element/{element}/value", {"text": text})

    def clear(self, element):
        self.cmd("POST", f"/element/{element}/clear", {})

    def value(self, element):
        return self.cmd("GET", f"/element/{element}/property/value")

    def enabled(self, element):
        return self.cmd("GET", f"/element/{element}/enabled")

    def text_present(self, text):
        return self.script("return document.body.innerText.includes(arguments[0])", text)

    def stop(self):
        """Deletes the session and ends the driver and the browser it started."""
        sid, self.sid = self.sid, None
        try:
            end_driver(self.proc, (lambda: self.call("DELETE", f"/session/{sid}", timeout=10)) if sid else None)
        finally:
            self.log.close()
