#!/usr/bin/env python3
"""The desktop entry from packaging/install-desktop-entry makes vocaria: links open the application:
opening a vocaria URL through GIO and through xdg-open (what a browser or file manager does) reaches the
running instance as a deep link, for a program path that needs quoting in Exec and one that does not;
packaging/uninstall-desktop-entry takes the registration away again."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_support import EXE, SOURCE, App, run_tests  # noqa: E402

ENTRY = "com.vocaria.desktop.desktop"
RECEIVED = r"\[deep-link\] Received URL: (.*)"

# (folder of the program, Exec value expected for <scratch>/<folder>/vocaria, the desktops xdg-open is
# run as). Debian 12's xdg-open, outside a desktop it knows, reads Exec's first word as it stands, so
# only a path without quotes opens there; under a known desktop it hands the URL to that desktop's
# opener (gio for GNOME), which reads quoted paths too.
CASES = [
    ("plain-dir_1.0", "{scratch}/plain-dir_1.0/vocaria", ["", "GNOME"]),
    # (No '%' here: GIO looks the program up before it reads "%%" as '%', and so refuses such an entry.)
    ("My \"odd\" $dir (1)", "\"{scratch}/My \\\\\"odd\\\\\" \\\\$dir (1)/vocaria\"", ["GNOME"]),
]


def run(args, env, timeout=20):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)


def test_vocaria_urls_open_the_app_through_gio_and_xdg_open():
    with App() as app, tempfile.TemporaryDirectory(prefix="vocaria-entry-") as scratch:
        app.page_title("main", "result")
        env = dict(app.env)
        env.pop("XDG_CURRENT_DESKTOP", None)
        mimeapps = os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list")
        os.makedirs(os.path.dirname(mimeapps), exist_ok=True)
        with open(mimeapps, "a") as f:
            f.write("[Default Applications]\nx-scheme-handler/other=other.desktop\n")
        expected_urls = []
        for n, (folder, exec_value, desktops) in enumerate(CASES):
            program = os.path.join(scratch, folder, "vocaria")
            os.mkdir(os.path.dirname(program))
            try:
                os.link(os.path.realpath(EXE), program)
            except OSError:
                shutil.copy(EXE, program)
            installed = run([os.path.join(SOURCE, "packaging", "install-desktop-entry"), program], env)
            assert installed.returncode == 0, installed.stderr
            entry = installed.stdout.strip()
            with open(entry) as f:
                text = f.read()
            exec_line = "Exec=" + exec_value.format(scratch=scratch) + " %u\n"
            assert "MimeType=x-scheme-handler/vocaria;" in text and exec_line in text, (exec_line, text)

            handler = run(["gio", "mime", "x-scheme-handler/vocaria"], env)
            assert ENTRY in handler.stdout, handler.stdout + handler.stderr

            opens = [(["gio", "open"], None)] + [(["xdg-open"], desktop) for desktop in desktops]
            for k, (opener, desktop) in enumerate(opens):
                url = f"vocaria://case-{n}-opener-{k}"
                opener_env = dict(env)
                if desktop:
                    opener_env["XDG_CURRENT_DESKTOP"] = desktop
                opened = run(opener + [url], opener_env)
                assert opened.returncode == 0, (opener, desktop, folder, opened.stdout + opened.stderr)
                expected_urls.append(url)
                assert app.wait_log(RECEIVED, count=len(expected_urls))[-1] == url, (opener, desktop, folder)
        assert app.wait_log(RECEIVED, count=len(expected_urls)) == expected_urls

        removed = run([os.path.join(SOURCE, "packaging", "uninstall-desktop-entry")], env)
        assert removed.returncode == 0, removed.stderr
        assert not os.path.exists(entry)
        handler = run(["gio", "mime", "x-scheme-handler/vocaria"], env)
        assert ENTRY not in handler.stdout, handler.stdout
        assert run(["xdg-mime", "query", "default", "x-scheme-handler/vocaria"], env).stdout.strip() == ""
        with open(mimeapps) as f:
            left = f.read()
        assert "x-scheme-handler/vocaria" not in left and "x-scheme-handler/other=other.desktop" in left, left
        assert app.alive(), app.log()


if __name__ == "__main__":
    run_tests([test_vocaria_urls_open_the_app_through_gio_and_xdg_open])
