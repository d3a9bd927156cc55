"""What the search, radio and podcast page tests share: the signed-in client fixture,
with or without sound, and the service's request log."""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TESTS, "support"))
from tmux_harness import TuiSession  # noqa: E402,F401
from signed_in_client import ClientTest  # noqa: E402


class SignedInTest(ClientTest):
    """ClientTest's clients (they open signed in) and the request log."""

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

    sound = True

    def audio_client(self, columns=120, rows=40):
        """A signed-in client that plays through the class's sound server."""
        return self.client(columns, rows, sound=True)
