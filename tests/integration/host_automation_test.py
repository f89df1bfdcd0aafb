#!/usr/bin/env python3
"""End-to-end page tests in the real webview: with VOCARIA_AUTOMATION=1 the host lets WebKitWebDriver
drive both windows. This test is also the example of how to do it: start WebKitWebDriver, create a
session whose browser binary is build/vocaria, switch between the windows' handles, run scripts."""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_support import EXE, PAGES, require_desktop, run_tests  # noqa: E402
from webdriver import WebDriver  # noqa: E402


class Driver(WebDriver):
    """build/vocaria under WebKitWebDriver with a home folder of its own."""

    def __init__(self, pages=PAGES, shared_xdg=False):
        require_desktop()
        self.home = tempfile.mkdtemp(prefix="vocaria-wd-")
        env = dict(os.environ, HOME=self.home, XDG_CACHE_HOME=f"{self.home}/.cache", VOCARIA_AUTOMATION="1",
                   VOCARIA_TEST_PAGES_DIR=pages)
        if not shared_xdg:  # the environment's folders hold its URL recorder
            env.update(XDG_DATA_HOME=f"{self.home}/.local/share", XDG_CONFIG_HOME=f"{self.home}/.config")
        super().__init__(EXE, env=env, log_path=os.path.join(self.home, "driver.log"))

    def stop(self):
        try:
            super().stop()
        finally:
            shutil.rmtree(self.home, ignore_errors=True)


def test_driver_reaches_both_windows():
    if shutil.which("WebKitWebDriver") is None:
        raise AssertionError("WebKitWebDriver is missing (package webkit2gtk-driver)")
    driver = Driver()
    try:
        assert driver.capabilities["browserName"] == "Vocaria", driver.capabilities
        assert driver.url() == "vocaria-app://localhost/index.html"
        handles = driver.handles()
        assert len(handles) == 2, handles

        urls = set()
        for handle in handles:
            driver.switch(handle)
            # The overlay starts loading once the main page has committed: wait for its document.
            deadline = time.monotonic() + 10
            while True:
                url = driver.url()
                ready = driver.script("return document.readyState")
                if (url.startswith("vocaria-app://") and ready == "complete") or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            urls.add(url)
            version = driver.async_script(
                "const done = arguments[0];"
                "window.__VOCARIA_HOST__.core.invoke('plugin:app|version').then(done, e => done('ERR ' + e));")
            assert version == "0.1.9", version
        assert urls == {"vocaria-app://localhost/index.html", "vocaria-app://localhost/overlay.html"}, urls
    finally:
        driver.stop()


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
    try:
        driver.click(driver.find("//*[@id='out']"))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open(recorded) as f:
                if "https://example.org/link.html" in f.read().split():
                    break
            time.sleep(0.05)
        with open(recorded) as f:
            assert "https://example.org/link.html" in f.read().split(), "the link went to the default browser"
        assert driver.url() == "vocaria-app://localhost/index.html"
    finally:
        driver.stop()
        shutil.rmtree(pages, ignore_errors=True)


if __name__ == "__main__":
    run_tests([test_driver_reaches_both_windows, test_a_clicked_web_link_opens_in_the_browser_not_in_the_window])
