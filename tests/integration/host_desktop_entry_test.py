#!/usr/bin/env python3
"""The desktop entry from packaging/install-desktop-entry makes vocaria: links open the application:
opening a vocaria URL through GIO (what a browser or file manager does) reaches the running instance as a
deep link."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_support import EXE, SOURCE, App, run_tests  # noqa: E402


def test_gio_open_of_a_vocaria_url_becomes_a_deep_link():
    with App() as app:
        app.page_title("main", "result")
        env = dict(app.env)
        env.pop("XDG_CURRENT_DESKTOP", None)
        installed = subprocess.run([os.path.join(SOURCE, "packaging", "install-desktop-entry"), EXE], env=env,
                                   capture_output=True, text=True, timeout=30)
        assert installed.returncode == 0, installed.stderr
        entry = installed.stdout.strip()
        with open(entry) as f:
            text = f.read()
        assert "MimeType=x-scheme-handler/vocaria;" in text and f'Exec="{os.path.realpath(EXE)}" %u' in text, text

        handler = subprocess.run(["gio", "mime", "x-scheme-handler/vocaria"], env=env, capture_output=True,
                                 text=True, timeout=10)
        assert "com.vocaria.desktop.desktop" in handler.stdout, handler.stdout + handler.stderr

        opened = subprocess.run(["gio", "open", "vocaria://from-a-browser"], env=env, capture_output=True,
                                text=True, timeout=20)
        assert opened.returncode == 0, opened.stderr
        assert app.wait_log(r"\[deep-link\] Received URL: (.*)") == ["vocaria://from-a-browser"]
        assert app.wait_log(r"\[deep-link\] Unknown deep link host: (.*)") == ['Some("from-a-browser")']


if __name__ == "__main__":
    run_tests([test_gio_open_of_a_vocaria_url_becomes_a_deep_link])
