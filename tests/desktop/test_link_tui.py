"""The terminal link across both programs: tunora-tui signed out in a private tmux server
and the test build of tunora in Xvfb, against one local service and one config folder.
A sign-in in the window's web page makes the desktop program store a token in the
session file; the terminal client, which looks at that file while signed out, signs in
with it by itself.
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
import test_desktop_app as base  # noqa: E402
import test_link_plugins as link  # noqa: E402
from tmux_harness import TuiSession, client_path  # noqa: E402

ORIGIN = base.ORIGIN
SIGNED_OUT = "Se connecter"
GREETING = "Connecté en tant que demo"
# The terminal client looks at the file every 1.5 s while signed out; the rest is one
# request to the service and a loaded machine.
PICKUP_LIMIT = 2.5


@unittest.skipUnless(ORIGIN and os.path.exists(base.PROGRAM) and os.path.exists(client_path()),
                     "test build of the desktop application or the terminal client missing")
class TerminalSignsInFromTheWindow(link.Harness):
    def terminal(self, url):
        """tunora-tui for the service at url, sharing the desktop program's folders."""
        tui = TuiSession(100, 30, env={"TUNORA_URL": url, "HOME": self.home,
                                       "XDG_CONFIG_HOME": os.path.join(self.home, "config")})
        tui.start()
        self.addCleanup(tui.stop)
        tui.wait_for_text(SIGNED_OUT)
        return tui

    def terminal_requests(self, host, path=None):
        """Requests sent with a bearer token to the service under the given host name;
        the window's page signs its own requests with a cookie instead."""
        return [r for r in base.http_get(self.service.url + "/__control/requests")
                if r["headers"].get("host") == host and "authorization" in r["headers"]
                and (path is None or r["path"] == path)]

    def wait_for_file(self):
        found = base.poll(lambda: os.path.exists(self.session_path), base.WAIT)
        self.assertTrue(found, "the desktop program wrote no session file")
        # Written whole (temporary file, then renamed): readable as soon as it is there.
        return self.read_session(), os.stat(self.session_path).st_mtime

    def test_web_sign_in_signs_the_terminal_in(self):
        host = ORIGIN.split("://", 1)[1]
        tui = self.terminal(ORIGIN)
        self.service.scenario("link-signin")
        app = self.start()
        self.wait_loaded("/")
        loaded_at = self.service.page_requests("/")[0]["time"]
        stored, written_at = self.wait_for_file()
        self.assertEqual((stored["origin"], stored["userId"], stored["username"]), (ORIGIN, "u-demo", "demo"))
        # The first sync of the page wrote it, about 4 s after the page was asked for.
        self.assertGreater(written_at - loaded_at, 3.9)

        tui.wait_for_text(GREETING, timeout=10)
        # The frame replaced the sign-in screen.
        screen = tui.wait_for_screen(lambda s: s.find("Bibliothèque") is not None, what="the frame")
        self.assertIsNone(screen.find(SIGNED_OUT))
        # The client checked the desktop program's token with the service soon after the
        # file appeared (the service's own clock, not the screen's polling)...
        # (The account's loading asks again.)
        checks = self.terminal_requests(host, "/api/auth/me")
        self.assertTrue(checks)
        self.assertEqual(checks[0]["headers"]["authorization"], "Bearer " + stored["token"])
        self.assertGreaterEqual(checks[0]["time"], written_at - 0.05)
        self.assertLess(checks[0]["time"] - written_at, PICKUP_LIMIT)
        # ...and loaded the account with that same token.
        loaded = {r["path"] for r in self.terminal_requests(host)}
        self.assertTrue({"/api/settings", "/api/playlists", "/api/liked"} <= loaded, loaded)
        self.assertEqual({r["headers"]["authorization"] for r in self.terminal_requests(host)},
                         {"Bearer " + stored["token"]})
        # Signing in from the file leaves the desktop program's file as it wrote it.
        self.assertEqual(self.read_session(), stored)
        self.assertEqual(os.stat(self.session_path).st_mtime, written_at)
        self.assertEqual(app.terminate(), 0)

    def test_terminal_for_another_origin_ignores_the_token(self):
        # The same service under its address rather than the window's host name: the
        # token was issued to the window's origin and never goes anywhere else.
        other_url = self.service.url
        other_host = other_url.split("://", 1)[1]
        self.assertNotEqual(other_url, ORIGIN)
        linked = self.terminal(ORIGIN)
        self.service.scenario("link-signin")
        app = self.start()
        self.wait_for_file()
        linked.wait_for_text(GREETING, timeout=10)
        # A client started now reads the file before its first frame (the same look it
        # takes every 1.5 s while signed out): its sign-in screen is the answer.
        other = self.terminal(other_url)
        self.assertIsNone(other.find_text(GREETING))
        self.assertEqual(self.terminal_requests(other_host), [])
        self.assertEqual(app.terminate(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
