"""The tray icon in the real program: a small notification area (tray_host.py, run by the
system python with python3-xlib) docks the icon in Xvfb, and xdotool clicks it and drives
its menu from the keyboard. Closing the window is asked for as a window manager does
(WM_DELETE_WINDOW), since Xvfb runs none.
"""

import os
import shutil
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_desktop_app as base  # noqa: E402
import test_window_updater as window_tests  # noqa: E402
from test_desktop_app import ORIGIN, PROGRAM, WAIT, poll  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"
# Menu entries in order, separators left out: how many times Down reaches each.
MENU = ["Show/Hide", "Previous Track", "Play / Pause", "Next Track", "Recharger sans plugins", "Quit Tunora"]


def have_xlib():
    try:
        return subprocess.run([SYSTEM_PYTHON, "-c", "import Xlib"], stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        return False


class TrayHost:
    """The notification area; lines holds what it reported."""

    def __init__(self, display):
        self.lines = []
        self.proc = subprocess.Popen([SYSTEM_PYTHON, os.path.join(HERE, "tray_host.py")],
                                     env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL)
        threading.Thread(target=self._read, daemon=True).start()
        if not poll(lambda: "ready" in self.lines, 10):
            self.stop()
            raise RuntimeError("tray host did not start: %r" % self.lines)

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.decode().strip())

    def docked(self, timeout=WAIT):
        found = poll(lambda: [int(l.split()[1]) for l in self.lines if l.startswith("docked ")], timeout)
        return found[-1] if found else None

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


@unittest.skipUnless(ORIGIN and os.path.exists(PROGRAM), "test build of the desktop application missing")
@unittest.skipUnless(have_xlib(), "python3-xlib missing")
class Tray(base.DesktopFixture):
    is_main = window_tests.WindowUpdater.is_main

    def start(self, *args, extra=None, cwd=None):
        log_path = os.path.join(self.root, "app-%d.log" % len(self.apps))
        with open(log_path, "wb") as log:
            proc = subprocess.Popen([PROGRAM, *args], env=self.env(None, extra), cwd=cwd or self.root,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        app = base.App(proc, log_path)
        self.apps.append(app)
        return app

    def host(self):
        host = TrayHost(self.display.name)
        self.addCleanup(host.stop)
        return host

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display.name), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def click(self, icon, button):
        self.xdotool("mousemove", "--window", str(icon), "8", "8", "click", str(button))

    def menu(self, icon, entry):
        self.click(icon, 3)
        time.sleep(0.7)
        self.xdotool("key", "--delay", "100", *(["Down"] * (MENU.index(entry) + 1)), "Return")

    def windows(self, app):
        """The program's visible windows, other than its icon docked in the tray host."""
        return [w for w in window_tests.windows_of(self.display.name, app.proc.pid)
                if int(w[0]) != getattr(self, "icon", None)]

    def main_window(self, app):
        found = poll(lambda: [w for w in self.windows(app) if self.is_main(w)])
        self.assertTrue(found, self.windows(app))
        return found[0][0]

    def hidden(self, app):
        return poll(lambda: self.windows(app) == [], 10) is not None

    def close_window(self, window):
        subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "tray_host.py"), "close", window],
                       env=dict(os.environ, DISPLAY=self.display.name), check=True)

    def test_closing_hides_and_the_icon_toggles_the_window(self):
        os.makedirs(os.path.join(self.root, "assets", "logo"))
        shutil.copy(os.path.join(base.SOURCE_DIR, "assets", "logo", "tunora_logo.png"),
                    os.path.join(self.root, "assets", "logo"))
        host = self.host()
        app = self.start()
        icon = self.icon = host.docked()
        self.assertIsNotNone(icon, host.lines)
        window = self.main_window(app)
        self.assertIn("[Tray] Loading icon from: assets/logo/tunora_logo.png", app.log())
        self.close_window(window)
        self.assertTrue(self.hidden(app))
        time.sleep(0.5)
        self.assertIsNone(app.proc.poll())
        for shown in (True, False, True):
            time.sleep(1)  # apart enough not to count as a double click
            self.click(icon, 1)
            if shown:
                self.main_window(app)
            else:
                self.assertTrue(self.hidden(app))
        self.assertEqual(app.terminate(), 0)

    def test_menu_entries_act_on_the_page_and_quit(self):
        plugins = os.path.join(self.home, "config", "tunora", "plugins")
        os.makedirs(plugins)
        with open(os.path.join(plugins, "hand.js"), "w") as f:
            f.write("// ==TunoraPlugin==\n")
        self.service.scenario("tray")
        host = self.host()
        app = self.start()
        icon = host.docked()
        self.assertIsNotNone(icon, host.lines)
        first = self.wait_report("tray-page")
        self.assertEqual(first, {"load": 1, "booted": ["hand.js"]})
        self.wait_report("tray-media", lambda d: d["time"] == 25)
        self.menu(icon, "Previous Track")
        self.wait_report("tray-media", lambda d: abs(d["time"] - 15) <= 1)
        paused = self.service.reports("tray-media")[-1]["paused"]
        self.menu(icon, "Play / Pause")
        self.wait_report("tray-media", lambda d: d["paused"] != paused)
        self.menu(icon, "Recharger sans plugins")
        self.assertEqual(self.wait_report("tray-page", lambda d: d["load"] == 2), {"load": 2, "booted": []})
        self.menu(icon, "Quit Tunora")
        self.assertEqual(app.proc.wait(timeout=WAIT), 0)
        self.assertTrue(poll(lambda: "gone %d" % icon in host.lines, 10), host.lines)

    def test_without_a_tray_host_the_themed_icon_is_used_and_closing_still_hides(self):
        app = self.start()
        window = self.main_window(app)
        self.assertIn("[Tray] Falling back to system icon name: com.tunora", app.log())
        self.close_window(window)
        self.assertTrue(self.hidden(app))
        self.assertIsNone(app.proc.poll())
        self.assertEqual(self.second()[0], 0)
        self.main_window(app)
        self.assertEqual(app.terminate(), 0)

    def test_wayland_branch_has_no_icon_and_closing_ends_the_program(self):
        host = self.host()
        app = self.start(extra={"TUNORA_TEST_TRAY_WAYLAND": "1"})
        window = self.main_window(app)
        self.assertIn("[Tray] Legacy tray disabled on Wayland; closing the window exits the app.", app.log())
        self.assertNotIn("[Tray] Loading icon", app.log())
        self.assertNotIn("[Tray] Falling back", app.log())
        self.assertIsNone(host.docked(timeout=1))
        self.close_window(window)
        self.assertEqual(app.proc.wait(timeout=WAIT), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
