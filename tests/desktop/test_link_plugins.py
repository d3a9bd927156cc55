"""The terminal link and the plug-ins in the real window: the test build of tunora in Xvfb
against the local service (the harness of test_desktop_app.py). The page drives the
bound functions through the scenarios of scenarios_link.js and reports what it saw; the
tests check the files the program writes.

The other half of the link — tunora-tui picking the stored token up by itself — is in
test_link_tui.py.
"""

import json
import os
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_desktop_app as base  # noqa: E402

ORIGIN = base.ORIGIN
HEX40 = "ab" * 20


class Harness(base.DesktopFixture):
    """The desktop harness without its tests: one Xvfb and one service for the file, a
    fresh home for each test."""

    @property
    def config(self):
        return os.path.join(self.home, "config", "tunora")

    @property
    def session_path(self):
        return os.path.join(self.config, "tui-session.json")

    def write_session(self, value):
        os.makedirs(self.config, mode=0o700, exist_ok=True)
        with open(self.session_path, "w") as f:
            json.dump(value, f)

    def read_session(self):
        with open(self.session_path) as f:
            return json.load(f)

    def requests(self, method, path):
        return [r for r in base.http_get(self.service.url + "/__control/requests")
                if r["method"] == method and r["path"] == path]


@unittest.skipUnless(ORIGIN and os.path.exists(base.PROGRAM), "test build of the desktop application missing")
class TerminalLink(Harness):
    def test_web_sign_in_stores_a_token_for_the_terminal(self):
        self.service.scenario("link-signin")
        app = self.start()
        self.wait_loaded("/")
        state = self.wait_report("link-state")
        self.assertEqual(state, {"userId": "u-demo", "hasToken": True, "loggedOut": False})
        # The page was asked for before its scripts started.
        loaded_at = [r["time"] for r in self.service.page_requests("/")][0]
        stored = self.read_session()
        self.assertEqual(sorted(stored), ["origin", "token", "userId", "username"])
        self.assertEqual((stored["origin"], stored["userId"], stored["username"]), (ORIGIN, "u-demo", "demo"))
        self.assertRegex(stored["token"], r"^[0-9a-f]{32,200}$")
        # The token works on the service, for that user.
        req = base.urllib.request.Request(self.service.url + "/api/auth/me",
                                          headers={"Authorization": "Bearer " + stored["token"]})
        with base.urllib.request.urlopen(req, timeout=10) as r:
            self.assertEqual(json.load(r)["user"]["id"], "u-demo")
        # Private to the user, written by the first sync 4 s after the page loaded: not
        # before it, and before the next sync 20 s later.
        self.assertEqual(stat.S_IMODE(os.stat(self.session_path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(self.config).st_mode), 0o700)
        written_after = os.stat(self.session_path).st_mtime - loaded_at
        self.assertGreater(written_after, 3.9)
        self.assertLess(written_after, 4.0 + 20.0)
        self.assertEqual(len(self.requests("POST", "/api/auth/token/exchange")), 1)
        # The token never reaches the page's reports.
        self.assertNotIn(stored["token"], json.dumps(base.http_get(self.service.url + "/__webapp/reports")))
        # The next sync, 20 s later, has asked the service within ten minutes and leaves
        # the file alone.
        self.assertEqual(self.wait_report("link-sync", lambda d: d["n"] == 1)["outcome"], "saved")
        self.assertEqual(self.wait_report("link-sync", lambda d: d["n"] == 2)["outcome"], "recent")
        self.assertEqual(self.read_session(), stored)
        self.assertEqual(len(self.requests("POST", "/api/auth/token/exchange")), 1)
        self.assertEqual(app.terminate(), 0)

    def test_file_of_another_origin_is_null_and_replaced(self):
        self.write_session({"origin": "https://other.example", "token": HEX40, "userId": "x", "username": "x"})
        self.service.scenario("link-state")
        app = self.start()
        self.assertEqual(self.wait_report("link-state-first"), ["resolved", None])
        later = self.wait_report("link-state-later")
        self.assertEqual(later, ["resolved", {"userId": "u-demo", "hasToken": True, "loggedOut": False}])
        stored = self.read_session()
        self.assertEqual((stored["origin"], stored["userId"]), (ORIGIN, "u-demo"))
        self.assertNotEqual(stored["token"], HEX40)
        self.assertEqual(app.terminate(), 0)

    def test_logged_out_file_is_never_replaced(self):
        logged_out = {"origin": ORIGIN, "token": "", "userId": "", "username": "", "loggedOut": True}
        self.write_session(logged_out)
        before = os.stat(self.session_path).st_mtime_ns
        self.service.scenario("link-signin")
        app = self.start()
        self.wait_report("link-signed-in")
        self.service.scenario("")
        outcomes = [self.wait_report("link-sync", lambda d, n=n: d["n"] == n)["outcome"] for n in (1, 2)]
        self.assertEqual(outcomes, ["logged-out"] * 2)
        self.assertEqual(self.read_session(), logged_out)
        self.assertEqual(os.stat(self.session_path).st_mtime_ns, before)
        self.assertEqual(self.requests("POST", "/api/auth/token/exchange"), [])
        self.assertEqual(self.requests("GET", "/api/auth/me")[1:], [])  # only the page's own
        self.assertEqual(app.terminate(), 0)

    def test_impersonation_stores_nothing(self):
        self.service.scenario("link-impersonate")
        app = self.start()
        self.assertEqual(self.wait_report("link-impersonating")["impersonating"], True)
        self.assertEqual(self.wait_report("link-sync")["outcome"], "impersonating")
        self.assertFalse(os.path.exists(self.session_path))
        # The sync did ask who is signed in: the page's own call, the scenario's, and its.
        self.assertGreaterEqual(len(self.requests("GET", "/api/auth/me")), 3)
        self.assertEqual(self.requests("POST", "/api/auth/token/exchange"), [])
        self.assertEqual(app.terminate(), 0)

    def test_token_rules_of_the_save_call(self):
        self.service.scenario("link-tokens")
        app = self.start()
        seen = self.wait_report("link-tokens")
        refused = ["rejected", False]
        self.assertEqual(seen["results"], [refused] * 8 + [["resolved", True]] * 2)
        self.assertEqual(seen["states"], [None, {"userId": "i" * 127, "hasToken": True, "loggedOut": False}])
        stored = self.read_session()
        # The last accepted call wins; the user id is cut, a non-text name is empty.
        self.assertEqual(stored, {"origin": ORIGIN, "token": "a" * 199 + "F", "userId": "i" * 127, "username": ""})
        self.assertEqual(app.terminate(), 0)


@unittest.skipUnless(ORIGIN and os.path.exists(base.PROGRAM), "test build of the desktop application missing")
class Plugins(Harness):
    @property
    def plugin_dir(self):
        return os.path.join(self.config, "plugins")

    def test_installed_from_the_page_boots_after_reload_but_not_in_safe_mode(self):
        self.service.scenario("plugins-install")
        app = self.start()
        installed = self.wait_report("plugins-installed")
        self.assertEqual(installed["booted"], [])
        self.assertEqual([p["file"] for p in installed["listing"]["plugins"]], ["page-plugin.js"])
        self.assertTrue(os.path.isfile(os.path.join(self.plugin_dir, "page-plugin.js")))
        booted = self.wait_report("plugins-booted", lambda d: d["step"] == "reloaded")
        self.assertEqual((booted["booted"], booted["ran"]), (["page-plugin.js"], True))
        ran = self.wait_report("plugin-ran")
        self.assertEqual(ran, {"name": "page-plugin.js", "api": 1, "self": True})
        safe = self.wait_report("plugins-booted", lambda d: d["step"] == "safe")
        # Booting is over when the page's list arrives: the plug-in did not run again.
        self.assertEqual((safe["booted"], safe["safeMode"], safe["ran"]), ([], True, False))
        self.assertEqual(len(self.service.reports("plugin-ran")), 1)
        self.assertEqual(app.terminate(), 0)

    def test_safe_mode_option_and_plain_http(self):
        os.makedirs(self.plugin_dir, mode=0o700)
        with open(os.path.join(self.plugin_dir, "hand.js"), "w") as f:
            f.write("// ==TunoraPlugin==\n")
        for args, booted in [(("--safe-mode",), []), ((), ["hand.js"])]:
            with self.subTest(args=args):
                self.service.reset()
                self.service.scenario("plugins-status")
                app = self.start(*args)
                status = self.wait_report("plugins-status")
                self.assertEqual(status["booted"], booted)
                self.assertEqual(status["listing"]["safeMode"], bool(args))
                self.assertEqual(status["listing"]["folder"], self.plugin_dir)
                self.assertEqual(status["http"], ["rejected", "Seules les adresses https sont acceptées"])
                self.assertEqual(app.terminate(), 0)

    def test_page_of_another_origin_is_refused_everything(self):
        os.makedirs(self.plugin_dir, mode=0o700)
        kept = os.path.join(self.plugin_dir, "kept.js")
        with open(kept, "w") as f:
            f.write("// ==TunoraPlugin==\n")
        self.service.scenario("foreign")
        app = self.start()
        seen = self.wait_report("foreign")
        self.assertTrue(seen.pop("href").startswith("http://127.0.0.1:"))
        denied = ["rejected", "Page non autorisée"]
        expected = {name: denied for name in [
            "openExternal", "tnPluginsList", "tnPluginsInstall", "tnPluginsRemove", "tnPluginsSetEnabled",
            "tnPluginsSetSafeMode", "tnPluginsOpenFolder", "tnPluginsHttpGet", "tnPluginsBoot", "tnTuiLinkState"]}
        expected["tnTuiLinkSave"] = ["rejected", False]
        self.assertEqual(seen, expected)
        # Nothing was written, opened or fetched.
        self.assertEqual(os.listdir(self.plugin_dir), ["kept.js"])
        self.assertEqual(sorted(os.listdir(self.config)), ["plugins"])
        self.assertFalse(os.path.exists(self.opener_log))
        self.assertEqual(app.terminate(), 0)

    def test_page_racing_a_navigation_to_the_app_gets_nothing(self):
        # Calls a foreign page makes just before, while and just after it navigates to the
        # app's origin (WebKit swaps the page into another process then) must be judged
        # by the page that made them, not by the one shown when they arrive.
        os.makedirs(self.plugin_dir, mode=0o700)
        with open(os.path.join(self.plugin_dir, "kept.js"), "w") as f:
            f.write("// ==TunoraPlugin==\n")
        self.service.scenario("foreign-race")
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                app = self.start()
                landed = self.wait_report("race-landed", count=attempt + 1)
                self.assertTrue(landed["href"].startswith(ORIGIN + "/?raced=1"), landed)
                # The app's page gets its own answers...
                self.assertEqual(landed["state"], ["resolved", None])
                # ...and no install of the foreign page went through.
                self.assertEqual(landed["plugins"], ["kept.js"])
                self.assertEqual(os.listdir(self.plugin_dir), ["kept.js"])
                self.assertEqual(app.terminate(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
