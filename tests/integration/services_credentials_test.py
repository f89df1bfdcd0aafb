#!/usr/bin/env python3
"""The session token's entry in the Secret Service outlives the process that wrote it."""

import os
import subprocess

from services_support import PrivateBus, check, finish, ipc, need_environment, probe

need_environment("DBUS_SESSION_BUS_ADDRESS")

code, lines = probe("credential", "delete")
check(code == 0 and lines == ["deleted"], "delete with no entry succeeds")
code, lines = probe("credential", "get")
check(lines == ["none"], "get with no entry answers none, not an error")

token = "tok.\u00e9n/with spaces+=="
code, lines = probe("credential", "set", token)
check(code == 0 and lines == ["stored"], "set stores the token")
code, lines = probe("credential", "get")
check(lines == ["value " + token], "a second process reads the same token")

code, lines = probe("credential", "set", "second")
code, lines = probe("credential", "get")
check(lines == ["value second"], "set twice keeps only the second text")

found = subprocess.run(["secret-tool", "search", "--all", "service", "com.vocaria.desktop", "user", "auth_token"],
                       capture_output=True, text=True)
check(found.stdout.count("[/") == 1, "exactly one item with service com.vocaria.desktop and user auth_token")

code, lines = probe("credential", "delete")
check(lines == ["deleted"], "delete removes it")
code, lines = probe("credential", "get")
check(lines == ["none"], "get after delete answers none")

# The same through the token commands of the native side, across two runs of vocaria-ipc.
first = ipc([{"id": 1, "cmd": "store_token", "args": {"token": "abc123"}}])
check(first.get(1, {}).get("ok", "missing") is None, "store_token answers null")
second = ipc([{"id": 1, "cmd": "get_stored_token"}, {"id": 2, "cmd": "delete_stored_token"},
              {"id": 3, "cmd": "delete_stored_token"}, {"id": 4, "cmd": "get_stored_token"}])
check(second.get(1, {}).get("ok") == "abc123", "get_stored_token in a new process answers the stored token")
check("ok" in second.get(2, {}) and second[2]["ok"] is None, "delete_stored_token answers null")
check("ok" in second.get(3, {}) and second[3]["ok"] is None, "delete_stored_token twice answers null again")
check("ok" in second.get(4, {}) and second[4]["ok"] is None, "get_stored_token after delete answers null")

# A token is kept as its exact text: NUL characters and what follows them survive the keyring.
for text in ["a\u0000b", "\u0000", "tail\u0000", "\u00e9\u0000\u4e2d\u0000\u0000z"]:
    stored = ipc([{"id": 1, "cmd": "store_token", "args": {"token": text}}])
    check("ok" in stored.get(1, {}) and stored[1]["ok"] is None, f"store_token {text!r} answers null")
    read = ipc([{"id": 1, "cmd": "get_stored_token"}, {"id": 2, "cmd": "delete_stored_token"}])
    check(read.get(1, {}).get("ok") == text, f"get_stored_token answers {text!r} whole: {read.get(1)}")

# Without a Secret Service on the bus the store reports an error, never "no entry".
env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.environ["VOCARIA_ENV_DIR"] + "/no-such-bus")
code, lines = probe("credential", "get", env=env)
check(code == 1 and lines and lines[0].startswith("error "), "an unreachable store is an error: " + " ".join(lines))


def locked_keyring_checks():
    """On a bus and keyring of its own (so the shared keyring stays unlocked for other tests), a stored
    token whose collection is then locked must give an error, never "no entry"."""
    bus = PrivateBus()
    try:
        bus.start_keyring()
        env = bus.env
        code, lines = probe("credential", "set", "locked-away", env=env)
        check(lines == ["stored"], "the private keyring stores a token")
        collection = bus.gdbus("org.freedesktop.secrets", "/org/freedesktop/secrets",
                               "org.freedesktop.Secret.Service.ReadAlias", "default").split("'")[1]
        bus.gdbus("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                  f"['{collection}']")
        for op in (["get"], ["set", "new"], ["delete"]):
            code, lines = probe("credential", *op, env=env)
            check(code == 1 and lines and lines[0].startswith("error ") and "locked" in lines[0],
                  f"{op[0]} on a locked keyring is an error: {lines}")
    finally:
        bus.close()


locked_keyring_checks()
finish()
