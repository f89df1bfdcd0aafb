"""Helpers for the desktop-service integration tests: the probe tool, vocaria-ipc, and the checks."""

import json
import os
import subprocess
import sys

BUILD = os.environ.get("VOCARIA_BUILD_DIR", "")
PROBE = os.path.join(BUILD, "tests", "services_probe")
IPC = os.path.join(BUILD, "vocaria-ipc")

failures = []


def need_environment(*names):
    missing = [n for n in names if not os.environ.get(n)]
    if missing or not BUILD:
        print("not inside the test environment (tests/run starts it); missing: " + ", ".join(missing or ["VOCARIA_BUILD_DIR"]))
        sys.exit(1)


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def finish():
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print("all checks passed")


def probe(*args, env=None, timeout=30):
    """Runs services_probe and answers (exit code, stdout lines)."""
    result = subprocess.run([PROBE, *args], capture_output=True, text=True, timeout=timeout, env=env)
    if result.stderr.strip():
        sys.stderr.write(result.stderr)
    return result.returncode, result.stdout.splitlines()


def invoke(window, command, args, *extra, env=None):
    """One plugin request through the permission check; answers the parsed answer line."""
    code, lines = probe("invoke", window, command, json.dumps(args), *extra, env=env)
    return json.loads(lines[0]) if lines else {"err": f"no answer (exit {code})"}


def ipc(requests, env=None):
    """Runs vocaria-ipc over the requests; answers {id: answer} for every answer line."""
    text = "".join(json.dumps(r) + "\n" for r in requests)
    result = subprocess.run([IPC], input=text, capture_output=True, text=True, timeout=30, env=env)
    answers = {}
    for line in result.stdout.splitlines():
        message = json.loads(line)
        if "id" in message:
            answers[message["id"]] = message
    return answers
