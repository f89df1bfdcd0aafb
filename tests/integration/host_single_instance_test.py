#!/usr/bin/env python3
"""Single instance and deep links: a second launch hands its command line to the running instance and
ends with code 0 before making any window; a vocaria URL as its only argument becomes a deep link."""
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_support import App, request_close, run_tests, wait_for, window_id, window_info  # noqa: E402

RECEIVED = r"\[deep-link\] Received URL: (.*)"
UNKNOWN = r"\[deep-link\] Unknown deep link host: (.*)"


def count(app, pattern):
    return len(re.findall(pattern, app.log()))


def test_second_launch_hands_over_and_exits():
    with App() as app:
        app.page_title("main", "result")
        wid = wait_for(lambda: window_id("Vocaria"), what="the main window")
        windows_before = set(os.popen("xwininfo -root -children").read().split())

        # A second launch that kept running would run into launch_again's time limit.
        code, _, output = app.launch_again(timeout=30)
        assert code == 0, output
        assert "test page title" not in output, "the second process made no window of its own"
        wait_for(lambda: window_info(wid)["mapped"], what="main brought forward")
        windows_after = set(os.popen("xwininfo -root -children").read().split())
        assert len([w for w in windows_after - windows_before if w.startswith("0x")]) <= 1  # no second app
        assert count(app, RECEIVED) == 0, "no URL, no deep link"

        # Two arguments are no deep link even when one is a vocaria URL.
        assert app.launch_again(["vocaria://a", "vocaria://b"])[0] == 0
        # Another scheme is not handed to the deep-link handler.
        assert app.launch_again(["https://example.org/"])[0] == 0
        # Command lines are handled in the order they came: once a deep link sent after them is in,
        # any deep link they would have made is in too.
        assert app.launch_again(["vocaria://marker"])[0] == 0
        assert app.wait_log(RECEIVED) == ["vocaria://marker"], app.log()


def test_vocaria_urls_become_deep_links():
    with App() as app:
        app.page_title("main", "result")
        assert app.launch_again(["vocaria://something"])[0] == 0
        assert app.wait_log(RECEIVED) == ["vocaria://something"]
        assert app.wait_log(UNKNOWN) == ['Some("something")']

        assert app.launch_again(["vocaria:no-host"])[0] == 0
        assert app.wait_log(RECEIVED, count=2)[1] == "vocaria:no-host"
        assert app.wait_log(UNKNOWN, count=2)[1] == "None"
        assert app.alive()


def test_first_launch_url_is_not_seen_by_the_handler():
    with App(args=["vocaria://first"]) as app:
        app.page_title("main", "result")
        wid = window_id("Vocaria")
        assert wid and not window_info(wid)["mapped"], "not brought forward on its account"
        # A deep link handed over later is the first one the handler sees.
        assert app.launch_again(["vocaria://marker"])[0] == 0
        assert app.wait_log(RECEIVED) == ["vocaria://marker"], app.log()


def test_without_a_session_bus_the_app_still_runs_and_says_so():
    with App(env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}) as app:
        app.page_title("main", "result")
        assert "no session bus: a second launch will start a second instance" in app.log(), app.log()
        assert app.alive()


def test_options_are_answered_on_the_terminal_even_with_an_instance_running():
    with App() as app:
        app.page_title("main", "result")
        wid = wait_for(lambda: window_id("Vocaria"), what="the main window")
        cases = [  # (arguments, exit code, text expected on stdout, on stderr)
            (["--help"], 0, "usage: vocaria [--help | --version] [--] [URL]", None),
            (["-h"], 0, "usage: vocaria", None),
            (["vocaria://x", "--help"], 0, "usage: vocaria", None),
            (["--version"], 0, "Vocaria ", None),
            (["--hlep"], 2, None, "unknown option '--hlep'"),
            (["--gapplication-service"], 2, None, "unknown option '--gapplication-service'"),
            (["vocaria://x", "--gapplication-service"], 2, None, "unknown option '--gapplication-service'"),
        ]
        for args, code, out, err in cases:
            done = subprocess.run([app.exe, *args], env=app.env, capture_output=True, timeout=30)
            stdout, stderr = done.stdout.decode(), done.stderr.decode()
            assert done.returncode == code, (args, done.returncode, stdout, stderr)
            if out:
                assert out in stdout and stderr == "", (args, stdout, stderr)
            if err:
                assert err in stderr and stdout == "", (args, stdout, stderr)
                assert "vocaria --help" in stderr
        # None of them was handed over: the window stayed hidden, and the deep link sent after them is
        # the only one the instance saw.
        assert not window_info(wid)["mapped"]
        assert app.launch_again(["vocaria://marker"])[0] == 0
        assert app.wait_log(RECEIVED) == ["vocaria://marker"], app.log()
        assert count(app, RECEIVED) == 1


def test_arguments_are_handed_over_untouched():
    with App() as app:
        app.page_title("main", "result")
        wid = wait_for(lambda: window_id("Vocaria"), what="the main window")
        for args in (["--", "vocaria://dash"], ["--", "--gapplication-service"], ["--", "--help"],
                     ["vocaria://a", "--", "x"]):
            code, seconds, output = app.launch_again(args, timeout=30)
            assert code == 0, (args, output)
            # Brought forward though no deep link came of it; then hidden for the next case.
            wait_for(lambda: window_info(wid)["mapped"], what=f"main brought forward by {args}")
            request_close(wid)
            wait_for(lambda: not window_info(wid)["mapped"], what="main hidden again")
        # "--" is part of what was handed over, so "-- vocaria://dash" is two arguments: no deep link.
        assert app.launch_again(["vocaria://marker"])[0] == 0
        assert app.wait_log(RECEIVED) == ["vocaria://marker"], app.log()


def test_control_characters_in_a_deep_link_never_reach_the_log():
    with App() as app:
        app.page_title("main", "result")
        for url in ("vocaria://a%1B[31mb", "vocaria://a%0Ab", "vocaria://a\nb", "vocaria://dash/\x1b[2J"):
            assert app.launch_again([url])[0] == 0, url
        assert app.launch_again(["vocaria://marker"])[0] == 0
        # The raw newline and the raw ESC make no URL; the percent-encoded ones keep their encoding in
        # the text and are escaped in the host's debug form.
        assert app.wait_log(RECEIVED, count=3) == ["vocaria://a%1B[31mb", "vocaria://a%0Ab", "vocaria://marker"]
        assert app.wait_log(UNKNOWN, count=3) == [r'Some("a\u{1b}[31mb")', r'Some("a\nb")', 'Some("marker")']
        log = app.log()
        assert "\x1b" not in log
        forged = [line for line in log.splitlines() if line.startswith('b")')]
        assert not forged, forged


def stopped(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "T"


class Stalled:
    """The running instance stopped with SIGSTOP, as a hung instance looks; always continued after."""

    def __init__(self, app):
        self.app = app

    def __enter__(self):
        os.kill(self.app.proc.pid, signal.SIGSTOP)
        wait_for(lambda: stopped(self.app.proc.pid), what="the instance stopped")
        return self

    def resume(self):
        os.kill(self.app.proc.pid, signal.SIGCONT)

    def __exit__(self, *exc):
        self.resume()


def launch_in_background(app, args):
    out = open(os.path.join(app.home, f"second-{time.monotonic_ns()}.log"), "w+b")
    proc = subprocess.Popen([app.exe, *args], env=app.env, stdout=out, stderr=subprocess.STDOUT)
    return proc, out


def output_of(out):
    out.flush()
    out.seek(0)
    return out.read().decode(errors="replace")


def test_a_second_launch_waits_for_a_stalled_instance_that_recovers():
    with App() as app:
        app.page_title("main", "result")
        wid = wait_for(lambda: window_id("Vocaria"), what="the main window")
        with Stalled(app) as stall:
            proc, out = launch_in_background(app, ["vocaria://late"])
            try:
                wait_for(lambda: "handing the command line" in output_of(out), timeout=30,
                         what="the second launch handing over")
                assert proc.poll() is None, output_of(out)  # it waits: no answer yet, no instance of its own
                stall.resume()
                assert proc.wait(timeout=30) == 0, output_of(out)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
        assert "startup: toolkit ready" not in output_of(out)
        assert app.wait_log(RECEIVED) == ["vocaria://late"], app.log()
        wait_for(lambda: window_info(wid)["mapped"], what="main brought forward")


def test_a_second_launch_gives_up_on_an_instance_that_stays_stalled():
    with App() as app:
        app.page_title("main", "result")
        windows_before = set(os.popen("xwininfo -root -children").read().split())
        with Stalled(app):
            proc, out = launch_in_background(app, [])
            try:
                code = proc.wait(timeout=60)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            windows_during = set(os.popen("xwininfo -root -children").read().split())
        text = output_of(out)
        assert code == 1, text
        assert re.search(rf"vocaria: the running instance \(process {app.proc.pid}\) did not answer within "
                         r"[0-9.]+ s; nothing was started", text), text
        # It never became an instance of its own beside the stalled one.
        assert "startup: toolkit ready" not in text and "single instance is unavailable" not in text, text
        assert not [w for w in windows_during - windows_before if w.startswith("0x")]
        # The instance, continued, answers the next launch as before.
        assert app.launch_again(["vocaria://marker"], timeout=30)[0] == 0
        assert app.wait_log(RECEIVED) == ["vocaria://marker"], app.log()
        assert app.alive()


if __name__ == "__main__":
    run_tests([test_second_launch_hands_over_and_exits, test_vocaria_urls_become_deep_links,
               test_first_launch_url_is_not_seen_by_the_handler,
               test_without_a_session_bus_the_app_still_runs_and_says_so,
               test_options_are_answered_on_the_terminal_even_with_an_instance_running,
               test_arguments_are_handed_over_untouched, test_control_characters_in_a_deep_link_never_reach_the_log,
               test_a_second_launch_waits_for_a_stalled_instance_that_recovers,
               test_a_second_launch_gives_up_on_an_instance_that_stays_stalled])
