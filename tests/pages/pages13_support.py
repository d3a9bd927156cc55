"""A signed-in terminal client against the local service, for the search, radio and
podcast page tests."""

import json
import os
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TESTS, "e2e"))
sys.path.insert(0, os.path.join(TESTS, "support"))
sys.path.insert(0, os.path.join(TESTS, "playback"))
from tmux_harness import TuiSession  # noqa: E402
from tunora_service import start_service  # noqa: E402


class SignedInTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.svc = start_service()

    @classmethod
    def tearDownClass(cls):
        cls.svc.stop()

    def setUp(self):
        self.svc.reset()

    def client(self, columns=120, rows=40, env=None):
        """A client whose session file is written before it starts: it opens signed in."""
        config = tempfile.mkdtemp(prefix="tunora-pages13-")
        os.makedirs(os.path.join(config, "tunora"))
        with open(os.path.join(config, "tunora", "tui-session.json"), "w") as f:
            json.dump({"origin": self.svc.url, "token": self.svc.token()}, f)
        merged = {"TUNORA_URL": self.svc.url, "XDG_CONFIG_HOME": config}
        merged.update(env or {})
        tui = TuiSession(columns, rows, env=merged)
        tui.start()
        self.addCleanup(tui.stop)
        tui.wait_for_text("✉")  # the header of a signed-in frame
        return tui

    def requests(self, prefix):
        return [r for r in self.svc.requests() if r["path"].startswith(prefix)]

    def wait_requests(self, prefix, count, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.requests(prefix)
            if len(found) >= count:
                return found
            time.sleep(0.05)
        self.fail("expected %d requests for %s, saw %r" % (count, prefix, self.requests(prefix)))

    def type_slowly(self, tui, text, gap):
        """Types text one character at a time with gap seconds between the keys; returns
        the wall time just after the last key was sent."""
        for i, ch in enumerate(text):
            if i:
                time.sleep(gap)
            tui.send_text(ch)
        return time.time()

    def live_streams(self):
        return self.svc.json("GET", "/__control/live")[1]
