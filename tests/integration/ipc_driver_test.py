#!/usr/bin/env python3
"""vocaria-ipc drives the native command table as the pages would: one JSON request per line in, one JSON
answer or event per line out, asynchronous answers tied to their request by id."""

import json
import os
import subprocess
import threading
import unittest

BUILD = os.environ.get("VOCARIA_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
DRIVER = os.path.join(BUILD, "vocaria-ipc")


def drive(requests, env_extra=None):
    env = dict(os.environ)
    env.update(env_extra or {})
    text = "".join((r if isinstance(r, str) else json.dumps(r)) + "\n" for r in requests)
    done = subprocess.run([DRIVER], input=text.encode(), capture_output=True, timeout=60, env=env)
    lines = [json.loads(line) for line in done.stdout.decode().splitlines()]
    return done.returncode, lines, done.stderr.decode()


class IpcDriverTest(unittest.TestCase):
    def test_answers_events_and_rejections_in_order(self):
        code, lines, _ = drive([
            {"id": 1, "cmd": "get_platform", "args": {}},
            {"id": 2, "cmd": "set_indicator_theme", "args": {"theme": "dark"}},
            {"id": 3, "cmd": "get_indicator_theme"},
            {"id": 4, "cmd": "Get_Platform"},
            {"id": 5, "cmd": "set_fn_usage_type", "args": {"value": 1.5}},
            {"id": "six", "cmd": "set_auth_token", "args": {"token": "t0k"}},
            {"id": 7, "cmd": "get_auth_token"},
        ])
        self.assertEqual(code, 0)
        self.assertEqual(lines, [
            {"id": 1, "ok": "linux"},
            {"event": "overlay:theme", "payload": "dark"},
            {"id": 2, "ok": None},
            {"id": 3, "ok": "dark"},
            {"id": 4, "err": "Command Get_Platform not found"},
            {"id": 5, "err": "invalid args `value` for command `set_fn_usage_type`: "
                             "invalid type: floating point `1.5`, expected i32"},
            {"id": "six", "ok": None},
            {"id": 7, "ok": "t0k"},
        ])

    def test_asynchronous_answer_arrives_before_exit(self):
        code, lines, _ = drive([
            {"id": 1, "cmd": "type_text", "args": {"text": 5}},
            {"id": 2, "cmd": "is_recording"},
        ])
        self.assertEqual(code, 0)
        self.assertIn({"id": 2, "ok": False}, lines)
        self.assertIn({"id": 1, "err": "invalid args `text` for command `type_text`: "
                                       "invalid type: integer `5`, expected a string"}, lines)

    def test_malformed_lines_get_an_error_and_the_rest_goes_on(self):
        empty_elements = '{"id":4,"cmd":"get_platform","args":{"a":[' + "," * 1000 + "]}}"
        code, lines, _ = drive(["{not json", "[1]", empty_elements,
                                {"id": 3, "cmd": "check_accessibility_permission"}])
        self.assertEqual(code, 0)
        self.assertEqual(lines[0], {"id": None, "err": "key must be a string at line 1 column 2"})
        self.assertEqual(lines[1]["id"], None)
        # The id came before the fault, so the answer names it.
        self.assertEqual(lines[2], {"id": 4, "err": "expected value at line 1 column 43"})
        self.assertEqual(lines[3], {"id": 3, "ok": True})

    def test_refused_lines_answer_with_their_id(self):
        code, lines, _ = drive([
            {"id": 6, "args": {}},
            {"id": "seven", "cmd": 7},
            {"id": [8], "cmd": "get_platform", "window": 8},
            {"cmd": "get_platform", "window": None},
            {"id": 10, "cmd": "get_platform"},
        ])
        self.assertEqual(code, 0)
        self.assertEqual(lines, [
            {"id": 6, "err": 'a request is an object with a text "cmd"'},
            {"id": "seven", "err": 'a request is an object with a text "cmd"'},
            {"id": [8], "err": 'a request\'s "window" is the text of a window label'},
            {"id": None, "err": 'a request\'s "window" is the text of a window label'},
            {"id": 10, "ok": "linux"},
        ])

    def test_plugin_commands_pass_the_permission_check_of_the_named_window(self):
        # (command, args, window, expected answer)
        cases = [
            ("plugin:app|version", {}, "main", {"ok": "0.1.9"}),
            ("plugin:app|version", {}, "overlay", {"ok": "0.1.9"}),
            ("plugin:app|version", {}, "settings", {"err": "Command plugin:app|version not allowed by ACL"}),
            # Start at login belongs to the main page alone.
            ("plugin:autostart|is_enabled", {}, "overlay",
             {"err": "Command plugin:autostart|is_enabled not allowed by ACL"}),
            ("plugin:autostart|is_enabled", {}, "main", {"err": "start at login is not available on this system"}),
            ("plugin:window|close", {}, "main", {"err": "Command plugin:window|close not allowed by ACL"}),
            ("plugin:opener|open_url", {"url": "file:///etc/passwd"}, "main",
             {"err": "Not allowed to open url file:///etc/passwd"}),
            ("plugin:global-shortcut|register", {"shortcuts": [1, 2]}, "main",
             {"err": "invalid args `shortcuts` for command `register`: invalid type: integer `1`, "
                     "expected a string"}),
            ("plugin:nothing|here", {}, "main", {"err": "Command plugin:nothing|here not allowed by ACL"}),
        ]
        requests = [{"id": i, "cmd": c, "args": a, "window": w} for i, (c, a, w, _) in enumerate(cases)]
        requests.append({"id": "emit", "cmd": "plugin:event|emit", "args": {"event": "e", "payload": [1, 2]},
                         "window": "overlay"})
        code, lines, _ = drive(requests)
        self.assertEqual(code, 0)
        answers = {line["id"]: line for line in lines if "id" in line}
        for i, (command, _, window, expected) in enumerate(cases):
            self.assertEqual(answers[i], dict(id=i, **expected), f"{command} from {window}")
        self.assertEqual(answers["emit"], {"id": "emit", "ok": None})
        self.assertIn({"event": "e", "payload": [1, 2]}, lines)

    def test_a_long_run_keeps_nothing_it_has_written(self):
        # 2,000 events of 50 kB: 100 MB written out. Kept, they took 200 MB; a driver that holds on
        # to nothing stays near its starting size whatever the length of the run.
        count, size = 2000, 50_000
        driver = subprocess.Popen([DRIVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        received = {"lines": 0, "bytes": 0}

        def feed():
            for i in range(count):
                theme = "x" * size + str(i)
                driver.stdin.write((json.dumps({"id": i, "cmd": "set_indicator_theme",
                                                "args": {"theme": theme}}) + "\n").encode())
            driver.stdin.close()

        def drain():
            for line in driver.stdout:
                received["lines"] += 1
                received["bytes"] += len(line)

        threads = [threading.Thread(target=feed), threading.Thread(target=drain)]
        for t in threads:
            t.start()
        _, status, usage = os.wait4(driver.pid, 0)
        driver.returncode = os.waitstatus_to_exitcode(status)
        for t in threads:
            t.join(timeout=60)
        self.assertEqual(driver.returncode, 0)
        self.assertEqual(received["lines"], 2 * count)  # an event and an answer per request
        self.assertGreater(received["bytes"], count * size)
        self.assertLess(usage.ru_maxrss, 64 * 1024, "peak resident set in KiB")

    def test_help_lists_the_backends(self):
        done = subprocess.run([DRIVER, "--help"], capture_output=True, timeout=10)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"credential store", done.stdout)


if __name__ == "__main__":
    unittest.main()
