#!/usr/bin/env python3
"""Refused uploads and odd streamed replies: each gives its exact text or events, and the next dictation
works."""

import base64
import json

from transcribe_support import (AUDIO, DONE_EVENTS, STREAM, Checks, Ipc, dictate, reset, script, service_base,
                                sse, wait_requests)

BASE = service_base("HTTP")
STREAM_ARGS = {"audioData": AUDIO, "typeDirect": False}
EARLY_END = "Stream error: the reply ended early, without a done or error event"


def rejected(status_reply, expected):
    def check():
        reset(BASE)
        with Ipc() as ipc:
            ipc.sign_in(BASE)
            script(BASE, STREAM, status_reply)
            assert ipc.err("transcribe_stream", STREAM_ARGS) == expected
            assert ipc.take_events() == []  # a refused upload sends no event, not even "idle"
            assert dictate(ipc) == DONE_EVENTS
    return check


def streamed(chunks, expected_events, log_needles=()):
    """A dictation whose reply is `chunks`; the events it gives, then a normal dictation."""
    def check():
        reset(BASE)
        with Ipc() as ipc:
            ipc.sign_in(BASE)
            script(BASE, STREAM, {"chunks": chunks})
            assert ipc.ok("transcribe_stream", STREAM_ARGS) is None
            events = ipc.take_events(until_count=len(expected_events)) if expected_events else []
            events += ipc.take_events(quiet=0.5)  # and nothing more
            assert events == expected_events, events
            for needle in log_needles:
                assert ipc.log_lines(needle), (needle, ipc.stderr)
            assert dictate(ipc) == DONE_EVENTS
    return check


def done(**fields):
    event = {"type": "done"}
    event.update(fields)
    return event


def done_payload(id=None, text=None, ms=None):
    return ("transcribe:done", {"id": id, "polishedText": text, "processingMs": ms})


IDLE = ("overlay:state", "idle")

checks = Checks()
checks.run("401 with an empty body", rejected({"status": 401, "body": ""}, "API error (401 Unauthorized): "))
checks.run("500 with a body", rejected({"status": 500, "body": "database down"},
                                       "API error (500 Internal Server Error): database down"))
checks.run("599 has no standard phrase", rejected({"status": 599, "body": "odd"},
                                                  "API error (599 <unknown status code>): odd"))
checks.run("300 is a failure", rejected({"status": 300, "body": ""}, "API error (300 Multiple Choices): "))


def body_in(charset, raw):
    return {"status": 503, "headers": {"Content-Type": "text/plain; charset=" + charset},
            "body_b64": base64.b64encode(raw).decode()}


# The body's text is read in the charset the reply names, as web clients read the label.
for charset, raw, text in [
        ("windows-1252", b"\x93busy\x94 \x80 5", "\u201cbusy\u201d \u20ac 5"),
        ("iso-8859-1", b"caf\xe9 \x85", "caf\u00e9 \u2026"),
        ("utf-16le", "bezet \u4e2d".encode("utf-16-le"), "bezet \u4e2d"),
        ("shift_jis", "\u65e5\u672c".encode("shift_jis"), "\u65e5\u672c"),
        ("utf-8", b"ok\xff!", "ok\ufffd!")]:
    checks.run(f"a {charset} error body", rejected(body_in(charset, raw),
                                                   "API error (503 Service Unavailable): " + text))


def accept_299():
    reset(BASE)
    with Ipc() as ipc:
        ipc.sign_in(BASE)
        script(BASE, STREAM, {"status": 299, "chunks": [sse(done(id="a"))]})
        assert ipc.ok("transcribe_stream", STREAM_ARGS) is None
        assert ipc.take_events(until_count=2) == [done_payload(id="a"), IDLE]


def split_inside_characters(event):
    """The event's block in chunks cut inside each multi-byte character, with pauses so each arrives on its
    own."""
    data = sse(event).encode("utf-8")
    cuts = [i + 1 for i, byte in enumerate(data) if byte >= 0xC0]  # just after each lead byte
    cuts += [i + 3 for i, byte in enumerate(data) if byte >= 0xF0]  # and inside the four-byte one again
    chunks, start = [], 0
    for cut in sorted(cuts):
        chunks += [{"b64": base64.b64encode(data[start:cut]).decode("ascii")}, {"sleep": 0.1}]
        start = cut
    return chunks + [{"b64": base64.b64encode(data[start:]).decode("ascii")}]


checks.run("299 counts as success", accept_299)


checks.run("error event", streamed(
    [sse({"type": "token", "token": "Hal"}), sse({"type": "error", "message": "Audio kon niet worden verwerkt"})],
    [("transcribe:error", "Audio kon niet worden verwerkt"), IDLE]))
checks.run("error event without message", streamed([sse({"type": "error"})], [("transcribe:error", None), IDLE]))
checks.run("done with only type, then a second done", streamed(
    [sse(done()), sse(done(id="b", polishedText="B.", processingMs=0))],
    [done_payload(), IDLE, done_payload("b", "B.", 0), IDLE]))
checks.run("malformed and unknown events are skipped", streamed(
    ["data: {}\n\n",
     "data: {\"type\":\"done\",\"processingMs\":1234.5}\n\n",
     "data: not json\n\n",
     sse({"type": "progress", "percent": 50}),
     "event: done\nid: 4\n: comment\n\n",
     "data:" + json.dumps(done(id="no-blank")) + "\n\n",
     sse({"type": "stt_done", "rawTranscript": "raw", "extra": [1, {"x": None}]}),
     sse(done(id="ok", processingMs=1234))],
    [("transcribe:stt_done", "raw"), done_payload(id="ok", ms=1234), IDLE],
    log_needles=["Failed to parse SSE event: missing field `type` at line 1 column 2 - {}",
                 "Failed to parse SSE event: invalid type: floating point `1234.5`, expected u64 at line 1 column 36"
                 " - {\"type\":\"done\",\"processingMs\":1234.5}",
                 "Failed to parse SSE event: expected ident at line 1 column 2 - not json"]))
checks.run("chunks split anywhere", streamed(
    ["da", "ta: {\"type\":\"stt_", "done\",\"rawTranscript\":\"x\"}\n", {"sleep": 0.1},
     "\ndata: {\"type\":\"done\"}", {"sleep": 0.1}, "\n", {"sleep": 0.1}, "\n"],
    [("transcribe:stt_done", "x"), done_payload(), IDLE]))
checks.run("CR LF lines closed by CR LF LF", streamed(
    ["data: {\"type\":\"stt_done\",\"rawTranscript\":\"a\"}\r\ndata: {\"type\":\"done\",\"id\":\"c\"}\r\n\n"],
    [("transcribe:stt_done", "a"), done_payload(id="c"), IDLE]))
checks.run("CR LF CR LF separates nothing: the reply ends early", streamed(
    ["data: {\"type\":\"done\",\"id\":\"x\"}\r\n\r\ndata: {\"type\":\"done\"}\r\n\r\n"],
    [("transcribe:error", EARLY_END), IDLE]))
checks.run("a last event without its blank line is lost", streamed(
    [sse(done(id="first")), "data: " + json.dumps(done(id="lost")) + "\n"], [done_payload(id="first"), IDLE]))
checks.run("a character split across chunks arrives whole", streamed(
    split_inside_characters(done(polishedText="10 \u20ac voor caf\u00e9 \U0001F600")),
    [done_payload(text="10 \u20ac voor caf\u00e9 \U0001F600"), IDLE]))
checks.run("a reply cut off mid-stream ends with the stream error", streamed(
    [sse({"type": "stt_done", "rawTranscript": "half"}), {"sleep": 0.1}, "data: {\"type\":", {"abort": True}],
    [("transcribe:stt_done", "half"), ("transcribe:error", "Stream error: error decoding response body"), IDLE],
    log_needles=["SSE stream error: error decoding response body"]))
checks.run("a reply without done or error ends with the early-end error", streamed(
    [sse({"type": "token", "token": "a"}), sse({"type": "stt_done"})],
    [("transcribe:stt_done", None), ("transcribe:error", EARLY_END), IDLE],
    log_needles=["SSE stream ended without a done or error event"]))


def newer_accept_makes_older_stale():
    reset(BASE)
    with Ipc() as ipc:
        ipc.sign_in(BASE)
        # The first upload's head arrives late; the second one, sent after it, is accepted first.
        script(BASE, STREAM, {"head_delay": 1.0, "chunks": [sse(done(id="late-head"))]})
        script(BASE, STREAM, {"chunks": [sse({"type": "stt_done", "rawTranscript": "early"}), {"sleep": 2.0},
                                         sse(done(id="stale"))]})
        first = ipc.send("transcribe_stream", STREAM_ARGS)
        wait_requests(BASE, STREAM, 1)
        second = ipc.send("transcribe_stream", STREAM_ARGS)
        assert ipc.answer(second) == {"id": second, "ok": None}
        assert ipc.answer(first) == {"id": first, "ok": None}
        events = ipc.take_events(until_count=3)
        # The stale "done" comes 2 s after the early head; once it has been dropped, nothing more is due.
        assert ipc.log_lines("Skipping stale transcription event (gen 1 superseded)", timeout=15), ipc.stderr
        events += ipc.take_events(quiet=0.3)
        assert events == [("transcribe:stt_done", "early"), done_payload(id="late-head"), IDLE], events


def failed_upload_keeps_the_current_stream():
    reset(BASE)
    with Ipc() as ipc:
        ipc.sign_in(BASE)
        script(BASE, STREAM, {"chunks": [{"sleep": 1.0}, sse(done(id="still-current"))]})
        script(BASE, STREAM, {"status": 401, "body": ""})
        assert ipc.ok("transcribe_stream", STREAM_ARGS) is None
        assert ipc.err("transcribe_stream", STREAM_ARGS) == "API error (401 Unauthorized): "
        assert ipc.take_events(until_count=2) == [done_payload(id="still-current"), IDLE]


checks.run("a newer accepted upload silences the older stream", newer_accept_makes_older_stale)
checks.run("a refused upload leaves the running stream current", failed_upload_keeps_the_current_stream)
checks.finish()
