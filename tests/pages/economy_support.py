"""Shared set-up of the shop, statistics and settings screen tests: a local service, a
signed-in client in tmux, the request log and the demo user's economy state."""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TESTS, "support"))
from tmux_harness import TuiSession  # noqa: E402,F401
from signed_in_client import ClientTest  # noqa: E402
from dark_palette import BG, PRIMARY, SURFACE, SURFACE_HOVER, TEXT, TEXT_MUTED, TEXT_SECONDARY  # noqa: E402,F401


class PageTest(ClientTest):
    def setUp(self):
        super().setUp()
        # The demo account as the world starts it.
        self.economy(balance=1200, owned=["theme-neon", "badge-melomane", "frame-or"], equipped={"frame": "frame-or"},
                     claimed=[], dailyClaimed=False, passOwned=False, xp=3 * 500 + 180, theme="dark",
                     discoverable=True)

    def economy(self, **state):
        """Sets the demo user's economy state on the service (balance, owned, equipped,
        claimed, daily_claimed_day, pass_owned, xp, theme, history)."""
        status, value = self.svc.json("POST", "/__control/economy", dict(state, user="demo"))
        self.assertEqual(status, 200, value)
        return value

    def client(self, columns=120, rows=40):
        """A client (not started) at the sign-in form; sign_in() signs it in."""
        return self.session(columns, rows, sign_in=None)

    def sign_in(self, tui):
        tui.fill_sign_in()
        tui.wait_for_text("⚙")
        tui.wait_until(lambda: len(self.requests("GET", "/api/economy/me")) >= 1, what="account loaded")
        time.sleep(0.3)
        self.svc.reset()

    def requests(self, method=None, path=None):
        return [r for r in self.svc.requests()
                if r["path"].startswith("/api/") and (method is None or r["method"] == method)
                and (path is None or r["path"] == path)]

    def wait_requests(self, tui, method, path, count):
        tui.wait_until(lambda: len(self.requests(method, path)) >= count,
                       what="%d × %s %s" % (count, method, path))
        return self.requests(method, path)
