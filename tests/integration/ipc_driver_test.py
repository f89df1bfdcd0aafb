#!/usr/bin/env python3
"""vocaria-ipc drives the native command table as the pages would: one JSON request per line in, one JSON
answer or event per line out, asynchronous answers tied to their request by id."""

import json
import os
import subprocess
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
        code, lines, _ = drive(["{not json", "[1]", {"id": 3, "cmd": "check_accessibility_permission"}])
        self.assertEqual(code, 0)
        self.assertEqual(lines[0], {"id": None, "err": "key must be a string at line 1 column 2"})
        self.assertEqual(lines[1]["id"], None)
        self.assertEqual(lines[2], {"id": 3, "ok": True})

    def test_help_lists_the_backends(self):
        done = subprocess.run([DRIVER, "--help"], capture_output=True, timeout=10)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"credential store", done.stdout)


if __name__ == "__main__":
    unittest.main()
