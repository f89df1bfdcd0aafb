#!/usr/bin/env python3
"""Uploads over HTTPS: the certificate is checked against the trust store, which SSL_CERT_FILE replaces."""

import os
import socket

from transcribe_support import (AUDIO, DONE_EVENTS, STREAM, Checks, Ipc, dictate, multipart, requests, reset,
                                service_base)

BASE = service_base("HTTPS")
CA = os.environ["VOCARIA_TEST_CA"]
PORT = BASE.rsplit(":", 1)[1]
STREAM_ARGS = {"audioData": AUDIO, "typeDirect": False}


def trusted_with_the_test_ca():
    reset(BASE)
    with Ipc(env={"SSL_CERT_FILE": CA}) as ipc:
        ipc.sign_in(BASE, "secure-token")
        assert dictate(ipc, {"enhancementLevel": "low"}) == DONE_EVENTS
        ipc.sign_in("https://localhost:" + PORT, "secure-token")
        assert dictate(ipc) == DONE_EVENTS
        assert ipc.ok("transcribe", {"audioData": AUDIO})["id"] == "tr-1"
        first = requests(BASE, STREAM)[0]
        assert first["headers"]["authorization"] == "Bearer secure-token"
        assert multipart(first)[1][0][1] == bytes(AUDIO)


def refused_without_it():
    reset(BASE)
    env = {"SSL_CERT_FILE": "/etc/ssl/certs/ca-certificates.crt"}
    with Ipc(env=env) as ipc:
        ipc.sign_in(BASE)
        error = ipc.err("transcribe_stream", STREAM_ARGS)
        assert error == "error sending request for url (%s/api/v1/transcribe/stream)" % BASE, error
        assert ipc.err("transcribe", {"audioData": AUDIO}) == (
            "error sending request for url (%s/api/v1/transcribe)" % BASE)
        assert ipc.take_events() == []
    assert requests(BASE) == []


def other_loopback_name():
    """A name of this machine that resolves to 127.0.0.1 but is not on the certificate, if there is one."""
    try:
        name = socket.gethostname()
        return name if name != "localhost" and socket.gethostbyname(name) == "127.0.0.1" else None
    except OSError:
        return None


def name_must_match():
    name = other_loopback_name()
    if name is None:
        print("     (no other name of 127.0.0.1 on this machine: the name check is not exercised)")
        return
    with Ipc(env={"SSL_CERT_FILE": CA}) as ipc:
        ipc.sign_in("https://%s:%s" % (name, PORT))
        error = ipc.err("transcribe_stream", STREAM_ARGS)
        assert error == "error sending request for url (https://%s:%s/api/v1/transcribe/stream)" % (name, PORT), error
        # The same service under a name the certificate carries is accepted.
        ipc.sign_in("https://localhost:" + PORT)
        assert dictate(ipc) == DONE_EVENTS


checks = Checks()
checks.run("HTTPS with the test CA", trusted_with_the_test_ca)
checks.run("HTTPS refused without the test CA", refused_without_it)
checks.run("HTTPS refused for a name the certificate lacks", name_must_match)
checks.finish()
