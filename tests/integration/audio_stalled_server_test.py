#!/usr/bin/env python3
"""A sound server that stops answering (SIGSTOP, as a hung or starved server looks), through vocaria-ipc:
stop_recording still answers the recorded FLAC at once and lets the microphone go, start_recording gives up
after about a second with its own text, and meanwhile other commands and window requests are answered.
Each case runs on a private test server, so the shared one is never stopped."""

import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import audio_helpers as h  # noqa: E402
from host_support import wait_for  # noqa: E402
from processes import stopped  # noqa: E402

# How long the event loop may be held by a stalled server, with room for a loaded two-core machine; the
# stall itself would hold it 30 to 60 s.
ANSWER_WITHIN = 5.0


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs the test audio server of tests/env")
class StalledSoundServer(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.folder = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def others_answer(self, session):
        """An unrelated command and a window request, answered while the server stalls."""
        ids = [session.send("get_platform"), session.send("show_main_window")]
        answers = [session.answer(i, timeout=ANSWER_WITHIN * 4) for i in ids]
        self.assertEqual(answers[0]["ok"], "linux")
        self.assertIsNone(answers[1]["ok"])
        for i in ids:
            self.assertLess(session.seconds(i), ANSWER_WITHIN, session.log())
        return [session.seconds(i) for i in ids]

    def press_again(self, session, server):
        """The next press records: a tone played into the microphone comes back in the FLAC answer."""
        self.assertIn("ok", session.call("start_recording"))
        self.assertEqual(h.our_source_outputs(server), 1)
        since = time.monotonic()
        h.play(h.tone_wav(self.folder, 1, 0, seconds=0.3), server)
        session.wait_events("the tone's level", lambda events: any(
            n == "audio:level" and t > since and p > 0.01 for t, n, p in events))
        answer = session.call("stop_recording")
        self.assertEqual(answer.get("ok", [])[:4], [102, 76, 97, 67], str(answer)[:200])

    def test_stalled_mid_recording_stop_answers_the_recording_and_releases_the_microphone(self):
        wav, _ = h.speech_wav(self.folder)
        with h.private_server() as (server, pid):
            session = h.Session({"PULSE_SERVER": server})
            self.assertEqual(session.call("start_recording"), {"id": 1, "ok": None})
            h.play(wav, server)
            session.wait_silence_after(time.monotonic())
            self.assertEqual(h.our_source_outputs(server), 1)
            with stopped(pid):
                stop = session.send("stop_recording")
                others = self.others_answer(session)
                answer = session.answer(stop, timeout=ANSWER_WITHIN * 4)
                self.assertLess(session.seconds(stop), ANSWER_WITHIN, session.log())
                print(f"measured: stop_recording {session.seconds(stop):.2f} s, get_platform {others[0]:.2f} s, "
                      f"show_main_window {others[1]:.2f} s during the stall")
            # What was recorded before the stall is what the page gets.
            self.assertIn("ok", answer, answer)
            data = answer["ok"]
            self.assertEqual(data[:4], [102, 76, 97, 67])
            status, decoded, _ = h.decode_flac(self.folder, data)
            self.assertEqual(status, 0)
            self.assertGreater(max(abs(s) for s in decoded), 1000, "the speech is in the recording")
            self.assertEqual(session.call("is_recording")["ok"], False)
            # Once the server runs again it has dropped our stream: no microphone is left open.
            wait_for(lambda: h.our_source_outputs(server) == 0, 20, "the record stream to be gone")
            self.press_again(session, server)
            log = session.close()
            self.assertIn("Microphone released", log)
            states = [p for _, n, p in session.events if n == "overlay:state"]
            self.assertEqual(states, ["recording", "transcribing", "recording", "transcribing"])

    def test_stalled_before_a_start_the_start_says_the_server_does_not_answer(self):
        with h.private_server() as (server, pid):
            session = h.Session({"PULSE_SERVER": server})
            with stopped(pid):
                start = session.send("start_recording")
                others = self.others_answer(session)
                answer = session.answer(start, timeout=ANSWER_WITHIN * 4)
                self.assertLess(session.seconds(start), ANSWER_WITHIN, session.log())
                print(f"measured: start_recording {session.seconds(start):.2f} s, get_platform {others[0]:.2f} s, "
                      f"show_main_window {others[1]:.2f} s during the stall")
                self.assertEqual(answer["err"], "The sound server does not answer")
                self.assertEqual(session.call("is_recording")["ok"], False)
            # The server is back: the next press records.
            self.press_again(session, server)
            log = session.close()
            self.assertIn("Failed to create recorder: The sound server does not answer", log)
            states = [p for _, n, p in session.events if n == "overlay:state"]
            self.assertEqual(states, ["recording", "transcribing"], "a failed start sends no event")
            wait_for(lambda: h.our_source_outputs(server) == 0, 20, "no record stream left")


if __name__ == "__main__":
    unittest.main()
