#!/usr/bin/env python3
"""The web process of the pages ends during a recording (SIGKILL of the app's WebKitWebProcess, as a crash
or the out-of-memory killer ends it): the recording stops and the microphone is released, the reloaded
pages find no recording, the real overlay page shows idle, the app answers commands and window requests,
and the next press records again."""
import os
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audio_helpers import our_source_outputs  # noqa: E402
from host_support import SOURCE, App, overlay_id, request_close, run_tests, wait_for, window_id, window_info  # noqa: E402
from processes import named_below, wait_gone  # noqa: E402
from host_tray_test import gdbus, ITEM  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "host_pages_recording")
OVERLAY = os.path.join(SOURCE, "ui", "dist", "overlay.html")


def overlay_size():
    wid = overlay_id()
    if wid is None:
        return None
    info = window_info(wid)
    return info["width"], info["height"]


def show_main(wid):
    """The tray's middle click, a window request the app answers by showing main."""
    gdbus(ITEM, "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0")
    wait_for(lambda: window_info(wid)["mapped"], 20, "main shown from the tray")


def test_a_killed_web_process_takes_its_recording_with_it():
    assert os.environ.get("PULSE_SERVER"), "needs the test audio server of tests/env"
    assert os.path.exists(OVERLAY), "needs the page build (make ui)"
    pages = tempfile.mkdtemp(prefix="vocaria-pages-")
    shutil.copy(os.path.join(PAGES, "index.html"), pages)
    shutil.copy(OVERLAY, pages)
    try:
        with App(pages=pages) as app:
            # The press comes once both pages are loaded, so the overlay page sees the recording start.
            app.page_title("main", "waiting to be shown", timeout=30)
            app.wait_log(r"startup: loaded overlay", timeout=30)
            wid = wait_for(lambda: window_id("Vocaria"), 20, "the main window")
            show_main(wid)
            app.page_title("main", "first load recording", timeout=30)
            wait_for(lambda: our_source_outputs() == 1, 20, "the microphone open")
            wait_for(lambda: overlay_size() == (146, 30), 20, "the overlay showing the recording")
            # Hidden again, so the reloaded page waits for the next showing before it presses again.
            request_close(wid)
            wait_for(lambda: not window_info(wid)["mapped"], 20, "main hidden")

            web = wait_for(lambda: [p for p in named_below(app.proc.pid, "WebKitWebProces")], 20,
                           "the app's web process")
            for pid in web:
                os.kill(pid, signal.SIGKILL)
            for pid in web:
                assert wait_gone(pid, 10), f"web process {pid} is still there"

            app.wait_log(r"the web process of window main ended", timeout=20)
            app.wait_log(r"the page of window main ended during a recording: recording stopped, microphone released",
                         timeout=20)
            # The reloaded page finds no recording, and the app still answers its commands.
            found = app.page_title("main", "reloaded ", timeout=30)
            assert found == "reloaded is_recording=false", (found, app.log())
            wait_for(lambda: our_source_outputs() == 0, 20, "the microphone released")
            # The real overlay page, reloaded too, is at idle.
            wait_for(lambda: overlay_size() == (30, 7), 20, "the overlay at idle")

            # A window request: the tray's middle click brings the main window forward.
            show_main(wid)

            # The next press works: the shown page records again and the release finishes it.
            app.page_title("main", "pressed again: recording", timeout=30)
            released = app.page_title("main", "released: ", timeout=30)
            assert released == "released: SILENT_RECORDING", (released, app.log())
            wait_for(lambda: our_source_outputs() == 0, 20, "the microphone released after the release")
            assert app.alive(), app.log()
    finally:
        shutil.rmtree(pages, ignore_errors=True)


if __name__ == "__main__":
    run_tests([test_a_killed_web_process_takes_its_recording_with_it])
