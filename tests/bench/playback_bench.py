"""Playback against the mpg123 program, in one run with one private PulseAudio (null
sink) and servers started here:

- CPU per minute of audio and peak resident memory while streaming over HTTP: 90 s
  files made here with sox and lame (128 kb/s CBR and -V2 VBR, music-like: two sweeping
  tones with tremolo over pink noise), served by a small loopback HTTP server;
  tunora-play and `mpg123 -o pulse URL` play the same file at the same time into the
  same sound server, and both are measured over the same 60 s window;
- decoding without output: `tunora-play --decode` (streamed from the file) against
  `mpg123 -t`, on 19.5 minutes of the CBR file, CPU best of 3 and peak memory, plus
  the instructions of both on the 90 s file (valgrind's callgrind, immune to load);
- time from player_play to the first frame written (build/bench/playback_bench)
  against the time to the first byte of the same stream, from the local service.

CPU is the scheduler's own count of the time each thread ran (/proc/PID/task/*/schedstat),
summed over the process's threads just before it is stopped: rusage figures are taken
by timer ticks on this kernel and overcharge threads that wake on a timer.
Usage: playback_bench.py [--rounds N] [--seconds S]
"""

import argparse
import os
import re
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
PLAY = os.path.join(BIN, "tunora-play")


def make_music(directory, seconds):
    """(cbr path, vbr path) of a music-like signal of the given length."""
    a = os.path.join(directory, "a.wav")
    b = os.path.join(directory, "b.wav")
    wav = os.path.join(directory, "music.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", a, "synth", str(seconds),
                    "sine", "220-880", "sine", "330-990", "tremolo", "5", "60"], check=True)
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", b, "synth", str(seconds),
                    "pinknoise", "vol", "0.2"], check=True)
    subprocess.run(["sox", "-m", a, b, wav], check=True)
    cbr = os.path.join(directory, "cbr.mp3")
    vbr = os.path.join(directory, "vbr.mp3")
    subprocess.run(["lame", "--quiet", "-b", "128", wav, cbr], check=True)
    subprocess.run(["lame", "--quiet", "-V2", wav, vbr], check=True)
    return cbr, vbr


def run_ms(pid):
    """Milliseconds the threads of pid have run so far."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e6


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def paired_play(pulse, path, seconds):
    """Both players on the same file at once; returns {name: (cpu ms, peak KiB)} over the
    first `seconds` of the file."""
    with open(path, "rb") as f:
        server = soundlab.BytesServer(f.read())
    try:
        procs = {
            "tunora-play": subprocess.Popen([PLAY, "--volume", "100", server.url], env=pulse.env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
            "mpg123": subprocess.Popen(["mpg123", "-q", "-o", "pulse", server.url], env=pulse.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
        }
        time.sleep(seconds)
        result = {}
        for name, proc in procs.items():
            if proc.poll() is not None:
                raise RuntimeError("%s ended early (status %s)" % (name, proc.returncode))
            result[name] = (run_ms(proc.pid), peak_kib(proc.pid))
        for proc in procs.values():
            proc.terminate()
        for proc in procs.values():
            proc.wait()
        return result
    finally:
        server.stop()


def measure(args, stdout=subprocess.DEVNULL):
    """(user + system CPU seconds, peak KiB) of one run, from /usr/bin/time's own figures."""
    out = subprocess.run(["/usr/bin/time", "-f", "TIME %U %S %M"] + args, stdout=stdout,
                         stderr=subprocess.PIPE, text=True, check=True)
    user, system, peak = re.search(r"TIME ([\d.]+) ([\d.]+) (\d+)", out.stderr).groups()
    return float(user) + float(system), int(peak)


def instructions(args):
    """Instructions executed by one run under callgrind (user space, all threads)."""
    try:
        out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + args,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    except FileNotFoundError:
        return 0
    match = re.search(r"Collected : (\d+)", out.stderr)
    return int(match.group(1)) if match else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=60.0)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tunora-playback-bench-")
    pulse = soundlab.PulseServer()
    try:
        print("machine load (1, 5, 15 min) at start: %s on %d cores" % (load(), os.cpu_count()))
        cbr, vbr = make_music(work, 90)

        print("== streaming over HTTP, both at once into one sound server, %.0f s window" % options.seconds)
        for label, path in (("CBR 128 kb/s", cbr), ("VBR -V2", vbr)):
            for round_ in range(options.rounds):
                r = paired_play(pulse, path, options.seconds)
                ours, peer = r["tunora-play"], r["mpg123"]
                per_minute = 60.0 / options.seconds
                print("%s round %d: tunora-play %.0f ms CPU per audio minute, peak %d KiB; "
                      "mpg123 %.0f ms, peak %d KiB; CPU ratio %.2f, memory ratio %.2f (load %s)"
                      % (label, round_ + 1, ours[0] * per_minute, ours[1], peer[0] * per_minute, peer[1],
                         ours[0] / peer[0], ours[1] / peer[1], load()))

        print("== decoding without output, 19.5 min (13 × the 90 s CBR file)")
        long_file = os.path.join(work, "long.mp3")
        with open(cbr, "rb") as f:
            data = f.read()
        with open(long_file, "wb") as f:
            for _ in range(13):
                f.write(data)
        ours = [measure([PLAY, "--decode", long_file]) for _ in range(3)]
        peer = [measure(["mpg123", "-q", "-t", long_file]) for _ in range(3)]
        best_ours, best_peer = min(c for c, _ in ours), min(c for c, _ in peer)
        print("tunora-play --decode: %.2f s CPU (best of 3), peak %d KiB" % (best_ours, max(m for _, m in ours)))
        print("mpg123 -t           : %.2f s CPU (best of 3), peak %d KiB" % (best_peer, max(m for _, m in peer)))
        print("CPU ratio (ours / mpg123): %.2f (load %s)" % (best_ours / best_peer, load()))
        ir_ours = instructions([PLAY, "--decode", cbr])
        ir_peer = instructions(["mpg123", "-q", "-t", cbr])
        if ir_ours and ir_peer:
            print("instructions on the 90 s file (callgrind): tunora-play --decode %d M, mpg123 -t %d M, ratio %.2f"
                  % (ir_ours // 1000000, ir_peer // 1000000, ir_ours / ir_peer))

        print("== player_play to first frame written, fx-tone from the local service")
        lab = soundlab.Lab()
        lab.start()
        try:
            ttfb = []
            for _ in range(20):
                request = urllib.request.Request(lab.url("fx-tone"),
                                                 headers={"Authorization": "Bearer " + lab.token})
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
        finally:
            lab.stop()
        print("machine load at the end: %s" % load())
    finally:
        pulse.stop()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
