"""Files from outside the project, and files made here the way outside files come
(tags stacked before the audio or appended after it, a change of sample rate inside one
stream), streamed through tunora-play over HTTP with byte ranges: the duration
published, the position at the end and the number of output streams opened.

The outside files are looked for in ../shared/media/outside next to the source tree
(TUNORA_OUTSIDE_MEDIA names another folder); the tests that need them skip without."""

import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soundlab  # noqa: E402

PULSE = None


def setUpModule():
    global PULSE
    PULSE = soundlab.PulseServer()


def tearDownModule():
    if PULSE is not None:
        PULSE.stop()


def outside_folder():
    folder = os.environ.get("TUNORA_OUTSIDE_MEDIA") or os.path.join(
        soundlab.SOURCE_DIR, "..", "shared", "media", "outside")
    return folder if os.path.exists(os.path.join(folder, "reference.tsv")) else None


class RangeServer:
    """A loopback HTTP server for a set of bodies by path, answering Range requests
    with 206 as the service does; .ranges lists the first byte of every request."""

    def __init__(self, bodies):
        owner = self
        self.ranges = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = bodies.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                first = 0
                header = self.headers.get("Range", "")
                if header.startswith("bytes="):
                    first = int(header[6:].split("-")[0])
                owner.ranges.append(first)
                if first >= len(body):
                    self.send_error(416)
                    return
                self.send_response(206 if header else 200)
                self.send_header("Content-Type", "audio/mpeg")
                self.send_header("Content-Length", str(len(body) - first))
                if header:
                    self.send_header("Content-Range", "bytes %d-%d/%d" % (first, len(body) - 1, len(body)))
                self.end_headers()
                try:
                    self.wfile.write(body[first:])
                except (BrokenPipeError, ConnectionResetError):
                    pass

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


def utf16_tag(body, version=3):
    """An ID3v2 tag whose text is UTF-16 with a byte-order mark every 136 bytes: FF FE
    41 00 reads as a 44.1 kHz Layer I header whose frame is 136 bytes long."""
    size = bytes([(body >> 21) & 0x7F, (body >> 14) & 0x7F, (body >> 7) & 0x7F, body & 0x7F])
    text = bytearray()
    for i in range(body):
        text.append(b"\xff\xfeA\x00"[i % 136] if i % 136 < 4 else ord("a") + i % 26)
    return b"ID3" + bytes([version, 0, 0]) + size + bytes(text)


def encode(directory, name, rate, seconds, hz, options):
    wav = os.path.join(directory, name + ".wav")
    mp3 = os.path.join(directory, name + ".mp3")
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", "2", "-b", "16", wav,
                    "synth", str(seconds), "sine", str(hz)], check=True)
    subprocess.run(["lame", "--quiet"] + options + [wav, mp3], check=True)
    with open(mp3, "rb") as f:
        return f.read()


def count_frames(data, start=0):
    """MPEG-1/2 Layer III frames from start, back to back (bytes of a clean stream)."""
    rates = {3: (44100, 48000, 32000), 2: (22050, 24000, 16000)}
    kbps = {3: (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320),
            2: (0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160)}
    frames, pos = 0, start
    while pos + 4 <= len(data) and data[pos] == 0xFF and data[pos + 1] & 0xE0 == 0xE0:
        version = (data[pos + 1] >> 3) & 3
        rate = rates[version][(data[pos + 2] >> 2) & 3]
        size = (144 if version == 3 else 72) * kbps[version][data[pos + 2] >> 4] * 1000 // rate
        pos += size + ((data[pos + 2] >> 1) & 1)
        frames += 1
    return frames


class OutsideStreamTest(unittest.TestCase):

    def play(self, body, *options, timeout=60):
        """Streams body through tunora-play; returns (status, states, outputs opened,
        first bytes of the requests)."""
        server = RangeServer({"/track.mp3": body})
        events = subprocess.Popen(["pactl", "subscribe"], env=PULSE.env, stdout=subprocess.PIPE,
                                  text=True)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(events.stdout), daemon=True)
        reader.start()
        time.sleep(0.3)   # the subscription is in place before the first stream
        try:
            status, states, err = soundlab.run_play(
                PULSE.env, ["--volume", "100"] + list(options) + [server.base + "/track.mp3"], timeout)
        finally:
            time.sleep(0.3)
            events.terminate()
            events.wait()
            reader.join(5)
            events.stdout.close()
            server.stop()
        opened = sum(1 for line in lines if "'new' on sink-input" in line)
        self.assertEqual(status, 0, err)
        self.assertEqual(states[-1]["state"], "ended", states)
        return states, opened, server.ranges

    def test_stacked_tags_of_hundreds_of_kilobytes(self):
        folder = outside_folder()
        if folder is None:
            self.skipTest("no outside files in ../shared/media/outside")
        # Tags of 218 KB, 220 KB and 1 KB, then zeros, then 5,760 samples at 44.1 kHz
        # (both reference decoders agree); a seek sends a Range request past the tags.
        with open(os.path.join(folder, "music-metadata--id3-multi-01.mp3"), "rb") as f:
            body = f.read()
        states, opened, ranges = self.play(body)
        self.assertEqual(opened, 1)
        self.assertAlmostEqual(states[-1]["position"], 5760 / 44100, delta=0.002)

    def test_tags_of_false_headers_before_and_after_the_audio(self):
        with tempfile.TemporaryDirectory() as directory:
            track = encode(directory, "tone", 44100, 2, 440, ["-b", "128"])
        id3v1 = b"TAG" + b" " * 125
        body = utf16_tag(3000) + utf16_tag(120000, 4) + track + utf16_tag(5000, 4) + id3v1
        states, opened, ranges = self.play(body, "--seek-at", "0.6:1.2")
        # One output (no 44.1 kHz Layer I stream out of the text), the track's own
        # length published, and reached within one frame (after a jump nothing is
        # trimmed, and the seek lands on a frame boundary near its target).
        self.assertEqual(opened, 1)
        self.assertAlmostEqual(states[-1]["duration"], 2.0, delta=0.001)
        self.assertAlmostEqual(states[-1]["position"], 2.0, delta=1152 / 44100)
        # The seek's Range starts inside the audio, past both leading tags.
        self.assertEqual(len(ranges), 2, ranges)
        audio_start = 3010 + 120010
        self.assertGreater(ranges[1], audio_start)
        self.assertLess(ranges[1], audio_start + len(track))

    def test_free_format_plays_to_the_end(self):
        with tempfile.TemporaryDirectory() as directory:
            track = encode(directory, "free", 44100, 2, 440, ["--freeformat", "-b", "400"])
        self.assertEqual(track[2] >> 4, 0, "not free format")
        states, opened, ranges = self.play(track)
        self.assertEqual([s["state"] for s in states], ["loading", "playing", "ended"])
        self.assertEqual(opened, 1)
        self.assertAlmostEqual(states[-1]["duration"], 2.0, delta=0.001)
        self.assertAlmostEqual(states[-1]["position"], 2.0, delta=0.001)

    def test_a_change_of_rate_keeps_every_sample_and_the_position(self):
        with tempfile.TemporaryDirectory() as directory:
            first = encode(directory, "a", 44100, 3, 440, ["-b", "128"])
            second = encode(directory, "b", 48000, 3, 660, ["-b", "128", "-t"])
        states, opened, ranges = self.play(first + second)
        self.assertEqual(opened, 2)
        # 3 s exactly at 44.1 kHz (its Info frame's gap trimmed), then every frame of
        # the 48 kHz stream whole: the position counts each part at its own rate.
        expected = 3.0 + count_frames(second) * 1152 / 48000
        self.assertAlmostEqual(states[-1]["position"], expected, delta=0.001)


if __name__ == "__main__":
    unittest.main()
