#!/usr/bin/env python3
"""Proxy variables: the test service also answers requests in the absolute form a client sends to an HTTP
proxy, so a host that does not exist is reached through it exactly when the variables say so."""

from transcribe_support import AUDIO, DONE_EVENTS, STREAM, Checks, Ipc, dictate, requests, reset, service_base

BASE = service_base("HTTP")
NOWHERE = "http://dictation.invalid"
STREAM_ARGS = {"audioData": AUDIO, "typeDirect": False}
LIMITS = (1000, 3000, 1000)


def through(env):
    def check():
        reset(BASE)
        with Ipc(env=env, limits_ms=LIMITS) as ipc:
            ipc.sign_in(NOWHERE)
            assert dictate(ipc) == DONE_EVENTS
            [record] = requests(BASE, STREAM)
            assert record["target"] == NOWHERE + "/api/v1/transcribe/stream", record["target"]
            assert record["headers"]["authorization"] == "Bearer tok-1"
    return check


def direct(env):
    def check():
        reset(BASE)
        with Ipc(env=env, limits_ms=LIMITS) as ipc:
            ipc.sign_in(NOWHERE)
            error = ipc.err("transcribe_stream", STREAM_ARGS)
            assert error == "error sending request for url (%s/api/v1/transcribe/stream)" % NOWHERE, error
        assert requests(BASE) == []
    return check


checks = Checks()
checks.run("HTTP_PROXY (upper case)", through({"HTTP_PROXY": BASE}))
checks.run("http_proxy (lower case)", through({"http_proxy": BASE}))
checks.run("ALL_PROXY", through({"ALL_PROXY": BASE}))
checks.run("HTTPS_PROXY does not apply to http", direct({"HTTPS_PROXY": BASE}))
checks.run("NO_PROXY names the host", direct({"HTTP_PROXY": BASE, "NO_PROXY": "dictation.invalid"}))
checks.run("no_proxy with a domain suffix", direct({"ALL_PROXY": BASE, "no_proxy": ".invalid"}))
checks.run("HTTP_PROXY ignored in a CGI environment", direct({"HTTP_PROXY": BASE, "REQUEST_METHOD": "POST"}))
checks.finish()
