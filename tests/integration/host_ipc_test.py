#!/usr/bin/env python3
"""The page <-> native bridge of the desktop host, driven by a test page in the real webview: commands
through the injected global object, rejections as plain texts, page events in emission order, native
events delivered to page listeners, and other origins kept out of the window."""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_support import PAGES, SOURCE, App, run_tests  # noqa: E402


class Recorder(http.server.BaseHTTPRequestHandler):
    requests = []

    def do_GET(self):  # noqa: N802
        Recorder.requests.append(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(b"<p>foreign</p>")

    def log_message(self, *args):
        pass


def pages_with_foreign_origin():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    folder = tempfile.mkdtemp(prefix="vocaria-pages-")
    for name in os.listdir(PAGES):
        shutil.copy(os.path.join(PAGES, name), folder)
    index = os.path.join(folder, "index.html")
    with open(index) as f:
        text = f.read().replace("@FOREIGN@", f"http://127.0.0.1:{server.server_address[1]}")
    with open(index, "w") as f:
        f.write(text)
    return server, folder


def test_bridge_answers_rejects_and_orders_events():
    for script in ("transport", "core", "autostart", "clipboard-manager", "deep-link", "global-shortcut", "opener"):
        assert os.path.exists(os.path.join(SOURCE, "ui", "dist-host", script + ".js")), \
            f"the host's page script {script}.js is missing: build the pages first (make ui)"
    server, folder = pages_with_foreign_origin()
    try:
        with App(pages=folder) as app:
            result = json.loads(app.page_title("main", "result ")[len("result "):])
            assert "error" not in result, result
            assert result["version"] == "0.1.9", result
            assert result["name"] == "Vocaria", result
            assert result["rejection"] == {"type": "string", "text": "Command no_such_command not found"}, result
            assert result["badEvent"].startswith("Event name must include only"), result
            assert result["autostart"] is False, result
            assert result["readText"] == "Command plugin:clipboard-manager|read_text not allowed by ACL", result
            assert result["ticks"] == 200 and result["inOrder"], result
            assert result["bytesEcho"] is True, result
            assert result["bytesMissing"] == "an IPC request names a byte vector it does not carry", result
            assert result["emptyElements"] == "expected value at line 1 column 36", result
            assert result["platformAfter"] == "linux", result
            assert result["missingAsset"] == 404, result
            assert "cannot serve" not in app.log(), app.log()
            # The five plugins' page APIs, injected after the core one, each call their plugin's commands.
            assert result["globalKeys"] == ["core", "event", "__deliver", "autostart", "clipboardManager",
                                            "deepLink", "globalShortcut", "opener"], result
            assert result["notFunctions"] == [], result
            assert result["autostartViaPlugin"] is False, result
            assert result["clipboardWritten"] is True, result
            clip = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                                  timeout=10)
            assert clip.stdout == "from the global object", clip
            assert result["readTextViaPlugin"] == "Command plugin:clipboard-manager|read_text not allowed by ACL", \
                result
            # 500 ms of a 10 ms interval in the hidden window: throttled timers would give about one.
            assert result["timerTicks"] >= 20, result

            # A native event (the deep-link service's) reaches the page's listener.
            code, _, _ = app.launch_again(["vocaria://from-test"])
            assert code == 0
            payload = json.loads(app.page_title("main", "deeplink ")[len("deeplink "):])
            assert payload == ["vocaria://from-test"], payload

            # The frame of another origin never loaded: its server saw no request.
            assert Recorder.requests == [], Recorder.requests
            assert "blocked navigation to http://127.0.0.1" in app.log()
    finally:
        server.shutdown()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    run_tests([test_bridge_answers_rejects_and_orders_events])
