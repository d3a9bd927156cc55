"""The terminal client with a large library: the local service's account "big" (see the
README: its generated library is sized through POST /__control/big), the real client
signed in at 120 x 40 in tmux, then one shape of large list at a time:

- liked:     the liked page with N tracks (N = 100, 10,000, 100,000 by default), opened
             from the sidebar (it shows the list loaded at sign-in, fetched again only
             when none is held); keys in its track table;
- playlist:  the page of "Grande playlist" with N tracks (10,000), opened from the sidebar;
             keys in its track table;
- playlists: N playlists in the library (2,000): from the sign-in until the sidebar shows
             them; keys in the sidebar's library list;
- friends:   N friends (500): the friends panel opened with "w"; keys in its list;
- search:    a song search answered with N tracks (1,000): from Enter in the search box
             until the results show; keys in the results.

The other shapes stay small meanwhile (3 liked tracks, 3 playlists of 10 tracks, 3
friends, 10 results). For each shape and N it prints:

- the time from the action until the page shows its N items, and the client's CPU (all
  threads, /proc/PID/task/*/schedstat; and its UI thread alone) from the action until it
  has been idle for 0.5 s;
- for Down, End and Page Down, the time until the screen changed (polled through tmux: a
  resolution of a few milliseconds, and tmux's own delay is in it) and the client's CPU
  for that key;
- the client's resident memory signed in, after loading (VmRSS) and its peak (VmHWM);
- the longest turn of the client's loop from the action to the last key (the client's
  own measurement: TUNORA_TURN_STATS, read on SIGUSR1), its steps (input, results,
  ticks, frame), how many turns took longer than 16 ms, and the most CPU time one turn
  used (a loaded machine stretches turns that do little work).

Usage: library_bench.py [--shapes liked,playlist,playlists,friends,search]
                        [--sizes 100,10000,100000] [--playlist 10000] [--playlists 2000]
                        [--friends 500] [--search 1000]
"""

import argparse
import os
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
for sub in ("support",):
    sys.path.insert(0, os.path.join(TESTS, sub))
from tmux_harness import TuiSession  # noqa: E402
from tunora_service import start_service  # noqa: E402

COLS, ROWS = 120, 40


def run_ms(pid, ui_only=False):
    """Milliseconds pid's threads have run, or only its first thread (the UI thread)."""
    total = 0
    for task in ([str(pid)] if ui_only else os.listdir("/proc/%d/task" % pid)):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e6


def memory_kib(pid):
    figures = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key = line.split(":")[0]
            if key in ("VmRSS", "VmHWM"):
                figures[key] = int(line.split()[1])
    return figures


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def raw_screen(tui):
    return tui._tmux("capture-pane", "-p", "-e", "-t", "tui")


def settle(pid, quiet=0.5, timeout=60.0):
    """Waits until pid has used no CPU for `quiet` seconds (beyond a small idle tick)."""
    deadline = time.monotonic() + timeout
    last = run_ms(pid)
    while time.monotonic() < deadline:
        time.sleep(quiet)
        now = run_ms(pid)
        if now - last < 1.0:
            return
        last = now


def key_to_frame(tui, pid, key):
    before = raw_screen(tui)
    cpu = run_ms(pid)
    start = time.monotonic()
    tui.send_keys(key)
    changed = None
    while time.monotonic() - start < 10:
        if raw_screen(tui) != before:
            changed = time.monotonic() - start
            break
    settle(pid, quiet=0.3)
    return changed, run_ms(pid) - cpu


# The sizes of the shapes not measured.
SMALL = {"liked": 3, "playlists": 3, "playlist_tracks": 10, "friends": 3, "search": 10}


def read_turns(path):
    figures = {}
    with open(path) as f:
        for line in f:
            name, value = line.split()
            figures[name] = int(value)
    return figures


def turn_report(tui, path):
    """Asks the client for its turn figures since the last report and reads them."""
    try:
        before = os.stat(path).st_ino
    except FileNotFoundError:
        before = None
    tui.signal(signal.SIGUSR1)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            if os.stat(path).st_ino != before:
                return read_turns(path)
        except FileNotFoundError:
            pass
        time.sleep(0.01)
    raise RuntimeError("no turn report from the client")


def sidebar_places(tui, label):
    return [(c, r) for r, line in enumerate(tui.screen().text().splitlines())
            for c in [line.find(label)] if 0 <= c < 30]


def sidebar_place(tui, label):
    """Where the sidebar shows label (its library entry, below the filter chips), once the
    library that holds it has loaded."""
    tui.wait_until(lambda: sidebar_places(tui, label), timeout=120, what=label)
    return sidebar_places(tui, label)[-1]


def sign_in(tui):
    """Fills the sign-in screen and sends it; returns the time Enter was sent."""
    tui.wait_for_text("Se connecter")
    tui.send_text("big")
    tui.send_keys("Tab")
    tui.send_text("big")
    start = time.monotonic()
    tui.send_keys("Enter")
    return start


def open_from_sidebar(label, header):
    """The page of a sidebar entry, clicked; then the first track clicked (focus)."""
    def action(tui):
        col, row = sidebar_place(tui, label)
        start = time.monotonic()
        tui.click(col + 2, row)
        tui.wait_until(lambda: header in raw_screen(tui), timeout=120, what=header)
        return start

    def focus(tui, pid):
        first = tui.wait_for_text("(1)")
        tui.click(first[0], first[1])
        settle(pid, quiet=0.3)
    return action, focus


def shape_steps(shape, n):
    """(action, wait for the page, focus its list) of a shape at size n."""
    if shape == "liked":
        return open_from_sidebar("Titres likés", "big · %d titre" % n)
    if shape == "playlist":
        return open_from_sidebar("Grande playlist", "big · %d titre" % n)
    if shape == "playlists":
        # The library is what the sign-in loads: the action is the sign-in itself.
        def focus(tui, pid):
            tui.send_keys("Left")  # the sidebar, from the home page's quick access
            settle(pid, quiet=0.3)
        return None, focus
    if shape == "friends":
        def action(tui):
            start = time.monotonic()
            tui.send_keys("w")
            tui.wait_for_text("ami0001", timeout=120)
            return start

        def focus(tui, pid):
            tui.send_keys("Tab")  # content -> panel
            settle(pid, quiet=0.3)
        return action, focus
    if shape == "search":
        def action(tui):
            tui.send_keys("/")
            tui.wait_for_text("Parcourir tous les genres")
            tui.send_text("pluie")
            start = time.monotonic()
            tui.send_keys("Enter")  # searches at once; the focus moves to the results
            tui.wait_for_text("(1)", timeout=120)
            return start

        def focus(tui, pid):
            settle(pid, quiet=0.3)
        return action, focus
    raise ValueError(shape)


def one_shape(svc, shape, n):
    sizes = dict(SMALL)
    sizes["playlist_tracks" if shape == "playlist" else shape] = n
    svc.json("POST", "/__control/big", sizes)
    token = svc.token("big", "big")
    # The answer the client will load, fetched once so that the service has built it.
    path = {"liked": "/api/liked", "playlist": "/api/playlists", "playlists": "/api/playlists",
            "friends": "/api/friends/activity", "search": "/api/search?type=songs&q=pluie"}[shape]
    start = time.monotonic()
    status, _, body = svc.request("GET", path, token=token, timeout=120)
    served = time.monotonic() - start
    if status != 200:
        raise RuntimeError("GET %s: %s" % (path, status))
    action, focus = shape_steps(shape, n)
    turns_file = os.path.join(tempfile.mkdtemp(prefix="tunora-turns-"), "turns")
    with TuiSession(COLS, ROWS, env={"TUNORA_URL": svc.url, "TUNORA_TURN_STATS": turns_file}) as tui:
        if action is None:
            # playlists: the sign-in loads the library; the page is the sidebar showing it.
            tui.wait_for_text("Se connecter")
            pid = tui.pid()
            signed_in = memory_kib(pid)
            turn_report(tui, turns_file)
            cpu = run_ms(pid)
            ui_cpu = run_ms(pid, ui_only=True)
            start = sign_in(tui)
            tui.wait_for_text("Playlist 0002", timeout=120)
        else:
            sign_in(tui)
            tui.wait_for_text("Titres likés", timeout=60)
            if shape == "playlist":
                sidebar_place(tui, "Grande playlist")  # the library, with it, has loaded
            pid = tui.pid()
            settle(pid)
            signed_in = memory_kib(pid)
            turn_report(tui, turns_file)
            cpu = run_ms(pid)
            ui_cpu = run_ms(pid, ui_only=True)
            start = action(tui)
        to_page = time.monotonic() - start
        settle(pid)
        open_cpu = run_ms(pid) - cpu
        open_ui_cpu = run_ms(pid, ui_only=True) - ui_cpu
        focus(tui, pid)
        keys = {}
        for key in ("Down", "End", "Home", "NPage"):
            keys[key] = key_to_frame(tui, pid, key)
        memory = memory_kib(pid)
        turns = turn_report(tui, turns_file)
    print("%-9s N=%-7d answer %6.2f MB (service %4.0f ms) | page %6.0f ms, CPU %6.0f ms (UI thread %5.0f) | "
          "Down %s, End %s, PageDown %s | RSS signed in %6d KiB, after %6d KiB, peak %6d KiB | "
          "longest turn %6.1f ms (input %.1f, results %.1f, ticks %.1f, frame %.1f), over 16 ms %d of %d turns; "
          "most CPU in a turn %.1f ms, over 16 ms of CPU %d"
          % (shape, n, len(body) / 1e6, served * 1000, to_page * 1000, open_cpu, open_ui_cpu,
             *["%4.0f ms (CPU %4.0f)" % (keys[k][0] * 1000 if keys[k][0] else -1, keys[k][1])
               for k in ("Down", "End", "NPage")],
             signed_in["VmRSS"], memory["VmRSS"], memory["VmHWM"],
             turns["longest_us"] / 1000, turns["longest_input_us"] / 1000, turns["longest_results_us"] / 1000,
             turns["longest_tick_us"] / 1000, turns["longest_frame_us"] / 1000, turns["over_16ms"],
             turns["turns"], turns["longest_cpu_us"] / 1000, turns["over_16ms_cpu"]))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shapes", default="liked,playlist,playlists,friends,search")
    parser.add_argument("--sizes", default="100,10000,100000", help="liked tracks")
    parser.add_argument("--playlist", default="10000", help="tracks of the large playlist")
    parser.add_argument("--playlists", default="2000", help="playlists in the library")
    parser.add_argument("--friends", default="500")
    parser.add_argument("--search", default="1000", help="tracks in the search answer")
    options = parser.parse_args()
    sizes = {"liked": options.sizes, "playlist": options.playlist, "playlists": options.playlists,
             "friends": options.friends, "search": options.search}
    print("machine load at start: %s on %d cores; %d x %d in tmux" % (load(), os.cpu_count(), COLS, ROWS))
    svc = start_service()
    try:
        for shape in options.shapes.split(","):
            for n in [int(v) for v in sizes[shape].split(",")]:
                one_shape(svc, shape, n)
    finally:
        svc.stop()
    print("machine load at the end: %s" % load())


if __name__ == "__main__":
    main()
