"""Transcription routes of the test dictation service.

POST /api/v1/transcribe          single JSON reply
POST /api/v1/transcribe/stream   server-sent events

Without a script both answer a short dictation. A script (POST /__script with the route's path) sets the
next reply:
  {
    "status": 200,               HTTP status (default 200)
    "reason": "...",             reason phrase on the status line (default: Python's, empty for unknown)
    "head_delay": 0.0,           seconds to wait before the head (a head that never comes: longer than the
                                 client's total limit)
    "headers": {...},            extra reply headers
    "body": "..." | value,       a body with Content-Length: text as UTF-8, anything else as JSON
    "body_b64": "...",           the same from raw bytes
    "chunks": [ ... ]            a chunked body written piece by piece instead:
                                   "text"            written as UTF-8 in one chunk
                                   {"b64": "..."}    raw bytes in one chunk
                                   {"sleep": 0.5}    a pause
                                   {"event": {...}}  one "data: <json>\n\n" block
                                   {"abort": true}   drop the connection without ending the body
  }
"""

import base64
import json
import socket
import time

from server import Response  # noqa: F401  (the service loads this module next to server.py)


def _sse(event):
    return "data: " + json.dumps(event, ensure_ascii=False) + "\n\n"


DEFAULT_STREAM = [
    {"event": {"type": "token", "token": "Hallo"}},
    {"event": {"type": "token", "token": " wereld"}},
    {"event": {"type": "stt_done", "rawTranscript": "hallo wereld", "language": "nl"}},
    {"event": {"type": "done", "id": "tr-1", "polishedText": "Hallo wereld.", "processingMs": 42}},
]

DEFAULT_REPLY = {"id": "tr-1", "polishedText": "Hallo wereld.", "rawTranscript": "hallo wereld", "processingMs": 42}


def _piece_bytes(piece):
    if isinstance(piece, str):
        return piece.encode("utf-8")
    if "b64" in piece:
        return base64.b64decode(piece["b64"])
    if "event" in piece:
        return _sse(piece["event"]).encode("utf-8")
    raise ValueError("unknown chunk %r" % (piece,))


def _reply(request, script, default_chunks, default_body):
    if script is None:
        script = {"chunks": default_chunks} if default_chunks is not None else {"body": default_body}
    delay = script.get("head_delay", 0)
    if delay:
        time.sleep(delay)
    status = script.get("status", 200)
    headers = dict(script.get("headers", {}))
    if "chunks" in script:
        headers.setdefault("Content-Type", "text/event-stream")
        headers.setdefault("Cache-Control", "no-cache")
        pieces = script["chunks"]

        def stream(write):
            for piece in pieces:
                if isinstance(piece, dict) and "sleep" in piece:
                    time.sleep(piece["sleep"])
                elif isinstance(piece, dict) and piece.get("abort"):
                    request.handler.connection.shutdown(socket.SHUT_RDWR)
                    raise BrokenPipeError("reply aborted by its script")
                else:
                    write(_piece_bytes(piece))

        response = Response(status, b"", headers, stream=stream)
    elif "body_b64" in script:
        response = Response(status, base64.b64decode(script["body_b64"]), headers)
    else:
        body = script.get("body", b"")
        if isinstance(body, str):
            body = body.encode("utf-8")
        elif not isinstance(body, bytes):
            body = json.dumps(body).encode("utf-8")
            headers.setdefault("Content-Type", "application/json")
        response = Response(status, body, headers)
    if "reason" in script:
        response.reason = script["reason"]
    return response


def register(service):
    def stream(request):
        return _reply(request, service.next_script(request.path), DEFAULT_STREAM, None)

    def single(request):
        return _reply(request, service.next_script(request.path), None, DEFAULT_REPLY)

    service.route("POST", "/api/v1/transcribe/stream", stream)
    service.route("POST", "/api/v1/transcribe", single)
