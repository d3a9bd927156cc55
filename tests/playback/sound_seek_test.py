"""Seeking, heard through a real sound server: on files whose tone changes every second
(second k plays 300 + 100·k Hz) the heard frequency tells where playback landed; on
the one-hour file (minute m plays 200 + 10·m Hz) it tells the minute."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soundlab  # noqa: E402
from soundlab import RATE  # noqa: E402

LAB = soundlab.Lab()
STEPS = {}


def setUpModule():
    LAB.start()
    for fixture in ("fx-steps-cbr", "fx-steps-vbr", "fx-id3"):
        STEPS[fixture] = LAB.file(fixture)
    # The hour is made on its first request; do that before any timing matters.
    soundlab.fetch_range(LAB.url("fx-hour"), LAB.token, 0, 0)
    LAB.media = LAB.service.media()


def tearDownModule():
    LAB.stop()


def range_starts(fixture):
    """Start offsets of the Range headers of the stream requests (0 for none)."""
    starts = []
    for r in LAB.stream_requests(fixture):
        value = r["headers"].get("range", "")
        starts.append(int(value[len("bytes="):].split("-")[0]) if value else 0)
    return starts


class SeekTest(soundlab.LabTest):
    lab = LAB

    def landing(self, samples, target):
        """Second of the stepped tone at which sound was heard again after a jump to target."""
        mono = soundlab.left(samples)
        parts = soundlab.segments(mono)
        self.assertTrue(parts)
        track = soundlab.step_track(mono, parts[0][0], parts[-1][1], window=0.05)
        after = [(t, k) for t, k in track if k >= target - 1]
        self.assertTrue(after, track)
        jump = next(t for t, k in after if k == target)
        following = [t for t, k in after if k == target + 1 and t > jump]
        self.assertTrue(following, track)
        return target + 1 - (following[0] - jump)

    def seek_steps(self, fixture, target):
        args = ["--token", LAB.token, "--volume", "100", "--seek-at", "1.5:%g" % target, LAB.url(fixture)]
        status, states, err, samples = soundlab.play_and_record(LAB.pulse, args)
        self.assertEqual(status, 0, err)
        self.assertEqual([s["state"] for s in states], ["loading", "playing", "ended"])
        return states, samples

    def test_constant_bit_rate_lands_on_the_target(self):
        # Frames of one size: the offset is computed exactly (the Info frame's table,
        # with its 8-bit entries, would land up to a few frames off); the frame found
        # there starts at most one frame before the target.
        data = STEPS["fx-steps-cbr"]
        states, samples = self.seek_steps("fx-steps-cbr", 10)
        expected = soundlab.cbr_offset(data, 10)
        self.assertEqual(range_starts("fx-steps-cbr"), [0, expected])
        landed = soundlab.track_time_at(data, expected)
        self.assertLessEqual(landed, 10 + 1e-9)
        self.assertGreater(landed, 10 - 1152 / 44100)
        self.assertAlmostEqual(self.landing(samples, 10), soundlab.resumed_at(data, expected), delta=0.1)

    def test_server_ignoring_range_has_its_first_bytes_discarded(self):
        LAB.service.faults({"path": LAB.media["fx-steps-cbr"]["path"], "ignore_range": True})
        data = STEPS["fx-steps-cbr"]
        states, samples = self.seek_steps("fx-steps-cbr", 10)
        self.assertEqual(states[-1]["http"], 200)
        expected = soundlab.cbr_offset(data, 10)
        self.assertAlmostEqual(self.landing(samples, 10), soundlab.resumed_at(data, expected), delta=0.1)

    def test_variable_bit_rate_uses_the_seek_table(self):
        data = STEPS["fx-steps-vbr"]
        frames, nbytes, toc, _ = soundlab.xing_table(data)
        self.assertIsNotNone(toc)
        duration = 1152 * frames / 44100
        by_table = int(soundlab.table_offset(data, 10))
        linear = int(10 / duration * len(data))
        self.assertGreater(abs(by_table - linear), 100)
        states, samples = self.seek_steps("fx-steps-vbr", 10)
        self.assertEqual(range_starts("fx-steps-vbr"), [0, by_table])
        heard = self.landing(samples, 10)
        self.assertAlmostEqual(heard, soundlab.resumed_at(data, by_table), delta=0.1)

    def test_seek_past_the_end_lands_one_second_before_it(self):
        states, samples = self.seek_steps("fx-steps-cbr", 100)
        mono = soundlab.left(samples)
        parts = soundlab.segments(mono)
        last = parts[-1]
        track = soundlab.step_track(mono, parts[0][0], last[1], window=0.05)
        tail = [t for t, k in track if k == 19]
        self.assertTrue(tail, track)
        # The last step is heard for about the last second, then the track ends.
        self.assertAlmostEqual(tail[-1] - tail[0], 1.0, delta=0.25)
        self.assertAlmostEqual(states[-1]["position"], states[-1]["duration"], delta=0.15)

    def test_id3_tag_is_skipped_and_counted_in_offsets(self):
        data = STEPS["fx-id3"]
        tag = soundlab.xing_table(data)[3]
        self.assertGreaterEqual(tag, 4096)
        self.assertEqual(LAB.media["fx-id3"]["id3_bytes"], tag)
        args = ["--token", LAB.token, "--volume", "100", "--seek-at", "1:3", LAB.url("fx-id3")]
        status, states, err, samples = soundlab.play_and_record(LAB.pulse, args)
        self.assertEqual(status, 0, err)
        self.assertAlmostEqual(states[-1]["duration"], LAB.media["fx-id3"]["frames_ms"] / 1000, delta=0.05)
        self.assertEqual(range_starts("fx-id3"), [0, soundlab.cbr_offset(data, 3)])
        mono = soundlab.left(samples)
        parts = soundlab.segments(mono)
        heard = sum(e - s for s, e in parts) / RATE
        self.assertAlmostEqual(heard, 1 + 3, delta=0.3)
        for start, end in parts:
            self.assertAlmostEqual(soundlab.frequency(mono, start, end), 440, delta=4.4)

    def hour_after_seek(self, *options):
        args = ["--token", LAB.token, "--volume", "100"] + list(options) + ["--seek-at", "1:1830",
                                                                            LAB.url("fx-hour")]
        # Played until 1.5 s of sound have been heard since the player asked for the
        # bytes of the seek target.
        mark = []

        def heard_after_seek(samples):
            if not mark:
                if len(range_starts("fx-hour")) >= 2:
                    mark.append(len(samples) // soundlab.CHANNELS)
                return False
            parts = soundlab.segments(soundlab.left(samples)[mark[0]:])
            return bool(parts) and parts[-1][1] - parts[-1][0] >= 1.5 * RATE

        status, states, samples, _ = soundlab.play_for(LAB.pulse, args, heard_after_seek)
        self.assertEqual(status, 2)
        self.assertEqual([s["state"] for s in states], ["loading", "playing"])
        mono = soundlab.left(samples)
        parts = soundlab.segments(mono)
        end = parts[-1][1]
        return soundlab.frequency(mono, end - RATE, end - RATE // 10)

    def test_hour_of_one_frame_size_is_found_by_frame(self):
        # No table, a known length, frames of one size (64 kb/s at 48 kHz: 192 bytes):
        # the frame that holds 1,830 s, 2 bytes before its header.
        hz = self.hour_after_seek("--duration-ms", "3600000")
        self.assertAlmostEqual(hz, 200 + 10 * 30, delta=5)
        self.assertEqual(range_starts("fx-hour"), [0, 1830 * 48000 // 1152 * 192 - 2])

    def test_unknown_duration_without_table_restarts_at_zero(self):
        hz = self.hour_after_seek()
        self.assertAlmostEqual(hz, 200, delta=2)
        self.assertEqual(range_starts("fx-hour"), [0, 0])

    def test_seek_while_the_end_is_written_is_not_lost(self):
        # A track of 1.5 s arrives whole before its first frame is decoded; with the sink
        # suspended, the output takes its first second or so and then holds the write of
        # the rest, so the seek arrives after the stream is complete and before the
        # track has ended (it ends once its last samples are written).
        with tempfile.TemporaryDirectory() as directory:
            body = soundlab.make_tone(directory, 1.5)
        server = soundlab.BytesServer(body)
        LAB.pulse.suspend(True)
        try:
            proc = subprocess.Popen([os.path.join(soundlab.BIN_DIR, "tunora-play"),
                                     "--seek-at", "1.5:0", server.url],
                                    env=LAB.pulse.env, stdout=subprocess.PIPE, text=True)
            lines = []
            for line in proc.stdout:
                lines.append(line)
                if "state=playing" in line:
                    break
            # The seek fires 1.5 s after the play began and lands while the write is
            # held: the player asks for the track again. Only then may the sink play out
            # (a lost seek leaves the count at 1, which the end of the test reports).
            soundlab.wait_for(lambda: server.requests >= 2, 30)
        finally:
            LAB.pulse.suspend(False)
        try:
            out, _ = proc.communicate(timeout=15)
        except subprocess.TimeoutExpired:
            proc.kill()   # never finished
            out, _ = proc.communicate()
        finally:
            server.stop()
        states = soundlab.parse_lines("".join(lines) + out)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual([s["state"] for s in states], ["loading", "playing", "ended"])
        # The track was fetched again from its start for the seek.
        self.assertEqual(server.requests, 2)


if __name__ == "__main__":
    unittest.main()
