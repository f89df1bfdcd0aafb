#!/usr/bin/env python3
"""The audio server dies in the middle of a recording: the stream error is only logged, stop_recording
still answers the audio captured so far, and the next start finds no microphone. Runs its own private
server (the test microphone of tests/env/up.d/50-pulse.sh), since it kills it."""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import audio_helpers as h  # noqa: E402

PIECE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "env", "up.d", "50-pulse.sh")
SERVER = r'''
set -u
export VOCARIA_ENV_DIR=$(mktemp -d /tmp/vocaria-pulse-loss.XXXXXX)
downs=()
vocaria_env_on_down() { downs+=("$1"); }
cleanup() { for ((i=${#downs[@]}-1;i>=0;i--)); do eval "${downs[$i]}"; done; rm -rf "$VOCARIA_ENV_DIR"; }
trap cleanup EXIT
source "$1" >&2
echo "$PULSE_SERVER"
echo "$vocaria_pulse_pid"
read -r _ || true
'''


class AudioServerLoss(unittest.TestCase):
    def setUp(self):
        self.server = subprocess.Popen(["bash", "-c", SERVER, "server", PIECE], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)
        self.address = self.server.stdout.readline().strip()
        self.pid = int(self.server.stdout.readline().strip())
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.server.stdin.close()
        self.server.wait(timeout=20)
        self.server.stdout.close()
        self.tmp.cleanup()

    def test_recording_survives_the_server_going_away(self):
        env = {"PULSE_SERVER": self.address}
        wav, _ = h.speech_wav(self.tmp.name, "testing one two three")
        session = h.Session(env)
        self.assertEqual(session.call("start_recording"), {"id": 1, "ok": None})
        time.sleep(0.2)
        subprocess.run(["paplay", "-d", "vsink", wav], check=True, env={**os.environ, **env})
        os.kill(self.pid, signal.SIGKILL)
        time.sleep(0.5)
        stopped = session.call("stop_recording", timeout=10)
        self.assertEqual(stopped["ok"][:4], [102, 76, 97, 67], stopped)
        status, decoded, _ = h.decode_flac(self.tmp.name, stopped["ok"])
        self.assertEqual(status, 0)
        self.assertGreater(max(abs(s) for s in decoded), 1000)
        self.assertEqual(session.call("start_recording")["err"], "No input device available")
        log = session.close()
        self.assertIn("Audio stream error: Connection terminated", log)


if __name__ == "__main__":
    unittest.main()
