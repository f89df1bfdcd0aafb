#!/usr/bin/env python3
"""The session token's entry in the Secret Service outlives the process that wrote it."""

import os
import subprocess

from services_support import check, finish, ipc, need_environment, probe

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

# Without a Secret Service on the bus the store reports an error, never "no entry".
env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.environ["VOCARIA_ENV_DIR"] + "/no-such-bus")
code, lines = probe("credential", "get", env=env)
check(code == 1 and lines and lines[0].startswith("error "), "an unreachable store is an error: " + " ".join(lines))

finish()
