#!/usr/bin/env python3
"""A keyring that stalls (SIGSTOP), never starts, or restarts, through vocaria-ipc on a bus of its own:
the token commands answer within their bound with a clear text, every other command and window request is
answered meanwhile, the stored session survives a slow keyring at start, and a restarted keyring is used
again at the next call."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audio_helpers import Session  # noqa: E402
from processes import stopped  # noqa: E402
from services_support import PrivateBus, check, finish, ipc, need_environment  # noqa: E402

need_environment("DBUS_SESSION_BUS_ADDRESS", "VOCARIA_ENV_DIR")

SILENT = "The keyring does not answer"
# A stalled keyring would hold the loop 25 s per D-Bus call; other commands must come well before.
OTHERS_WITHIN = 5.0
# A token command gives up after its bound (5 s) with room for a loaded machine.
TOKEN_WITHIN = 12.0


def others_answer(session, case):
    """An unrelated command and a window request during the stall."""
    ids = [session.send("get_platform"), session.send("show_main_window")]
    answers = [session.answer(i, timeout=60) for i in ids]
    check(answers[0].get("ok") == "linux" and "ok" in answers[1] and answers[1]["ok"] is None,
          f"{case}: get_platform and show_main_window answer: {answers}")
    times = [session.seconds(i) for i in ids]
    check(max(times) < OTHERS_WITHIN, f"{case}: they answer within {OTHERS_WITHIN} s: {times}")
    return times


def stalled_mid_run():
    bus = PrivateBus()
    session = None
    try:
        keyring = bus.start_keyring()
        check(ipc([{"id": 1, "cmd": "store_token", "args": {"token": "kept"}}], env=bus.env).get(1, {}).get("ok", 0)
              is None, "stalled mid-run: a token is stored")
        session = Session(bus.env)
        check(session.call("get_stored_token", timeout=60).get("ok") == "kept", "stalled mid-run: it is read back")
        with stopped(keyring):
            store = session.send("store_token", {"token": "lost?"})
            others = others_answer(session, "stalled mid-run")
            answer = session.answer(store, timeout=60)
            check(answer.get("err") == SILENT, f"stalled mid-run: store_token says the keyring does not answer: {answer}")
            check(session.seconds(store) < TOKEN_WITHIN, f"stalled mid-run: within its bound: {session.seconds(store):.2f} s")
            print(f"measured: stalled mid-run: store_token {session.seconds(store):.2f} s, others {others}")
        # Going on, the keyring has what it had; the next calls work.
        check(session.call("get_stored_token", timeout=60).get("ok") == "kept", "stalled mid-run: the old token is kept")
        check(session.call("store_token", args={"token": "after"}, timeout=60).get("ok", 0) is None,
              "stalled mid-run: a store after the stall works")
        check(session.call("get_stored_token", timeout=60).get("ok") == "after", "stalled mid-run: and is read back")
    finally:
        if session:
            session.close()
        bus.close()


def slow_at_start():
    """The keyring does not answer while the app starts: the page's first token query waits for it and gets
    the stored token, however long that takes past a command's bound."""
    bus = PrivateBus()
    session = None
    try:
        keyring = bus.start_keyring()
        ipc([{"id": 1, "cmd": "store_token", "args": {"token": "signed-in"}}], env=bus.env)
        with stopped(keyring):
            # The app's start: the set-up step starts reading the stored token, the page asks for it.
            session = Session(bus.env, ["--restore-token"])
            first = session.send("get_stored_token")
            others = others_answer(session, "slow at start")
            check(session.call("get_auth_token").get("ok", 0) is None, "slow at start: no token restored yet")
            # A token command of its own gives up at its bound; the first query keeps waiting for the
            # keyring past it.
            later = session.send("store_token", {"token": "signed-in"})
            check(session.answer(later, timeout=60).get("err") == SILENT, "slow at start: a later command gives up")
            check(first not in session.answers, "slow at start: the first token query is still waiting")
            print(f"measured: slow at start: others {others}")
        answer = session.answer(first, timeout=60)
        check(answer.get("ok") == "signed-in", f"slow at start: the first query gets the stored token: {answer}")
        print(f"measured: slow at start: first get_stored_token {session.seconds(first):.2f} s (keyring stalled first)")
        check(session.call("get_auth_token", timeout=60).get("ok") == "signed-in",
              "slow at start: the restore put it into the app's state")
    finally:
        if session:
            session.close()
        bus.close()


def never_activating():
    """org.freedesktop.secrets can be started but never appears (a broken keyring package)."""
    bus = PrivateBus({"org.freedesktop.secrets": "/bin/sleep 600"})
    session = None
    try:
        session = Session(bus.env, ["--restore-token"])
        first = session.send("get_stored_token")
        others = others_answer(session, "never activating")
        store = session.send("store_token", {"token": "x"})
        answer = session.answer(store, timeout=60)
        check(answer.get("err") == SILENT, f"never activating: store_token says so: {answer}")
        check(session.seconds(store) < TOKEN_WITHIN, f"never activating: store_token within its bound: "
              f"{session.seconds(store):.2f} s")
        answer = session.answer(first, timeout=90)
        check(answer.get("err") == SILENT, f"never activating: the first query ends with the same text: {answer}")
        print(f"measured: never activating: others {others}, store_token {session.seconds(store):.2f} s, "
              f"first get_stored_token {session.seconds(first):.2f} s")
        check(session.call("get_platform").get("ok") == "linux", "never activating: the app goes on answering")
    finally:
        if session:
            session.close()
        bus.close()


def restarted():
    bus = PrivateBus()
    session = None
    try:
        keyring = bus.start_keyring()
        session = Session(bus.env)
        check(session.call("store_token", args={"token": "first"}, timeout=60).get("ok", 0) is None,
              "restarted: store before the restart")
        bus.stop_keyring(keyring)
        bus.start_keyring()
        got = session.call("get_stored_token", timeout=60)
        check(got.get("ok") == "first", f"restarted: the new daemon is asked at the next call: {got}")
        stored = session.call("store_token", args={"token": "second"}, timeout=60)
        check("ok" in stored and stored["ok"] is None, f"restarted: a sign-in keeps its token: {stored}")
        check(session.call("get_stored_token", timeout=60).get("ok") == "second", "restarted: and reads it back")
        removed = session.call("delete_stored_token", timeout=60)
        check("ok" in removed and removed["ok"] is None, f"restarted: a sign-out removes it: {removed}")
        check(session.call("get_stored_token", timeout=60).get("ok", 0) is None, "restarted: nothing is left")
    finally:
        if session:
            session.close()
        bus.close()


for case in (stalled_mid_run, slow_at_start, never_activating, restarted):
    try:
        case()
    except Exception as e:  # noqa: BLE001 - report and go on with the other cases
        check(False, f"{case.__name__}: {e}")
finish()
