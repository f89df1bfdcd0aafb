#!/usr/bin/env python3
"""The tray icon under two real status-notifier hosts from Debian, each run as a panel on the test X
server: xfce4-panel (its systray plugin opens the item's menu on a left and a right click, and tells the
item only by asking the menu to get ready) and lxqt-panel (left click: Activate; right click: the menu).
Under each one the icon is drawn, nothing brings the main window forward before a click, a left and a
right click each bring it forward, and the right click opens the menu with its items."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_support import App, request_close, run_tests, wait_for, window_id, window_info  # noqa: E402
from screenshots import Image  # noqa: E402

PANEL_HEIGHT = 32
WATCHER = "org.kde.StatusNotifierWatcher"

XFCE_PANEL = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty"><property name="plugin-1" type="string" value="systray"/></property>
</channel>
"""

LXQT_PANEL = """[General]
__userfile__=true
panels=panel1

[panel1]
plugins=statusnotifier
position=Top
desktop=0
panelSize=32
iconSize=22

[statusnotifier]
type=statusnotifier
"""


def start_xfce(config, env):
    channel = os.path.join(config, "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(channel)
    with open(os.path.join(channel, "xfce4-panel.xml"), "w") as f:
        f.write(XFCE_PANEL)
    # The panel keeps its settings in xfconfd, which the private bus does not start by itself.
    found = glob.glob("/usr/lib/*/xfce4/xfconf/xfconfd")
    assert found, "xfconfd is not installed (scripts/install-deps installs xfce4-panel)"
    xfconfd = subprocess.Popen([found[0]], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    panel = subprocess.Popen(["xfce4-panel", "--disable-wm-check"], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    return [panel, xfconfd]


def start_lxqt(config, env):
    os.makedirs(os.path.join(config, "lxqt"))
    with open(os.path.join(config, "lxqt", "lxqt.conf"), "w") as f:
        f.write("[General]\ntheme=light\n")  # a light panel, so the black glyph shows
    conf = os.path.join(config, "panel.conf")
    with open(conf, "w") as f:
        f.write(LXQT_PANEL)
    return [subprocess.Popen(["lxqt-panel", "--config", conf], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)]


# host, how to start it, whether a left click opens the menu as well
HOSTS = [("xfce4-panel", start_xfce, True), ("lxqt-panel", start_lxqt, False)]


def bus_names():
    done = subprocess.run(["gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus",
                           "-m", "org.freedesktop.DBus.ListNames"], capture_output=True, text=True, timeout=10)
    return done.stdout


def registered_items():
    done = subprocess.run(["gdbus", "call", "--session", "-d", WATCHER, "-o", "/StatusNotifierWatcher", "-m",
                           "org.freedesktop.DBus.Properties.Get", WATCHER, "RegisteredStatusNotifierItems"],
                          capture_output=True, text=True, timeout=10)
    return done.stdout if "/org/ayatana/NotificationItem/vocaria" in done.stdout else None


def screen():
    png = subprocess.run(["import", "-window", "root", "png:-"], capture_output=True, check=True, timeout=30).stdout
    return Image(png)


def dark(p):
    return p[0] + p[1] + p[2] < 120


def icon_box():
    """Where the black glyph is drawn in the panel strip, as (x, y, w, h), when the strip is light (the
    panel painted) and holds a glyph-sized patch of dark pixels; else None."""
    strip = screen().crop(0, 0, 1920, PANEL_HEIGHT)
    pixels = strip.pixels()
    if sum(1 for p in pixels if dark(p)) > len(pixels) // 2:
        return None  # not painted yet
    xs, ys = [], []
    for i, p in enumerate(pixels):
        if dark(p):
            xs.append(i % strip.width)
            ys.append(i // strip.width)
    if len(xs) < 100:
        return None
    box = (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
    return box if box[2] <= 48 and box[3] <= PANEL_HEIGHT else None


def menu_shown():
    """The item's menu drops below the icon, light on the black desktop."""
    below = screen().crop(0, PANEL_HEIGHT + 2, 150, 40)
    return below.count(lambda p: p[0] + p[1] + p[2] > 450) > 1000


def check_host(name, start, left_opens_menu):
    assert shutil.which(name), f"{name} is not installed (scripts/install-deps)"
    config = tempfile.mkdtemp(prefix="vocaria-tray-host-")
    env = dict(os.environ, XDG_CONFIG_HOME=config)
    processes = start(config, env)
    try:
        wait_for(lambda: WATCHER in bus_names(), timeout=60, what=f"{name}'s status-notifier watcher")
        with App() as app:
            app.page_title("main", "result")
            wait_for(registered_items, timeout=30, what=f"the item registered with {name}")
            x, y, w, h = wait_for(icon_box, timeout=30, what=f"the icon drawn by {name}")
            wid = wait_for(lambda: window_id("Vocaria"), what="the main window")
            assert not window_info(wid)["mapped"], f"{name}: the main window came forward before any click"
            for button, opens_menu in ((1, left_opens_menu), (3, True)):
                subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", str(button)],
                               check=True, timeout=10)
                wait_for(lambda: window_info(wid)["mapped"], what=f"{name}: main shown by button {button}")
                if opens_menu:
                    wait_for(menu_shown, what=f"{name}: the menu opened by button {button}")
                    subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)
                    wait_for(lambda: not menu_shown(), what=f"{name}: the menu closed")
                request_close(wid)
                wait_for(lambda: not window_info(wid)["mapped"], what="main hidden by a close request")
            assert app.alive(), app.log()
    finally:
        for p in processes:
            p.terminate()
        for p in processes:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(config, ignore_errors=True)
    wait_for(lambda: WATCHER not in bus_names(), timeout=20, what=f"{name}'s watcher gone")


def test_xfce4_panel():
    check_host(*HOSTS[0])


def test_lxqt_panel():
    check_host(*HOSTS[1])


if __name__ == "__main__":
    run_tests([test_xfce4_panel, test_lxqt_panel])
