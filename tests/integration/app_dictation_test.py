#!/usr/bin/env python3
"""The whole road of one dictation in the real app: a signed-in session restored from the credential
store, the real shortcut held with XTest while speech plays into the test microphone, the recording
uploaded to the test service as FLAC, and the streamed tokens typed into the focused window."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_support import (SERVICE, STREAM, hold_shortcut, multipart_audio, prepare, records,  # noqa: E402
                         release_shortcut, require_environment, wait_for)
from audio_helpers import play  # noqa: E402
from host_support import App, run_tests  # noqa: E402
from page_auth_support import app_driver  # noqa: E402
from typing_support import Target  # noqa: E402


def test_holding_the_shortcut_types_the_streamed_text():
    require_environment()
    work = tempfile.mkdtemp(prefix="vocaria-road-")
    app = target = None
    try:
        pages, token, wav = prepare(work, "hello world, this is a dictation")

        app = App(pages=pages, env={"VOCARIA_API_BASE": SERVICE + "/api/v1"})
        # The page restores the stored session and checks it with the service before it registers the
        # dictation shortcut.
        wait_for("the session check", lambda: any(
            r["path"] == "/api/v1/user" and r["headers"].get("authorization") == "Bearer " + token
            for r in records()), details=app.log)
        hold_shortcut(lambda: "start_recording: recording!" in app.log(), details=app.log)
        # The window that gets the typed text takes the focus only now: a press of the shortcut made
        # before the page had registered it went to the focused window as a key.
        target = Target(work)
        play(wav)
        release_shortcut()

        typed = target.wait_for("Hallo wereld", timeout=15)
        assert typed == "Hallo wereld", (typed, app.log())
        assert re.search(r"stop_recording: WAV size = \d+ bytes", app.log()), app.log()

        uploads = [r for r in records() if r["path"] == STREAM]
        assert len(uploads) == 1, uploads
        assert uploads[0]["headers"]["authorization"] == "Bearer " + token
        flac = multipart_audio(uploads[0])
        assert flac[:4] == b"fLaC"
        # The page hands the recording on as it was answered: the upload is the FLAC the app made, to
        # the byte count it logged.
        made = [int(n) for n in re.findall(r"stop_recording: WAV size = (\d+) bytes", app.log())]
        assert made == [len(flac)], (made, len(flac))
        flac_path = os.path.join(work, "upload.flac")
        with open(flac_path, "wb") as f:
            f.write(flac)
        check = subprocess.run(["flac", "-t", "-s", flac_path], capture_output=True)
        assert check.returncode == 0, check.stderr
        info = subprocess.run(["metaflac", "--show-sample-rate", "--show-channels", "--show-bps", flac_path],
                              capture_output=True, text=True, check=True).stdout.split()
        assert info == ["16000", "1", "16"], info
    finally:
        if target:
            target.close()
        if app:
            app.stop()
        shutil.rmtree(work, ignore_errors=True)


def page_text(driver):
    return str(driver.script("return document.body.innerText"))


def clipboard_text():
    done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=10)
    return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else ""


def test_in_clipboard_mode_the_polished_text_is_copied_and_nothing_typed():
    require_environment()
    work = tempfile.mkdtemp(prefix="vocaria-clip-")
    driver = target = None
    try:
        pages, _, wav = prepare(work, "copy this to the clipboard please")
        env = dict(os.environ, HOME=work, XDG_DATA_HOME=os.path.join(work, "data"),
                   XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_CACHE_HOME=os.path.join(work, "cache"),
                   VOCARIA_AUTOMATION="1", VOCARIA_TEST_PAGES_DIR=pages, VOCARIA_API_BASE=SERVICE + "/api/v1")
        driver = app_driver(env, os.path.join(work, "driver.log"))
        # The restored session reaches the dashboard; the first-run shortcut notice is dismissed, then
        # the insert method is switched in the Settings dialog as a user would.
        driver.click(driver.button("Got it", timeout=20))
        driver.click(driver.find("//button[@title='Settings']"))
        driver.click(driver.find("//button[contains(., 'Type at Cursor')]"))
        driver.click(driver.find("//button[contains(., 'Copy to Clipboard')]"))
        wait_for("the stored insert method", lambda: "clipboard" in str(
            driver.script("return localStorage.getItem('vocaria:insert_method')")))
        driver.click(driver.find("//div[contains(@class, 'modal')]//button[@title='Close']"))
        wait_for("the Settings dialog closed", lambda: driver.script(
            "return [...document.querySelectorAll('.modal-overlay')].every(o => getComputedStyle(o).display === 'none')"))

        hold_shortcut(lambda: driver.text_present("Recording..."), details=lambda: page_text(driver))
        # The window that would get typed text takes the focus only now: a press of the shortcut made
        # before the page had registered it went to the focused window as a key.
        target = Target(work)
        play(wav)
        release_shortcut()

        copied = wait_for("the polished text on the clipboard", lambda: clipboard_text() == "Hallo wereld.",
                          details=lambda: repr(clipboard_text()))
        assert copied
        assert any(r["path"] == STREAM for r in records())
        typed = target.settled_text()
        assert typed == "", repr(typed)

        # stop_recording's answer crosses the webview as bytes: the page still gets the FLAC file as
        # its array of numbers, and that array sent back unchanged is uploaded as exactly those bytes.
        started = driver.async_script(
            "const done = arguments[0];"
            "window.__VOCARIA_HOST__.core.invoke('start_recording').then(a => done(a), e => done('ERR ' + e));")
        assert started is None, started
        play(wav)
        answer = driver.async_script(
            "const done = arguments[0];"
            "window.__VOCARIA_HOST__.core.invoke('stop_recording').then("
            "  a => { window.__testAnswer = a; done({isArray: Array.isArray(a), values: a}); },"
            "  e => done({error: String(e)}));")
        assert answer.get("isArray") is True, answer
        values = answer["values"]
        assert all(isinstance(v, int) and 0 <= v <= 255 for v in values), values[:16]
        recorded = bytes(values)
        assert recorded[:4] == b"fLaC", recorded[:16]
        recorded_path = os.path.join(work, "answer.flac")
        with open(recorded_path, "wb") as f:
            f.write(recorded)
        check = subprocess.run(["flac", "-t", "-s", recorded_path], capture_output=True)
        assert check.returncode == 0, check.stderr
        before = len([r for r in records() if r["path"] == STREAM])
        sent = driver.async_script(
            "const done = arguments[0];"
            "window.__VOCARIA_HOST__.core.invoke('transcribe_stream', {audioData: window.__testAnswer,"
            "  enhancementLevel: 'medium', typeDirect: false}).then(() => done('sent'), e => done('ERR ' + e));")
        assert sent == "sent", sent
        uploads = wait_for("the answer uploaded again", lambda: [
            r for r in records() if r["path"] == STREAM][before:] or None)
        assert multipart_audio(uploads[0]) == recorded
    finally:
        if target:
            target.close()
        if driver:
            driver.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    run_tests([test_holding_the_shortcut_types_the_streamed_text,
               test_in_clipboard_mode_the_polished_text_is_copied_and_nothing_typed])
