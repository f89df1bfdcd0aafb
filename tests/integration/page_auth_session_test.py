#!/usr/bin/env python3
"""The main page in the real desktop host: a first start shows the onboarding window without asking the
service; "Continue as guest" opens a guest session and reaches the Dashboard; the next start restores that
session (GET /api/v1/user with its token) without a new sign-in and leaves the window hidden. The token
stays out of the page's storage while the credential store holds it, and is kept there (and restored
from there) when no credential store answers.

The page is built for the test service (VOCARIA_API_BASE at page build time) and served from a folder
with VOCARIA_TEST_PAGES_DIR; the native side gets the same VOCARIA_API_BASE. Needs the private test
environment (tests/env/up): an X server and a session bus. Clicks go through xdotool."""

import base64
import glob
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.request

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
    def __init__(self, folder):
        port_file = os.path.join(folder, "port")
        self.proc = subprocess.Popen(
            ["python3", os.path.join(SOURCE, "tests", "service", "server.py"), "--port-file", port_file],
            stderr=subprocess.DEVNULL,
        )
        port = wait_for("the test service", lambda: os.path.exists(port_file) and read_text(port_file).strip())
        self.base = "http://127.0.0.1:" + port

    def records(self):
        with urllib.request.urlopen(self.base + "/__requests", timeout=5) as reply:
            return json.load(reply)

    def requests(self):
        return [(r["method"], r["path"], r["headers"].get("authorization")) for r in self.records()]

    def post(self, path, body):
        request = urllib.request.Request(self.base + path, data=json.dumps(body).encode(), method="POST",
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=5) as reply:
            return json.load(reply)

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=5) as reply:
            return json.load(reply)

    def create_account(self, email, password):
        self.post("/api/auth/sign-up/email", {"email": email, "password": password, "name": "Ann"})
        code = self.get("/__account/otp?email=" + email)["otp"]
        self.post("/api/auth/email-otp/verify-email", {"email": email, "otp": code})
        self.post("/__reset", {})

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


def contains_text(blob, text):
    # The webview keeps local storage values as UTF-16.
    return text.encode() in blob or text.encode("utf-16-le") in blob


def visible_main_window():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vocaria$"],
                           capture_output=True, text=True)
    ids = found.stdout.split()
    return ids[0] if ids else None


@unittest.skipUnless(os.environ.get("DISPLAY") and os.path.exists(APP), "needs the desktop host and an X server")
class PageSessionTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vocaria-page-auth-")
        self.service = Service(self.tmp)
        self.pages = os.path.join(self.tmp, "pages")
        build_page(self.service.base + "/api/v1", self.pages)
        self.data_home = os.path.join(self.tmp, "data")
        self.app = None
        self.log = None

    def tearDown(self):
        self.stop_app()
        if self.log:
            self.log.close()
        self.service.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start_app(self, bus=None):
        env = dict(os.environ, VOCARIA_TEST_PAGES_DIR=self.pages, VOCARIA_API_BASE=self.service.base + "/api/v1",
                   XDG_DATA_HOME=self.data_home, XDG_CACHE_HOME=os.path.join(self.tmp, "cache"),
                   XDG_CONFIG_HOME=os.path.join(self.tmp, "config"), NO_AT_BRIDGE="1")
        if bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = bus
        if self.log:
            self.log.close()
        self.log = open(os.path.join(self.tmp, "app-%d.log" % time.monotonic_ns()), "w+")
        self.app = subprocess.Popen([APP], env=env, stdout=self.log, stderr=subprocess.STDOUT)

    def stop_app(self):
        if self.app is None:
            return
        self.app.terminate()
        try:
            self.app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.app.kill()
            self.app.wait()
        self.app = None

    def app_log(self):
        self.log.seek(0)
        return self.log.read()

    def click(self, window, x, y):
        subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"], check=True)

    def stored_page_data(self):
        blobs = b""
        for path in glob.glob(os.path.join(self.data_home, "**", "*"), recursive=True):
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    blobs += f.read()
        return blobs

    def private_bus_without_keyring(self):
        # A session bus of its own with no service folder: nothing answers for the credential store.
        config = os.path.join(self.tmp, "bus.conf")
        services = os.path.join(self.tmp, "bus-services")
        os.makedirs(services)
        with open(config, "w") as f:
            f.write('''<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%s</listen>
  <servicedir>%s</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>''' % (self.tmp, services))
        out = subprocess.run(["dbus-daemon", "--config-file=" + config, "--fork", "--print-address=1",
                              "--print-pid=1"], capture_output=True, text=True, check=True).stdout.split()
        self.addCleanup(lambda: subprocess.run(["kill", out[1]]))
        return out[0]

    def guest_session_then_restart(self, bus=None):
        self.start_app(bus)
        window = wait_for("the onboarding window", visible_main_window, details=self.app_log)
        time.sleep(1.0)  # the page settles; a fresh install asks the service nothing
        self.assertEqual(self.service.requests(), [], self.app_log())

        # "Continue as guest" is the last button of the onboarding's footer.
        self.click(window, 260, 722)
        wait_for("the guest sign-in", lambda: ("POST", "/api/auth/sign-in/anonymous", None) in self.service.requests())
        # The Dashboard's update notice asks for the newest version, without a token.
        wait_for("the Dashboard", lambda: ("GET", "/api/v1/desktop/latest", None) in self.service.requests())
        guest_token = wait_for("the issued guest token", self.issued_token)
        time.sleep(2.0)  # let the webview write its storage
        self.stop_app()
        stored = self.stored_page_data()

        before = len(self.service.requests())
        self.start_app(bus)
        wait_for("the restored session", lambda: ("GET", "/api/v1/user", "Bearer " + guest_token)
                 in self.service.requests()[before:])
        time.sleep(1.0)
        later = [r[1] for r in self.service.requests()[before:]]
        self.assertNotIn("/api/auth/sign-in/anonymous", later)
        self.assertIsNone(visible_main_window(), "a restored session keeps the main window hidden")
        return guest_token, stored

    def test_guest_session_from_the_onboarding_survives_a_restart(self):
        subprocess.run(["secret-tool", "clear", "service", "com.vocaria.desktop", "user", "auth_token"],
                       stderr=subprocess.DEVNULL)
        token, stored = self.guest_session_then_restart()
        self.assertFalse(contains_text(stored, token), "the credential store holds the token, the page keeps no copy")

    def test_without_a_credential_store_the_page_keeps_the_session(self):
        token, stored = self.guest_session_then_restart(self.private_bus_without_keyring())
        self.assertTrue(contains_text(stored, token), "the page's copy is what keeps the session")

    def test_email_sign_in_from_the_onboarding(self):
        subprocess.run(["secret-tool", "clear", "service", "com.vocaria.desktop", "user", "auth_token"],
                       stderr=subprocess.DEVNULL)
        self.service.create_account("ann@example.com", "secret-1")
        self.start_app()
        window = wait_for("the onboarding window", visible_main_window, details=self.app_log)
        time.sleep(1.0)
        self.click(window, 260, 681)  # "I already have an account"
        time.sleep(0.5)
        self.click(window, 260, 339)  # the e-mail field
        subprocess.run(["xdotool", "type", "--delay", "20", "ann@example.com"], check=True)
        self.click(window, 260, 414)  # the password field
        subprocess.run(["xdotool", "type", "--delay", "20", "secret-1"], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)

        sign_in = wait_for("the e-mail sign-in", lambda: [r for r in self.service.records()
                                                          if r["path"] == "/api/auth/sign-in/email"],
                           details=self.app_log)
        self.assertEqual(json.loads(base64.b64decode(sign_in[0]["body_b64"])),
                         {"email": "ann@example.com", "password": "secret-1"})
        token = self.issued_token()
        # The completion checks the account and then loads its preferences with the new session.
        wait_for("the guest status of the account", lambda: ("GET", "/api/v1/user", "Bearer " + token)
                 in self.service.requests())
        wait_for("the preferences", lambda: ("GET", "/api/v1/user/preferences", "Bearer " + token)
                 in self.service.requests(), details=self.app_log)
        self.assertNotIn("/api/auth/sign-in/anonymous", [r[1] for r in self.service.requests()])

    def issued_token(self):
        with urllib.request.urlopen(self.service.base + "/__account/tokens", timeout=5) as reply:
            issued = json.load(reply)
        return issued[-1]["token"] if issued else None


if __name__ == "__main__":
    unittest.main()
