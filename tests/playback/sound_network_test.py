"""Broken streams and refused plays, heard through a real sound server: a dropped
connection resumes where it stopped, the fourth drop of a track is final, and each
refusal is reported with its own text."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soundlab  # noqa: E402
from soundlab import RATE  # noqa: E402

LAB = soundlab.Lab()


def setUpModule():
    LAB.start()


def tearDownModule():
    LAB.stop()


class NetworkTest(soundlab.LabTest):
    lab = LAB

    def test_dropped_stream_resumes_where_it_stopped(self):
        # (name, resume attempts that get no answer at all before one goes through)
        cases = [("resumed at once", 0), ("two resumes unanswered first", 2)]
        path = LAB.media["fx-tone"]["path"]
        with tempfile.NamedTemporaryFile(suffix=".mp3") as f:
            f.write(LAB.file("fx-tone"))
            f.flush()
            whole = soundlab.segments(soundlab.left(soundlab.decode_file(f.name)))
        expected = sum(e - s for s, e in whole) / RATE
        for name, unanswered in cases:
            with self.subTest(name):
                LAB.service.reset()
                LAB.service.faults({"path": path, "drop_after": 50000, "times": 1})
                proxy = soundlab.CuttingProxy(LAB.service.url, range(1, 1 + unanswered))
                try:
                    args = ["--token", LAB.token, "--volume", "100", proxy.url(path)]
                    status, states, err, samples = soundlab.play_and_record(LAB.pulse, args)
                finally:
                    proxy.stop()
                self.assertEqual(status, 0, err)
                self.assertEqual([s["state"] for s in states], ["loading", "playing", "ended"])
                self.assertEqual(proxy.connections, 2 + unanswered)

                requests = LAB.stream_requests("fx-tone")
                self.assertEqual(len(requests), 2)
                resume = int(requests[1]["headers"]["range"][len("bytes="):].split("-")[0])
                # From the first byte not yet decoded: never past the break, never a whole
                # decode buffer's worth before it.
                self.assertLessEqual(resume, 50000)
                self.assertGreater(resume, 50000 - 3 * 16384)
                # One second's wait before each attempt.
                self.assertAlmostEqual(requests[1]["time"] - requests[0]["time"],
                                       1.0 + unanswered + (50000 - 16384) / 16000, delta=1.5)

                mono = soundlab.left(samples)
                parts = soundlab.segments(mono)
                # The output plays what it still holds (up to a second) through the waits,
                # so the silence is the 1 + unanswered seconds of waiting and the
                # reconnection, less that: at least `unanswered` seconds, and with no
                # unanswered attempt it may be too short to split the sound.
                if unanswered:
                    self.assertEqual(len(parts), 2, parts)
                else:
                    self.assertIn(len(parts), (1, 2), parts)
                if len(parts) == 2:
                    gap = (parts[1][0] - parts[0][1]) / RATE
                    self.assertGreater(gap, unanswered - 0.1)
                    self.assertLess(gap, 1.6 + unanswered)
                # Nothing replayed, nothing skipped: the heard tone is as long as the
                # file's, within two frames.
                heard = sum(e - s for s, e in parts) / RATE
                self.assertAlmostEqual(heard, expected, delta=2 * 1152 / RATE + 0.005)
                for start, end in parts:
                    self.assertAlmostEqual(soundlab.frequency(mono, start, end), 440, delta=4.4)

    def test_unanswered_resumes_use_up_the_reconnections(self):
        path = LAB.media["fx-tone"]["path"]
        LAB.service.faults({"path": path, "drop_after": 50000, "times": 1})
        proxy = soundlab.CuttingProxy(LAB.service.url, range(1, 10))
        try:
            args = ["--token", LAB.token, "--volume", "100", proxy.url(path)]
            status, states, err = soundlab.run_play(LAB.pulse.env, args)
        finally:
            proxy.stop()
        self.assertEqual(status, 1, err)
        self.assertEqual([s["state"] for s in states], ["loading", "playing", "error"])
        self.assertEqual(states[-1]["error"], "Flux interrompu")
        self.assertEqual(proxy.connections, 4)
        self.assertEqual(len(LAB.stream_requests("fx-tone")), 1)

    def test_fourth_drop_in_a_track_is_final(self):
        path = LAB.media["fx-steps-cbr"]["path"]
        LAB.service.faults({"path": path, "drop_after": 24000})
        args = ["--token", LAB.token, "--volume", "100", LAB.url("fx-steps-cbr")]
        status, states, err = soundlab.run_play(LAB.pulse.env, args)
        self.assertEqual(status, 1, err)
        self.assertEqual([s["state"] for s in states], ["loading", "playing", "error"])
        self.assertEqual(states[-1]["error"], "Flux interrompu")
        self.assertEqual(len(LAB.stream_requests("fx-steps-cbr")), 4)

    def test_refusals_are_final_and_say_why(self):
        tone = LAB.media["fx-tone"]["path"]
        no_server = dict(LAB.pulse.env, PULSE_SERVER="unix:" + os.path.join(LAB.pulse.dir, "absent"))
        cases = [
            ("not found", "fx-tone", [{"path": tone, "status": 404, "error": "absent"}], True,
             LAB.pulse.env, 404, "Titre indisponible"),
            ("bad gateway", "fx-tone", [{"path": tone, "status": 502}], True, LAB.pulse.env, 502,
             "Titre indisponible"),
            ("no token", "fx-tone", [], False, LAB.pulse.env, 401, "Session expirée, reconnecte-toi"),
            ("server error", "fx-tone", [{"path": tone, "status": 500}], True, LAB.pulse.env, 500,
             "Le serveur a refusé la lecture"),
            ("junk file", "fx-junk", [], True, LAB.pulse.env, 200,
             "Format audio non pris en charge par le terminal"),
            ("endless junk", "fx-tone", [{"path": tone, "body_bytes": 400000}], True, LAB.pulse.env, 200,
             "Format audio non pris en charge par le terminal"),
        ]
        for name, fixture, faults, with_token, env, http, text in cases:
            with self.subTest(name):
                LAB.service.reset()
                if faults:
                    LAB.service.faults(*faults)
                args = (["--token", LAB.token] if with_token else []) + [LAB.url(fixture)]
                status, states, err = soundlab.run_play(env, args, timeout=30)
                self.assertEqual(status, 1, err)
                self.assertEqual([s["state"] for s in states], ["loading", "error"])
                self.assertEqual(states[-1]["error"], text)
                self.assertEqual(states[-1]["http"], http)
                # No reconnection before a final error.
                self.assertEqual(len(LAB.stream_requests(fixture)), 1)

        with self.subTest("no sound server"):
            LAB.service.reset()
            status, states, err = soundlab.run_play(no_server, ["--token", LAB.token, LAB.url("fx-tone")])
            self.assertEqual(status, 1, err)
            self.assertEqual([s["state"] for s in states], ["loading", "error"])
            self.assertTrue(states[-1]["error"].startswith("Sortie audio indisponible (PulseAudio : "),
                            states[-1]["error"])
            self.assertTrue(states[-1]["error"].endswith(")"))
            self.assertGreater(len(states[-1]["error"]), len("Sortie audio indisponible (PulseAudio : )"))


if __name__ == "__main__":
    unittest.main()
