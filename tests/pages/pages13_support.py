"""A signed-in terminal client against the local service, for the search, radio and
podcast page tests."""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TESTS, "e2e"))
sys.path.insert(0, os.path.join(TESTS, "support"))
sys.path.insert(0, os.path.join(TESTS, "playback"))
from tmux_harness import TuiSession  # noqa: E402
from tunora_service import ServiceTestCase  # noqa: E402
from collections_support import signed_in_client  # noqa: E402
import soundlab  # noqa: E402

# What a client needs to play through the class's PulseAudio.
PULSE_KEYS = ("PULSE_SERVER", "PULSE_CLIENTCONFIG", "PULSE_COOKIE", "PULSE_RUNTIME_PATH",
              "PULSE_STATE_PATH", "XDG_RUNTIME_DIR")


class SignedInTest(ServiceTestCase):
    def client(self, columns=120, rows=40, env=None):
        """A client whose session file is written before it starts: it opens signed in."""
        tui = signed_in_client(self.svc, columns, rows, env=env)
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
        the wall time just before the last key was sent (the program may read the key
        before the sending command returns, never before it starts)."""
        sent = time.time()
        for i, ch in enumerate(text):
            if i:
                time.sleep(gap)
            sent = time.time()
            tui.send_text(ch)
        return sent

    def live_streams(self):
        return self.svc.json("GET", "/__control/live")[1]


class SoundTest(SignedInTest):
    """A SignedInTest with a private PulseAudio (null sink) shared by the class."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pulse = soundlab.PulseServer()

    @classmethod
    def tearDownClass(cls):
        cls.pulse.stop()
        super().tearDownClass()

    def audio_client(self, columns=120, rows=40):
        """A signed-in client that plays through the class's sound server."""
        return self.client(columns, rows, env={k: self.pulse.env[k] for k in PULSE_KEYS})
