#!/usr/bin/env python3
"""The real overlay window follows its page: in the running application, the X window of the overlay has
the size the page asks for in each state (idle 30 x 7, recording 146 x 30, transcribing 54 x 30, a
message its measured width x 30), keeps its bottom edge 74 px above the bottom of the 1920 x 1080 test
display and stays centred horizontally.

The idle place needs only the application. The states are driven through the host's global object inside
the overlay page, reached with WebKitWebDriver; when the application does not accept an automation
session, that part is skipped with the reason."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import overlay_support as support  # noqa: E402

APP = os.path.join(support.BUILD, "vocaria")
BOTTOM_GAP = 74  # 72 + 2 between the display's bottom and the window's bottom edge


def app_env():
    env = dict(os.environ)
    service = os.environ.get("VOCARIA_TEST_SERVICE_HTTP")
    if service:
        env["VOCARIA_API_BASE"] = service + "/api/v1"
    return env


def overlay_window():
    """The overlay's X window: a viewable top-level window with an empty title, at most 30 px high."""
    for w in support.x_windows():
        if w["name"] == "" and 0 < w["h"] <= 30 and w["w"] <= 1000:
            return w
    return None


class OverlayGeometryTest(unittest.TestCase):
    app = None
    driver = None
    automation_error = None

    @classmethod
    def setUpClass(cls):
        if not os.access(APP, os.X_OK):
            raise unittest.SkipTest(f"{APP} is missing: the desktop host is not built")
        if not os.environ.get("DISPLAY"):
            raise unittest.SkipTest("no X display: run inside the test environment (tests/run)")
        cls.screen = support.screen_size()
        # Prefer an automation session: it starts the application and lets the test reach the overlay page.
        try:
            cls.driver = support.WebDriver(APP, [], env=app_env(), start_timeout=20)
        except Exception as e:  # the host does not accept automation, or the driver is missing
            cls.driver = None
            cls.automation_error = str(e) or type(e).__name__
            log_path = os.path.join(os.environ.get("VOCARIA_ENV_DIR", "/tmp"), "overlay-geometry-app.log")
            cls.app_log = open(log_path, "w")
            cls.app = subprocess.Popen([APP], stdout=cls.app_log, stderr=subprocess.STDOUT, env=app_env())
        window = support.wait_for(overlay_window, timeout=20)
        if not window:
            detail = ""
            if cls.app is not None:
                detail = (f" (automation: {cls.automation_error}; started directly: exit code {cls.app.poll()}, "
                          f"log in {cls.app_log.name})")
            cls.tearDownClass()
            raise unittest.SkipTest(f"the desktop host did not start or showed no overlay window{detail}")

    @classmethod
    def tearDownClass(cls):
        if cls.driver:
            cls.driver.close()
            cls.driver = None
        if cls.app is not None:
            if cls.app.poll() is None:
                cls.app.terminate()
                try:
                    cls.app.wait(10)
                except subprocess.TimeoutExpired:
                    cls.app.kill()
                    cls.app.wait()
            cls.app_log.close()
            cls.app = None

    def expected_place(self, w, h):
        sw, sh = self.screen
        return (sw - w) / 2, sh - BOTTOM_GAP - h

    def assert_window(self, w, h, timeout=3.0):
        def matches():
            win = overlay_window()
            return win if win and (win["w"], win["h"]) == (w, h) else None

        win = support.wait_for(matches, timeout=timeout)
        self.assertIsNotNone(win, f"overlay never became {w}x{h}; now {overlay_window()}")
        x, y = self.expected_place(w, h)
        self.assertLessEqual(abs(win["x"] - x), 0.5 if x != int(x) else 0, win)
        self.assertEqual(win["y"], y, win)
        self.assertEqual(win["y"] + win["h"], self.screen[1] - BOTTOM_GAP)
        return win

    def test_idle_place_at_start(self):
        self.assertEqual(self.screen, (1920, 1080))
        win = self.assert_window(30, 7, timeout=10)
        self.assertEqual((win["x"], win["y"]), (945, 999))

    def overlay_page(self):
        if not self.driver:
            self.skipTest(f"the application did not accept an automation session: {self.automation_error}")
        for handle in self.driver.handles():
            self.driver.switch(handle)
            if self.driver.execute("return location.pathname").endswith("overlay.html"):
                return self.driver
        self.skipTest("the automation session lists no overlay page")

    def test_states_size_and_place_the_window(self):
        page = self.overlay_page()
        self.assert_window(30, 7, timeout=10)

        def emit(name, payload=None):
            page.execute("window.__VOCARIA_HOST__.event.emit(arguments[0], arguments[1])", name, payload)

        emit("overlay:state", "recording")
        self.assert_window(146, 30)
        self.assertEqual(page.execute("return [innerWidth, innerHeight]"), [146, 30])
        emit("overlay:state", "idle")  # ignored while recording
        time.sleep(0.6)
        self.assert_window(146, 30, timeout=0)
        emit("overlay:state", "transcribing")
        self.assert_window(54, 30)

        emit("overlay:message", {"text": "Geen microfoon gevonden", "durationMs": 0, "showSpinner": True})
        time.sleep(0.6)
        measured = page.execute("""
            const box = document.getElementById('measure');
            return Math.ceil(Math.max(box.scrollWidth, box.getBoundingClientRect().width)) + 2;""")
        win = self.assert_window(measured, 30)
        self.assertEqual(page.execute("return [innerWidth, innerHeight]"), [win["w"], 30])

        emit("overlay:unlock")
        self.assert_window(30, 7)


if __name__ == "__main__":
    unittest.main(verbosity=2)
