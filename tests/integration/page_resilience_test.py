#!/usr/bin/env python3
"""The main page in the real app's webview against a service that answers slowly, oddly or not at all,
and the layout, fonts and theme that only the engine decides: a recent list with items that are not
objects, a start whose GET /user is never answered, the onboarding's guest sign-in clicked twice and
overtaken by "Create account", feedback whose reply comes behind a closed dialog, long status lines, a
stored theme other than "light" or "dark" under a dark system scheme, the font of form controls, and
the Settings "Language" list opened at the bottom of the dialog.

Screenshots go to VOCARIA_SHOTS_DIR when it is set."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session_test import app_env, open_settings, stored_token  # noqa: E402
from app_support import (build_pages, hold_shortcut, release_shortcut, require_environment, service,  # noqa: E402
                         sign_in_as_guest)
from host_support import run_tests  # noqa: E402
from page_auth_support import app_driver, clear_stored_token  # noqa: E402
from screenshots import window_shot  # noqa: E402
from webdriver import WebDriverError, wait_for  # noqa: E402

PAGES = None  # the main page built once for the test service, shared by every test here


def pages():
    global PAGES
    if PAGES is None:
        PAGES = tempfile.mkdtemp(prefix="vocaria-resilience-pages-")
        build_pages(PAGES)
    return PAGES


def script(path, reply):
    service("POST", "/__script", {"path": path, "reply": reply})


def service_data():
    return json.loads(service("GET", "/__data")[1])


def records(path):
    return [r for r in json.loads(service("GET", "/__requests")[1]) if r["path"] == path]


class App:
    """The app under WebKitWebDriver with its own home; signed in as a stored guest unless fresh."""

    def __init__(self, fresh=False, dark_system=False, before_start=lambda: None):
        require_environment()
        self.work = tempfile.mkdtemp(prefix="vocaria-resilience-")
        self.driver = None
        service("POST", "/__reset", {})
        service("POST", "/__data/reset", {})
        if fresh:
            clear_stored_token()
        else:
            sign_in_as_guest()
        env = app_env(self.work, pages())
        if dark_system:
            # GTK's own setting for a dark scheme, which WebKitGTK reports as prefers-color-scheme: dark.
            settings = os.path.join(self.work, "config", "gtk-3.0")
            os.makedirs(settings)
            with open(os.path.join(settings, "settings.ini"), "w") as f:
                f.write("[Settings]\ngtk-application-prefer-dark-theme=1\n")
        before_start()
        self.started = time.monotonic()
        self.driver = app_driver(env, os.path.join(self.work, "driver.log"))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        subprocess.run(["xdotool", "keyup", "ctrl+shift+space"])
        if self.driver:
            self.driver.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def show(self):
        """Shows the main window (a restored session leaves it hidden), for screenshots and key focus."""
        self.driver.script("window.__VOCARIA_HOST__.core.invoke('show_main_window')")
        wait_for("the main window focused", lambda: self.driver.script("return document.hasFocus()"), 10)

    def text(self):
        return str(self.driver.script("return document.body.innerText"))

    def shot(self, name):
        window_shot(self.driver, name)


def open_dashboard(app, timeout=20):
    """Waits for the Dashboard, shows the window (a restored session leaves it hidden, and a hidden view
    runs no animations) and dismisses the first-run shortcut notice once it stands still, since a click
    while it still scales in may land beside "Got it". No dialog is open afterwards."""
    driver = app.driver
    wait_for("the dashboard", lambda: driver.script("return !!document.querySelector('button[title=\"Settings\"]')"),
             timeout, details=app.text)
    app.show()
    notice = "return !!document.querySelector('.shortcut-notice')"
    still = ("const n = document.querySelector('.shortcut-notice');"
             "return !!n && n.getAnimations({subtree: true}).length === 0")
    if driver.script(notice):
        wait_for("the shortcut notice standing still", lambda: driver.script(still), 10)
        driver.click(driver.button("Got it"))
        wait_for("the shortcut notice gone", lambda: not driver.script(notice), 10)
    # The Settings dialog stays in the page, hidden, while it is closed.
    shown = "return [...document.querySelectorAll('[role=dialog]')].filter((e) => e.offsetParent).length"
    assert driver.script(shown) == 0, app.text()


FEEDBACK = "//div[@role='dialog' and @aria-label='Send Feedback']"


def shortcut_starts_a_recording(app):
    """The registered shortcut reaches the page: holding it shows "Recording..."."""
    hold_shortcut(lambda: app.driver.text_present("Recording..."), details=app.text)
    release_shortcut()


def test_a_recent_list_with_items_that_are_not_objects():
    service_items = [None, {"id": "tr-ok", "polishedText": "The one good item", "createdAt": "2026-12-16T10:00:00Z"},
                     7, "text", [1, 2]]

    def seed():
        service("POST", "/__data/transcriptions", service_items)

    with App(before_start=seed) as app:
        d = app.driver
        open_dashboard(app)
        try:
            wait_for("the good item drawn", lambda: d.text_present("The one good item"), 20, details=app.text)
        finally:
            app.shot("recent-list-with-bad-items")
        assert d.script("return document.querySelectorAll('.transcription-item').length") == 1, app.text()
        shortcut_starts_a_recording(app)


def test_a_start_whose_user_request_is_never_answered():
    # GET /user is accepted and held far beyond the page's 60 s bound.
    with App(before_start=lambda: script("/api/v1/user", {"delay": 150})) as app:
        d = app.driver
        wait_for("GET /user sent", lambda: records("/api/v1/user"), 30)
        wait_for("the Dashboard of the stored session", lambda: d.script(
            "return !!document.querySelector('button[title=\"Settings\"]')"), 110, details=app.text)
        assert d.text_present("Sign out"), app.text()  # the stored session counts as an account
        waited = time.monotonic() - app.started
        assert waited < 150, waited  # reached while the service still held its reply
        open_dashboard(app)
        shortcut_starts_a_recording(app)


def test_the_onboarding_signs_in_one_guest_and_keeps_a_later_choice():
    with App(fresh=True, before_start=lambda: script("/api/auth/sign-in/anonymous", {"delay": 3})) as app:
        d = app.driver
        guest = d.button("Continue as guest", timeout=30)
        app.show()
        d.click(guest)
        d.click(guest)
        d.click(d.button("Create account"))
        email = d.find("//input[@type='email']")
        d.type(email, "ann@example.com")
        assert d.find_now("//label[normalize-space()='Full name']"), app.text()
        wait_for("the guest session stored", lambda: stored_token(), 20)
        # The page's own work after the reply: two round trips to the native side and two frames, in the
        # page, after the stored token is seen; an earlier reply that routes on has done so by then.
        d.async_script("""
            const done = arguments[arguments.length - 1];
            (async () => {
              for (let i = 0; i < 2; i++) await window.__VOCARIA_HOST__.core.invoke('get_platform');
              for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));
              done(true);
            })();""")
        app.shot("onboarding-create-account-after-guest-reply")
        assert len(records("/api/auth/sign-in/anonymous")) == 1, records("/api/auth/sign-in/anonymous")
        assert d.value(d.find("//input[@type='email']")) == "ann@example.com", app.text()
        assert d.find_now("//label[normalize-space()='Full name']"), app.text()
        assert not d.find_now("//button[@title='Settings']"), app.text()


def test_feedback_answered_behind_a_closed_dialog_starts_empty():
    with App() as app:
        d = app.driver
        open_dashboard(app)
        script("/api/v1/feedback", {"delay": 8})
        d.script("window.__VOCARIA_HOST__.event.emit('tray:feedback')")
        d.click(d.button("General"))
        d.click(d.find("//button[@role='option' and normalize-space()='Bug Report']"))
        d.type(d.find(FEEDBACK + "//textarea"), "Sent once")
        d.click(d.button("Send"))
        d.button("Sending...")
        d.click(d.find(FEEDBACK + "//button[@title='Close']"))
        wait_for("the dialog closed", lambda: not d.find_now(FEEDBACK), 10)
        assert service_data()["feedback"] == [], "the service answered before the dialog was closed"
        wait_for("the feedback received", lambda: service_data()["feedback"], 20)
        assert service_data()["feedback"][0]["message"] == "Sent once"
        d.script("window.__VOCARIA_HOST__.event.emit('tray:feedback')")
        # Reopened before the reply reached the page, the dialog shows Sending... and then the thanks;
        # closed once more, it opens on the emptied form. A reply ignored behind the closed dialog would
        # show the sent text again, ready to be sent twice.
        thanks = FEEDBACK + "//*[normalize-space()='Thanks for your feedback!']"
        form = ("const d = document.querySelector('[role=dialog][aria-label=\"Send Feedback\"]');"
                "const area = d && d.querySelector('textarea'); if (!area) return null;"
                "const b = [...d.querySelectorAll('button')].find((x) => x.textContent.trim() === 'Send');"
                "return [area.value, d.querySelector('.trigger-label').textContent, b ? b.disabled : null];")
        try:
            settled = wait_for("an empty form or the thanks", lambda: (
                "form" if d.script(form) == ["", "General", True] else "thanks" if d.find_now(thanks) else None),
                10, details=lambda: str(d.script(form)))
            if settled == "thanks":
                d.click(d.find(FEEDBACK + "//button[normalize-space()='Close']"))
                d.script("window.__VOCARIA_HOST__.event.emit('tray:feedback')")
                wait_for("an empty form", lambda: d.script(form) == ["", "General", True], 10,
                         details=lambda: str(d.script(form)))
        finally:
            app.shot("feedback-reopened-after-reply")
        assert len(service_data()["feedback"]) == 1


def test_long_status_lines_wrap_inside_the_window():
    cases = [
        ("an error streamed by the service",
         "Stream error: error decoding response body while reading the reply of the dictation"),
        ("a text without a single space", "x" * 40 + "/" + "averylongpathsegment" * 8),
        ("a text taller than the window", "A long explanation of what failed. " * 90),
    ]
    with App() as app:
        d = app.driver
        open_dashboard(app)
        for name, message in cases:
            # Each line once the one before has gone: its clearing timer would clear the next line too.
            wait_for("no status line", lambda: not d.script("return !!document.querySelector('.status-banner')"),
                     15)
            # Emitted and measured in the page, the moment the banner shows: its status clears after 3 s.
            got = d.async_script("""
                const [message, done] = [arguments[0], arguments[arguments.length - 1]];
                window.__VOCARIA_HOST__.event.emit('transcribe:error', message);
                const look = () => {
                  const b = document.querySelector('.status-banner');
                  if (!b || !b.textContent.includes(message.slice(0, 30))) return requestAnimationFrame(look);
                  const r = b.getBoundingClientRect();
                  const text = b.lastElementChild;
                  done({left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: innerWidth,
                        height: innerHeight, textFits: text.scrollWidth <= text.clientWidth + 1,
                        shown: b.textContent});
                };
                look();""", message)
            app.shot("status-banner-" + name.replace(" ", "-"))
            assert got["shown"] == "Error: " + message, (name, got["shown"])
            assert 0 <= got["left"] and got["right"] <= got["width"], (name, got)
            assert 0 <= got["top"] and got["bottom"] <= got["height"], (name, got)
            assert got["textFits"], (name, got)
        # A short line still takes one line, centred.
        wait_for("no status line", lambda: not d.script("return !!document.querySelector('.status-banner')"), 15)
        got = d.async_script("""
            const done = arguments[arguments.length - 1];
            window.__VOCARIA_HOST__.event.emit('transcribe:error', 'short');
            const look = () => {
              const b = document.querySelector('.status-banner');
              if (!b || b.textContent !== 'Error: short') return requestAnimationFrame(look);
              const r = b.getBoundingClientRect();
              done([r.left + r.width / 2, innerWidth / 2, r.height]);
            };
            look();""")
        assert abs(got[0] - got[1]) < 1 and got[2] < 50, got


THEME_COLOURS = """
    const container = document.querySelector('.container');
    if (window.__reloading || !container) return null;
    return [matchMedia('(prefers-color-scheme: dark)').matches,
            getComputedStyle(document.documentElement).getPropertyValue('--bg').trim(),
            getComputedStyle(container).backgroundColor];"""


def theme_now(driver):
    """The scheme and colours of the page, or None while it reloads."""
    try:
        return driver.script(THEME_COLOURS)
    except WebDriverError:
        return None


def test_a_stored_theme_other_than_light_or_dark_follows_the_system_scheme():
    dark, light = ("#1a120e", "rgb(26, 18, 14)"), ("#f8f6f3", "rgb(248, 246, 243)")
    with App(dark_system=True) as app:
        d = app.driver
        open_dashboard(app)
        assert theme_now(d)[0] is True, "the system scheme is not dark: the test would prove nothing"
        for stored, want in [("Dark", dark), ("sepia", dark), ("", dark), ("system", dark), ("light", light),
                             ("dark", dark)]:
            # As stored by an older or edited profile: the page reads it at its next start.
            d.script("localStorage.setItem('vocaria:app_theme', arguments[0]); window.__reloading = true;"
                     "location.reload();", stored)
            try:
                wait_for(f"the colours of the stored theme {stored!r}",
                         lambda: (theme_now(d) or [None])[1:] == list(want), 20,
                         details=lambda: str(theme_now(d)))
            finally:
                if stored == "Dark":
                    app.shot("theme-stored-Dark-under-dark-system")


def test_form_controls_are_drawn_in_the_page_font():
    with App() as app:
        d = app.driver
        open_dashboard(app)
        d.script("window.__VOCARIA_HOST__.event.emit('tray:feedback')")
        d.find(FEEDBACK + "//textarea")
        families = d.script("""
            const page = getComputedStyle(document.body).fontFamily;
            const odd = [...document.querySelectorAll('button, input, textarea, select')]
              .map((e) => [e.tagName + (e.type ? '/' + e.type : ''), getComputedStyle(e).fontFamily])
              .filter(([, f]) => f !== page);
            return [page, odd];""")
        app.shot("feedback-form-controls")
        assert families[1] == [], families
        # The face actually drawn: a text in a bare button is as wide as the same text beside it. The page's
        # stack may end in the same face as the toolkit's on a machine with few fonts, so the page's text
        # is set in its title font for this measure, a face no control gets by itself.
        widths = d.async_script("""
            const done = arguments[arguments.length - 1];
            (async () => {
              await document.fonts.load('14px "Clash Display"');
              const text = 'Hamburgefonstiv Sent 0123';
              const box = document.createElement('div');
              box.style.cssText = 'font-family: "Clash Display"; position: fixed; top: 0; left: 0;';
              const button = document.createElement('button');
              const span = document.createElement('span');
              for (const e of [button, span]) {
                e.textContent = text;
                e.style.cssText = 'font-size: 14px; font-weight: 400;';
                box.appendChild(e);
              }
              document.body.appendChild(box);
              const width = (e) => { const r = document.createRange(); r.selectNodeContents(e);
                                     return r.getBoundingClientRect().width; };
              const plain = document.createElement('span');
              plain.textContent = text;
              plain.style.cssText = 'font: 14px sans-serif; position: fixed; top: 40px;';
              document.body.appendChild(plain);
              const got = [width(button), width(span), width(plain)];
              box.remove(); plain.remove();
              done(got);
            })();""")
        assert abs(widths[0] - widths[1]) < 0.5, widths
        assert abs(widths[1] - widths[2]) > 5, widths  # the title font really is another face


def test_the_language_list_opens_in_view():
    with App() as app:
        d = app.driver
        open_dashboard(app)
        open_settings(d)
        d.click(d.find("//div[contains(@class, 'setting-col')][.//*[normalize-space()='Language']]"
                       "//button[contains(@class, 'custom-dropdown-trigger')]"))
        d.find("//div[@role='listbox']")
        visible = """
            const box = document.querySelector('.modal-body').getBoundingClientRect();
            const items = [...document.querySelectorAll('[role=listbox] [role=option]')].map((o) => {
              const r = o.getBoundingClientRect();
              return [o.textContent, r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5
                      && r.bottom <= innerHeight];
            });
            return [items, document.scrollingElement.scrollTop];"""
        try:
            wait_for("every language option in view", lambda: all(v for _, v in d.script(visible)[0]), 10,
                     details=lambda: str(d.script(visible)))
        finally:
            app.shot("settings-language-open")
        items, page_scroll = d.script(visible)
        assert [t for t, _ in items][:1] == ["Auto-detect"] and len(items) == 10, items
        assert page_scroll == 0, page_scroll


if __name__ == "__main__":
    try:
        run_tests([test_a_recent_list_with_items_that_are_not_objects,
                   test_the_onboarding_signs_in_one_guest_and_keeps_a_later_choice,
                   test_feedback_answered_behind_a_closed_dialog_starts_empty,
                   test_long_status_lines_wrap_inside_the_window,
                   test_a_stored_theme_other_than_light_or_dark_follows_the_system_scheme,
                   test_form_controls_are_drawn_in_the_page_font,
                   test_the_language_list_opens_in_view,
                   test_a_start_whose_user_request_is_never_answered])
    finally:
        if PAGES:
            shutil.rmtree(PAGES, ignore_errors=True)
