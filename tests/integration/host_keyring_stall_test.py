#!/usr/bin/env python3
"""The real app started while its keyring does not answer (SIGSTOP, on a session bus of its own): the
page's commands and a window request are answered at once, and the page's first token query gets the
stored token once the keyring answers, so the signed-in session is not lost."""
import json
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_support import App, run_tests, wait_for, window_id, window_info  # noqa: E402
from host_tray_test import BUS_NAME, ITEM  # noqa: E402
from processes import stopped  # noqa: E402
from services_support import PrivateBus, ipc  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "host_pages_keyring")


def test_a_stalled_keyring_at_start_freezes_nothing_and_loses_no_session():
    bus = PrivateBus()
    try:
        keyring = bus.start_keyring()
        stored = ipc([{"id": 1, "cmd": "store_token", "args": {"token": "signed-in"}}], env=bus.env)
        assert stored.get(1, {}).get("ok", 0) is None, stored
        env = {k: bus.env[k] for k in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")}
        with stopped(keyring):
            with App(pages=PAGES, env=env) as app:
                # The page's unrelated command comes back while the keyring is still stopped.
                app.page_title("main", "platform linux", timeout=10)
                wid = wait_for(lambda: window_id("Vocaria"), 10, "the main window")
                bus.gdbus(BUS_NAME, ITEM, "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0")
                wait_for(lambda: window_info(wid)["mapped"], 10, "main shown from the tray during the stall")
                assert "stored token" not in app.log(), app.log()
                os.kill(keyring, signal.SIGCONT)  # the keyring answers from now on
                found = app.page_title("main", "stored token", timeout=40)
                assert found == "stored token " + json.dumps("signed-in"), (found, app.log())
                assert app.alive(), app.log()
    finally:
        bus.close()


if __name__ == "__main__":
    run_tests([test_a_stalled_keyring_at_start_freezes_nothing_and_loses_no_session])
