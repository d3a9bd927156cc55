"""The start-up splash, the main window and the updater, in the real program: the test
build runs in Xvfb against the local service, which answers "/api/desktop/latest" as each
test sets it. Updates are served over HTTPS by a small server of this file, with the test
build's own signing key (made for this build tree, see CMakeLists.txt); curl trusts the
test certificate through CURL_CA_BUNDLE.
"""

import http.server
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_desktop_app as base  # noqa: E402
from test_desktop_app import ALREADY_RUNNING, ORIGIN, PROGRAM, WAIT, http_post, poll  # noqa: E402


UPDATE_KEY = os.environ.get("TUNORA_TEST_UPDATE_KEY", "")
SCREEN = (1280, 1024)  # the Xvfb screen of the fixture


def windows_of(display, pid):
    """Visible top-level windows of process pid: (id, x, y, width, height, undecorated)."""
    env = dict(os.environ, DISPLAY=display)
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    found = []
    for wid in done.stdout.decode().split():
        info = subprocess.run(["xwininfo", "-id", wid], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout.decode()
        numbers = {}
        for key, name in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                          ("w", "Width"), ("h", "Height")):
            m = re.search(r"%s:\s+(-?\d+)" % name, info)
            if not m:
                break
            numbers[key] = int(m.group(1))
        else:
            hints = subprocess.run(["xprop", "-id", wid, "_MOTIF_WM_HINTS"], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL).stdout.decode()
            m = re.search(r"= (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+)", hints)
            undecorated = bool(m) and int(m.group(1), 16) & 2 != 0 and int(m.group(3), 16) == 0
            found.append((wid, numbers["x"], numbers["y"], numbers["w"], numbers["h"], undecorated))
    return found


class UpdateServer:
    """HTTPS server for update files: path -> bytes; logs the paths asked for."""

    def __init__(self, root):
        self.files = {}
        self.asked = []
        self.on_get = None
        cert = os.path.join(root, "cert.pem")
        key = os.path.join(root, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-keyout", key, "-out", cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.cert = cert
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.asked.append(self.path)
                if server.on_get:
                    server.on_get(self.path)
                body = server.files.get(self.path)
                if body is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.url = "https://localhost:%d" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


@unittest.skipUnless(ORIGIN and os.path.exists(PROGRAM), "test build of the desktop application missing")
class WindowUpdater(base.DesktopFixture):
    def setUp(self):
        super().setUp()
        self.tmp = self.make_dir("tmp")
        self.updates = UpdateServer(self.root)
        self.addCleanup(self.updates.stop)

    def start(self, *args, program=PROGRAM, extra=None, wrapper=()):
        env_extra = {"TMPDIR": self.tmp, "CURL_CA_BUNDLE": self.updates.cert}
        env_extra.update(extra or {})
        log_path = os.path.join(self.root, "app-%d.log" % len(self.apps))
        with open(log_path, "wb") as log:
            proc = subprocess.Popen([*wrapper, program, *args], env=self.env(None, env_extra),
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        app = base.App(proc, log_path)
        self.apps.append(app)
        return app

    def latest(self, answer):
        http_post(self.service.url + "/__control/desktop-latest", json_bytes(answer))

    def window(self, app, check, timeout=WAIT):
        found = poll(lambda: [w for w in windows_of(self.display.name, app.proc.pid) if check(w)], timeout)
        self.assertTrue(found, "no such window; have %r" % windows_of(self.display.name, app.proc.pid))
        return found[0]

    def is_main(self, w):
        x = (SCREEN[0] - 1200) // 2
        y = (SCREEN[1] - 800) // 2
        return w[1:6] == (x, y, 1200, 800, False)

    def signed_program(self, name, extra_bytes, comment="version:2.8.0 file:tunora"):
        """A copy of the test build with extra bytes, and its signature, whose trusted
        comment names the release: (bytes, signature)."""
        body = open(PROGRAM, "rb").read() + extra_bytes
        path = os.path.join(self.root, name)
        with open(path, "wb") as f:
            f.write(body)
        subprocess.run(["minisign", "-S", "-s", UPDATE_KEY, "-m", path, "-t", comment], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(path + ".minisig", "rb") as f:
            return body, f.read()

    def writable_copy(self):
        folder = self.make_dir("app dir 'x'")
        path = os.path.join(folder, "tunora-app")
        shutil.copy2(PROGRAM, path)
        return path

    # -- splash and main window ----------------------------------------------

    def test_splash_becomes_the_centred_main_window_on_the_link_given_meanwhile(self):
        app = self.start()
        splash = self.window(app, lambda w: w[3:6] == (350, 500, True))
        self.assertEqual(splash[1:3], ((SCREEN[0] - 350) // 2, (SCREEN[1] - 500) // 2))
        self.assertNotIn("/api/desktop/latest", [p.split("?")[0] for p in self.service.requested_paths()])
        status, err, _ = self.second("tunora://track/during-splash")
        self.assertEqual((status, err), (0, ALREADY_RUNNING))
        self.window(app, self.is_main)
        self.wait_loaded("/?play=during-splash")
        paths = self.service.requested_paths()
        self.assertIn("/api/desktop/latest?platform=linux", paths)
        # The link waited for the main window: the page was asked for once, after the check.
        self.assertEqual(paths.count("/?play=during-splash"), 1)
        self.assertLess(paths.index("/api/desktop/latest?platform=linux"), paths.index("/?play=during-splash"))
        self.assertNotIn("/", paths)
        self.assertEqual(app.terminate(), 0)

    def test_service_that_never_answers_delays_the_main_window_about_seven_seconds(self):
        http_post(self.service.url + "/__control/faults", json_bytes(
            [{"path": "/api/desktop/latest", "delay_headers_ms": 120000}]))
        app = self.start()
        # Timed from the splash, so that a slow start of the program on a loaded machine
        # does not count: the check waits 2 s, then curl gives up after 5 s.
        self.window(app, lambda w: w[3:6] == (350, 500, True))
        started = time.monotonic()
        self.window(app, self.is_main)
        self.assertGreater(time.monotonic() - started, 5.5)
        # The window came when curl gave up, not when the service answered: the check's
        # request was still waiting for its answer.
        checks = [r for r in base.http_get(self.service.url + "/__control/requests")
                  if r["path"].startswith("/api/desktop/latest")]
        self.assertEqual([r["status"] for r in checks], [None])
        self.wait_loaded("/")
        self.assertEqual(app.terminate(), 0)

    # -- updates --------------------------------------------------------------

    @unittest.skipUnless(UPDATE_KEY and os.path.exists(UPDATE_KEY), "no test signing key (minisign missing)")
    def test_signed_newer_update_replaces_the_program_and_starts_it(self):
        body, signature = self.signed_program("new", b"\n# update 2.8.0\n")
        self.updates.files["/tunora"] = body
        self.updates.files["/tunora.minisig"] = signature
        self.latest({"version": "2.8.0", "url": self.updates.url + "/tunora"})
        # Once downloaded, the service offers nothing newer, so the new program opens.
        self.updates.on_get = lambda path: path == "/tunora.minisig" and self.latest({"version": "2.8.0-x",
                                                                                       "url": "nothing"})
        program = self.writable_copy()
        self.addCleanup(kill_running, program)
        old = self.start(program=program)
        self.assertEqual(old.proc.wait(timeout=WAIT), 0, old.log())
        replaced = poll(lambda: open(program, "rb").read() == body)
        self.assertTrue(replaced, old.log())
        self.assertEqual(os.stat(program).st_mode & 0o777, 0o755)
        self.assertIn("[Updater] Update 2.8.0 verified; restarting.", old.log())
        # The new program runs from the replaced file and opens the service's page...
        self.assertTrue(poll(lambda: running(program)), old.log())
        self.wait_loaded("/")
        # ...holding the lock: a further start only forwards its request.
        self.assertEqual(self.second()[:2], (0, ALREADY_RUNNING))
        # The script removed the update's private folder with its files.
        self.assertEqual(os.listdir(self.tmp), [])
        self.assertEqual(len(running(program)), 1)

    @unittest.skipUnless(UPDATE_KEY and os.path.exists(UPDATE_KEY), "no test signing key (minisign missing)")
    def test_unverified_updates_leave_the_program_alone(self):
        body, signature = self.signed_program("new", b"\n# update 2.8.0\n")
        forged = body + b"tampered"
        _, older = self.signed_program("new", b"\n# update 2.8.0\n", "version:2.6.0 file:old")
        cases = [
            # A genuine release signed for an older version, offered as 2.8.0.
            ("older release", "/old", body, older, "the signed version 2.6.0 is not newer than this program"),
            ("bad signature", "/bad", forged, signature, "the signature does not match the file"),
            ("no signature", "/unsigned", body, None, "no signature could be downloaded"),
            ("http address", None, body, signature, None),
        ]
        program = self.writable_copy()
        original = open(program, "rb").read()
        for name, path, served, sig, reason in cases:
            with self.subTest(name):
                self.service.reset()
                self.updates.asked.clear()
                if path:
                    self.updates.files[path] = served
                    if sig is not None:
                        self.updates.files[path + ".minisig"] = sig
                    url = self.updates.url + path
                else:
                    url = ORIGIN + "/downloads/tunora"
                self.latest({"version": "2.8.0", "url": url})
                app = self.start(program=program)
                self.window(app, self.is_main)
                self.wait_loaded("/")
                if reason:
                    self.assertIn("[Updater] Update 2.8.0 rejected: %s; the file was deleted." % reason, app.log())
                    self.assertIn(path, self.updates.asked)
                else:
                    self.assertEqual(self.updates.asked, [])
                    self.assertNotIn("/downloads/tunora", self.service.requested_paths())
                self.assertEqual(open(program, "rb").read(), original)
                self.assertEqual(os.listdir(self.tmp), [])
                self.assertEqual(app.terminate(), 0)

    def test_versions_decide_whether_an_update_is_fetched(self):
        # Each start downloads only when the answer names a newer version with an address.
        cases = [
            ({"version": "2.7.1", "url": "/v"}, False),
            ({"version": "2.7.2", "url": "/v"}, True),
            ({"version": "v2.8", "url": "/v"}, True),
            ({"version": "3", "url": "/v"}, True),
            ({"version": "2.7", "url": "/v"}, False),
            ({"version": "9.0.0"}, False),
            ({"version": "latest", "url": "/v"}, False),
        ]
        program = self.writable_copy()
        for answer, fetched in cases:
            with self.subTest(answer=answer):
                self.updates.asked.clear()
                if "url" in answer:
                    answer = dict(answer, url=self.updates.url + answer["url"])
                self.latest(answer)
                app = self.start(program=program)
                self.window(app, self.is_main)
                self.assertEqual(self.updates.asked == ["/v"], fetched, self.updates.asked)
                self.assertEqual(app.terminate(), 0)

    def test_read_only_program_only_logs_the_newer_version(self):
        folder = os.path.dirname(self.writable_copy())
        program = os.path.join(folder, "tunora-app")
        wrapper = ()
        if os.geteuid() == 0:
            # root may write any file: the folder is mounted read-only for the program.
            wrapper = ("unshare", "-m", "sh", "-c",
                       'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" && shift && exec "$@"',
                       "sh", folder)
        else:
            os.chmod(program, 0o555)
        self.latest({"version": "2.9.0", "url": self.updates.url + "/v"})
        app = self.start(program=program, wrapper=wrapper)
        self.window(app, self.is_main)
        self.assertIn("[Updater] Version 2.9.0 available; this binary is managed by the package manager, "
                      "the update comes from the repository.", app.log())
        self.assertEqual(self.updates.asked, [])
        self.assertEqual(app.terminate(), 0)


def json_bytes(value):
    import json
    return json.dumps(value).encode()


def running(program):
    """Ids of the processes that run the file program."""
    found = []
    for pid in os.listdir("/proc"):
        try:
            if pid.isdigit() and os.readlink("/proc/%s/exe" % pid) == program:
                found.append(int(pid))
        except OSError:
            pass
    return found


def kill_running(program):
    for pid in running(program):
        try:
            os.kill(pid, 9)
        except OSError:
            pass


if __name__ == "__main__":
    unittest.main(verbosity=2)
