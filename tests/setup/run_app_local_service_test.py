#!/usr/bin/env python3
"""scripts/run-app with the local test service (make run LOCAL_SERVICE=1) starts the app only when the
service it started answers on the port; with the port held by another program it stops, naming the
port and LOCAL_SERVICE_PORT, and never starts the app.

The app is stood in for by a small program in a private build folder that records that it ran and what
the service on the port answered, so the test sees what the real app would have talked to.
"""

import http.server
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
RUN_APP = os.path.join(ROOT, "scripts", "run-app")

STAND_IN = """#!/usr/bin/env python3
import json, os, sys, urllib.request
port = os.environ["VOCARIA_LOCAL_SERVICE_PORT"]
with urllib.request.urlopen(f"http://127.0.0.1:{port}/__requests", timeout=10) as r:
    status = r.status
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "ran"), "w") as f:
    json.dump({"args": sys.argv[1:], "status": status}, f)
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Other(http.server.BaseHTTPRequestHandler):
    """Another program on the port: it answers every request, even the health check (with no nonce of
    this run)."""

    def do_GET(self):
        body = json.dumps({"nonce": "someone else"}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def holder(kind):
    """Starts what holds the port in a case; returns (port, stop)."""
    if kind == "free":
        return free_port(), lambda: None
    if kind == "listener":  # a program that accepts connections and never answers
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        s.listen(8)
        return s.getsockname()[1], s.close
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Other)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1], lambda: (server.shutdown(), server.server_close())


def main():
    failures = []
    # what holds the port -> whether the app starts
    cases = {"free": True, "listener": False, "another-http-server": False}
    for kind, starts in cases.items():
        with tempfile.TemporaryDirectory(prefix="vocaria-run-app-") as build:
            app = os.path.join(build, "vocaria")
            with open(app, "w") as f:
                f.write(STAND_IN)
            os.chmod(app, 0o755)
            port, stop = holder(kind)
            try:
                env = dict(os.environ, BUILD=build, VOCARIA_LOCAL_SERVICE_PORT=str(port))
                run = subprocess.run([RUN_APP, "--flag"], env=env, capture_output=True, text=True, timeout=120)
            finally:
                stop()
            ran = os.path.join(build, "ran")
            out = run.stdout + run.stderr
            problems = []
            if starts:
                if run.returncode != 0 or not os.path.exists(ran):
                    problems.append(f"the app did not run (exit {run.returncode})")
                else:
                    record = json.load(open(ran))
                    if record != {"args": ["--flag"], "status": 200}:
                        problems.append(f"the app ran with {record}")
            else:
                if run.returncode == 0:
                    problems.append("exit 0")
                if os.path.exists(ran):
                    problems.append("the app was started")
                problems += [f"does not name {w}" for w in (f"127.0.0.1:{port}", "LOCAL_SERVICE_PORT") if w not in out]
            if problems:
                failures.append(f"{kind}: " + "; ".join(problems) + "\n" + out)
    for failure in failures:
        print(failure, file=sys.stderr)
    print("ok" if not failures else f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
