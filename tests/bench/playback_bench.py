"""Playback against its peers, in one run with one private PulseAudio and one local
service (both started here):

- decoding throughput: the player's frame decoder (tunora-play --decode) against
  mpg123 -t, both decoding the one-hour file without output;
- CPU time per minute of audio: tunora-play streaming from the local service against
  the mpg123 program playing the same file, both to the same sound server;
- time from player_play to the first frame written (build/bench/playback_bench)
  against the time to the first byte of the same stream;
- resident memory while playing the one-hour file, against mpg123 playing it.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

ROOT = os.environ.get("TUNORA_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
sys.path.insert(0, os.path.join(ROOT, "tests", "playback"))
import soundlab  # noqa: E402

BIN = soundlab.BIN_DIR
BENCH = os.path.join(os.path.dirname(BIN), "bench", "playback_bench")


def cpu_of(args, env=None, stdout=subprocess.DEVNULL, during=None):
    """Runs a program; returns (user + system CPU seconds, wall seconds)."""
    start = time.monotonic()
    proc = subprocess.Popen(args, env=env, stdout=stdout, stderr=subprocess.DEVNULL)
    if during is not None:
        during(proc)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime, time.monotonic() - start


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def sample_rss(proc, seconds, every=0.5):
    samples = []
    end = time.monotonic() + seconds
    while time.monotonic() < end and proc.poll() is None:
        value = rss_kib(proc.pid)
        if value:
            samples.append(value)
        time.sleep(every)
    proc.terminate()
    return samples


def main():
    lab = soundlab.Lab()
    work = tempfile.mkdtemp(prefix="tunora-playback-bench-")
    try:
        soundlab.fetch_range(lab.url("fx-hour"), lab.token, 0, 0)
        lab.media = lab.service.media()
        hour = os.path.join(work, "hour.mp3")
        with open(hour, "wb") as f:
            f.write(soundlab.fetch(lab.url("fx-hour"), lab.token))
        audio_minutes = 60.0

        print("== decoding throughput, fx-hour (%.0f min, 48 kHz stereo CBR 64 kb/s), best of 5" % audio_minutes)
        ours, peer = [], []
        for _ in range(5):
            ours.append(cpu_of([os.path.join(BIN, "tunora-play"), "--decode", hour])[0])
            peer.append(cpu_of(["mpg123", "-q", "-t", hour])[0])
        ours, peer = min(ours), min(peer)
        print("tunora-play --decode : %.2f s CPU, %.0f× real time" % (ours, audio_minutes * 60 / ours))
        print("mpg123 -t            : %.2f s CPU, %.0f× real time" % (peer, audio_minutes * 60 / peer))
        print("throughput ratio (ours / mpg123) : %.2f" % (peer / ours))

        seconds = 60.0
        print("== CPU per minute of audio: the first %.0f s of fx-hour, both at once to one sound server" % seconds)
        results = {}

        def stop_after(proc):
            time.sleep(seconds)
            proc.terminate()

        def run(name, args, during):
            results[name] = cpu_of(args, env=lab.pulse.env, during=during)

        play = threading.Thread(target=run, args=("tunora-play", [
            os.path.join(BIN, "tunora-play"), "--token", lab.token, "--volume", "100",
            lab.url("fx-hour")], stop_after))
        # 2,500 frames of 1,152 samples at 48 kHz: 60 s.
        peer_play = threading.Thread(target=run, args=("mpg123", ["mpg123", "-q", "-o", "pulse", "-n", "2500", hour], None))
        play.start()
        peer_play.start()
        play.join()
        peer_play.join()
        for name in ("tunora-play", "mpg123"):
            cpu, wall = results[name]
            print("%-12s: %.3f s CPU over %.1f s wall = %.3f s CPU per minute of audio"
                  % (name, cpu, wall, cpu / seconds * 60))
        ratio = results["tunora-play"][0] / results["mpg123"][0]
        print("CPU ratio (tunora-play / mpg123) : %.2f" % ratio)

        print("== player_play to first frame written, fx-tone from the local service")
        ttfb = []
        for _ in range(20):
            request = urllib.request.Request(lab.url("fx-tone"), headers={"Authorization": "Bearer " + lab.token})
            start = time.monotonic()
            with urllib.request.urlopen(request) as answer:
                answer.read(1)
                ttfb.append(time.monotonic() - start)
        print("first byte of the stream (urllib), median of 20: %.1f ms" % (statistics.median(ttfb) * 1000))
        env = dict(lab.pulse.env, TUNORA_BENCH_STREAM_URL=lab.url("fx-tone"), TUNORA_BENCH_TOKEN=lab.token)
        out = subprocess.run([BENCH, "--benchmark_filter=FirstFrame", "--benchmark_repetitions=1"],
                             env=env, capture_output=True, text=True)
        for line in out.stdout.splitlines():
            if "FirstFrame" in line:
                print(line)

        print("== resident memory while playing fx-hour (seeks to 30 and 58 min)")
        proc = subprocess.Popen([os.path.join(BIN, "tunora-play"), "--token", lab.token,
                                 "--duration-ms", "3600000", "--seek-at", "6:1800", "--seek-at", "12:3480",
                                 lab.url("fx-hour")], env=lab.pulse.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        ours = sample_rss(proc, 17)
        proc.wait()
        peer = subprocess.Popen(["mpg123", "-q", "-o", "pulse", hour], env=lab.pulse.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        theirs = sample_rss(peer, 17)
        peer.wait()
        for name, values in (("tunora-play", ours), ("mpg123", theirs)):
            print("%-12s: VmRSS %d to %d KiB over %d samples (first %d, last %d)"
                  % (name, min(values), max(values), len(values), values[0], values[-1]))
    finally:
        lab.stop()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
