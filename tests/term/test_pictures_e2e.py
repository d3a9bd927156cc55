"""Covers as real pictures in terminals that show them: the client runs under Xvfb against
the local service in xterm's VT340 mode (sixel listed in its device attributes) and in
kitty (the picture protocol), each twice: once as it is, once with "covers = blocks" in
its configuration file (half-blocks only). The two screens of a terminal are compared pixel by pixel: they differ only where a cover is shown as a
picture, that picture is close to the cover image itself, and once the cover is gone
(another page, the help overlay over it) nothing of it is left.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TESTS, "support"))
from tunora_service import ServiceTestCase  # noqa: E402
from tmux_harness import client_path  # noqa: E402
from xvfb import Xvfb  # noqa: E402
from signed_in_client import write_session  # noqa: E402

COLUMNS, ROWS = 120, 40


class Shot:
    """A screenshot as raw RGB rows."""

    def __init__(self, path):
        size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                              capture_output=True, text=True).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                             capture_output=True).stdout
        stride = self.width * 3
        self.rows = [raw[y * stride:(y + 1) * stride] for y in range(self.height)]

    def differences(self, other):
        """Bounding box (left, top, right, bottom; exclusive) of where the two differ, and
        the count of differing pixels; (None, 0) when they are the same. The box holds the
        rows and columns with at least a tenth of the largest row's or column's count, so
        that a glyph drawn a shade apart somewhere else does not stretch it."""
        per_row = {}
        per_column = {}
        for y, (a, b) in enumerate(zip(self.rows, other.rows)):
            if a == b:
                continue
            for x in range(0, len(a), 3):
                if a[x:x + 3] != b[x:x + 3]:
                    per_row[y] = per_row.get(y, 0) + 1
                    per_column[x // 3] = per_column.get(x // 3, 0) + 1
        if not per_row:
            return None, 0
        rows = [y for y, n in per_row.items() if n * 10 >= max(per_row.values())]
        columns = [x for x, n in per_column.items() if n * 10 >= max(per_column.values())]
        return (min(columns), min(rows), max(columns) + 1, max(rows) + 1), sum(per_row.values())

    def count_differences(self, other):
        return self.differences(other)[1]

    def region(self, box):
        left, top, right, bottom = box
        return b"".join(row[left * 3:right * 3] for row in self.rows[top:bottom])


def mean_error(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


class TerminalClient:
    """tunora-tui in a terminal window of its own on the display: xterm in its VT340 mode
    (sixel) or kitty (the picture protocol). With blocks set, the same terminal with
    "covers = blocks" in the client's tui.conf: half-blocks only."""

    def __init__(self, display, svc, home, terminal, blocks):
        env = dict(os.environ, DISPLAY=display, HOME=home,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), TUNORA_URL=svc.url,
                   LIBGL_ALWAYS_SOFTWARE="1")
        for name in ("TMUX", "STY", "TMUX_PANE"):
            env.pop(name, None)
        program = [client_path()]
        if blocks:
            with open(os.path.join(home, ".config", "tunora", "tui.conf"), "w") as conf:
                conf.write("covers = blocks\n")
        if terminal == "xterm":
            args = ["xterm", "-ti", "vt340", "-geometry", "%dx%d+0+0" % (COLUMNS, ROWS),
                    "-fa", "Monospace", "-fs", "10", "-xrm", "XTerm*numColorRegisters: 256",
                    "-e"] + program
        else:
            args = ["kitty", "--config", "NONE", "-o", "font_size=10",
                    "-o", "initial_window_width=%dc" % COLUMNS, "-o", "initial_window_height=%dc" % ROWS,
                    "-o", "remember_window_size=no", "-o", "cursor_blink_interval=0"] + program
        self.env = env
        self.proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

    def keys(self, *names):
        # No window manager runs: the terminal's window is given the input focus first.
        windows = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                  str(self.proc.pid)], env=self.env, capture_output=True,
                                 text=True, timeout=30).stdout.split()
        if windows:
            subprocess.run(["xdotool", "windowfocus", "--sync", windows[-1]], env=self.env, check=True)
        for name in names:
            time.sleep(0.4)
            subprocess.run(["xdotool", "key", name], env=self.env, check=True)

    def shot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)
        return Shot(path)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class PictureCovers:
    """The checks, for each terminal (TERMINAL)."""
    TERMINAL = None

    def setUp(self):
        super().setUp()
        self.tmp = tempfile.mkdtemp(prefix="tunora-pictures-")
        if not os.environ.get("TUNORA_KEEP_SHOTS"):
            self.addCleanup(shutil.rmtree, self.tmp, True)

    def client(self, blocks):
        """A signed-in client in its own X display (a picture from one xterm never lands
        in the other's screenshot)."""
        xvfb = Xvfb("1280x800x24")
        self.addCleanup(xvfb.stop)
        display = xvfb.name
        home = tempfile.mkdtemp(prefix="home-", dir=self.tmp)
        write_session(self.svc, os.path.join(home, ".config"))
        c = TerminalClient(display, self.svc, home, self.TERMINAL, blocks)
        self.addCleanup(c.stop)
        return c

    def settled_shot(self, client, name):
        """A screenshot taken once two in a row agree (covers load on helper threads)."""
        path = os.path.join(self.tmp, name)
        last = None
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            time.sleep(0.7)
            shot = client.shot(path)
            if last is not None and last.rows == shot.rows:
                return shot
            last = shot
        self.fail("the screen of %s never settled" % name)

    def cover(self, name, box):
        """The cover image of playlist name, cropped to box's shape and scaled to it."""
        status, playlists = self.svc.json("GET", "/api/playlists", token=self.svc.token("demo", "demo"))
        self.assertEqual(status, 200)
        playlist = [p for p in playlists if p["name"] == name][0]
        # A playlist without a cover of its own shows its first track's.
        url = playlist["coverUrl"] or playlist["tracks"][0]["thumbnail"]
        if url.startswith("/"):
            url = self.svc.url + url
        path = os.path.join(self.tmp, "cover")
        with urllib.request.urlopen(url, timeout=10) as answer, open(path, "wb") as out:
            out.write(answer.read())
        width, height = box[2] - box[0], box[3] - box[1]
        geometry = "%dx%d" % (width, height)
        return subprocess.run(["convert", path, "-resize", geometry + "^", "-gravity", "center",
                               "-extent", geometry, "-depth", "8", "rgb:-"],
                              check=True, capture_output=True).stdout

    def test_header_cover_is_a_sharp_picture_and_leaves_nothing_behind(self):
        sixel = self.client(blocks=False)
        blocks = self.client(blocks=True)
        # Both show their first frame before any key.
        self.settled_shot(sixel, "first.png")
        self.settled_shot(blocks, "first.png")
        for c in (sixel, blocks):
            c.keys("Right", "Right", "Return")   # the third quick-access tile: a playlist
        picture = self.settled_shot(sixel, self.TERMINAL + "-playlist.png")
        halves = self.settled_shot(blocks, "blocks-playlist.png")

        box, count = picture.differences(halves)
        self.assertIsNotNone(box, "the sixel terminal shows the same cells as the other")
        width, height = box[2] - box[0], box[3] - box[1]
        # One picture, about square, over the header's cover cells (a few hundred pixels
        # a side at this font), and nothing else differs.
        self.assertGreater(width, 60)
        self.assertLess(abs(width - height), max(width, height) * 0.35, box)
        self.assertGreater(count, width * height * 0.3)

        cover = self.cover("Road trip Bretagne", box)
        picture_error = mean_error(picture.region(box), cover)
        blocks_error = mean_error(halves.region(box), cover)
        self.assertLess(picture_error, 10, "the picture is not the cover")
        self.assertLessEqual(picture_error, blocks_error)

        # A picture left behind would differ over thousands of pixels; a glyph drawn a
        # shade apart (the header's live coin count) over a few dozen.
        stray = width * height // 20

        # The help overlay covers the lower part of the cover at this size: the whole
        # picture goes (half-blocks show above the overlay), none is drawn over its text.
        for c in (sixel, blocks):
            c.keys("question")
        over = self.settled_shot(sixel, self.TERMINAL + "-help.png")
        under = self.settled_shot(blocks, "blocks-help.png")
        self.assertLess(over.count_differences(under), stray)
        for c in (sixel, blocks):
            c.keys("Escape")

        # Another page: the same pixels in both terminals, so no picture was left behind.
        for c in (sixel, blocks):
            c.keys("1")
        home = self.settled_shot(sixel, self.TERMINAL + "-home.png")
        self.assertLess(home.count_differences(self.settled_shot(blocks, "blocks-home.png")), stray)


@unittest.skipUnless(shutil.which("xterm") and shutil.which("Xvfb") and shutil.which("import"),
                     "needs xterm, Xvfb and ImageMagick")
class SixelCovers(PictureCovers, ServiceTestCase):
    TERMINAL = "xterm"


@unittest.skipUnless(shutil.which("kitty") and shutil.which("Xvfb") and shutil.which("import"),
                     "needs kitty, Xvfb and ImageMagick")
class KittyCovers(PictureCovers, ServiceTestCase):
    TERMINAL = "kitty"


if __name__ == "__main__":
    unittest.main()
