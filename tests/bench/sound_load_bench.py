"""Dropouts under CPU load: tunora-play against the mpg123 program on the same stream,
through the same private PulseAudio (null sink, recorded from its monitor), while busy
loops compete for the same processors.

It pins itself to --cpus (default 0,1: a 2-core machine) before it starts anything, so
that every process it starts (the sound server, both players, the recorder, the busy
loops, the HTTP server) shares those processors:

    python3 tests/bench/sound_load_bench.py --cpus 0,1 --hogs 0,4,8,16 --rounds 2

A 128 kb/s music-like MP3 (sweeping tones over pink noise: never silent) is made with sox
and lame and served on loopback in two ways: "file", the whole answer at once; "live",
4 s at once and then at the audio's own pace, as the local service serves a station.
Each player plays the stream for --seconds seconds, one after the other under the same
load; a dropout is a run of at least 10 ms of silence between the first and the last
sound heard (the null sink plays silence when a stream runs dry).
"""

import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.environ.get("TUNORA_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
sys.path.insert(0, os.path.join(ROOT, "tests", "playback"))
import soundlab  # noqa: E402

PLAY = os.path.join(soundlab.BIN_DIR, "tunora-play")
RATE = soundlab.RATE


def make_music(directory, seconds):
    a = os.path.join(directory, "a.wav")
    b = os.path.join(directory, "b.wav")
    wav = os.path.join(directory, "music.wav")
    mp3 = os.path.join(directory, "music.mp3")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", a, "synth", str(seconds),
                    "sine", "220-880", "sine", "330-990", "tremolo", "5", "60"], check=True)
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", b, "synth", str(seconds),
                    "pinknoise", "vol", "0.2"], check=True)
    subprocess.run(["sox", "-m", a, b, wav], check=True)
    subprocess.run(["lame", "--quiet", "-b", "128", wav, mp3], check=True)
    with open(mp3, "rb") as f:
        return f.read()


class PacedServer:
    """Loopback HTTP server: every GET gets the body, its first 4 s at once and the rest
    at 128 kb/s (a live relay); no length, the connection closes at the end."""

    def __init__(self, body, kbps=128):
        import http.server
        rate = kbps * 1000 // 8

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "audio/mpeg")
                self.end_headers()
                start = time.monotonic()
                burst = 4 * rate
                try:
                    for pos in range(0, len(body), 4096):
                        self.wfile.write(body[pos:pos + 4096])
                        due = start + (pos + 4096 - burst) / rate
                        delay = due - time.monotonic()
                        if delay > 0:
                            time.sleep(delay)
                except OSError:
                    pass

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/live.mp3" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def dropouts(mono, shortest=0.010):
    """[length in s] of the silent runs of at least `shortest` s between the first and
    the last sound."""
    quiet = 2
    start = soundlab.first_sound(mono)
    end = len(mono) - soundlab.first_sound(mono[::-1])
    runs = []
    run = 0
    for v in mono[start:end]:
        if -quiet <= v <= quiet:
            run += 1
        else:
            if run >= shortest * RATE:
                runs.append(run / RATE)
            run = 0
    return runs, (end - start) / RATE


def play(pulse, command, seconds):
    """Plays for `seconds` while recording; returns (dropouts, seconds heard)."""
    recording = pulse.record()
    proc = subprocess.Popen(command, env=pulse.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(seconds)
    finally:
        proc.terminate()
        proc.wait()
        samples = recording.stop()
    return dropouts(soundlab.left(samples))


def start_hogs(count, nice):
    return [subprocess.Popen(["nice", "-n", str(nice), "sh", "-c", "while :; do :; done"])
            for _ in range(count)]


def stop_hogs(hogs):
    for h in hogs:
        h.kill()
    for h in hogs:
        h.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpus", default="0,1", help="processors to run on, comma-separated")
    parser.add_argument("--hogs", default="0,16,40", help="busy loops, a comma-separated list of levels")
    parser.add_argument("--nice", type=int, default=0, help="niceness of the busy loops")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--streams", default="live,file")
    parser.add_argument("--players", default="tunora-play,mpg123")
    options = parser.parse_args()
    os.sched_setaffinity(0, {int(c) for c in options.cpus.split(",")})
    cpus = sorted(os.sched_getaffinity(0))
    print("processors: %s; machine load at start: %s" % (cpus, open("/proc/loadavg").read().split()[:3]))
    work = tempfile.mkdtemp(prefix="tunora-load-bench-")
    pulse = soundlab.PulseServer()
    body = make_music(work, int(options.seconds) + 30)
    servers = {"file": soundlab.BytesServer(body), "live": PacedServer(body)}
    commands = {
        "tunora-play": lambda url: [PLAY, "--volume", "100", url],
        "mpg123": lambda url: ["mpg123", "-q", "-o", "pulse", url],
    }
    try:
        for level in [int(x) for x in options.hogs.split(",")]:
            hogs = start_hogs(level, options.nice)
            try:
                time.sleep(1)
                for stream in options.streams.split(","):
                    for round_ in range(options.rounds):
                        for name in options.players.split(","):
                            runs, heard = play(pulse, commands[name](servers[stream].url), options.seconds)
                            print("hogs=%d nice=%d %s %-11s round %d: %d dropouts, %.3f s silent, longest %.3f s, "
                                  "%.1f s heard (load %s)"
                                  % (level, options.nice, stream, name, round_ + 1, len(runs), sum(runs),
                                     max(runs, default=0), heard, open("/proc/loadavg").read().split()[0]),
                                  flush=True)
            finally:
                stop_hogs(hogs)
    finally:
        for s in servers.values():
            s.stop()
        pulse.stop()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
