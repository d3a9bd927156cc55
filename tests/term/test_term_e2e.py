"""The terminal client in a real terminal: its frame, resizes, every way out, and the
refusal to run without a terminal."""

import os
import pty
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import tmux_harness  # noqa: E402
from tmux_harness import TuiSession, parse_capture  # noqa: E402

DARK_BG = 0x121212
DARK_PRIMARY = 0x1DB954
NAME = "\u266b Tunora"


def centre(columns, rows):
    """Where the client's name starts on the sign-in screen: centred, on row 1 of a short
    terminal and 11 rows above the middle of a tall one."""
    half = rows // 2
    return (columns - len(NAME)) // 2, 1 if half < 12 else half - 11


def frame_at(session, columns, rows):
    """Waits until the name is drawn centred for this size; returns that screen."""
    col, row = centre(columns, rows)
    return session.wait_for_screen(
        lambda s: s.columns == columns and s.rows == rows and s.find(NAME) == (col, row),
        what="name centred in %dx%d" % (columns, rows))


class FrameTest(unittest.TestCase):
    def check_frame(self, screen, columns, rows):
        col, row = centre(columns, rows)
        for i, ch in enumerate(NAME):
            cell = screen.cell(col + i, row)
            self.assertEqual((cell.text, cell.fg, cell.bg, cell.bold), (ch, DARK_PRIMARY, DARK_BG, True))
        # The rest of the name's row, and the screen's edges, are blank theme background.
        for c in range(columns):
            if not col <= c < col + len(NAME):
                cell = screen.cell(c, row)
                self.assertEqual((cell.text, cell.bg), (" ", DARK_BG), "cell %d,%d" % (c, row))
        for r in range(rows):
            for c in (0, columns - 1):
                self.assertEqual(screen.cell(c, r).bg, DARK_BG, "cell %d,%d" % (c, r))

    def test_frame_is_centred_in_dark_colours(self):
        for columns, rows in ((80, 24), (61, 19), (200, 60)):
            with self.subTest(size=(columns, rows)), TuiSession(columns, rows) as tui:
                screen = frame_at(tui, columns, rows)
                self.check_frame(screen, columns, rows)
                self.assertEqual(tui.terminal_state(),
                                 {"alternate_screen": True, "mouse": True, "cursor_visible": True})
                self.assertEqual(tui.pane_format("#{pane_title}"), "Tunora")

    def test_resize_recentres(self):
        with TuiSession(80, 24) as tui:
            frame_at(tui, 80, 24)
            for columns, rows in ((100, 30), (60, 18), (81, 25)):
                tui.resize(columns, rows)
                screen = frame_at(tui, columns, rows)
                self.check_frame(screen, columns, rows)

    def test_environment_is_isolated(self):
        probe = "/bin/sh"
        with TuiSession(200, 10, program=probe,
                        args=["-c", 'printf "%s|%s|%s\\n" "$HOME" "$XDG_CONFIG_HOME" "$TUNORA_URL"'],
                        env={"TUNORA_URL": "http://127.0.0.1:9"}) as tui:
            self.assertEqual(tui.wait_exit(), 0)
            line = tui.wait_for_text("|")
            text = tui.screen().line(line[1]).strip()
            self.assertEqual(text, "%s|%s|http://127.0.0.1:9" % (tui.home, tui.config_dir))
            self.assertTrue(tui.config_dir.startswith(tui.dir))

    def test_input_does_not_disturb_the_frame(self):
        with TuiSession(80, 24) as tui:
            frame_at(tui, 80, 24)
            tui.click(5, 5)
            tui.click(40, 11, button="right")
            tui.scroll(10, 10, "up", times=3)
            tui.scroll(10, 10, "down", times=3)
            tui.drag((1, 1), (20, 3))
            tui.send_raw("\x1b[<66;5;5M\x1b[1;5A\x1bOP\x1b[99~\x1b[<0;10")
            tui.send_text("x" * 1500 + "\u00e9\u4e2d")
            tui.send_keys("Escape", "Enter", "Tab", "BTab", "PageUp", "C-d")
            self.check_frame(frame_at(tui, 80, 24), 80, 24)
            self.assertIsNone(tui.exit_status())


class QuitTest(unittest.TestCase):
    def quit_cleanly(self, how, closable_stdin=False):
        with TuiSession(70, 20, closable_stdin=closable_stdin) as tui:
            frame_at(tui, 70, 20)
            how(tui)
            self.assertEqual(tui.wait_exit(), 0)
            self.assertEqual(tui.terminal_state(),
                             {"alternate_screen": False, "mouse": False, "cursor_visible": True})

    def test_ctrl_c(self):
        self.quit_cleanly(lambda tui: tui.send_keys("C-c"))

    def test_sigterm(self):
        self.quit_cleanly(lambda tui: tui.signal(signal.SIGTERM))

    def test_sighup(self):
        self.quit_cleanly(lambda tui: tui.signal(signal.SIGHUP))

    def test_end_of_input(self):
        self.quit_cleanly(lambda tui: tui.close_stdin(), closable_stdin=True)

    def test_ctrl_c_after_other_input(self):
        def keys_then_quit(tui):
            tui.send_text("abc")
            tui.send_raw("\x1b")
            tui.click(3, 3)
            tui.send_keys("C-c")
        self.quit_cleanly(keys_then_quit)


class NotATerminalTest(unittest.TestCase):
    MESSAGE = "Tunora : Tunora doit être lancé dans un terminal\n"

    def run_client(self, stdin, stdout):
        proc = subprocess.run([tmux_harness.client_path()], stdin=stdin, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=30)
        return proc

    def test_input_not_a_terminal(self):
        proc = self.run_client(subprocess.DEVNULL, subprocess.PIPE)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr.decode("utf-8"), self.MESSAGE)
        self.assertEqual(proc.stdout, b"")

    def test_output_not_a_terminal(self):
        master, slave = pty.openpty()
        try:
            proc = self.run_client(slave, subprocess.PIPE)
        finally:
            os.close(slave)
            os.close(master)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr.decode("utf-8"), self.MESSAGE)
        self.assertEqual(proc.stdout, b"")


class CaptureParsingTest(unittest.TestCase):
    """The harness's reading of tmux captures, which every screen test relies on."""

    def test_cells(self):
        capture = ("\x1b[38;2;1;2;3m\x1b[48;2;4;5;6mab\x1b[0m c\x1b[1;4;7mD\x1b[22;24;27mE\n"
                   "\u4e2dx\x1b[31;42mr\x1b[39;49me\u0301\x1b[38;5;200mq")
        grid = parse_capture(capture, 7, 2)
        cases = [
            ((0, 0), "a", 0x010203, 0x040506, {}),
            ((1, 0), "b", 0x010203, 0x040506, {}),
            ((2, 0), " ", None, None, {}),
            ((3, 0), "c", None, None, {}),
            ((4, 0), "D", None, None, {"bold": True, "underline": True, "reverse": True}),
            ((5, 0), "E", None, None, {}),
            ((6, 0), " ", None, None, {}),
            ((0, 1), "\u4e2d", None, None, {"width": 2}),
            ((1, 1), "", None, None, {"width": 0}),
            ((2, 1), "x", None, None, {}),
            ((3, 1), "r", 0x800000, 0x008000, {}),
            ((4, 1), "e\u0301", None, None, {}),
            ((5, 1), "q", "idx:200", None, {}),
        ]
        for (col, row), text, fg, bg, flags in cases:
            with self.subTest(cell=(col, row)):
                cell = grid[row][col]
                self.assertEqual((cell.text, cell.fg, cell.bg), (text, fg, bg))
                for name in ("bold", "underline", "reverse"):
                    self.assertEqual(getattr(cell, name), flags.get(name, False), name)
                self.assertEqual(cell.width, flags.get("width", 1))

    def test_find(self):
        screen = tmux_harness.Screen(parse_capture("  \u4e2d ab\nxx ab", 8, 2))
        self.assertEqual(screen.find("ab"), (5, 0))
        self.assertEqual(screen.find("\u4e2d a"), (2, 0))
        self.assertEqual(screen.find("x ab"), (1, 1))
        self.assertIsNone(screen.find("abc"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
