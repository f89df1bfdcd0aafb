"""Account endpoints of the test dictation service: guest and e-mail sign-in, sign-up with a six-digit
e-mail code, password reset, GET /api/v1/user and GET /api/v1/desktop/latest.

Sessions are opaque tokens in the "set-auth-token" reply header. Codes are not mailed: tests read the
latest code for an address from GET /__account/otp?email=... (purpose=reset for a password reset) and
every issued session token from GET /__account/tokens. Other route modules reach the accounts
through `service.accounts` (`user_for(token)`); fields they keep in a dict `service.user_profile` are
merged into GET /api/v1/user.

Every endpoint first takes a scripted reply when one is queued for its path (POST /__script):
  {"status": 500, "body": <JSON value or text>, "headers": {...}, "raw": true, "delay": 2.5}
"raw" sends a text body as it is (no JSON encoding), so tests can produce bodies that are not JSON,
empty bodies included. "delay" holds the reply back for that many seconds (a slow or stalled service);
a script with nothing but a delay then answers as the endpoint always does.
"""

import json
import secrets
import sys
import threading
import time

AUTH = "/api/auth"
API = "/api/v1"


class Accounts:
    def __init__(self):
        self.lock = threading.Lock()
        self.users = {}  # id -> user record
        self.by_email = {}  # email -> id
        self.tokens = {}  # token -> id
        self.codes = {}  # (purpose, email) -> code
        self.issued = []  # every session token, oldest first
        self.latest_version = "0.1.9"

    def new_user(self, **fields):
        user_id = "u-" + secrets.token_hex(6)
        user = {
            "id": user_id,
            "email": None,
            "name": "",
            "password": None,
            "emailVerified": False,
            "isAnonymous": False,
            "preferredLanguage": "en",
            "linkedGuest": None,
        }
        user.update(fields)
        self.users[user_id] = user
        if user["email"]:
            self.by_email[user["email"]] = user_id
        return user

    def issue_token(self, user):
        token = "sess-" + secrets.token_urlsafe(24)
        self.tokens[token] = user["id"]
        self.issued.append({"token": token, "userId": user["id"], "isAnonymous": user["isAnonymous"]})
        return token

    def user_for(self, token):
        with self.lock:
            user_id = self.tokens.get(token)
            return dict(self.users[user_id]) if user_id else None

    def new_code(self, purpose, email):
        code = "%06d" % secrets.randbelow(1000000)
        self.codes[(purpose, email)] = code
        return code


ACCOUNTS = Accounts()


# The server's Response class, taken from the module that loads the routes (it runs as __main__).
Response = None


def _response(status, body, headers=None):
    return Response.json(body, status, headers)


def _scripted(service, path):
    script = service.next_script(path)
    if script is None:
        return None
    if script.get("delay"):
        time.sleep(float(script["delay"]))
    if set(script) == {"delay"}:
        return None
    status = int(script.get("status", 200))
    headers = dict(script.get("headers") or {})
    body = script.get("body", "")
    if script.get("raw"):
        return Response(status, str(body).encode("utf-8"), headers)
    headers.setdefault("Content-Type", "application/json")
    return Response(status, json.dumps(body).encode("utf-8"), headers)


def _body(request):
    try:
        value = request.json()
    except (ValueError, UnicodeDecodeError):
        return None
    return value if isinstance(value, dict) else None


def _bearer(request):
    value = request.headers.get("authorization", "")
    return value[len("Bearer ") :] if value.startswith("Bearer ") else None


def _error(status, message):
    return _response(status, {"message": message, "code": message.upper().replace(" ", "_")})


def _public(user):
    return {
        "id": user["id"],
        "email": user["email"],
        "name": user["name"],
        "emailVerified": user["emailVerified"],
        "isAnonymous": user["isAnonymous"],
    }


def _session_reply(user, token):
    return _response(200, {"token": token, "user": _public(user)}, {"set-auth-token": token})


def register(service):
    global Response
    Response = sys.modules[type(service).__module__].Response
    service.accounts = ACCOUNTS

    def route(method, path, handler):
        def wrapped(request):
            scripted = _scripted(service, path)
            return scripted if scripted is not None else handler(request)

        service.route(method, path, wrapped)

    def sign_in_anonymous(request):
        with ACCOUNTS.lock:
            user = ACCOUNTS.new_user(isAnonymous=True, name="Guest")
            return _session_reply(user, ACCOUNTS.issue_token(user))

    def sign_in_email(request):
        body = _body(request)
        if not body or not isinstance(body.get("email"), str) or not isinstance(body.get("password"), str):
            return _error(400, "Invalid body")
        with ACCOUNTS.lock:
            user_id = ACCOUNTS.by_email.get(body["email"].lower())
            user = ACCOUNTS.users.get(user_id) if user_id else None
            if user is None or user["password"] != body["password"]:
                return _error(401, "Invalid email or password")
            if not user["emailVerified"]:
                return _response(403, {"error": {"message": "Email not verified"}})
            return _session_reply(user, ACCOUNTS.issue_token(user))

    def sign_up_email(request):
        body = _body(request)
        if not body or not all(isinstance(body.get(k), str) for k in ("email", "password", "name")):
            return _error(400, "Invalid body")
        email = body["email"].lower()
        if len(body["password"]) < 6:
            return _error(400, "Password too short")
        with ACCOUNTS.lock:
            if email in ACCOUNTS.by_email:
                return _response(422, {"error": {"message": "User already exists. Use another email."}})
            guest_id = ACCOUNTS.tokens.get(_bearer(request) or "")
            user = ACCOUNTS.new_user(email=email, name=body["name"], password=body["password"], linkedGuest=guest_id)
            ACCOUNTS.new_code("verify", email)
            return _response(200, {"token": None, "user": _public(user)})

    def verify_email(request):
        body = _body(request)
        if not body or not isinstance(body.get("email"), str) or not isinstance(body.get("otp"), str):
            return _error(400, "Invalid body")
        email = body["email"].lower()
        with ACCOUNTS.lock:
            user_id = ACCOUNTS.by_email.get(email)
            if user_id is None or ACCOUNTS.codes.get(("verify", email)) != body["otp"]:
                return _response(400, {"error": "Invalid OTP"})
            del ACCOUNTS.codes[("verify", email)]
            ACCOUNTS.users[user_id]["emailVerified"] = True
            return _response(200, {"status": True})

    def forget_password(request):
        body = _body(request)
        if not body or not isinstance(body.get("email"), str):
            return _error(400, "Invalid body")
        email = body["email"].lower()
        with ACCOUNTS.lock:
            # The same answer for unknown addresses: the endpoint does not tell who has an account.
            if email in ACCOUNTS.by_email:
                ACCOUNTS.new_code("reset", email)
            return _response(200, {"success": True})

    def reset_password(request):
        body = _body(request)
        if not body or not all(isinstance(body.get(k), str) for k in ("email", "otp", "password")):
            return _error(400, "Invalid body")
        email = body["email"].lower()
        with ACCOUNTS.lock:
            user_id = ACCOUNTS.by_email.get(email)
            if user_id is None or ACCOUNTS.codes.get(("reset", email)) != body["otp"]:
                return _response(400, {"error": {"message": "Invalid OTP"}})
            if len(body["password"]) < 6:
                return _error(400, "Password too short")
            del ACCOUNTS.codes[("reset", email)]
            user = ACCOUNTS.users[user_id]
            user["password"] = body["password"]
            user["emailVerified"] = True
            return _response(200, {"success": True})

    def get_user(request):
        user = ACCOUNTS.user_for(_bearer(request) or "")
        if user is None:
            return _response(401, {"error": "Unauthorized"})
        data = _public(user)
        data["preferredLanguage"] = user["preferredLanguage"]
        # Another route module that edits the profile (PUT /api/v1/user) can share its fields here.
        data.update(getattr(service, "user_profile", None) or {})
        return _response(200, {"data": data})

    def desktop_latest(request):
        return _response(200, {"version": ACCOUNTS.latest_version})

    def read_code(request):
        email = (request.query.get("email") or [""])[0].lower()
        purpose = (request.query.get("purpose") or ["verify"])[0]
        with ACCOUNTS.lock:
            code = ACCOUNTS.codes.get((purpose, email))
        return _response(200, {"otp": code}) if code else _response(404, {"error": "no code"})

    def issued_tokens(request):
        with ACCOUNTS.lock:
            return _response(200, list(ACCOUNTS.issued))

    route("POST", AUTH + "/sign-in/anonymous", sign_in_anonymous)
    route("POST", AUTH + "/sign-in/email", sign_in_email)
    route("POST", AUTH + "/sign-up/email", sign_up_email)
    route("POST", AUTH + "/email-otp/verify-email", verify_email)
    route("POST", AUTH + "/forget-password/email-otp", forget_password)
    route("POST", AUTH + "/email-otp/reset-password", reset_password)
    route("GET", API + "/user", get_user)
    route("GET", API + "/desktop/latest", desktop_latest)
    service.route("GET", "/__account/otp", read_code)
    service.route("GET", "/__account/tokens", issued_tokens)
