#!/usr/bin/env python3
"""The upload road through vocaria-ipc: what the service receives and what the pages get back."""

import base64
import json
import os
import re
import subprocess

from transcribe_support import (AUDIO, DONE_EVENTS, IPC, SINGLE, STREAM, Checks, Ipc, dictate, multipart, requests,
                                reset, script, service_base, sse, wait_requests)

BASE = service_base("HTTP")
AUDIO_BYTES = bytes(AUDIO)


def audio_part_ok(part):
    headers, content = part
    assert headers == ['Content-Disposition: form-data; name="audio"; filename="recording.flac"',
                       "Content-Type: audio/flac"], headers
    assert content == AUDIO_BYTES


def text_part(part):
    headers, content = part
    match = re.fullmatch(r'Content-Disposition: form-data; name="([A-Za-z]+)"', headers[0])
    assert match and len(headers) == 1, headers
    return match.group(1), content.decode("utf-8")


def streamed_upload():
    reset(BASE)
    with Ipc() as ipc:
        ipc.sign_in(BASE, "tok-1")
        assert dictate(ipc, {"enhancementLevel": "high"}) == DONE_EVENTS
        [record] = requests(BASE, STREAM)
        assert record["method"] == "POST"
        assert record["headers"]["authorization"] == "Bearer tok-1"
        assert record["headers"]["accept"] == "*/*"
        assert "expect" not in record["headers"]
        boundary, parts = multipart(record)
        assert re.fullmatch(r"[0-9a-f]{16}(-[0-9a-f]{16}){3}", boundary), boundary
        assert int(record["headers"]["content-length"]) == len(base64.b64decode(record["body_b64"]))
        assert len(parts) == 2
        audio_part_ok(parts[0])
        assert text_part(parts[1]) == ("enhancementLevel", "high")


def all_parts_in_order():
    reset(BASE)
    with Ipc() as ipc:
        ipc.sign_in(BASE)
        assert dictate(ipc, {"language": "", "enhancementLevel": "medium"}) == DONE_EVENTS
        assert dictate(ipc, {"language": None, "enhancementLevel": None}) == DONE_EVENTS
        first, second = requests(BASE, STREAM)
        _, parts = multipart(first)
        assert len(parts) == 3
        audio_part_ok(parts[0])
        assert text_part(parts[1]) == ("language", "")  # an empty text is sent, not left out
        assert text_part(parts[2]) == ("enhancementLevel", "medium")
        _, parts = multipart(second)
        assert len(parts) == 1
        audio_part_ok(parts[0])


def boundaries_differ():
    reset(BASE)
    with Ipc() as ipc:
        ipc.sign_in(BASE)
        for _ in range(3):
            assert dictate(ipc) == DONE_EVENTS
        boundaries = {multipart(r)[0] for r in requests(BASE, STREAM)}
        assert len(boundaries) == 3


def not_authenticated():
    reset(BASE)
    with Ipc() as ipc:
        assert ipc.ok("set_api_url", {"url": BASE + "/api/v1"}) is None
        assert ipc.err("transcribe_stream", {"audioData": AUDIO, "typeDirect": False}) == "Not authenticated"
        assert ipc.err("transcribe", {"audioData": AUDIO}) == "Not authenticated"
        # Sign-out clears the token again.
        ipc.sign_in(BASE)
        assert ipc.ok("set_auth_token", {"token": None}) is None
        assert ipc.err("transcribe_stream", {"audioData": AUDIO, "typeDirect": False}) == "Not authenticated"
        assert ipc.take_events() == []
        assert requests(BASE) == []


def empty_token_and_trailing_slash():
    reset(BASE)
    with Ipc() as ipc:
        assert ipc.ok("set_api_url", {"url": BASE + "/api/v1/"}) is None
        assert ipc.ok("set_auth_token", {"token": ""}) is None
        # The doubled slash reaches a path the service does not serve.
        error = ipc.err("transcribe_stream", {"audioData": AUDIO, "typeDirect": False})
        assert error == 'API error (404 Not Found): {"error": "not found"}', error
        [record] = requests(BASE)
        assert record["path"] == "/api/v1//transcribe/stream"
        assert record["headers"]["authorization"] == "Bearer "


def argument_errors():
    reset(BASE)
    with Ipc() as ipc:
        ipc.sign_in(BASE)
        assert ipc.err("transcribe_stream", {"audioData": AUDIO}) == (
            "invalid args `typeDirect` for command `transcribe_stream`: "
            "command transcribe_stream missing required key typeDirect")
        assert ipc.err("transcribe", {"audioData": [1, 256]}) == (
            "invalid args `audioData` for command `transcribe`: invalid value: integer `256`, expected u8")
        assert requests(BASE) == []


def single_reply():
    reset(BASE)
    with Ipc() as ipc:
        ipc.sign_in(BASE, "tok-2")
        reply = ipc.ok("transcribe", {"audioData": AUDIO, "language": "nl"})
        assert reply == {"id": "tr-1", "polishedText": "Hallo wereld.", "rawTranscript": "hallo wereld",
                         "processingMs": 42}, reply
        [record] = requests(BASE, SINGLE)
        assert record["headers"]["authorization"] == "Bearer tok-2"
        _, parts = multipart(record)
        audio_part_ok(parts[0])
        assert [text_part(p) for p in parts[1:]] == [("language", "nl")]
        # transcribe starts no stream: no events, and a later streamed dictation is generation 1.
        assert ipc.take_events() == []


def large_upload():
    reset(BASE)
    with Ipc() as ipc:
        ipc.sign_in(BASE)
        big = [i % 256 for i in range(3 * 1024 * 1024)]
        assert ipc.ok("transcribe_stream", {"audioData": big, "typeDirect": False}, timeout=30) is None
        assert ipc.take_events(until_count=3) == DONE_EVENTS
        [record] = wait_requests(BASE, STREAM, 1)
        _, parts = multipart(record)
        assert parts[0][1] == bytes(big)


def piped_session():
    """All requests at once and the input closed: the tool still writes the streamed events before it ends."""
    reset(BASE)
    lines = [{"id": 1, "cmd": "set_api_url", "args": {"url": BASE + "/api/v1"}},
             {"id": 2, "cmd": "set_auth_token", "args": {"token": "piped"}},
             {"id": 3, "cmd": "transcribe_stream", "args": {"audioData": AUDIO, "typeDirect": False}}]
    script(BASE, STREAM, {"chunks": [{"sleep": 0.5}] + [c for e in DONE_STREAM for c in (e, {"sleep": 0.1})]})
    child_env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    out = subprocess.run([IPC], input="".join(json.dumps(l) + "\n" for l in lines).encode(), capture_output=True,
                         env=child_env, timeout=30).stdout.decode().splitlines()
    messages = [json.loads(line) for line in out]
    assert {"id": 3, "ok": None} in messages, messages
    assert [(m["event"], m["payload"]) for m in messages if "event" in m] == DONE_EVENTS, messages


DONE_STREAM = [sse({"type": "stt_done", "rawTranscript": "hallo wereld"}),
               sse({"type": "done", "id": "tr-1", "polishedText": "Hallo wereld.", "processingMs": 42})]

checks = Checks()
checks.run("streamed upload sends the form and header", streamed_upload)
checks.run("language and enhancementLevel in order when given", all_parts_in_order)
checks.run("every upload has its own boundary", boundaries_differ)
checks.run("no token: Not authenticated, nothing sent", not_authenticated)
checks.run("empty token and a base with a trailing slash", empty_token_and_trailing_slash)
checks.run("argument errors come from the command table", argument_errors)
checks.run("transcribe answers the parsed reply", single_reply)
checks.run("a 3 MiB recording goes out whole", large_upload)
checks.run("piped input: events written before the tool ends", piped_session)
checks.finish()
