"""The terminal client on a private session bus: the real client in tmux, signed in to
the local service and playing through a private PulseAudio, driven by the real
controllers (playerctl, busctl, gdbus) and watched with dbus-monitor. Notifications go to
notify_standin.py, a recording stand-in for a notification server: no real notification
daemon can run here, it needs a desktop session."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
for sub in ("support", "playback"):
    sys.path.insert(0, os.path.join(TESTS, sub))
import soundlab  # noqa: E402
from private_bus import PrivateBus  # noqa: E402
from signed_in_client import ClientTest  # noqa: E402

COLS, ROWS = 120, 40
OBJECT = "/org/mpris/MediaPlayer2"
NAME = "org.mpris.MediaPlayer2.tunora"

# Liked tracks of the demo account: (title, artist, seconds).
LIKED = [("Le phare éteint", None, 8), ("Pluie d'avril", "Lune Vermeil", 20), ("Guitare rouillée", None, 25),
         ("Rive gauche", None, 14), ("Adagio des grues", None, 17), ("Boulevard périphérique", None, 29)]

class Monitor:
    """dbus-monitor of the player's signals, from creation until stop()."""

    def __init__(self, bus):
        self.path = os.path.join(bus.dir, "monitor-%d.txt" % time.monotonic_ns())
        self.file = open(self.path, "w")
        self.proc = subprocess.Popen(
            ["dbus-monitor", "--session", "type='signal',path='%s'" % OBJECT],
            env=bus.env, stdout=self.file, stderr=subprocess.DEVNULL)
        soundlab.wait_for(lambda: os.path.getsize(self.path) > 0, 10)

    def text(self):
        self.file.flush()
        with open(self.path) as f:
            return f.read()

    def signals(self, member):
        """The bodies of the signals named member seen so far."""
        blocks = re.split(r"\n(?=signal )", self.text())
        return [b for b in blocks if b.startswith("signal ") and ("member=%s" % member) in b.splitlines()[0]]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.file.close()


def peak(samples):
    mono = soundlab.left(samples)
    return max((abs(s) for s in mono), default=0)


class ClientOnBus(ClientTest):
    sound = True

    def setUp(self):
        super().setUp()
        self.bus = PrivateBus()
        self.addCleanup(self.bus.stop)
        self.cache = tempfile.mkdtemp(prefix="tunora-cache-")
        self.addCleanup(shutil.rmtree, self.cache, True)

    def client_env(self, bus=True, extra=None):
        """What the client is given beside the fixture's service and sound server: its
        cover cache and the private bus (a runtime folder without a bus socket: only
        the address names a bus)."""
        env = {"XDG_CACHE_HOME": self.cache, "DBUS_SESSION_BUS_ADDRESS": self.bus.address if bus else ""}
        env.update(extra or {})
        return env

    def start(self, sign_in=True, conf=None, **kw):
        """The client, signed in unless told otherwise; conf is the text of its tui.conf."""
        home = self.new_home()
        if conf is not None:
            folder = os.path.join(home, ".config", "tunora")
            os.makedirs(folder, mode=0o700)
            path = os.path.join(folder, "tui.conf")
            with open(path, "w") as f:
                f.write(conf)
            os.chmod(path, 0o600)
        return self.client(COLS, ROWS, env=self.client_env(**kw), home=home, sound=True,
                           sign_in="form" if sign_in else None,
                           wait_for="Playlist · 7 titres" if sign_in else None)

    # --- helpers on the screen ---

    def open_liked(self, tui):
        col, row = tui.find_text("Playlist · 7 titres")
        tui.click(col, row - 1)
        tui.wait_for_text("demo · 7 titres")

    def bar_title(self, tui):
        return tui.screen().line(ROWS - 3)[8:COLS // 4 - 3].strip()

    def wait_title(self, tui, title):
        room = COLS // 4 - 11
        shown = title if len(title) <= room else title[:room - 1] + "…"
        tui.wait_until(lambda: self.bar_title(tui) == shown, 15, "bar title " + shown)

    def play_button(self, tui):
        line = tui.screen().line(ROWS - 3)
        return "❚❚" if "❚❚" in line else "▶" if "  ▶  " in line else "?"

    def elapsed(self, tui):
        left = (COLS - (COLS // 2 - 14)) // 2
        text = tui.screen().line(ROWS - 1)[left - 9:left - 1].strip()
        minutes, secs = text.split(":")
        return int(minutes) * 60 + int(secs)

    def volume_shown(self, tui):
        return tui.screen().line(ROWS - 1)[COLS - 7:COLS - 2].strip()

    def play_liked(self, tui, index):
        self.open_liked(tui)
        title = LIKED[index][0]
        col, row = tui.wait_until(lambda: tui.find_text(title), what=title)
        tui.click(col, row)
        tui.send_keys("Enter")
        self.wait_title(tui, title)
        tui.wait_until(lambda: self.play_button(tui) == "❚❚", what="playing")

    def wait_bus(self, predicate, what, timeout=15):
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            try:
                last = predicate()
                if last:
                    return last
            except (AssertionError, subprocess.TimeoutExpired) as e:
                last = e
            time.sleep(0.1)
        self.fail("timed out waiting for %s (last: %r)" % (what, last))

    def metadata(self):
        fmt = "{{mpris:trackid}}|{{mpris:length}}|{{xesam:title}}|{{xesam:artist}}|{{mpris:artUrl}}"
        out = self.bus.playerctl("metadata", "--format", fmt, check=False)
        parts = out.split("|")
        return parts if len(parts) == 5 else None

    # --- tests ---

    def test_playerctl_sees_the_track_and_drives_the_player(self):
        tui = self.start()
        self.wait_bus(lambda: NAME in self.bus.names(), "the name on the bus")
        self.assertEqual(self.bus.playerctl("status"), "Stopped")
        monitor = Monitor(self.bus)
        self.addCleanup(monitor.stop)
        recording = self.pulse.record()
        self.addCleanup(recording.stop)
        self.play_liked(tui, 5)  # Boulevard périphérique, 29 s

        # Metadata: the track, its length and the cover file the client decoded.
        meta = self.wait_bus(lambda: (lambda m: m if m and m[2] == LIKED[5][0] and m[4].startswith("file://")
                                      else None)(self.metadata()), "metadata with the cover file")
        trackid, length, title, artist, art = meta
        trackid = trackid.strip("'")
        self.assertTrue(trackid.startswith("/com/tunora/Tunora/track/"), trackid)
        self.assertEqual(int(length), 29 * 1000000)
        self.assertTrue(artist)
        cover = art[len("file://"):]
        self.assertTrue(cover.startswith(os.path.join(self.cache, "tunora", "covers") + "/"), cover)
        with open(cover, "rb") as f:
            png = f.read()
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual((int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")), (48, 48))
        self.assertEqual(self.bus.playerctl("status"), "Playing")

        # Pause: the button and the bus say so, and the sound stops.
        tui.send_keys("Space")  # the key and the bus agree on one state...
        tui.wait_until(lambda: self.play_button(tui) == "▶", what="paused by key")
        self.wait_bus(lambda: self.bus.playerctl("status") == "Paused", "Paused")
        self.bus.playerctl("play-pause")  # ...which the bus then changes
        tui.wait_until(lambda: self.play_button(tui) == "❚❚", what="playing again")
        self.bus.playerctl("play-pause")
        tui.wait_until(lambda: self.play_button(tui) == "▶", what="paused by the bus")
        time.sleep(0.6)
        quiet_from = len(recording.so_far())
        time.sleep(1.0)
        self.assertLess(peak(recording.so_far()[quiet_from:]), 50, "sound while paused")
        self.bus.playerctl("play")
        tui.wait_until(lambda: self.play_button(tui) == "❚❚", what="play")

        # Seek: absolute and relative, each announced with Seeked.
        self.bus.playerctl("position", "15")
        tui.wait_until(lambda: self.elapsed(tui) in (15, 16, 17), what="position 15")
        self.wait_bus(lambda: any("int64 15000000" in s for s in monitor.signals("Seeked")), "Seeked 15 s")
        pos = float(self.bus.playerctl("position"))
        self.assertGreaterEqual(pos, 15.0)
        self.assertLess(pos, 19.0)
        self.bus.playerctl("position", "5-")
        tui.wait_until(lambda: self.elapsed(tui) in range(10, 14), what="5 s back")
        self.wait_bus(lambda: len(monitor.signals("Seeked")) >= 2, "second Seeked")
        # A position for another track, or past the end of this one, is ignored.
        seeked = len(monitor.signals("Seeked"))
        for track, position in (("/com/tunora/Tunora/track/other", "2000000"), (trackid, "31000000")):
            self.bus.run("busctl", "--user", "call", NAME, OBJECT, "org.mpris.MediaPlayer2.Player",
                         "SetPosition", "ox", track, position)
        # A valid position sent after them: once its Seeked is out, the client has handled
        # the two before it, and they must have sent none. It lies well away from where
        # the track is (10 s or more): a position the track is at anyway is no jump and
        # announces nothing.
        self.bus.run("busctl", "--user", "call", NAME, OBJECT, "org.mpris.MediaPlayer2.Player",
                     "SetPosition", "ox", trackid, "6000000")
        self.wait_bus(lambda: len(monitor.signals("Seeked")) > seeked, "Seeked of the valid position")
        self.assertIn(self.elapsed(tui), range(6, 10))
        after = monitor.signals("Seeked")[seeked:]
        self.assertEqual(len(after), 1, after)
        self.assertIn("int64 6000000", after[0])

        # Volume: shown, reported and heard.
        time.sleep(0.3)
        loud_from = len(recording.so_far())
        time.sleep(1.5)
        loud = peak(recording.so_far()[loud_from:])
        self.bus.playerctl("volume", "0.5")
        tui.wait_until(lambda: self.volume_shown(tui) == "50%", what="50%")
        self.assertEqual(float(self.bus.playerctl("volume")), 0.5)
        time.sleep(0.5)
        soft_from = len(recording.so_far())
        time.sleep(1.5)
        soft = peak(recording.so_far()[soft_from:])
        self.assertGreater(loud, 1000)
        self.assertLess(soft, loud * 0.85, "volume 0.5 is not quieter (%d, %d)" % (soft, loud))
        # Outside 0..1 is clamped; the key then moves on from there.
        self.bus.run("busctl", "--user", "set-property", NAME, OBJECT, "org.mpris.MediaPlayer2.Player",
                     "Volume", "d", "1.7")
        tui.wait_until(lambda: self.volume_shown(tui) == "100%", what="100%")
        tui.send_keys("-")
        tui.wait_until(lambda: self.volume_shown(tui) == "95%", what="95%")
        self.wait_bus(lambda: abs(float(self.bus.playerctl("volume")) - 0.95) < 1e-6, "volume 0.95 on the bus")

        # Repeat and shuffle: the messages of the buttons, the buttons, the bus.
        self.bus.playerctl("loop", "Track")
        tui.wait_for_text("Répéter le titre")
        tui.wait_until(lambda: "↻1" in tui.screen().line(ROWS - 3), what="repeat-track button")
        self.assertEqual(self.bus.playerctl("loop"), "Track")
        self.bus.playerctl("loop", "None")
        tui.wait_for_text("Répétition désactivée")
        self.bus.playerctl("shuffle", "On")
        tui.wait_for_text("Lecture aléatoire activée")
        self.assertEqual(self.bus.playerctl("shuffle"), "On")
        self.bus.playerctl("shuffle", "Off")
        tui.wait_for_text("Lecture aléatoire désactivée")

        # Next and previous: what is shown, what is streamed, what the bus says.
        streams = lambda: len([r for r in self.svc.requests() if r["path"].startswith("/api/stream/")])
        before = streams()
        self.bus.playerctl("previous")  # more than 3 s in: back to the start of this track
        tui.wait_until(lambda: self.elapsed(tui) <= 2, what="start of the track")
        self.bus.playerctl("previous")
        self.wait_title(tui, LIKED[4][0])
        self.wait_bus(lambda: (self.metadata() or [None] * 5)[2] == LIKED[4][0], "previous in the metadata")
        self.bus.playerctl("next")
        self.wait_title(tui, LIKED[5][0])
        self.wait_bus(lambda: (self.metadata() or [None] * 5)[2] == LIKED[5][0], "next in the metadata")
        self.assertGreater(streams(), before)

        # Every change was announced, from the main loop, and never per frame: a quiet
        # second of playing announces nothing.
        changed = "\n".join(monitor.signals("PropertiesChanged"))
        for prop in ("PlaybackStatus", "Metadata", "Volume", "LoopStatus", "Shuffle"):
            self.assertIn('string "%s"' % prop, changed)
        self.assertNotIn('string "Position"', changed)
        time.sleep(1.0)
        count = len(monitor.signals("PropertiesChanged"))
        time.sleep(2.0)
        self.assertEqual(len(monitor.signals("PropertiesChanged")), count, "signals while nothing changed")

    def test_root_interface_and_quit(self):
        tui = self.start()
        self.wait_bus(lambda: NAME in self.bus.names(), "the name on the bus")
        get = lambda prop: self.bus.run("busctl", "--user", "get-property", NAME, OBJECT,
                                        "org.mpris.MediaPlayer2", prop)
        self.assertEqual(get("Identity"), 's "Tunora"')
        self.assertEqual(get("DesktopEntry"), 's "com.tunora.Tunora"')
        self.assertEqual(get("CanQuit"), "b true")
        self.assertEqual(get("CanRaise"), "b false")
        self.assertEqual(get("HasTrackList"), "b false")
        self.assertEqual(get("SupportedUriSchemes"), "as 0")
        player = lambda prop: self.bus.run("busctl", "--user", "get-property", NAME, OBJECT,
                                           "org.mpris.MediaPlayer2.Player", prop)
        self.assertEqual(player("Rate"), "d 1")
        self.assertEqual(player("CanControl"), "b true")
        self.assertEqual(player("CanPlay"), "b false")  # nothing to play yet
        refused = subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", OBJECT,
                                  "--method", "org.mpris.MediaPlayer2.Player.OpenUri", "file:///x.mp3"],
                                 env=self.bus.env, capture_output=True, text=True, timeout=15)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("org.freedesktop.DBus.Error.NotSupported", refused.stderr)
        self.bus.run("gdbus", "call", "--session", "--dest", NAME, "--object-path", OBJECT,
                     "--method", "org.mpris.MediaPlayer2.Quit")
        self.assertEqual(tui.wait_exit(), 0)
        self.assertTrue(tui.terminal_restored())
        self.wait_bus(lambda: NAME not in self.bus.names(), "the name released")

    def test_signed_out_client_cannot_be_driven(self):
        tui = self.start(sign_in=False)
        tui.wait_for_text("Se connecter")
        self.wait_bus(lambda: NAME in self.bus.names(), "the name on the bus")
        self.assertEqual(self.bus.playerctl("status"), "Stopped")
        player = lambda prop: self.bus.run("busctl", "--user", "get-property", NAME, OBJECT,
                                           "org.mpris.MediaPlayer2.Player", prop)
        for prop in ("CanControl", "CanGoNext", "CanSeek"):
            self.assertEqual(player(prop), "b false", prop)
        self.bus.playerctl("volume", "0.3", check=False)
        self.assertEqual(player("Volume"), "d 0.8")

    def test_a_second_client_takes_an_instance_name(self):
        first = self.start(sign_in=False)
        self.wait_bus(lambda: NAME in self.bus.names(), "first name")
        second = self.start(sign_in=False)
        instance = "%s.instance%d" % (NAME, second.pid())
        self.wait_bus(lambda: instance in self.bus.names(), instance)
        players = self.bus.run("playerctl", "--list-all").split()
        self.assertIn("tunora", players)
        self.assertIn("tunora.instance%d" % second.pid(), players)
        self.assertTrue(first.pid())

    def test_without_a_bus_the_client_runs_as_before(self):
        tui = self.start(bus=False)
        self.play_liked(tui, 1)
        tui.send_keys("Space")
        tui.wait_until(lambda: self.play_button(tui) == "▶", what="paused")
        self.assertIsNone(tui.find_text("Bus de session"))
        self.assertEqual(self.bus.names(), [n for n in self.bus.names() if "mpris" not in n])

    def test_a_bus_that_goes_away_turns_the_feature_off_once(self):
        tui = self.start()
        self.wait_bus(lambda: NAME in self.bus.names(), "the name on the bus")
        self.bus.proc.kill()
        self.bus.proc.wait(10)
        tui.wait_for_text("Bus de session perdu : contrôle multimédia désactivé")
        # The client goes on: the keys still play.
        tui.wait_gone("Bus de session perdu", timeout=10)
        self.play_liked(tui, 1)
        self.assertIsNone(tui.find_text("Bus de session"))

    def test_an_address_without_a_bus_says_so_once(self):
        tui = self.start(sign_in=False, extra={"DBUS_SESSION_BUS_ADDRESS":
                                               "unix:path=" + os.path.join(self.cache, "no-bus")})
        # Said once the frame can show it: after the sign-in.
        tui.fill_sign_in()
        tui.wait_for_text("Bus de session injoignable : contrôle multimédia désactivé")
        tui.wait_for_text("Playlist · 7 titres")


class Notifications(ClientOnBus):
    def setUp(self):
        super().setUp()
        self.log = os.path.join(self.bus.dir, "notifications.jsonl")
        # The Debian interpreter, beside which python3-dbus and python3-gi are installed.
        python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        self.server = subprocess.Popen([python, os.path.join(HERE, "notify_standin.py"), self.log],
                                       env=self.bus.env, stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.stop_server)
        self.assertEqual(self.server.stdout.readline().strip(), "ready")

    def stop_server(self):
        self.server.terminate()
        self.server.wait(10)

    def notifications(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    # The connection tests of the parent run once, not again here.
    test_playerctl_sees_the_track_and_drives_the_player = None
    test_root_interface_and_quit = None
    test_signed_out_client_cannot_be_driven = None
    test_a_second_client_takes_an_instance_name = None
    test_without_a_bus_the_client_runs_as_before = None
    test_a_bus_that_goes_away_turns_the_feature_off_once = None
    test_an_address_without_a_bus_says_so_once = None

    def test_one_notification_per_track_change_with_the_cover(self):
        tui = self.start(conf="notifications = on\n")
        self.play_liked(tui, 1)
        first = self.wait_bus(lambda: self.notifications(), "first notification")
        self.assertEqual(len(first), 1)
        n = first[0]
        self.assertEqual((n["app_name"], n["summary"], n["body"], n["replaces_id"]),
                         ("Tunora", "Pluie d'avril", "Lune Vermeil", 0))
        image = n["hints"].get("image-path", "")
        self.assertTrue(image.startswith("file://" + self.cache), n["hints"])
        with open(image[len("file://"):], "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        # Pausing and playing on is no track change.
        tui.send_keys("Space")
        tui.wait_until(lambda: self.play_button(tui) == "▶", what="paused")
        tui.send_keys("Space")
        time.sleep(1.5)
        self.assertEqual(len(self.notifications()), 1)
        # Three tracks in quick succession: never more than one a second, each replacing
        # the last, and the last one is about the track that plays.
        for _ in range(3):
            tui.send_keys("n")
            time.sleep(0.2)
        self.wait_title(tui, LIKED[4][0])
        self.wait_bus(lambda: (self.notifications() or [{}])[-1].get("summary") == LIKED[4][0], "last track")
        time.sleep(1.5)
        sent = self.notifications()
        self.assertLessEqual(len(sent), 1 + 2)
        self.assertTrue(all(s["replaces_id"] == first[0]["id"] for s in sent[1:]), sent)
        gaps = [b["time"] - a["time"] for a, b in zip(sent, sent[1:])]
        self.assertTrue(all(g >= 0.95 for g in gaps), gaps)
        self.assertEqual(sent[-1]["summary"], LIKED[4][0])

    def test_nothing_while_the_terminal_has_the_focus_or_when_off(self):
        tui = self.start(conf="notifications = on\n")
        tui.send_raw("\x1b[I")  # focus reporting: the terminal has the focus
        self.play_liked(tui, 1)
        tui.send_keys("n")
        self.wait_title(tui, LIKED[2][0])
        self.assertEqual(self.notifications(), [])
        tui.send_raw("\x1b[O")  # the focus went elsewhere
        tui.send_keys("n")
        self.wait_title(tui, LIKED[3][0])
        self.wait_bus(lambda: len(self.notifications()) == 1, "one notification once unfocused")
        self.assertEqual(self.notifications()[0]["summary"], LIKED[3][0])
        # Notifications go out in the order of the track changes: with the next track's
        # out, none can still come for the one played while focused.
        self.assertEqual([n["summary"] for n in self.notifications()], [LIKED[3][0]])

    def test_off_by_default(self):
        tui = self.start()
        self.play_liked(tui, 1)
        tui.send_keys("n")
        self.wait_title(tui, LIKED[2][0])
        time.sleep(2.5)
        self.assertEqual(self.notifications(), [])


if __name__ == "__main__":
    unittest.main()
