"""Playing through a real sound server: what is heard from start to end, the volume,
pausing while loading, and one output stream per sample format."""

import json
import os
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soundlab  # noqa: E402
from soundlab import RATE  # noqa: E402

LAB = soundlab.Lab()


def setUpModule():
    LAB.start()


def tearDownModule():
    LAB.stop()


class PlayTest(soundlab.LabTest):
    lab = LAB

    def play(self, fixture, *options, timeout=60):
        args = ["--token", LAB.token] + list(options) + [LAB.url(fixture)]
        return soundlab.play_and_record(LAB.pulse, args, timeout)

    def test_tone_plays_from_start_to_end(self):
        status, states, err, samples = self.play("fx-tone", "--volume", "100")
        self.assertEqual(status, 0, err)
        self.assertEqual([s["state"] for s in states], ["loading", "playing", "ended"])
        self.assertEqual(states[-1]["error"], "")
        self.assertIn(states[-1]["http"], (200, 206))
        # The track's own length, to the millisecond printed: the encoder's delay and
        # padding (about 45 ms over the frames) are not counted.
        self.assertAlmostEqual(states[-1]["duration"], LAB.media["fx-tone"]["duration_ms"] / 1000, delta=0.0011)
        self.assertAlmostEqual(states[-1]["position"], states[-1]["duration"], delta=0.15)
        mono = soundlab.left(samples)
        parts = soundlab.segments(mono)
        self.assertEqual(len(parts), 1, parts)
        start, end = parts[0]
        self.assertAlmostEqual((end - start) / RATE, 6.0, delta=0.3)
        self.assertAlmostEqual(soundlab.frequency(mono, start, end), 440.0, delta=4.4)

    def test_volume_scales_what_is_heard(self):
        with tempfile.NamedTemporaryFile(suffix=".mp3") as f:
            f.write(LAB.file("fx-tone"))
            f.flush()
            decoded = soundlab.decode_file(f.name)
        first = next(i for i, v in enumerate(decoded) if v != 0)
        reference = decoded[first - first % 2:]
        heard = {}
        for volume in (100, 50, 0):
            status, states, err, samples = self.play("fx-tone", "--volume", str(volume))
            self.assertEqual(status, 0, err)
            heard[volume] = samples

        # 100: the recording holds the decoded samples unchanged, sample for sample. The
        # track starts at once (no encoder delay left), and the sound server does not
        # record the first milliseconds of a new stream: compare from 0.1 s on, found by
        # its first 1,000 samples.
        loud = heard[100]
        skip = 2 * (RATE // 10)
        found = loud.tobytes().find(reference[skip:skip + 1000].tobytes())
        self.assertGreaterEqual(found, 0)
        self.assertEqual(found % 4, 0)
        start = found // 2
        length = len(reference) - skip - 4 * RATE   # all but the last seconds, beyond any fade
        self.assertGreater(length, 2 * RATE)
        self.assertEqual(loud[start:start + length].tobytes(), reference[skip:skip + length].tobytes())

        # 50: a quarter of the amplitude.
        half = heard[50]
        parts = soundlab.segments(soundlab.left(half), threshold=100)
        self.assertEqual(len(parts), 1, parts)
        s, e = parts[0]
        middle = slice(2 * (s + RATE), 2 * (s + 3 * RATE))
        ref_rms = soundlab.rms(loud[2 * (start // 2 + RATE):2 * (start // 2 + 3 * RATE)])
        self.assertAlmostEqual(soundlab.rms(half[middle]) / ref_rms, 0.25, delta=0.0025)

        # 0: silence, exactly.
        self.assertGreater(len(heard[0]), 5 * RATE * 2)
        self.assertEqual(max(abs(v) for v in heard[0]), 0)

    def test_pause_holds_the_sound_and_loses_none_of_it(self):
        # (name, header delay in ms, --pause-at, states, number of sounding runs)
        cases = [
            ("while loading: Paused once the first frame is ready", 700, "0:2",
             ["loading", "paused", "playing", "ended"], 1),
            ("while playing", 0, "2:1.5", ["loading", "playing", "paused", "playing", "ended"], 2),
        ]
        for name, delay, pause, expected, runs in cases:
            with self.subTest(name):
                LAB.service.reset()
                if delay:
                    LAB.service.faults({"path": LAB.media["fx-tone"]["path"], "delay_headers_ms": delay})
                status, states, err, samples = self.play("fx-tone", "--volume", "100", "--pause-at", pause)
                self.assertEqual(status, 0, err)
                self.assertEqual([s["state"] for s in states], expected)
                mono = soundlab.left(samples)
                parts = soundlab.segments(mono)
                # Nothing is heard while paused (beyond what the server held), and the
                # pause drops nothing: the runs add up to the whole tone.
                self.assertEqual(len(parts), runs, parts)
                if runs == 2:
                    gap = (parts[1][0] - parts[0][1]) / RATE
                    self.assertGreater(gap, 1.5 - 0.5)
                    self.assertLess(gap, 1.5 + 0.3)
                heard = sum(e - s for s, e in parts) / RATE
                self.assertAlmostEqual(heard, 6.0, delta=0.3)

    def test_live_station_plays_without_end(self):
        answer = soundlab.fetch(LAB.service.url + "/api/radio-stations/stations/fr", LAB.token)
        station = json.loads(answer)[0]["uuid"]
        url = LAB.service.url + "/api/radio-stations/stream/" + station
        # Played until more than 4 s have been heard in one run.
        def heard_four_seconds(samples):
            return any(e - s > 4.2 * RATE for s, e in soundlab.segments(soundlab.left(samples)))

        status, states, samples, _ = soundlab.play_for(LAB.pulse, ["--token", LAB.token, url], heard_four_seconds)
        # Interrupted: the program ends by itself (play_for fails on a hang), so its player
        # thread was joined, and the endless transfer was cancelled: the service saw the
        # stream closed.
        self.assertEqual(status, 2)
        def all_closed():
            live = LAB.service.json("GET", "/__control/live")[1]
            return bool(live) and all(r["closed"] is not None for r in live)
        self.assertTrue(soundlab.wait_for(all_closed, 30), LAB.service.json("GET", "/__control/live")[1])
        self.assertEqual([s["state"] for s in states], ["loading", "playing"])
        self.assertEqual(states[-1]["duration"], 0)
        parts = soundlab.segments(soundlab.left(samples))
        self.assertEqual(len(parts), 1, parts)
        self.assertGreater((parts[0][1] - parts[0][0]) / RATE, 4.0)

    def test_tracks_of_one_format_share_a_stream(self):
        seen = []
        done = threading.Event()

        def watch():
            while not done.is_set():
                for row in LAB.pulse.sink_inputs():
                    if row not in seen:
                        seen.append(row)
                time.sleep(0.05)

        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            # Each track jumps near its end so that the run stays short; not before the
            # end of the track before it has played out of the output (up to a second),
            # so that each track is heard playing before it ends.
            args = ["--token", LAB.token, "--seek-at", "1.5:3.5",
                    LAB.url("fx-tone"), LAB.url("fx-tone"), LAB.url("fx-48k")]
            status, states, err = soundlab.run_play(LAB.pulse.env, args)
        finally:
            done.set()
            watcher.join()
        self.assertEqual(status, 0, err)
        self.assertEqual([s["state"] for s in states], ["loading", "playing", "ended"] * 3)
        self.assertEqual(len(seen), 2, seen)
        self.assertIn("44100Hz", seen[0][1])
        self.assertIn("48000Hz", seen[1][1])

    def test_next_track_joins_without_a_gap(self):
        # Two lame-encoded tones of 1.5 s, one after the other as the queue plays them:
        # the encoder's delay and padding are trimmed and the second track is written
        # into the same stream behind the end of the first, so what is heard is 3 s of
        # tone with no silence where they meet.
        servers = []
        try:
            for hz in (440, 660):
                with tempfile.TemporaryDirectory() as directory:
                    servers.append(soundlab.BytesServer(soundlab.make_tone(directory, 1.5, hz)))
            args = ["--volume", "100"] + [server.url for server in servers]
            status, states, err, samples = soundlab.play_and_record(LAB.pulse, args)
        finally:
            for server in servers:
                server.stop()
        self.assertEqual(status, 0, err)
        self.assertEqual([s["state"] for s in states], ["loading", "playing", "ended"] * 2)
        mono = soundlab.left(samples)
        start = soundlab.first_sound(mono)
        end = len(mono) - soundlab.first_sound(mono[::-1])
        self.assertGreater(end, start)
        # The longest run of (near) zero samples between the first sound and the last: a
        # 440 Hz tone only passes through zero, a gap holds its run for milliseconds.
        longest = run = 0
        for v in mono[start:end]:
            run = run + 1 if -64 <= v <= 64 else 0
            longest = max(longest, run)
        self.assertLess(longest, RATE * 5 // 1000, "silent run of %.1f ms" % (longest * 1000 / RATE))
        # The two tones' 3 s and nothing more (the server may leave the first
        # milliseconds of a new stream out of the recording).
        self.assertGreater((end - start) / RATE, 2.95)
        self.assertLess((end - start) / RATE, 3.005)
        self.assertAlmostEqual(soundlab.frequency(mono, start, start + int(1.4 * RATE)), 440, delta=4.4)
        self.assertAlmostEqual(soundlab.frequency(mono, start + int(1.6 * RATE), end), 660, delta=6.6)


if __name__ == "__main__":
    unittest.main()
