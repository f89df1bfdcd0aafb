#!/usr/bin/env python3
"""The tray icon "main" as a StatusNotifierItem: its title (the tooltip), its icon as a theme name with a
theme path holding the image, its menu as exported over dbusmenu, menu clicks reaching the application
("Open Vocaria" shows main, "Quit" ends with 0), and the clicks a tray host sends to the item itself
(SecondaryActivate for a middle click, Activate where a host sends one for a left click) or tells of by
opening the item's menu (AboutToShow, AboutToShowGroup, Event "opened" of the root) bringing the main
window forward.
No tray host is needed: the test talks to the item the way a panel would (host_tray_hosts_test.py runs
real ones)."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_support import SOURCE, App, focused_window, request_close, run_tests, wait_for, window_id, window_info  # noqa: E402

ITEM = "/org/ayatana/NotificationItem/vocaria"
BUS_NAME = "com.vocaria.desktop"


def gdbus(path, method, *args):
    done = subprocess.run(["gdbus", "call", "--session", "-d", BUS_NAME, "-o", path, "-m", method, "--", *args],
                          capture_output=True, text=True, timeout=10)
    assert done.returncode == 0, done.stderr
    return done.stdout


def menu_items():
    layout = gdbus(ITEM + "/Menu", "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]")
    items = []
    for m in re.finditer(r"<\((\d+), \{([^}]*)\}", layout):
        props = m.group(2)
        label = re.search(r"'label': <'([^']*)'>", props)
        kind = "separator" if "'separator'" in props else "item"
        items.append((int(m.group(1)), kind, label.group(1) if label else None))
    return items


def click(item_id):
    gdbus(ITEM + "/Menu", "com.canonical.dbusmenu.Event", str(item_id), "clicked", "<0>", "0")


def test_tooltip_and_menu_and_clicks():
    with App() as app:
        app.page_title("main", "result")
        title = gdbus(ITEM, "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Title")
        assert "Vocaria - Voice Dictation" in title, title
        icon = gdbus(ITEM, "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "IconName")
        assert icon.strip() == "(<'com.vocaria.desktop-tray'>,)", icon
        theme = gdbus(ITEM, "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "IconThemePath")
        folder = re.fullmatch(r"\(<'(/[^']+)'>,\)", theme.strip())
        assert folder, theme
        with open(os.path.join(folder.group(1), "com.vocaria.desktop-tray.png"), "rb") as f:
            with open(os.path.join(SOURCE, "icons", "tray-icon.png"), "rb") as g:
                assert f.read() == g.read()

        items = wait_for(menu_items, what="the tray menu")
        assert [(k, label) for _, k, label in items] == [
            ("item", "Open Vocaria"), ("item", "Send Feedback"), ("separator", None), ("item", "Quit")], items
        ids = {label: i for i, _, label in items}

        wid = window_id("Vocaria")
        assert not window_info(wid)["mapped"]
        click(ids["Open Vocaria"])
        wait_for(lambda: window_info(wid)["mapped"], what="main shown from the tray")

        click(ids["Quit"])
        assert app.proc.wait(5) == 0, app.log()


def test_item_clicks_bring_the_main_window_forward():
    with App() as app:
        app.page_title("main", "result")
        wid = wait_for(lambda: window_id("Vocaria"), what="the main window")
        assert not window_info(wid)["mapped"]
        clicks = [
            (ITEM, "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0"),
            (ITEM, "org.kde.StatusNotifierItem.Activate", "0", "0"),
            # Hosts that open the menu on every click: the root menu about to be shown, or opened.
            (ITEM + "/Menu", "com.canonical.dbusmenu.AboutToShow", "0"),
            (ITEM + "/Menu", "com.canonical.dbusmenu.AboutToShowGroup", "[0]"),
            (ITEM + "/Menu", "com.canonical.dbusmenu.Event", "0", "opened", "<0>", "0"),
            (ITEM + "/Menu", "com.canonical.dbusmenu.EventGroup", "[(0, 'opened', <0>, 0)]"),
        ]
        for path, method, *args in clicks:
            gdbus(path, method, *args)
            wait_for(lambda: window_info(wid)["mapped"], what=f"main shown by {method}")
            wait_for(lambda: focused_window() == wid, what=f"main focused by {method}")
            request_close(wid)  # hides it again for the next click
            wait_for(lambda: not window_info(wid)["mapped"], what="main hidden by a close request")
        assert app.alive(), app.log()


if __name__ == "__main__":
    run_tests([test_tooltip_and_menu_and_clicks, test_item_clicks_bring_the_main_window_forward])
