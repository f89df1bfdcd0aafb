#!/usr/bin/env python3
"""Streamed tokens typed into the focused window: a dictation with typeDirect types each token as it
arrives; without it nothing is typed; a token that cannot be typed is logged and the next ones go on."""

import tempfile

from transcribe_support import AUDIO, STREAM, Checks, Ipc, reset, script, service_base, sse
from typing_support import Target, require_display, run

BASE = service_base("HTTP")
IDLE = ("overlay:state", "idle")


def dictation(tokens, type_direct):
    chunks = []
    for token in tokens:
        chunks += [sse({"type": "token", "token": token}), {"sleep": 0.05}]
    chunks.append(sse({"type": "done", "id": "typed", "polishedText": "".join(tokens)}))
    script(BASE, STREAM, {"chunks": chunks})
    return {"audioData": AUDIO, "typeDirect": type_direct}


def done(text):
    return [("transcribe:done", {"id": "typed", "polishedText": text, "processingMs": None}), IDLE]


def main():
    require_display()
    run("setxkbmap", "us")
    checks = Checks()
    with tempfile.TemporaryDirectory() as workdir:
        target = Target(workdir)
        reset(BASE)
        ipc = Ipc()
        try:
            ipc.sign_in(BASE)

            def typed_as_they_arrive():
                tokens = ["Hallo", " wereld", ", caf\u00e9 \u20ac5", " \U0001F600", "\n"]
                assert ipc.ok("transcribe_stream", dictation(tokens, True)) is None
                assert ipc.take_events(until_count=2, timeout=10) == done("".join(tokens))
                # A line feed arrives as the Return key alone.
                assert target.wait_for("".join(tokens)) == "Hallo wereld, caf\u00e9 \u20ac5 \U0001F600\r"

            def nothing_without_type_direct():
                before = target.text()
                assert ipc.ok("transcribe_stream", dictation(["niet", " typen"], False)) is None
                assert ipc.take_events(until_count=2, timeout=10) == done("niet typen")
                assert target.settled_text() == before

            def bad_token_is_logged():
                before = target.text()
                assert ipc.ok("transcribe_stream", dictation(["a\u0000b", "verder"], True)) is None
                assert ipc.take_events(until_count=2, timeout=10) == done("a\u0000bverder")
                assert target.wait_for(before + "verder") == before + "verder"
                assert ipc.log_lines("Failed to type token: "), ipc.stderr

            checks.run("tokens are typed as they arrive", typed_as_they_arrive)
            checks.run("typeDirect false types nothing", nothing_without_type_direct)
            checks.run("an untypable token is logged, later ones typed", bad_token_is_logged)
        finally:
            ipc.close()
            target.close()
    checks.finish()


main()
