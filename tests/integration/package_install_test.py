#!/usr/bin/env python3
"""The Debian package of this build, made with cpack and installed with dpkg into a private root (a root of
its own with its own package database, so the machine's /usr is never touched), is the app as a desktop
expects it: the installed program starts under the test desktop with its overlay shown, its desktop entry
is the handler of vocaria: links and a link opened through the desktop reaches the running instance, its
tray icon is the glyph of the installed icon theme, Start at Login starts the installed program, and
`dpkg -r` leaves the root exactly as it was before the installation."""
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_support import (BUILD, App, overlay_id, run_tests, wait_for, window_id, window_info,  # noqa: E402
                          xprop)

IDENTIFIER = "com.vocaria.desktop"
ENTRY = IDENTIFIER + ".desktop"
ITEM = "/org/ayatana/NotificationItem/vocaria"
ICON_LOOKUP = os.path.join(BUILD, "tests", "icon_lookup")


def run(cmd, **kwargs):
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=kwargs.pop("timeout", 120), **kwargs)
    assert done.returncode == 0, f"{cmd} failed ({done.returncode}):\n{done.stdout}\n{done.stderr}"
    return done.stdout


def build_package(out):
    run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(BUILD, "CPackConfig.cmake")], cwd=BUILD,
        timeout=300)
    debs = glob.glob(os.path.join(out, "vocaria_*.deb"))
    assert len(debs) == 1, debs
    return debs[0]


def tree(root):
    """Every path under root, folders included, apart from the package database."""
    found = set()
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == "var/lib/dpkg" or rel.startswith("var/lib/dpkg/"):
            continue
        for name in dirs + files:
            found.add(os.path.normpath(os.path.join(rel, name)))
    return found


def dpkg(root, log, *args):
    # --force-depends: the private database knows none of the libraries; --path-include undoes a machine's
    # path-exclude settings (containers often drop /usr/share/doc and /usr/share/man).
    return run(["dpkg", f"--root={root}", f"--log={log}", "--force-not-root", "--force-depends",
                "--path-include=*", *args])


def sni_property(name):
    out = run(["gdbus", "call", "--session", "-d", IDENTIFIER, "-o", ITEM, "-m",
               "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name], timeout=10)
    m = re.search(r"<'([^']*)'>", out)
    assert m, out
    return m.group(1)


def test_the_installed_package_is_the_app_and_removes_cleanly():
    work = tempfile.mkdtemp(prefix="vocaria-package-")
    app = None
    try:
        deb = build_package(os.path.join(work, "out"))
        fields = run(["dpkg-deb", "-f", deb, "Package", "Version", "Architecture"])
        version = re.search(r"^Version: (.*)$", fields, re.M).group(1)
        with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
            assert f"CMAKE_PROJECT_VERSION:STATIC={version}\n" in f.read(), "the package has the project's version"
        assert os.path.basename(deb) == f"vocaria_{version}_{run(['dpkg', '--print-architecture']).strip()}.deb"

        root = os.path.join(work, "root")
        log = os.path.join(work, "dpkg.log")
        os.makedirs(os.path.join(root, "var/lib/dpkg/info"))
        os.makedirs(os.path.join(root, "var/lib/dpkg/updates"))
        open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
        before = tree(root)

        dpkg(root, log, "-i", deb)
        listed = run(["dpkg", f"--root={root}", "-L", "vocaria"]).split()
        packed = [re.sub(r"^\./", "/", line.split()[-1]) for line in run(["dpkg-deb", "-c", deb]).splitlines()]
        assert sorted(p.rstrip("/") or "/" for p in packed if p != "/") == sorted(p for p in listed if p != "/.")
        exe = os.path.join(root, "usr/bin/vocaria")
        for path in ("/usr/bin/vocaria", f"/usr/share/applications/{ENTRY}",
                     f"/usr/share/metainfo/{IDENTIFIER}.metainfo.xml", "/usr/share/doc/vocaria/copyright",
                     "/usr/share/doc/vocaria/changelog.gz", "/usr/share/man/man1/vocaria.1.gz",
                     f"/usr/share/icons/hicolor/32x32/apps/{IDENTIFIER}.png",
                     f"/usr/share/icons/hicolor/64x64/status/{IDENTIFIER}-tray.png"):
            assert os.path.isfile(root + path), f"{path} is installed"
        assert os.access(exe, os.X_OK)
        assert ".debug_info" not in run(["readelf", "-S", exe]), "the installed program carries no debug info"
        # The installed program answers its options on the terminal, and its manual names the same ones.
        assert run([exe, "--version"]).strip() == f"Vocaria {version}"
        usage = run([exe, "--help"])
        with gzip.open(os.path.join(root, "usr/share/man/man1/vocaria.1.gz"), "rt") as f:
            manual = f.read().replace("\\-", "-")
        for option in ("-h", "--help", "--version", "--"):
            assert f" {option}" in usage and option in manual, option

        with open(os.path.join(root, "usr/share/applications", ENTRY)) as f:
            entry = f.read()
        for line in ("Exec=vocaria %u", "MimeType=x-scheme-handler/vocaria;", f"Icon={IDENTIFIER}",
                     "Name=Vocaria"):
            assert f"\n{line}\n" in entry, entry
        run(["desktop-file-validate", os.path.join(root, "usr/share/applications", ENTRY)])

        # What the package manager's triggers do for a real installation: the desktop database beside the
        # entries. Removed again below, before the package is, since it is not the package's.
        run(["update-desktop-database", os.path.join(root, "usr/share/applications")])

        share = os.path.join(root, "usr/share")
        session = {"XDG_DATA_DIRS": f"{share}:/usr/local/share:/usr/share",
                   "PATH": f"{os.path.join(root, 'usr/bin')}:{os.environ['PATH']}"}
        app = App(pages=None, exe=exe, env=session)
        env = dict(app.env)
        env.pop("XDG_CURRENT_DESKTOP", None)
        app.env = env

        for name, size, path in ((IDENTIFIER, 32, "32x32/apps"), (IDENTIFIER, 256, "256x256/apps"),
                                 (IDENTIFIER + "-tray", 64, "64x64/status")):
            found = run([ICON_LOOKUP, name, str(size)], env=env, timeout=20).strip()
            assert found == os.path.join(share, "icons/hicolor", path, name + ".png"), (name, size, found)
        handler = run(["xdg-mime", "query", "default", "x-scheme-handler/vocaria"], env=env, timeout=20)
        assert handler.strip() == ENTRY, handler

        # The installed program, with its own pages: the overlay is shown.
        overlay = wait_for(overlay_id, timeout=30, what="the overlay window")
        wait_for(lambda: window_info(overlay)["mapped"], timeout=30, what="the overlay shown")
        main = wait_for(lambda: window_id("Vocaria"), what="the main window")
        wm_class = re.search(r'"([^"]*)", "([^"]*)"', xprop(main, "WM_CLASS")).group(2)
        assert f"\nStartupWMClass={wm_class}\n" in entry, (wm_class, entry)

        # The tray names the glyph of the installed theme, which a tray host finds by that name.
        wait_for(lambda: subprocess.run(["gdbus", "introspect", "--session", "-d", IDENTIFIER, "-o", ITEM],
                                        capture_output=True).returncode == 0, what="the tray item")
        icon = sni_property("IconName")
        assert icon == IDENTIFIER + "-tray", f"the tray icon is {icon!r}"

        # Start at Login is on when nothing is stored: the entry starts the installed program.
        autostart = os.path.join(app.env["XDG_CONFIG_HOME"], "autostart", ENTRY)
        wait_for(lambda: os.path.exists(autostart), timeout=30, what="the start-at-login entry")
        with open(autostart) as f:
            started = f.read()
        program = os.path.realpath(exe)  # a path with nothing to quote: written bare, TryExec as well
        assert f"\nTryExec={program}\nExec={program}\n" in started, started

        # A link opened through the desktop (what a browser does) reaches the running instance.
        run(["gio", "open", "vocaria://from-the-package"], env=env, timeout=30)
        assert app.wait_log(r"\[deep-link\] Received URL: (.*)", timeout=20) == ["vocaria://from-the-package"]
        assert app.alive()
        app.stop()
        app = None

        os.remove(os.path.join(root, "usr/share/applications/mimeinfo.cache"))
        dpkg(root, log, "-r", "vocaria")
        after = tree(root)
        assert after == before, f"left behind: {sorted(after - before)}, removed: {sorted(before - after)}"
    finally:
        if app is not None:
            app.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    run_tests([test_the_installed_package_is_the_app_and_removes_cleanly])
