"""Data endpoints of the test dictation service: recent transcriptions, user preferences, the
user's language, account deletion and feedback.

Every endpoint wants "Authorization: Bearer <token>" (any non-empty token) and answers 401 without it.
State lives in this module and can be read and seeded by tests:
  GET  /__data                      {"transcriptions": [...], "preferences": {...}, "user": {...},
                                     "feedback": [...], "deleted": [tokens]}
  POST /__data/transcriptions       body: a list of transcription items; replaces the stored list
  POST /__data/reset                back to the initial state
A scripted reply (POST /__script with this route's path) overrides the next answer:
  {"status": 500, "json": {...}}  or  {"status": 500, "body": "plain text"}
with an optional "delay" in seconds before it is sent (a slow or stalled service); a script with nothing
but a delay then answers as the endpoint always does.
"""

import copy
import sys
import threading
import time

# server.py runs as the main module and loads this file; take its Response class from there.
Response = getattr(sys.modules.get("__main__"), "Response", None)
if Response is None:
    from server import Response

INITIAL = {
    "transcriptions": [],
    "preferences": {"writingStyle": "AUTO"},
    "user": {"preferredLanguage": "en"},
    "feedback": [],
    "deleted": [],
}
STATE = copy.deepcopy(INITIAL)
LOCK = threading.Lock()


def _json(value, status=200):
    return Response.json(value, status)


def _bearer(request):
    value = request.headers.get("authorization", "")
    if not value.startswith("Bearer ") or not value[len("Bearer ") :].strip():
        return None
    return value[len("Bearer ") :]


def _scripted(service, request):
    reply = service.next_script(request.path)
    if reply is None:
        return None
    if reply.get("delay"):
        time.sleep(float(reply["delay"]))
    if set(reply) == {"delay"}:
        return None
    status = int(reply.get("status", 200))
    if "json" in reply:
        return _json(reply["json"], status)
    body = reply.get("body", "")
    return Response(status, body.encode("utf-8"), {"Content-Type": "text/plain"})


def _body(request):
    try:
        return request.json()
    except (ValueError, UnicodeDecodeError):
        return None


def register(service):
    def guarded(handler):
        def wrapped(request):
            scripted = _scripted(service, request)
            if scripted is not None:
                return scripted
            token = _bearer(request)
            if token is None:
                return _json({"error": {"message": "Unauthorized"}}, 401)
            with LOCK:
                return handler(request, token)

        return wrapped

    def transcriptions(request, token):
        try:
            limit = int(request.query.get("limit", ["20"])[0])
        except ValueError:
            return _json({"error": {"message": "limit must be a number"}}, 400)
        return _json({"data": STATE["transcriptions"][: max(limit, 0)]})

    def get_preferences(request, token):
        return _json({"data": dict(STATE["preferences"])})

    def put_preferences(request, token):
        body = _body(request)
        if not isinstance(body, dict) or not isinstance(body.get("writingStyle"), str):
            return _json({"error": {"message": "writingStyle is required"}}, 400)
        STATE["preferences"]["writingStyle"] = body["writingStyle"]
        return _json({"data": dict(STATE["preferences"])})

    def put_user(request, token):
        body = _body(request)
        if not isinstance(body, dict) or not isinstance(body.get("preferredLanguage"), str):
            return _json({"error": {"message": "preferredLanguage is required"}}, 400)
        STATE["user"]["preferredLanguage"] = body["preferredLanguage"]
        return _json({"data": dict(STATE["user"])})

    def delete_user(request, token):
        body = _body(request)
        if not isinstance(body, dict) or body.get("confirm") != "DELETE":
            return _json({"error": {"message": "Confirmation required"}}, 400)
        STATE["deleted"].append(token)
        return Response(204, b"")

    def feedback(request, token):
        body = _body(request)
        if not isinstance(body, dict) or not str(body.get("message", "")).strip():
            return _json({"error": {"message": "message is required"}}, 400)
        STATE["feedback"].append(body)
        return _json({"data": {"received": True}}, 201)

    def data_view(request):
        with LOCK:
            return _json(copy.deepcopy(STATE))

    def data_seed(request):
        items = _body(request)
        if not isinstance(items, list):
            return _json({"error": {"message": "a list of transcriptions is expected"}}, 400)
        with LOCK:
            STATE["transcriptions"] = items
        return _json({})

    def data_reset(request):
        with LOCK:
            STATE.clear()
            STATE.update(copy.deepcopy(INITIAL))
        return _json({})

    service.route("GET", "/api/v1/transcriptions", guarded(transcriptions))
    service.route("GET", "/api/v1/user/preferences", guarded(get_preferences))
    service.route("PUT", "/api/v1/user/preferences", guarded(put_preferences))
    service.route("PUT", "/api/v1/user", guarded(put_user))
    service.route("DELETE", "/api/v1/user", guarded(delete_user))
    service.route("POST", "/api/v1/feedback", guarded(feedback))
    service.route("GET", "/__data", data_view)
    service.route("POST", "/__data/transcriptions", data_seed)
    service.route("POST", "/__data/reset", data_reset)
