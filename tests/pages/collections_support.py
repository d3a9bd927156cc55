"""What the home and collection page tests share: the greeting's time zone, expected-screen
files compared through screen_file_tool, the collection header's details line."""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from tmux_harness import TuiSession, bin_dir  # noqa: E402,F401
from tunora_service import start_service  # noqa: E402,F401
from signed_in_client import fixed_morning_tz, signed_in_client  # noqa: E402,F401


def _colour(value):
    if value is None:
        return "default"
    if isinstance(value, int):
        return "%06x" % value
    raise ValueError("palette colour %r in the capture: the client draws in 24-bit colour" % value)


def screen_cells(screen):
    """The captured screen as the cell lines screen_file_tool reads (see its comment)."""
    lines = ["size %d %d" % (screen.columns, screen.rows)]
    for row in range(screen.rows):
        for col in range(screen.columns):
            c = screen.cell(col, row)
            attributes = ((1 if c.bold else 0) | (2 if c.dim else 0) | (4 if c.italic else 0)
                          | (8 if c.underline else 0) | (16 if c.reverse else 0))
            lines.append("%s\t%s\t%d\t%d\t%s" % (_colour(c.fg), _colour(c.bg), attributes, c.width, c.text))
    return "\n".join(lines) + "\n"


def screen_file_tool():
    return os.path.join(os.path.dirname(bin_dir()), "tests", "screen_file_tool")


def compare_screen_file(screen, path, comment):
    """Runs screen_file_tool on a captured screen: "" when it matches path (or the file was
    rewritten under TUNORA_UPDATE_SCREENS=1), else the differences it reports."""
    result = subprocess.run([screen_file_tool(), path, comment], input=screen_cells(screen).encode("utf-8"),
                            capture_output=True)
    if result.returncode == 2:
        raise RuntimeError(result.stderr.decode("utf-8", "replace"))
    return "" if result.returncode == 0 else result.stdout.decode("utf-8", "replace")


def screen_settled(tui, quiet=2.0):
    """The screen once it has not changed for quiet seconds (covers arrive one by one)."""
    last = tui.screen()
    while True:
        time.sleep(quiet)
        now = tui.screen()
        if screen_cells(now) == screen_cells(last):
            return now
        last = now


def check_screen_file(test, tui, path, comment, timeout=20):
    """Compares the whole frame, text and colours, with the expected-screen file at path
    (the widget tests' format). The covers arrive one by one, so the frame is captured
    until it matches, for up to timeout seconds; then the test fails with the differences
    and the screen. TUNORA_UPDATE_SCREENS=1 rewrites the file from a frame that has
    stopped changing."""
    if os.environ.get("TUNORA_UPDATE_SCREENS") == "1":
        test.assertEqual(compare_screen_file(screen_settled(tui), path, comment), "")
        return
    report = [""]

    def matches():
        report[:] = [compare_screen_file(tui.screen(), path, comment)]
        return report[0] == ""
    try:
        tui.wait_until(matches, timeout=timeout, what=path)
    except AssertionError:
        test.fail("frame differs from %s (TUNORA_UPDATE_SCREENS=1 rewrites it; review the diff):\n%s\n"
                  "screen:\n%s" % (path, report[0], tui.text()))


def details(lead, tracks):
    """The details line the collection header shows for a track list."""
    count = len(tracks)
    total = sum(int(t.get("durationMs", 0)) for t in tracks)
    minutes = total // 60000
    if total >= 3600000:
        duration = "%d h %02d min" % (minutes // 60, minutes % 60)
    elif total >= 60000:
        duration = "%d min" % minutes
    else:
        duration = ""
    return "%s%s%d titre%s%s%s" % (lead, " · " if lead else "", count, "s" if count > 1 else "",
                                    ", " if duration else "", duration)
