"""The desktop window as a media player on a private session bus: the real program in
Xvfb with real WebKit playing the local service's demo track, driven by the real
playerctl and gdbus."""

import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
import test_desktop_app as base  # noqa: E402
from private_bus import PrivateBus  # noqa: E402
from test_desktop_app import ORIGIN, PROGRAM, WAIT, poll  # noqa: E402

PLAYER = "com.tunora.Tunora"
NAME = "org.mpris.MediaPlayer2." + PLAYER


@unittest.skipUnless(ORIGIN and os.path.exists(PROGRAM), "test build of the desktop application missing")
class DesktopMediaPlayer(base.DesktopFixture):
    def setUp(self):
        super().setUp()
        self.bus = PrivateBus()
        self.addCleanup(self.bus.stop)

    def ctl(self, *args):
        return self.bus.run("playerctl", "-p", PLAYER, *args, check=False)

    def test_playerctl_sees_and_drives_the_page_playback(self):
        self.service.scenario("presence")
        app = self.start(extra={"DBUS_SESSION_BUS_ADDRESS": self.bus.address})
        playing = self.wait_report("presence", lambda d: d["step"] in ("playing", "play failed"), timeout=60)
        self.assertEqual(playing["step"], "playing", playing)
        self.assertTrue(poll(lambda: NAME in self.bus.names(), WAIT), self.bus.names())
        fmt = "{{xesam:title}}|{{xesam:artist}}|{{mpris:length}}"
        meta = poll(lambda: (lambda m: m if m.startswith("Pas à pas|") else None)(self.ctl("metadata", "--format", fmt)),
                    WAIT)
        self.assertEqual(meta, "Pas à pas|Les Ondes|20000000")
        self.assertEqual(self.ctl("status"), "Playing")
        # The page's own player follows the bus: pause and play again, as the page reports.
        self.ctl("play-pause")
        self.assertTrue(poll(lambda: self.ctl("status") == "Paused", WAIT), app.log())
        self.ctl("play")
        self.assertTrue(poll(lambda: self.ctl("status") == "Playing", WAIT), app.log())
        self.ctl("pause")
        self.assertTrue(poll(lambda: self.ctl("status") == "Paused", WAIT), app.log())
        self.assertEqual(self.bus.run("busctl", "--user", "get-property", NAME, "/org/mpris/MediaPlayer2",
                                      "org.mpris.MediaPlayer2", "DesktopEntry"), 's "com.tunora.Tunora"')
        # Quit ends the program as the tray's "Quit Tunora" does.
        self.bus.run("gdbus", "call", "--session", "--dest", NAME, "--object-path", "/org/mpris/MediaPlayer2",
                     "--method", "org.mpris.MediaPlayer2.Quit")
        self.assertEqual(app.proc.wait(timeout=WAIT), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
