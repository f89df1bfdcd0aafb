"""Shared pieces of the audio integration tests: a vocaria-ipc session, the test microphone, and the
reference arithmetic of the recording pipeline for a 48 kHz mono 16-bit capture."""

import contextlib
import json
import math
import os
import queue
import struct
import subprocess
import threading
import time
import wave

from host_support import wait_for

BUILD = os.environ.get("VOCARIA_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def reference_pcm(sample):
    """One captured 16-bit sample through the float pipeline at a whole-number rate ratio."""
    value = f32(sample / 32767.0)  # stored as a 32-bit float
    value = max(-1.0, min(1.0, value))
    return int(f32(value * 32767.0))  # truncated toward zero


class Session:
    """vocaria-ipc with its answers and events collected on a reader thread."""

    def __init__(self, env=None, args=()):
        full_env = dict(os.environ)
        full_env["VOCARIA_LOG"] = "info"
        if env:
            full_env.update(env)
        self.proc = subprocess.Popen(
            [os.path.join(BUILD, "vocaria-ipc"), *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=full_env, text=True)
        self.lines = queue.Queue()
        self.events = []
        self.answers = {}
        self.sent = {}
        self.answered = {}
        self.log_lines = []
        threading.Thread(target=self._read, daemon=True).start()
        self.log_reader = threading.Thread(target=self._read_log, daemon=True)
        self.log_reader.start()
        self.next_id = 1

    def _read(self):
        # Stamped when read, so an event's time is when it came, not when a test looked.
        for line in self.proc.stdout:
            self.lines.put((time.monotonic(), json.loads(line)))
        self.lines.put((time.monotonic(), None))

    def _read_log(self):
        for line in self.proc.stderr:
            self.log_lines.append(line)

    def _pump(self, timeout):
        stamp, item = self.lines.get(timeout=timeout)
        if item is None:
            raise EOFError("vocaria-ipc ended")
        if "event" in item:
            self.events.append((stamp, item["event"], item["payload"]))
        else:
            self.answers[item["id"]] = item
            self.answered[item["id"]] = stamp

    def log(self):
        """What vocaria-ipc logged so far."""
        return "".join(self.log_lines)

    def wait_log(self, text, timeout=10.0):
        try:
            wait_for(lambda: text in self.log(), timeout, f"{text!r} in the log")
        except AssertionError:
            raise AssertionError(f"{text!r} never came in the log:\n{self.log()}") from None

    def wait_events(self, what, check, timeout=10.0):
        """Reads events until check(events) is true."""
        deadline = time.monotonic() + timeout
        while not check(self.events):
            try:
                self._pump(max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                pass
            if time.monotonic() > deadline and not check(self.events):
                raise AssertionError(f"timed out waiting for {what}; events: {self.events[-20:]}")

    def wait_silence_after(self, since, count=10, timeout=10.0):
        """Waits for `count` levels of exactly 0 in a row that came after `since` (time.monotonic()): the
        test microphone is digital silence around what was played, and the level is that of the newest
        captured buffer, so by then the capture has passed the end of the sound."""
        def quiet(events):
            run = 0
            for stamp, name, payload in events:
                if name == "audio:level" and stamp > since:
                    run = run + 1 if payload == 0 else 0
            return run >= count
        self.wait_events("silence after the sound", quiet, timeout)

    def call(self, cmd, timeout=20, args=None):
        return self.answer(self.send(cmd, args), timeout)

    def send(self, cmd, args=None):
        """Sends a request without waiting; answers its id. The time it was sent is kept for seconds()."""
        request_id = self.next_id
        self.next_id += 1
        request = {"id": request_id, "cmd": cmd}
        if args is not None:
            request["args"] = args
        self.sent[request_id] = time.monotonic()
        self.proc.stdin.write(json.dumps(request) + "\n")
        self.proc.stdin.flush()
        return request_id

    def answer(self, request_id, timeout=20):
        """Waits (up to timeout) for the answer to a request sent earlier."""
        deadline = time.monotonic() + timeout
        while request_id not in self.answers:
            try:
                self._pump(max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                pass
            if request_id not in self.answers and time.monotonic() > deadline:
                raise AssertionError(f"no answer to request {request_id} within {timeout} s; log:\n{self.log()}")
        return self.answers[request_id]

    def seconds(self, request_id):
        """How long the request took from sending to its answer (read as it came)."""
        return self.answered[request_id] - self.sent[request_id]

    def close(self):
        self.proc.stdin.close()
        try:
            while True:
                self._pump(10)
        except EOFError:
            pass
        self.proc.wait(timeout=10)
        self.log_reader.join(timeout=10)
        log = self.log()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return log


def speech_wav(folder, text="hello world"):
    """Speech as 48 kHz mono 16-bit, the test microphone's own format, so the server plays it unchanged."""
    raw = os.path.join(folder, "say.wav")
    out = os.path.join(folder, "say48.wav")
    subprocess.run(["espeak-ng", "-w", raw, text], check=True)
    subprocess.run(["sox", raw, "-r", "48000", "-c", "1", "-b", "16", "-e", "signed-integer", out], check=True)
    with wave.open(out) as w:
        frames = w.readframes(w.getnframes())
    return out, list(struct.unpack("<%dh" % (len(frames) // 2), frames))


def tone_wav(folder, channels, loud_channel, amplitude=16000, seconds=1.0, hz=440, rate=48000):
    """A sine in one channel of a 16-bit WAV, the others silent; answers its path."""
    path = os.path.join(folder, f"tone{channels}-{loud_channel}.wav")
    frames = bytearray()
    for i in range(int(seconds * rate)):
        value = int(round(amplitude * math.sin(2 * math.pi * hz * i / rate)))
        frames += struct.pack("<%dh" % channels, *[value if c == loud_channel else 0 for c in range(channels)])
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))
    return path


def play(path, server=None):
    env = dict(os.environ, PULSE_SERVER=server) if server else None
    subprocess.run(["paplay", "-d", "vsink", path], check=True, env=env)


def our_source_outputs(server=None):
    """How many record streams the app (client "Vocaria") holds open on the server."""
    env = dict(os.environ, PULSE_SERVER=server) if server else None
    out = subprocess.run(["pactl", "list", "source-outputs"], capture_output=True, text=True, env=env,
                         timeout=20).stdout
    return out.count('application.name = "Vocaria"')


def decode_flac(folder, data):
    flac_path = os.path.join(folder, "recording.flac")
    with open(flac_path, "wb") as f:
        f.write(bytes(data))
    test = subprocess.run(["flac", "-t", "-s", flac_path], capture_output=True, text=True)
    raw_path = os.path.join(folder, "recording.raw")
    subprocess.run(["flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "-o",
                    raw_path, flac_path], check=True)
    with open(raw_path, "rb") as f:
        raw = f.read()
    info = subprocess.run(["metaflac", "--show-channels", "--show-bps", "--show-sample-rate", flac_path],
                          capture_output=True, text=True)
    return test.returncode, list(struct.unpack("<%dh" % (len(raw) // 2), raw)), info.stdout.split()


_PIECE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "env", "up.d", "50-pulse.sh")
_SERVER = r'''
set -u
export VOCARIA_ENV_DIR=$(mktemp -d /tmp/vocaria-pulse.XXXXXX)
downs=()
vocaria_env_on_down() { downs+=("$1"); }
cleanup() { for ((i=${#downs[@]}-1;i>=0;i--)); do eval "${downs[$i]}"; done; rm -rf "$VOCARIA_ENV_DIR"; }
trap cleanup EXIT
source "$1" >&2
echo "$PULSE_SERVER"
echo "$vocaria_pulse_pid"
read -r _ || true
'''


@contextlib.contextmanager
def private_server(mic_format="s16le", rate=48000, channels=1, channel_map=""):
    """A test microphone of its own (tests/env/up.d/50-pulse.sh in a private folder); yields
    (PULSE_SERVER address, server pid). Ends with the block."""
    env = dict(os.environ, VOCARIA_TEST_MIC_FORMAT=mic_format, VOCARIA_TEST_MIC_RATE=str(rate),
               VOCARIA_TEST_MIC_CHANNELS=str(channels), VOCARIA_TEST_MIC_CHANNEL_MAP=channel_map)
    server = subprocess.Popen(["bash", "-c", _SERVER, "server", _PIECE], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True, env=env)
    try:
        address = server.stdout.readline().strip()
        pid = int(server.stdout.readline().strip())
        yield address, pid
    finally:
        server.stdin.close()
        server.wait(timeout=20)
        server.stdout.close()
