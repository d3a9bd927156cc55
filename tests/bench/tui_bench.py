"""The terminal client as a whole, against peer programs in the same run:

- start-up: time from spawning tunora-tui in a 120 x 40 pseudo-terminal (signed out, no
  session) until its first frame is complete (the end of its synchronized update),
  against `vim -u NONE -N` until its start screen is out; the dynamic loader's own
  figures (LD_DEBUG=statistics: relocations, cycles) and the number of libraries loaded;
- the idle client: signed in to the local service at 120 x 40 in tmux, on the home page,
  nothing playing, CPU over a window (the scheduler's run time of every thread,
  /proc/PID/task/*/schedstat) and peak resident memory;
- the full client playing: "Pluie d'avril" (20 s, synced lyrics) repeated with its cover
  in the player bar and the lyrics panel open, into a private PulseAudio null sink, CPU
  per audio minute and peak resident memory against `mpg123 -o pulse URL` playing the
  same audio (the track's bytes four times over, from a loopback server) over the same
  window, taken once both have played for 3 s.

Peers missing from the machine (vim, mpg123) are reported and skipped.
Usage: tui_bench.py [--runs N] [--idle-seconds S] [--play-seconds S]
"""

import argparse
import os
import pty  # noqa: F401  (the pseudo-terminal is opened with os.openpty)
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
for sub in ("support", "playback"):
    sys.path.insert(0, os.path.join(TESTS, sub))
sys.path.insert(0, HERE)
import soundlab  # noqa: E402
from playback_bench import load, peak_kib, run_ms  # noqa: E402
from tmux_harness import TuiSession, client_path  # noqa: E402
from tunora_service import start_service  # noqa: E402

COLS, ROWS = 120, 40
PULSE_KEYS = ("XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_SERVER", "PULSE_CLIENTCONFIG", "PULSE_COOKIE")


def time_to_marker(argv, marker, env, timeout=10.0):
    """Seconds from spawning argv on a fresh COLS x ROWS pseudo-terminal until marker has
    been written to it; the program is then ended."""
    import fcntl
    import termios
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env, start_new_session=True)
    os.close(slave)
    seen = b""
    elapsed = None
    try:
        while time.monotonic() - start < timeout:
            ready, _, _ = select.select([master], [], [], 0.05)
            if not ready:
                continue
            try:
                seen += os.read(master, 65536)
            except OSError:
                break
            if marker in seen:
                elapsed = time.monotonic() - start
                break
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        os.close(master)
    if elapsed is None:
        raise RuntimeError("%s never wrote %r" % (argv[0], marker))
    return elapsed


def loader_statistics(argv, marker, env):
    """(relocations, cycles in the dynamic loader, libraries loaded) of starting argv up to
    its first screen, from the loader's own report (LD_DEBUG=statistics)."""
    folder = tempfile.mkdtemp(prefix="tunora-ld-")
    try:
        time_to_marker(argv, marker, dict(env, LD_DEBUG="statistics",
                                          LD_DEBUG_OUTPUT=os.path.join(folder, "ld")))
        text = ""
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), errors="replace") as f:
                text += f.read()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    relocations = re.search(r"(?<!final )number of relocations:\s+(\d+)", text)
    cycles = re.search(r"total startup time in dynamic loader:\s+(\d+)", text)
    ldd = subprocess.run(["ldd", shutil.which(argv[0]) or argv[0]], capture_output=True, text=True)
    libraries = sum(1 for line in ldd.stdout.splitlines() if "=>" in line)
    return (int(relocations.group(1)) if relocations else 0, int(cycles.group(1)) if cycles else 0, libraries)


def start_up(runs):
    home = tempfile.mkdtemp(prefix="tunora-tui-bench-home-")
    try:
        env = dict(os.environ, TERM="xterm-256color", HOME=home,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), TUNORA_URL="http://127.0.0.1:9")
        programs = [("tunora-tui", [client_path()], b"\x1b[?2026l")]
        if shutil.which("vim"):
            programs.append(("vim -u NONE", ["vim", "-u", "NONE", "-N"], b"version info"))
        else:
            print("vim is not installed: no peer for the start-up time")
        times = {name: [] for name, _, _ in programs}
        for _ in range(runs):   # alternated, so that both see the same load
            for name, argv, marker in programs:
                times[name].append(time_to_marker(argv, marker, env))
        for name, argv, marker in programs:
            t = sorted(times[name])
            relocations, cycles, libraries = loader_statistics(argv, marker, env)
            print("%-11s first frame: median %.1f ms, min %.1f ms, max %.1f ms (%d runs); "
                  "%d libraries, %d relocations, %.1f M cycles in the dynamic loader"
                  % (name, statistics.median(t) * 1000, t[0] * 1000, t[-1] * 1000, runs,
                     libraries, relocations, cycles / 1e6))
        if len(programs) == 2:
            print("start-up ratio (medians): %.2f (load %s)"
                  % (statistics.median(times["tunora-tui"]) / statistics.median(times["vim -u NONE"]), load()))
    finally:
        shutil.rmtree(home, ignore_errors=True)


def sign_in(tui):
    tui.fill_sign_in()
    tui.wait_for_text("Playlist · 7 titres")


def idle(svc, seconds):
    with TuiSession(COLS, ROWS, env={"TUNORA_URL": svc.url}) as tui:
        sign_in(tui)
        time.sleep(5)   # the bootstrap's calls and the covers settle
        pid = tui.pid()
        before = run_ms(pid)
        start = time.monotonic()
        time.sleep(seconds)
        used = run_ms(pid) - before
        window = time.monotonic() - start
        print("idle client, signed in, home page, nothing playing: %.1f ms of CPU in %.1f s: %.3f %% of a core "
              "(%.0f ms per minute), peak %d KiB (load %s)"
              % (used, window, used / window / 10, used * 60 / window, peak_kib(pid), load()))


def mapped_libraries(pid):
    """The shared objects mapped into pid."""
    with open("/proc/%d/maps" % pid) as f:
        return {line.split()[5] for line in f if len(line.split()) > 5 and ".so" in line.split()[5]}


def playing(svc, pulse, seconds):
    env = {k: pulse.env[k] for k in PULSE_KEYS}
    env["TUNORA_URL"] = svc.url
    with TuiSession(COLS, ROWS, env=env) as tui:
        sign_in(tui)
        col, row = tui.find_text("Playlist · 7 titres")
        tui.click(col, row - 1)
        tui.wait_for_text("demo · 7 titres")
        col, row = tui.wait_until(lambda: tui.find_text("Pluie d'avril"), what="track")
        tui.click(col, row)
        tui.send_keys("Enter")
        tui.wait_until(lambda: "❚❚" in tui.screen().line(ROWS - 3), what="playing")
        tui.send_keys("r")
        tui.wait_for_text("Répéter la file")
        tui.send_keys("r")
        tui.wait_for_text("Répéter le titre")
        tui.send_keys("y")
        tui.wait_for_text("Un train, nos rires", timeout=30)
        stream = [r["path"] for r in svc.requests() if r["path"].startswith("/api/stream/mp3/")][-1]
        status, _, body = svc.request("GET", stream, token=svc.token())
        if status != 200:
            raise RuntimeError("stream %s: %s" % (stream, status))
        server = soundlab.BytesServer(body * 4)
        try:
            peer = None
            if shutil.which("mpg123"):
                peer = subprocess.Popen(["mpg123", "-q", "-o", "pulse", server.url], env=pulse.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            else:
                print("mpg123 is not installed: no peer for the playing client")
            time.sleep(3)   # both at steady state: the window leaves the peer's start-up out
            pid = tui.pid()
            ours_before = run_ms(pid)
            theirs_before = run_ms(peer.pid) if peer is not None else 0
            start = time.monotonic()
            time.sleep(seconds)
            ours = run_ms(pid) - ours_before
            window = time.monotonic() - start
            per_minute = 60.0 / window
            line = ("client playing with cover and synced lyrics: tunora-tui %.0f ms CPU per audio minute, peak %d KiB"
                    % (ours * per_minute, peak_kib(pid)))
            print("shared libraries mapped while playing: %d%s" % (
                len(mapped_libraries(pid)),
                ", the shared C++ runtime among them" if any("libstdc++" in m for m in mapped_libraries(pid))
                else ", not the shared C++ runtime"))
            if peer is not None:
                if peer.poll() is not None:
                    raise RuntimeError("mpg123 ended early (status %s)" % peer.returncode)
                theirs = run_ms(peer.pid) - theirs_before
                line += ("; mpg123 %.0f ms, peak %d KiB; CPU ratio %.2f, memory ratio %.2f"
                         % (theirs * per_minute, peak_kib(peer.pid), ours / theirs,
                            peak_kib(pid) / peak_kib(peer.pid)))
                peer.terminate()
                peer.wait()
            print(line + " (load %s)" % load())
            if "Pluie d'avril" not in tui.screen().line(ROWS - 3):
                print("warning: the client no longer showed the track at the end of the window")
        finally:
            server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--idle-seconds", type=float, default=60.0)
    parser.add_argument("--play-seconds", type=float, default=60.0)
    options = parser.parse_args()
    print("machine load (1, 5, 15 min) at start: %s on %d cores" % (load(), os.cpu_count()))
    print("== start-up to the first frame, %d x %d pseudo-terminal" % (COLS, ROWS))
    start_up(options.runs)
    svc = start_service()
    pulse = soundlab.PulseServer()
    try:
        print("== idle client, %.0f s window" % options.idle_seconds)
        idle(svc, options.idle_seconds)
        print("== full client playing, %.0f s window" % options.play_seconds)
        playing(svc, pulse, options.play_seconds)
    finally:
        pulse.stop()
        svc.stop()
    print("machine load at the end: %s" % load())


if __name__ == "__main__":
    main()
