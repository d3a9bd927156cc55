"""The desktop application in a real window: the test build of tunora (whose origin is the
local service on a port fixed at build time) runs in Xvfb against the local service's
web application. The page reports what it observed through /__webapp/report; the tests
read those reports, the service's request log and the program's log.

One Xvfb and one service serve the whole file; every test gets its own home, runtime,
data and configuration folders, so each start of the program is a fresh user.
"""

import ctypes
import fcntl
import json
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

SOURCE_DIR = os.environ.get("TUNORA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
import tunora_service  # noqa: E402
from xvfb import Xvfb  # noqa: E402

BIN_DIR = os.environ.get("TUNORA_BIN_DIR", "")
ORIGIN = os.environ.get("TUNORA_TEST_ORIGIN", "")
PROGRAM = os.path.join(BIN_DIR, "tunora-test-origin")
ALREADY_RUNNING = "Tunora is already running.\n"
WAIT = 40.0  # seconds; generous for a loaded two-core machine
PORT_WAIT = 20.0  # seconds to wait for the test port, which an ending earlier run may still hold


def http_get(url):
    with urllib.request.urlopen(url, timeout=10) as r:
        body = r.read()
    return json.loads(body) if body else None


def http_post(url, data=b""):
    req = urllib.request.Request(url, data=data, method="POST")
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.read()


def poll(check, timeout=WAIT, interval=0.05):
    """Returns the first true value of check(), or None after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(interval)


LIBC = ctypes.CDLL(None, use_errno=True)
PR_SET_CHILD_SUBREAPER = 36


def children_named(name):
    """Pids of this process's children, running or exited, whose program is name."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read()
        except OSError:
            continue
        comm = fields[fields.index("(") + 1:fields.rindex(")")]
        parent = int(fields[fields.rindex(")") + 2:].split()[1])
        if parent == os.getpid() and comm == name:
            found.append(int(entry))
    return found


class Display(Xvfb):
    """The Xvfb server of the desktop tests."""

    def __init__(self):
        super().__init__("1280x1024x24")


class DesktopService(tunora_service.Service):
    """The local service with the web application's report and scenario calls."""

    def reset(self):
        super().reset()
        http_get(self.url + "/__webapp/reports?clear=1")
        self.scenario("")

    def scenario(self, name):
        http_get(self.url + "/__webapp/scenario?set=" + name)

    def reports(self, kind):
        return [r["data"] for r in http_get(self.url + "/__webapp/reports") if r["kind"] == kind]

    def requested_paths(self):
        return [r["path"] for r in http_get(self.url + "/__control/requests") if r["method"] == "GET"]

    def page_requests(self, path):
        return [r for r in http_get(self.url + "/__control/requests") if r["method"] == "GET" and r["path"] == path]


def Service():
    """The local service on the port the test build was made for. It ends with this
    process, however that ends: its standard input is a pipe from here."""
    port = ORIGIN.rsplit(":", 1)[1]
    try:
        return tunora_service.start_service(port=int(port), port_wait=PORT_WAIT, service_class=DesktopService)
    except tunora_service.PortTaken:
        raise RuntimeError(
            "port %s, which the test build's origin %s names, is taken by another program; "
            "free it, or configure with -DTUNORA_DESKTOP_TEST_PORT=<a free port> and rebuild"
            % (port, ORIGIN)) from None


class App:
    """One start of the program, with its log."""

    def __init__(self, proc, log_path):
        self.proc = proc
        self.log_path = log_path

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_log(self, text, timeout=WAIT):
        return poll(lambda: text in self.log(), timeout)

    def terminate(self, timeout=WAIT):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(timeout=timeout)


@unittest.skipUnless(ORIGIN and os.path.exists(PROGRAM), "test build of the desktop application missing")
class DesktopFixture(unittest.TestCase):
    """One Xvfb and one local service for the class, fresh folders for every test."""

    @classmethod
    def setUpClass(cls):
        cls.display = Display()
        try:
            cls.service = Service()
        except Exception:
            cls.display.stop()
            raise
        if cls.service.url.rsplit(":", 1)[1] != ORIGIN.rsplit(":", 1)[1]:
            cls.tearDownClass()
            raise RuntimeError("service at %s, program built for %s" % (cls.service.url, ORIGIN))

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.display.stop()

    def setUp(self):
        self.service.reset()
        self.root = tempfile.mkdtemp(prefix="tunora-desktop-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.runtime = self.make_dir("run")
        self.home = self.make_dir("home")
        self.fake_bin = self.make_dir("bin")
        self.opener_log = os.path.join(self.root, "xdg-open.log")
        opener = os.path.join(self.fake_bin, "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\n{ printf "ARGC=%%s\\n" "$#"; for a in "$@"; do printf "ARG=%%s\\n" "$a"; done; } >> "%s"\n'
                    % self.opener_log)
        os.chmod(opener, 0o755)
        self.apps = []
        self.addCleanup(self.stop_apps)

    def make_dir(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, mode=0o700)
        return path

    def env(self, runtime=None, extra=None):
        env = {
            "PATH": self.fake_bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_RUNTIME_DIR": runtime or self.runtime,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "DISPLAY": self.display.name,
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        if os.geteuid() == 0:
            # Test machines run as root, where WebKit's sandbox cannot start; the sandbox
            # stays on everywhere else.
            env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
        env.update(extra or {})
        return env

    def start(self, *args, runtime=None, extra=None):
        log_path = os.path.join(self.root, "app-%d.log" % len(self.apps))
        with open(log_path, "wb") as log:
            proc = subprocess.Popen([PROGRAM, *args], env=self.env(runtime, extra), stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=subprocess.STDOUT)
        app = App(proc, log_path)
        self.apps.append(app)
        return app

    def second(self, *args, runtime=None):
        """A second start, run to its end: (exit status, standard error, seconds)."""
        started = time.monotonic()
        done = subprocess.run([PROGRAM, *args], env=self.env(runtime), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=WAIT)
        # Besides its message, a second start only logs the link it forwards.
        err = "".join(line for line in done.stderr.decode().splitlines(True)
                      if not line.startswith("** Message: ") or "[DeepLink] Startup target " not in line)
        return done.returncode, err, time.monotonic() - started

    def stop_apps(self):
        for app in self.apps:
            if app.proc.poll() is None:
                app.proc.kill()
                app.proc.wait()

    def wait_report(self, kind, check=lambda data: True, count=1, timeout=WAIT):
        found = poll(lambda: len([d for d in self.service.reports(kind) if check(d)]) >= count, timeout)
        matching = [d for d in self.service.reports(kind) if check(d)]
        self.assertTrue(found, "no %d report(s) %r; have %r" % (count, kind, self.service.reports(kind)))
        return matching[count - 1]

    def wait_loaded(self, path_and_query="/"):
        return self.wait_report("load", lambda d: d["href"] == ORIGIN + path_and_query)


class DesktopApp(DesktopFixture):
    # -- single instance and deep links --------------------------------------

    def test_second_start_presents_the_window(self):
        self.service.scenario("present")
        first = self.start()
        hidden = lambda d: d["state"] == "hidden"
        visible = lambda d: d["state"] == "visible"
        self.wait_report("visibility", hidden, count=1)
        for n, args in enumerate([(), ("tunora://playlist/",), ("tunora:track/x",), ("https://outside.example/",)]):
            status, err, _ = self.second(*args)
            self.assertEqual((status, err), (0, ALREADY_RUNNING), args)
            self.wait_report("visibility", visible, count=n + 1)
            self.wait_report("visibility", hidden, count=n + 2)
        self.assertNotIn("[DeepLink] Opening", first.log())
        self.assertEqual([p for p in self.service.requested_paths() if p.startswith("/?")], [])
        self.assertEqual(first.terminate(), 0)

    def test_deep_link_opens_the_page_in_the_running_window(self):
        first = self.start()
        self.wait_loaded("/")
        status, err, _ = self.second("tunora://track/abc")
        self.assertEqual((status, err), (0, ALREADY_RUNNING))
        self.assertTrue(first.wait_log("[DeepLink] Opening %s/?play=abc\n" % ORIGIN), first.log())
        self.wait_loaded("/?play=abc")
        self.assertEqual(len(self.service.page_requests("/?play=abc")), 1)
        self.assertEqual(first.terminate(), 0)

    def test_first_of_two_links_wins(self):
        first = self.start("--safe-mode", "tunora://album/1", "tunora://track/one", "tunora://track/two")
        self.wait_loaded("/?play=one")
        self.assertIn("[DeepLink] Startup target %s/?play=one\n" % ORIGIN, first.log())
        status, err, _ = self.second("tunora://playlist/first", "--safe-mode", "tunora://playlist/second")
        self.assertEqual((status, err), (0, ALREADY_RUNNING))
        self.wait_loaded("/?share=first")
        paths = self.service.requested_paths()
        self.assertNotIn("/?play=two", paths)
        self.assertNotIn("/?share=second", paths)
        self.assertEqual(first.terminate(), 0)

    def test_stale_socket_of_a_crashed_run_is_replaced(self):
        path = os.path.join(self.runtime, "tunora-deep-link.sock")
        stale = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        stale.bind(path)
        stale.close()  # the file stays, nobody receives on it
        first = self.start()
        self.wait_loaded("/")
        status, err, _ = self.second("tunora://track/after-crash")
        self.assertEqual((status, err), (0, ALREADY_RUNNING))
        self.wait_loaded("/?play=after-crash")
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        self.assertEqual(first.terminate(), 0)

    def test_socket_path_too_long_leaves_the_lock_working(self):
        runtime = self.runtime
        while len(os.path.join(runtime, "tunora-deep-link.sock")) <= 107:
            runtime = os.path.join(runtime, "a-long-runtime-folder-name")
        os.makedirs(runtime, mode=0o700)
        first = self.start(runtime=runtime)
        self.wait_loaded("/")
        self.assertTrue(os.path.exists(os.path.join(runtime, "tunora.lock")))
        self.assertFalse(os.path.exists(os.path.join(runtime, "tunora-deep-link.sock")))
        # It ends (second() fails on a hang) with the usual message.
        status, err, _ = self.second("tunora://track/lost", runtime=runtime)
        self.assertEqual((status, err), (0, ALREADY_RUNNING))
        # No socket at the path cut to what an address can hold either, so no link could
        # be handed over, now or later.
        full = os.path.join(runtime, "tunora-deep-link.sock")
        cut = [os.path.join(d, n) for d, _, names in os.walk(self.runtime) for n in names
               if full.startswith(os.path.join(d, n)) and stat.S_ISSOCK(os.lstat(os.path.join(d, n)).st_mode)]
        self.assertEqual(cut, [])
        self.assertNotIn("/?play=lost", self.service.requested_paths())
        self.assertEqual(first.terminate(), 0)

    def test_second_start_does_not_wait_for_a_stuck_first(self):
        # A first instance that has stopped reading: it holds the lock, and its socket's
        # queue is full.
        path = os.path.join(self.runtime, "tunora-deep-link.sock")
        lock = open(os.path.join(self.runtime, "tunora.lock"), "w")
        self.addCleanup(lock.close)
        fcntl.flock(lock, fcntl.LOCK_EX)
        receiver = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(receiver.close)
        receiver.bind(path)
        filler = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(filler.close)
        filler.setblocking(False)
        with self.assertRaises(BlockingIOError):
            for _ in range(100000):
                filler.sendto(b"show", path)
        for args in [(), ("tunora://track/abc",)]:
            # It ends (second() fails on a hang) while the first still reads nothing:
            # the queue is as full as before, so it cannot have waited for room.
            status, err, _ = self.second(*args)
            self.assertEqual((status, err), (0, ALREADY_RUNNING), args)
            with self.assertRaises(BlockingIOError):
                filler.sendto(b"show", path)

    def test_stop_signals_shut_down_and_remove_the_socket(self):
        path = os.path.join(self.runtime, "tunora-deep-link.sock")
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                self.service.reset()
                app = self.start("tunora://track/%s" % sig.name)
                self.wait_loaded("/?play=%s" % sig.name)
                self.assertTrue(os.path.exists(path))
                self.assertNotIn(ALREADY_RUNNING, app.log())
                app.proc.send_signal(sig)
                self.assertEqual(app.proc.wait(timeout=WAIT), 0)
                self.assertFalse(os.path.exists(path))
        # The lock was released: the next start is a first instance again.
        self.service.reset()
        again = self.start()
        self.wait_loaded("/")
        self.assertTrue(os.path.exists(path))
        self.assertEqual(again.terminate(), 0)

    def test_socket_handles_only_show_and_pages_of_the_service(self):
        path = os.path.join(self.runtime, "tunora-deep-link.sock")
        app = self.start()
        self.wait_loaded("/")
        sender = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(sender.close)
        ignored = [b"show please", b"show\0", b"https://outside.example/?play=x", ORIGIN.encode() + b"/play=x",
                   ORIGIN.encode() + b".outside.example/?play=x", b"",
                   (ORIGIN + "/?play=" + "x" * 3000).encode()]
        for message in ignored:
            sender.sendto(message, path)
        sender.sendto((ORIGIN + "/?play=raw").encode(), path)
        self.wait_loaded("/?play=raw")
        opened = [l for l in app.log().splitlines() if "[DeepLink] Opening" in l]
        self.assertEqual(len(opened), 1, opened)
        self.assertTrue(opened[0].endswith("[DeepLink] Opening %s/?play=raw" % ORIGIN), opened)
        self.assertEqual([p for p in self.service.requested_paths() if p.startswith("/?") or "play=x" in p],
                         ["/?play=raw"])
        self.assertEqual(app.terminate(), 0)

    def test_without_a_display_the_program_ends_quietly_with_a_failure_status(self):
        env = self.env()
        del env["DISPLAY"]
        done = subprocess.run([PROGRAM, "tunora://track/abc"], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)
        # Status 1: the terminal client that launched it tells its user (not 0, which
        # would read as a start that went well).
        self.assertEqual(done.returncode, 1, done.stderr.decode())
        self.assertFalse(os.path.exists(os.path.join(self.runtime, "tunora-deep-link.sock")))
        # The lock went with the process: the next start runs as the first instance.
        app = self.start()
        self.wait_loaded("/")
        self.assertEqual(app.terminate(), 0)

    # -- web view host ---------------------------------------------------------

    def test_cookie_set_by_the_page_survives_a_restart(self):
        self.service.scenario("signin")
        first = self.start()
        signed = self.wait_report("signin")
        self.assertEqual(signed["user"]["username"], "demo")
        self.assertIn("tn_remember=demo", signed["cookie"])
        store = os.path.join(self.home, "data", "tunora", "cookies.sqlite")
        self.assertIn("[Storage] Persistent SQLite storage configured at %s\n" % store, first.log())
        self.assertEqual(first.terminate(), 0)
        self.assertTrue(os.path.isfile(store))
        self.assertEqual(os.stat(os.path.dirname(store)).st_mode & 0o777, 0o700)

        self.service.reset()
        second = self.start()
        loaded = self.wait_loaded("/")
        self.assertIn("tn_remember=demo", loaded["cookie"])
        cookies = [r["headers"].get("cookie", "") for r in self.service.page_requests("/")]
        self.assertTrue(cookies and "tn_remember=demo" in cookies[0], cookies)
        self.assertEqual(second.terminate(), 0)

    def test_scripts_run_in_order_and_guarded_ones_only_once(self):
        self.service.scenario("scripts")
        app = self.start()
        seen = self.wait_report("scripts")
        order = ["external-links", "audio-chain", "tui-link", "boot-splash", "presence-observer",
                 "player-bar"]
        self.assertEqual(seen["names"], order)
        self.assertEqual([e for i, e in enumerate(seen["events"]) if e not in seen["events"][:i]], order)
        self.assertEqual(seen["errors"], [])
        self.assertEqual(seen["dispatchedOn"], "main")
        once = {"splash": 1, "bar": 1, "fonts": 1, "splashLines": 1, "barLines": 1}
        for key, value in once.items():
            self.assertEqual((key, seen["before"][key]), (key, value))
            self.assertEqual((key, seen["after"][key]), (key, value))
        # The chain's periodic attempt ran after the second injection: still one context.
        self.assertEqual(seen["later"]["audioContexts"], 1)
        self.assertEqual(seen["later"]["audioLines"], 1)
        stages = ["media", "highpass 30 1 0", "lowshelf 120 1 4.5", "peaking 2500 1.2 2.5",
                  "highshelf 8000 1 3.5", "compressor -8 6 4 0.003 0.25", "output"]
        self.assertEqual(seen["audioChain"], ["%s -> %s" % pair for pair in zip(stages, stages[1:])])
        self.assertNotIn("[Audio]", app.log())
        self.assertEqual(app.terminate(), 0)

    def test_html_text_page_gets_the_scripts_and_bridge(self):
        self.service.scenario("html")
        app = self.start()
        shown = self.wait_report("html")
        self.assertEqual(shown, {"href": "about:blank", "splash": True, "openReplaced": True,
                                 "openExternal": "function"})
        self.assertEqual(app.terminate(), 0)

    def test_audio_chain_switch(self):
        cases = [({"TUNORA_NO_AUDIO_FX": "1"}, (), False), ({"TUNORA_NO_AUDIO_FX": "yes"}, (), False),
                 ({}, ("--no-audio-fx",), False), ({"TUNORA_NO_AUDIO_FX": "0"}, (), True),
                 ({"TUNORA_NO_AUDIO_FX": ""}, (), True)]
        for extra, args, active in cases:
            with self.subTest(env=extra, args=args):
                self.service.reset()
                app = self.start(*args, extra=extra)
                loaded = self.wait_loaded("/")
                self.assertEqual(loaded["audioEnhanced"], active)
                self.assertEqual("audio-chain" in loaded["probe"]["events"], active)
                disabled = "[Audio] Web Audio chain disabled (TUNORA_NO_AUDIO_FX).\n" in app.log()
                self.assertEqual(disabled, not active)
                self.assertEqual(app.terminate(), 0)

    def test_links_leave_the_app_only_for_outside_new_tabs(self):
        self.service.scenario("links")
        # The program starts the opener through an intermediate process that exits at
        # once; as a subreaper this test becomes the opener's parent, so it can count
        # the openers started and wait for each to finish writing.
        self.assertEqual(LIBC.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0)
        self.addCleanup(LIBC.prctl, PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0)
        app = self.start()
        links = self.wait_report("links")
        port = ORIGIN.rsplit(":", 1)[1]
        self.assertEqual(links["seen"], [
            {"href": "https://outside.example/plain", "prevented": False},
            {"href": "http://media.localhost:%s/sub" % port, "prevented": False},
            {"href": ORIGIN + "/?play=same", "prevented": False},
        ])
        # results[0]: a frame inside the page could reach the bridge's channel (its forged
        # call must not reach the opener, checked below); then three openExternal calls.
        self.assertEqual(links["results"], [True, None, None, None])
        self.assertEqual(links["openWithoutUrl"], "null")
        # The page asked for this window after its calls and the frame's forged one were
        # posted, and the program handles them in that order, starting any opener on the
        # spot: every opener there will ever be has been started by now.
        opened = self.wait_loaded("/?play=opened")
        self.assertEqual(opened["openResult"], "null")

        expected = ["https://outside.example/blank?x=1", "https://outside.example/ctrl",
                    "https://outside.example/direct"]
        openers = children_named("xdg-open")
        self.assertEqual(len(openers), len(expected), "one opener per outside link, none for the others")
        for pid in openers:
            os.waitpid(pid, 0)
        with open(self.opener_log) as f:
            lines = f.read().splitlines()
        self.assertEqual(sorted(l for l in lines if l.startswith("ARG=")), ["ARG=" + u for u in expected])
        self.assertEqual(lines.count("ARGC=1"), len(expected))
        self.assertEqual(app.terminate(), 0)

    def test_media_keys_act_on_the_page_media(self):
        self.service.scenario("media")
        app = self.start()
        steps = self.wait_report("media", timeout=60)
        self.assertAlmostEqual(steps["start"], 5, delta=0.5)
        self.assertAlmostEqual(steps["next"], 15, delta=0.5)
        self.assertEqual(steps["barAfterNext"], "00:15")
        self.assertAlmostEqual(steps["previous"], 5, delta=0.5)
        self.assertEqual([steps["pausedBefore"], steps["pausedAfterSpace"], steps["pausedAfterSecondSpace"]],
                         [True, False, True])
        self.assertEqual(steps["keys"], ["MediaTrackNext/MediaTrackNext", "MediaTrackPrevious/MediaTrackPrevious",
                                         "Space/Space", "Space/Space"])
        self.assertTrue(steps["unknownKey"].startswith("rejected"), steps["unknownKey"])
        self.assertEqual(app.terminate(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
