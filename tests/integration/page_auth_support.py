"""Helpers for the main page's integration tests: the test dictation service, the main page built for it
(VOCARIA_API_BASE at page build time) and served from a folder (VOCARIA_TEST_PAGES_DIR), and a small
WebDriver client for WebKitWebDriver driving build/vocaria (VOCARIA_AUTOMATION=1)."""

import base64
import json
import os
import shutil
import socket
import subprocess
import time
import urllib.error
import urllib.request

from processes import end_driver

SOURCE = os.environ.get("VOCARIA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("VOCARIA_BUILD_DIR", os.path.join(SOURCE, "build"))
APP = os.path.join(BUILD, "vocaria")
UI = os.path.join(SOURCE, "ui")


def read_text(path):
    with open(path) as f:
        return f.read()


def wait_for(what, check, timeout=20.0, step=0.1, details=lambda: ""):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(step)
    raise AssertionError("timed out waiting for " + what + "\n" + details())


class Service:
    """The test dictation service on a free port, with its request log and account helpers."""

    def __init__(self, folder):
        port_file = os.path.join(folder, "port")
        self.proc = subprocess.Popen(
            ["python3", os.path.join(SOURCE, "tests", "service", "server.py"), "--port-file", port_file],
            stderr=subprocess.DEVNULL,
        )
        port = wait_for("the test service", lambda: os.path.exists(port_file) and read_text(port_file).strip())
        self.base = "http://127.0.0.1:" + port

    def records(self):
        return self.get("/__requests")

    def requests(self):
        return [(r["method"], r["path"], r["headers"].get("authorization")) for r in self.records()]

    def bodies(self, path):
        return [json.loads(base64.b64decode(r["body_b64"]) or b"null") for r in self.records() if r["path"] == path]

    def post(self, path, body):
        request = urllib.request.Request(self.base + path, data=json.dumps(body).encode(), method="POST",
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=5) as reply:
            return json.load(reply)

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=5) as reply:
            return json.load(reply)

    def code(self, email, purpose="verify"):
        return self.get("/__account/otp?email=%s&purpose=%s" % (email, purpose))["otp"]

    def create_account(self, email, password):
        self.post("/api/auth/sign-up/email", {"email": email, "password": password, "name": "Ann"})
        self.post("/api/auth/email-otp/verify-email", {"email": email, "otp": self.code(email)})
        self.post("/__reset", {})

    def issued_token(self):
        issued = self.get("/__account/tokens")
        return issued[-1]["token"] if issued else None

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def build_page(api_base, out):
    env = dict(os.environ, VOCARIA_API_BASE=api_base)
    subprocess.run(["npx", "vite", "build", "--outDir", out, "--emptyOutDir", "--logLevel", "error"],
                   cwd=UI, env=env, check=True, stdout=subprocess.DEVNULL)
    os.makedirs(os.path.join(out, "fonts"), exist_ok=True)
    shutil.copy(os.path.join(UI, "node_modules/@fontsource-variable/oswald/files/oswald-latin-wght-normal.woff2"),
                os.path.join(out, "fonts", "ClashDisplay-Variable.woff2"))
    overlay = os.path.join(UI, "dist", "overlay.html")
    if os.path.exists(overlay):
        shutil.copy(overlay, out)


def clear_stored_token():
    subprocess.run(["secret-tool", "clear", "service", "com.vocaria.desktop", "user", "auth_token"],
                   stderr=subprocess.DEVNULL)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriver:
    """WebKitWebDriver starting build/vocaria as its browser; `session` switches to the main window."""

    def __init__(self, env, log_path):
        self.port = free_port()
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen(["WebKitWebDriver", "--port=%d" % self.port], env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        wait_for("WebKitWebDriver", self._ready, timeout=10)
        session = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": APP, "args": []}}}})
        if "sessionId" not in session:
            raise AssertionError("no WebDriver session: %r" % (session,))
        self.sid = session["sessionId"]
        for handle in self.call("GET", self.path("/window/handles")):
            self.call("POST", self.path("/window"), {"handle": handle})
            if self.call("GET", self.path("/url")).endswith("/index.html"):
                return
        raise AssertionError("the main window is not among the driver's windows")

    def _ready(self):
        try:
            self.call("GET", "/status")
            return True
        except OSError:
            return False

    def path(self, suffix):
        return "/session/%s%s" % (self.sid, suffix)

    def call(self, method, path, body=None):
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), method=method,
                                         data=None if body is None else json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=30) as reply:
                return json.load(reply)["value"]
        except urllib.error.HTTPError as e:
            return json.load(e)["value"]

    def script(self, source, *args):
        return self.call("POST", self.path("/execute/sync"), {"script": source, "args": list(args)})

    def find(self, xpath, timeout=10.0):
        def lookup():
            found = self.call("POST", self.path("/element"), {"using": "xpath", "value": xpath})
            self.last_find = found
            return found.get("element-6066-11e4-a52e-4f735466cecf") if isinstance(found, dict) else None
        return wait_for("the element " + xpath, lookup, timeout=timeout, details=lambda: str(getattr(self, "last_find", None)) + "\n" + str(self.script(
            "return location.href + ' | ' + document.body.innerText")))

    def button(self, label, timeout=10.0):
        return self.find("//button[normalize-space()=%s]" % json.dumps(label), timeout)

    def click(self, element):
        self.call("POST", self.path("/element/%s/click" % element), {})

    def type(self, element, text):
        self.call("POST", self.path("/element/%s/value" % element), {"text": text})

    def clear(self, element):
        self.call("POST", self.path("/element/%s/clear" % element), {})

    def value(self, element):
        return self.call("GET", self.path("/element/%s/property/value" % element))

    def enabled(self, element):
        return self.call("GET", self.path("/element/%s/enabled" % element))

    def text_present(self, text):
        return self.script("return document.body.innerText.includes(arguments[0])", text)

    def stop(self):
        try:
            end_driver(self.proc, lambda: self.call("DELETE", self.path("")))
        finally:
            self.log.close()
