#!/usr/bin/env python3
"""Records the test microphone through vocaria-ipc: speech comes back as FLAC that decodes to exactly the
fed samples after the mono mix, the resampling to 16 kHz and the 16-bit conversion; silence and a missing
audio server give their errors."""

import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import audio_helpers as h  # noqa: E402


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs the test audio server of tests/env")
class AudioRecording(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.folder = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_speech_round_trip_is_exact(self):
        wav, fed = h.speech_wav(self.folder)
        session = h.Session()
        started = session.call("start_recording")
        self.assertEqual(started, {"id": 1, "ok": None})
        h.play(wav)  # start_recording answers once the stream is live
        session.wait_silence_after(time.monotonic())
        stopped = session.call("stop_recording")
        log = session.close()
        self.assertIn("ok", stopped, stopped)
        data = stopped["ok"]
        self.assertEqual(data[:4], [102, 76, 97, 67])
        self.assertIn("stop_recording: WAV size = %d bytes" % len(data), log)

        status, decoded, info = h.decode_flac(self.folder, data)
        self.assertEqual(status, 0, "flac -t failed")
        self.assertEqual(info, ["1", "16", "16000"])

        # At 48 kHz the resampler keeps every third sample unchanged; which phase depends on when the
        # speech began, so one of the three decimations of the fed speech must appear whole.
        packed = struct.pack("<%dh" % len(decoded), *decoded)
        found = False
        for phase in range(3):
            expected = [h.reference_pcm(s) for s in fed[phase::3]]
            if packed.find(struct.pack("<%dh" % len(expected), *expected)) >= 0:
                found = True
                break
        self.assertTrue(found, "the decoded recording does not contain the fed speech")
        # The rest is the silence around it.
        self.assertLessEqual(len(decoded), len(fed) // 3 + int(16000 * 1.5))

        names = [e[1] for e in session.events]
        self.assertEqual([p for _, n, p in session.events if n == "overlay:state"], ["recording", "transcribing"])
        levels = [p for _, n, p in session.events if n == "audio:level"]
        self.assertGreater(len(levels), 10)
        self.assertGreater(max(levels), 0.01)
        self.assertLess(names.index("overlay:state"), names.index("audio:level"))

    def test_levels_are_sent_under_a_comma_decimal_locale(self):
        # The app runs under the user's locale (the toolkit sets it from the environment); where the
        # decimal point is a comma the level meter must still move.
        locales = os.path.join(self.folder, "locales")
        os.makedirs(locales)
        made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(locales, "de_DE.UTF-8")],
                              capture_output=True, timeout=120)
        self.assertTrue(os.path.isdir(os.path.join(locales, "de_DE.UTF-8")), made.stderr)
        wav, _ = h.speech_wav(self.folder)
        session = h.Session(env={"LOCPATH": locales, "LC_ALL": "de_DE.UTF-8"})
        self.assertEqual(session.call("start_recording"), {"id": 1, "ok": None})
        h.play(wav)
        session.wait_silence_after(time.monotonic())
        stopped = session.call("stop_recording")
        session.close()
        self.assertEqual(stopped.get("ok", [])[:4], [102, 76, 97, 67], stopped.get("err"))
        levels = [p for _, n, p in session.events if n == "audio:level"]
        self.assertGreater(len(levels), 10)
        # Read with the comma, "0.25" became 0 and "3.5e-05" became 3: a level is an RMS within 0..1,
        # and speech gives fractions.
        self.assertLessEqual(max(levels), 1.0001, levels)
        self.assertGreater(len([v for v in levels if 0.01 < v < 1.0]), 3, levels)

    def test_silence_is_rejected_and_recording_can_start_again(self):
        session = h.Session()
        self.assertIn("ok", session.call("start_recording"))
        # How long the silent microphone is recorded, not a wait for an answer: silence gives a level of 0
        # from the first buffer on, so nothing outside tells when buffers came.
        time.sleep(0.5)
        self.assertEqual(session.call("stop_recording")["err"], "SILENT_RECORDING")
        self.assertEqual(session.call("is_recording")["ok"], False)
        self.assertIn("ok", session.call("start_recording"))
        self.assertEqual(session.call("start_recording")["err"], "Already recording")
        time.sleep(0.2)
        self.assertEqual(session.call("stop_recording")["err"], "SILENT_RECORDING")
        self.assertEqual(session.call("stop_recording")["err"], "Not recording")
        log = session.close()
        self.assertIn("Recording was silent (RMS: 0.0000), aborting transcription.", log)

    def test_without_audio_server_start_fails(self):
        session = h.Session({"PULSE_SERVER": "unix:" + os.path.join(self.folder, "no-such-socket")})
        answer = session.call("start_recording")
        self.assertEqual(answer["err"], "No input device available")
        self.assertEqual(session.call("is_recording")["ok"], False)
        log = session.close()
        self.assertIn("Failed to create recorder: No input device available", log)
        self.assertEqual(session.events, [])


if __name__ == "__main__":
    unittest.main()
