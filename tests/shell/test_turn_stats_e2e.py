"""The real client's turn timing in tmux: started with TUNORA_TURN_STATS, it writes its
loop figures to that file when sent SIGUSR1 (counting again from there) and once more
when it quits; the figures count the turns the keys brought. Signed out, no service is
contacted."""

import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
for sub in ("support",):
    sys.path.insert(0, os.path.join(TESTS, sub))
from tmux_harness import TuiSession  # noqa: E402

FIGURES = {"turns", "over_16ms", "longest_us", "longest_input_us", "longest_results_us", "longest_tick_us",
           "longest_frame_us", "total_us", "longest_cpu_us", "over_16ms_cpu"}


def read_report(path):
    with open(path) as f:
        return {name: int(value) for name, value in (line.split() for line in f)}


def wait_new_report(path, before, timeout=10):
    """Waits until a report other than the file `before` (an inode, or None) is at path."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if os.stat(path).st_ino != before:
                return read_report(path)
        except FileNotFoundError:
            pass
        time.sleep(0.02)
    raise AssertionError("no new report at %s" % path)


class TurnStats(unittest.TestCase):
    def test_reports_on_signal_and_at_exit(self):
        folder = tempfile.mkdtemp(prefix="tunora-turns-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "turns")
        with TuiSession(80, 24, env={"TUNORA_URL": "http://127.0.0.1:9", "TUNORA_TURN_STATS": path}) as tui:
            tui.wait_for_text("Se connecter")
            # Five typed characters: each one a turn that routes it and draws the frame.
            for c in "abcde":
                tui.send_text(c)
                time.sleep(0.05)
            tui.wait_for_text("abcde")
            tui.signal(signal.SIGUSR1)
            report = wait_new_report(path, None)
            self.assertEqual(set(report), FIGURES)
            self.assertGreaterEqual(report["turns"], 5)
            self.assertGreater(report["longest_us"], 0)
            self.assertEqual(sum(report[k] for k in ("longest_input_us", "longest_results_us",
                                                     "longest_tick_us", "longest_frame_us")),
                             report["longest_us"])
            self.assertGreaterEqual(report["total_us"], report["longest_us"])
            self.assertIsNone(tui.exit_status(), "the signal must not end the client")
            # Counting starts again after a report; quitting writes the last one.
            first = os.stat(path).st_ino
            tui.send_text("f")
            tui.wait_for_text("abcdef")
            tui.send_keys("C-c")
            self.assertEqual(tui.wait_exit(), 0)
            last = wait_new_report(path, first)
            self.assertGreaterEqual(last["turns"], 1)
            self.assertLess(last["turns"], report["turns"])
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)


if __name__ == "__main__":
    unittest.main()
