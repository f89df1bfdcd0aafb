#!/usr/bin/env python3
"""The test dictation service: a small HTTP(S) server on 127.0.0.1 that records every request and
answers from route modules.

Every tests/service/routes_*.py module defines `register(service)` and adds its handlers with
`service.route(method, path, handler)`; `path` is matched exactly against the request path without
its query. A handler receives a `Request` and returns a `Response` (or None: 404).

Control endpoints for tests (plain JSON):
  GET  /__requests            the recorded requests, oldest first
  POST /__reset               forget recorded requests and scripted replies
  GET  /__health              {"nonce": "..."}: the --nonce this server was started with, so whoever
                              started it can tell it from another program holding the port
  POST /__script              {"path": "/api/v1/transcribe/stream", "reply": {...}}: the next request to that
                              path gets this scripted reply (route modules decide what a reply means)

Usage: server.py [--port N] [--port-file FILE] [--nonce TEXT] [--https --cert C --key K]
"""

import argparse
import base64
import glob
import importlib.util
import json
import os
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, parse_qs


class Request:
    def __init__(self, handler, body):
        self.method = handler.command
        split = urlsplit(handler.path)
        self.path = split.path
        self.target = handler.path  # as on the request line: absolute when the client spoke to a proxy
        self.query = parse_qs(split.query)
        self.headers = {k.lower(): v for k, v in handler.headers.items()}
        self.body = body
        self.handler = handler  # for streaming replies

    def json(self):
        return json.loads(self.body.decode("utf-8")) if self.body else None

    def record(self):
        return {
            "method": self.method,
            "path": self.path,
            "target": self.target,
            "query": self.query,
            "headers": self.headers,
            "body_b64": base64.b64encode(self.body).decode("ascii"),
        }


class Response:
    def __init__(self, status=200, body=b"", headers=None, stream=None):
        self.status = status
        self.body = body if isinstance(body, bytes) else json.dumps(body).encode("utf-8")
        self.headers = headers or {}
        # stream: a callable(write, flush) that writes the body itself (no Content-Length)
        self.stream = stream

    @staticmethod
    def json(value, status=200, headers=None):
        h = {"Content-Type": "application/json"}
        h.update(headers or {})
        return Response(status, json.dumps(value).encode("utf-8"), h)


class Service:
    def __init__(self):
        self.routes = {}
        self.requests = []
        self.scripts = {}
        self.nonce = ""
        self.lock = threading.Lock()

    def route(self, method, path, handler):
        self.routes[(method.upper(), path)] = handler

    def next_script(self, path):
        with self.lock:
            queue = self.scripts.get(path)
            return queue.pop(0) if queue else None

    def load_routes(self, folder):
        # Route modules may `from server import Response`: let that name this running module.
        sys.modules.setdefault("server", sys.modules[__name__])
        for file in sorted(glob.glob(os.path.join(folder, "routes_*.py"))):
            name = os.path.splitext(os.path.basename(file))[0]
            spec = importlib.util.spec_from_file_location(name, file)
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
            module.register(self)


SERVICE = Service()
CORS_HEADERS = {
    "Access-Control-Allow-Origin": "*",
    "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE, OPTIONS",
    "Access-Control-Allow-Headers": "Authorization, Content-Type",
    "Access-Control-Expose-Headers": "set-auth-token",
}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # keep test output readable
        pass

    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _send(self, response):
        self.send_response(response.status, getattr(response, "reason", None))
        headers = dict(CORS_HEADERS)
        headers.update(response.headers)
        for k, v in headers.items():
            self.send_header(k, v)
        if response.stream is None:
            self.send_header("Content-Length", str(len(response.body)))
            self.end_headers()
            self.wfile.write(response.body)
        else:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()

            def write(data):
                if isinstance(data, str):
                    data = data.encode("utf-8")
                if data:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                    self.wfile.flush()

            try:
                response.stream(write)
                self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True

    def _handle(self):
        body = self._read_body()
        request = Request(self, body)
        if request.method == "OPTIONS":
            return self._send(Response(204))
        if request.path == "/__health":
            return self._send(Response.json({"nonce": SERVICE.nonce}))
        if request.path == "/__requests":
            with SERVICE.lock:
                return self._send(Response.json(SERVICE.requests))
        if request.path == "/__reset":
            with SERVICE.lock:
                SERVICE.requests.clear()
                SERVICE.scripts.clear()
            return self._send(Response.json({}))
        if request.path == "/__script":
            script = request.json()
            with SERVICE.lock:
                SERVICE.scripts.setdefault(script["path"], []).append(script["reply"])
            return self._send(Response.json({}))
        with SERVICE.lock:
            SERVICE.requests.append(request.record())
        handler = SERVICE.routes.get((request.method, request.path))
        response = handler(request) if handler else None
        if response is None:
            response = Response.json({"error": "not found"}, 404)
        if response.status == 0:  # the handler took over the connection
            return
        self._send(response)

    do_GET = do_POST = do_PUT = do_DELETE = do_OPTIONS = _handle


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--nonce", default="")
    parser.add_argument("--https", action="store_true")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    SERVICE.nonce = args.nonce
    SERVICE.load_routes(os.path.dirname(os.path.abspath(__file__)))
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    if args.https:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    port = server.server_address[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write(str(port))
        os.replace(args.port_file + ".tmp", args.port_file)
    print(f"test service on 127.0.0.1:{port}", file=sys.stderr, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
