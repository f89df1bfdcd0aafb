#!/usr/bin/env python3
"""Byte vectors a page sends ahead of its request, in the real app's webview: the page posts the bytes to
the app scheme's byte path, and the request names them. A vector is taken once, by the request that
names it; an unknown name, another method or a malformed name is refused; and the transport's own
requests with bytes reach the host in the order they were made."""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_support import run_tests  # noqa: E402
from page_auth_support import app_driver  # noqa: E402

# Each case posts (or not) bytes under a name, then sends a request naming "@<name>" for a command the
# host does not have: "not found" means the bytes were there and put in place, the other text that the
# request named bytes it did not send. The raw handler answers the transport's text: "0" and a rejection.
CASES = r"""
const done = arguments[arguments.length - 1];
const handler = window.webkit.messageHandlers.vocaria;
const message = JSON.stringify({ cmd: "no_such_command", args: { audioData: "__BYTES__:0" } });
const ask = async (name) => {
  try { return "answered " + (await handler.postMessage([message, "@" + name])); }
  catch (e) { return String(e.message || e); }
};
const put = async (name, init) => (await fetch("/__bytes/" + name, init)).status;
(async () => {
  const out = {};
  out.posted = await put("case-1", { method: "POST", body: new Uint8Array([102, 76, 97, 67]) });
  out.first = await ask("case-1");
  out.again = await ask("case-1");
  out.never = await ask("case-2");
  out.empty = await put("case-3", { method: "POST", body: new Uint8Array(0) });
  out.emptyTaken = await ask("case-3");
  out.get = await put("case-1", {});
  out.badName = await put("bad.name", { method: "POST", body: new Uint8Array([1]) });
  // The transport's own way: a request with bytes, then one without, made at once; the first is
  // posted only once its bytes have gone ahead, and the second must not overtake it.
  const ipc = window.__VOCARIA_IPC__;
  const order = [];
  const big = new Uint8Array(1 << 20);
  const a = ipc.post(JSON.stringify({ cmd: "first_command", args: { b: "__BYTES__:0" } }), [big])
    .catch((e) => order.push(String(e)));
  const b = ipc.post(JSON.stringify({ cmd: "second_command", args: {} })).catch((e) => order.push(String(e)));
  await Promise.all([a, b]);
  out.order = order;
  done(out);
})().catch((e) => done({ error: String(e) }));
"""


def test_bytes_sent_ahead_are_taken_once_by_the_request_that_names_them():
    work = tempfile.mkdtemp(prefix="vocaria-bytes-")
    driver = None
    try:
        env = dict(os.environ, HOME=work, XDG_DATA_HOME=os.path.join(work, "data"),
                   XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_CACHE_HOME=os.path.join(work, "cache"),
                   VOCARIA_AUTOMATION="1")
        driver = app_driver(env, os.path.join(work, "driver.log"))
        out = driver.async_script(CASES)
        assert "error" not in out, out
        missing = "an IPC request carries byte vectors as base64 text or as bytes sent ahead"
        expected = {
            "posted": 200,
            "first": "answered 0Command no_such_command not found",
            "again": "answered 0" + missing,
            "never": "answered 0" + missing,
            "empty": 200,
            "emptyTaken": "answered 0Command no_such_command not found",
            "get": 400,
            "badName": 400,
            "order": ["Command first_command not found", "Command second_command not found"],
        }
        assert out == expected, out
    finally:
        if driver:
            driver.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    run_tests([test_bytes_sent_ahead_are_taken_once_by_the_request_that_names_them])
