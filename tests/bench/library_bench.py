"""The terminal client with a large library: the local service's account "big" with N
liked tracks (N = 100, 10,000, 100,000 by default), the real client signed in at 120 x 40
in tmux, then the liked page opened from the sidebar and the keys Down, End and Page Down
pressed in its track table. For each N it prints:

- the size of the service's answer to GET /api/liked;
- the time from the click on the sidebar entry until the page's header shows the N tracks,
  and the client's CPU (all threads, /proc/PID/task/*/schedstat; and its UI thread alone)
  from the click until it has been idle for 0.5 s (the page's reload of the list
  included: the list, loaded at sign-in, is fetched again when the page opens);
- for each key, the time until the screen changed (polled through tmux: a resolution of a
  few milliseconds, and tmux's own delay is in it) and the client's CPU for that key;
- the client's resident memory after loading (VmRSS) and its peak (VmHWM).

Usage: library_bench.py [--sizes 100,10000,100000]
"""

import argparse
import os
import sys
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


def one_size(svc, n):
    svc.json("POST", "/__control/big", {"liked": n})
    token = svc.token("big", "big")
    start = time.monotonic()
    status, _, body = svc.request("GET", "/api/liked", token=token, timeout=120)
    served = time.monotonic() - start
    if status != 200:
        raise RuntimeError("GET /api/liked: %s" % status)
    header = "big · %d titre" % n
    with TuiSession(COLS, ROWS, env={"TUNORA_URL": svc.url}) as tui:
        tui.fill_sign_in("big", "big")
        tui.wait_for_text("Titres likés", timeout=60)
        pid = tui.pid()
        settle(pid)
        signed_in = memory_kib(pid)
        # The sidebar's entry of the library, below its filter chips.
        places = [(c, r) for r, line in enumerate(tui.screen().text().splitlines())
                  for c in [line.find("Titres likés")] if c >= 0 and c < 30]
        col, row = places[-1]
        cpu = run_ms(pid)
        ui_cpu = run_ms(pid, ui_only=True)
        start = time.monotonic()
        tui.click(col + 2, row)
        tui.wait_until(lambda: header in raw_screen(tui), timeout=120, what=header)
        to_page = time.monotonic() - start
        settle(pid)
        open_cpu = run_ms(pid) - cpu
        open_ui_cpu = run_ms(pid, ui_only=True) - ui_cpu
        # Focus the table with a click on its first track.
        first = tui.wait_for_text("(1)")
        tui.click(first[0], first[1])
        settle(pid, quiet=0.3)
        keys = {}
        for key in ("Down", "End", "Home", "NPage"):
            keys[key] = key_to_frame(tui, pid, key)
        memory = memory_kib(pid)
    print("N=%-7d answer %6.1f MB (service %4.0f ms) | page %6.0f ms, CPU %6.0f ms (UI thread %5.0f) | "
          "Down %s, End %s, PageDown %s | RSS signed in %6d KiB, after %6d KiB, peak %6d KiB"
          % (n, len(body) / 1e6, served * 1000, to_page * 1000, open_cpu, open_ui_cpu,
             *["%4.0f ms (CPU %4.0f)" % (keys[k][0] * 1000 if keys[k][0] else -1, keys[k][1])
               for k in ("Down", "End", "NPage")],
             signed_in["VmRSS"], memory["VmRSS"], memory["VmHWM"]))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="100,10000,100000")
    options = parser.parse_args()
    print("machine load at start: %s on %d cores; %d x %d in tmux" % (load(), os.cpu_count(), COLS, ROWS))
    svc = start_service()
    try:
        for n in [int(s) for s in options.sizes.split(",")]:
            one_size(svc, n)
    finally:
        svc.stop()
    print("machine load at the end: %s" % load())


if __name__ == "__main__":
    main()
