"""The player bar, the playback keys, the side panel and the liked-tracks page: the real
client in tmux, signed in to the local service, playing through a private PulseAudio."""

import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
for sub in ("support", "playback"):
    sys.path.insert(0, os.path.join(TESTS, sub))
import soundlab  # noqa: E402,F401
from signed_in_client import ClientTest  # noqa: E402

COLS, ROWS = 120, 40

# The liked tracks of the demo account, in order, with their lengths in seconds.
LIKED = [("Le phare éteint", 8), ("Pluie d'avril", 20), ("Guitare rouillée", 25), ("Rive gauche", 14),
         ("Adagio des grues", 17), ("Boulevard périphérique", 29), ("Bande magnétique", 11)]
# Synced lyrics of "Pluie d'avril": (time, text).
PLUIE_LINES = [(1.0, "Un train, nos rires"), (2.5, "♪"), (4.5, "Nos rires, l'été"), (8.0, "La ville, ta voix"),
               (11.5, "Le phare, un train"), (15.0, "L'été, le phare")]

# Geometry of the bar at COLS x ROWS.
BAR_WIDTH = COLS // 2 - 14
BAR_LEFT = (COLS - BAR_WIDTH) // 2
METER_LEFT = COLS - 15


def seconds(text):
    minutes, secs = text.strip().split(":")
    return int(minutes) * 60 + int(secs)


class PlayerTest(ClientTest):
    sound = True

    def setUp(self):
        super().setUp()
        self.tui = self.client(COLS, ROWS, sound=True, sign_in="form", wait_for="Playlist · 7 titres")

    # --- helpers ---

    def open_liked(self):
        col, row = self.tui.find_text("Playlist · 7 titres")
        self.tui.click(col, row - 1)
        self.tui.wait_for_text("demo · 7 titres")

    def bar_title(self):
        return self.tui.screen().line(ROWS - 3)[8:COLS // 4 - 3].strip()

    @staticmethod
    def shown_title(title):
        room = COLS // 4 - 11
        return title if len(title) <= room else title[:room - 1] + "…"

    def wait_title(self, title):
        shown = self.shown_title(title)
        self.tui._wait_showing_screen(lambda: self.bar_title() == shown, 15, "bar title " + shown)

    def streams_asked(self):
        return len([p for p in self.api_paths("GET") if p.startswith("/api/stream/")])

    def play_button(self):
        line = self.tui.screen().line(ROWS - 3)
        return "❚❚" if "❚❚" in line else "▶" if "  ▶  " in line else "?"

    def wait_playing(self):
        self.tui.wait_until(lambda: self.play_button() == "❚❚", what="playing")

    def elapsed(self):
        return seconds(self.tui.screen().line(ROWS - 1)[BAR_LEFT - 9:BAR_LEFT - 1])

    def primary(self):
        """The theme's primary colour, read from the progress knob."""
        screen = self.tui.screen()
        col = screen.line(ROWS - 1).index("●")
        return screen.cell(col, ROWS - 1).fg

    def play_liked(self, index, double_click=False):
        """Plays the liked track at index: a double click on its title, or a click that
        selects it and Enter."""
        title = LIKED[index][0]
        col, row = self.tui.wait_until(lambda: self.tui.find_text(title), what=title)
        self.tui.click(col, row)
        if double_click:
            self.tui.click(col, row)
        else:
            self.tui.send_keys("Enter")
        self.wait_title(title)
        self.wait_playing()

    def pause_at_start(self):
        self.tui.send_keys("Space")
        self.tui.wait_until(lambda: self.play_button() == "▶", what="paused")

    def api_paths(self, method):
        return [r["path"] for r in self.svc.requests() if r["method"] == method]

    # --- tests ---

    def test_liked_page_plays_with_enter_and_the_transport_keys(self):
        tui = self.tui
        self.open_liked()
        tui.send_keys("Down")
        tui.send_keys("Enter")
        self.wait_title("Pluie d'avril")
        self.wait_playing()
        # Real sound: the client has a stream on the sound server.
        tui.wait_until(lambda: len(self.pulse.sink_inputs()) == 1, what="sink input")
        self.assertIn("Lune Vermeil", tui.screen().line(ROWS - 2))
        tui.send_keys("Space")
        tui.wait_until(lambda: self.play_button() == "▶", what="paused")
        tui.send_keys("Space")
        self.wait_playing()
        tui.send_keys("n")
        self.wait_title("Guitare rouillée")
        tui.send_keys("p")
        self.wait_title("Pluie d'avril")
        # The queue panel shows the liked list under its label.
        tui.send_keys("f")
        tui.wait_for_text("File d'attente · 7 titres")
        self.assertIsNotNone(tui.find_text("Titres likés"))
        # With the focus on the panel, the queue table takes the keys: Enter plays its row.
        tui.send_keys("Tab")
        tui.send_keys("Down")
        tui.send_keys("Down")
        tui.send_keys("Enter")
        self.wait_title("Guitare rouillée")
        tui.send_keys("p")
        self.wait_title("Pluie d'avril")
        # Shuffle and repeat, with their messages and the buttons' colours.
        tui.send_keys("s")
        tui.wait_for_text("Lecture aléatoire activée")
        shuffle = [c for c in range(COLS) if tui.screen().line(ROWS - 3)[c:c + 1] == "⇄"][0]
        self.assertEqual(tui.screen().cell(shuffle, ROWS - 3).fg, self.primary())
        for text in ("Répéter la file", "Répéter le titre", "Répétition désactivée"):
            tui.send_keys("r")
            tui.wait_for_text(text)
            if text == "Répéter le titre":
                self.assertIn("↻1", tui.screen().line(ROWS - 3))
        tui.send_keys("s")
        tui.wait_for_text("Lecture aléatoire désactivée")

    def test_double_click_plays_and_a_report_pays_coins(self):
        tui = self.tui
        self.open_liked()
        self.play_liked(3, double_click=True)
        time.sleep(4.5)
        tui.send_keys("n")
        self.wait_title(LIKED[4][0])
        tui.wait_for_text("+1 TN'Coins")
        tui.wait_for_text("◎ 1 201")
        self.assertIn("/api/stats/play", self.api_paths("POST"))

    def test_seek_by_keys_and_by_dragging_the_progress_bar(self):
        tui = self.tui
        self.open_liked()
        self.play_liked(5)  # 29 s
        self.pause_at_start()
        start = self.elapsed()
        tui.send_keys(".")
        tui.wait_until(lambda: self.elapsed() == start + 10, what="+10 s")
        tui.send_keys("S-Right")
        tui.wait_until(lambda: self.elapsed() == start + 20, what="+20 s")
        tui.send_keys(",")
        tui.wait_until(lambda: self.elapsed() == start + 10, what="-10 s")
        tui.send_keys("S-Left")
        tui.send_keys("S-Left")
        tui.wait_until(lambda: self.elapsed() == 0, what="not below 0")
        # Three more steps from 0 stop one second before the end.
        for _ in range(3):
            tui.send_keys(".")
        tui.wait_until(lambda: self.elapsed() == 28, what="duration - 1")
        # Dragging: the elapsed time follows the pointer; the seek happens at the release.
        row = ROWS - 1
        tui.mouse(BAR_LEFT + 2, row, 0)
        tui.mouse(BAR_LEFT + BAR_WIDTH // 2, row, 32)
        tui.wait_until(lambda: self.elapsed() == int(0.5 * 29), what="pending position")
        tui.mouse(BAR_LEFT + BAR_WIDTH // 4, row, 32)
        quarter = int((BAR_WIDTH // 4) / BAR_WIDTH * 29)
        tui.wait_until(lambda: self.elapsed() == quarter, what="pending follows")
        tui.mouse(BAR_LEFT + BAR_WIDTH // 4, row, 0, release=True)
        tui.send_keys("Space")
        self.wait_playing()
        # Played on from the released position, not from the middle: the first second it
        # shows past the quarter is the next one.
        after = tui.wait_until(lambda: (lambda e: e if e is not None and e > quarter else None)(self.elapsed()),
                               what="playing on")
        self.assertIn(after, range(quarter + 1, quarter + 3))

    def test_volume_by_wheel_click_and_drag(self):
        tui = self.tui
        row = ROWS - 1

        def volume():
            return tui.screen().line(row)[COLS - 7:COLS - 2].strip()

        def cells():
            return tui.screen().line(row)[METER_LEFT:METER_LEFT + 8]

        tui.wait_until(lambda: volume() == "80%", what="80%")
        tui.scroll(METER_LEFT + 3, row, "up")
        tui.wait_until(lambda: volume() == "85%", what="85%")
        tui.scroll(METER_LEFT + 3, row, "down", times=3)
        tui.wait_until(lambda: volume() == "70%", what="70%")
        tui.click(METER_LEFT, row)
        tui.wait_until(lambda: volume() == "12%", what="12%")
        self.assertEqual(cells(), "▮▯▯▯▯▯▯▯")
        tui.drag((METER_LEFT, row), (METER_LEFT + 3, row))
        tui.wait_until(lambda: volume() == "50%", what="50%")
        self.assertEqual(cells(), "▮▮▮▮▯▯▯▯")
        tui.drag((METER_LEFT + 3, row), (METER_LEFT + 7, row))
        tui.wait_until(lambda: volume() == "100%", what="100%")
        self.assertEqual(cells(), "▮▮▮▮▮▮▮▮")
        self.assertEqual(tui.screen().line(row)[COLS - 18], "◀")
        tui.send_keys("-")
        tui.wait_until(lambda: volume() == "95%", what="95%")

    def test_end_of_track_from_the_sleep_menu(self):
        tui = self.tui
        self.open_liked()
        self.play_liked(0)  # 8 s
        streams = self.streams_asked()
        primary = self.primary()
        tui.click(COLS - 5, ROWS - 3)
        tui.wait_for_text("Minuterie de sommeil")
        col, row = tui.find_text("Fin du titre")
        tui.click(col, row)
        tui.wait_for_text("Minuterie : arrêt à la fin du titre")
        self.assertEqual(tui.screen().cell(COLS - 5, ROWS - 3).fg, primary)
        tui.wait_for_text("Minuterie : fin du titre, lecture arrêtée", timeout=30)
        tui.wait_until(lambda: self.play_button() == "▶", what="stopped")
        # The stop and its message come from the turn that would otherwise have moved on to
        # the next track: the frames that show them still show the track that ended, and
        # only its stream was asked for.
        self.assertEqual(self.bar_title(), self.shown_title(LIKED[0][0]))
        self.assertEqual(self.streams_asked(), streams)
        self.assertNotEqual(tui.screen().cell(COLS - 5, ROWS - 3).fg, primary)

    def test_synced_lyrics_follow_the_position(self):
        tui = self.tui
        self.open_liked()
        self.play_liked(1)  # "Pluie d'avril"
        self.pause_at_start()
        tui.send_keys("y")
        middle = 2 + (ROWS - 6) // 2
        panel_left = COLS - 36

        def current():
            screen = tui.screen()
            line = screen.line(middle)[panel_left + 2:].strip()
            return line

        # Paused positions from the progress bar: the line lights up 0.25 s early.
        for column, expected in ((18, "La ville, ta voix"), (17, "Nos rires, l'été")):
            position = column / BAR_WIDTH * 20
            with self.subTest(position=position):
                tui.drag((BAR_LEFT + column, ROWS - 1), (BAR_LEFT + column, ROWS - 1))
                tui.wait_until(lambda: current() == expected, what=expected)
                screen = tui.screen()
                col, _ = screen.find(expected)
                self.assertEqual(screen.cell(col, middle).fg, self.primary())
                self.assertTrue(screen.cell(col, middle).bold)
        # Playing: each frame highlights the line of the position it shows. The bar's
        # elapsed time is whole seconds (the position lies in [shown, shown + 1)), and the
        # bar and the panel read the position separately within one frame, a write apart
        # (about 0.1 s), so a line is right when its time span meets that second.
        tui.drag((BAR_LEFT, ROWS - 1), (BAR_LEFT, ROWS - 1))
        tui.send_keys("Space")
        lead, slack = 0.25, 0.15
        starts = [t - lead for t, _ in PLUIE_LINES]
        spans = {text: (start, end) for (_, text), start, end in
                 zip(PLUIE_LINES, starts, starts[1:] + [float("inf")])}
        seen = []
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and len(seen) < 5:
            screen = tui.screen()
            text = screen.line(middle)[panel_left + 2:].strip()
            shown = seconds(screen.line(ROWS - 1)[BAR_LEFT - 9:BAR_LEFT - 1])
            if text not in spans or shown is None:
                continue
            start, end = spans[text]
            self.assertTrue(start < shown + 1 + slack and end > shown - slack,
                            "%r highlighted at %s s" % (text, shown))
            if not seen or seen[-1] != text:
                seen.append(text)
        # The highlight moved forward through the lines, one after the other.
        self.assertGreaterEqual(len(seen), 4, seen)
        order = [text for _, text in PLUIE_LINES]
        indexes = [order.index(text) for text in seen]
        self.assertEqual(indexes, list(range(indexes[0], indexes[0] + len(indexes))), seen)

    def test_friends_panel_double_click_plays_and_plain_lyrics_scroll(self):
        tui = self.tui
        tui.send_keys("w")
        tui.wait_for_text("Activité de vos amis")
        tui.wait_for_text("♪ Les mouettes savent")
        self.assertIn("Hors ligne", tui.text())
        # The header's friends counter toggles the same panel, and asks for the activity.
        asked = self.api_paths("GET").count("/api/friends/activity")
        counter = tui.find_text(" ☺ ")
        tui.click(counter[0] + 1, counter[1])
        tui.wait_gone("Activité de vos amis")
        counter = tui.find_text(" ☺ ")  # the header is wider without the panel
        tui.click(counter[0] + 1, counter[1])
        tui.wait_for_text("Activité de vos amis")
        tui.wait_until(lambda: self.api_paths("GET").count("/api/friends/activity") > asked, what="refresh")
        col, row = tui.find_text("camille")
        tui.click(col, row)
        tui.click(col, row)
        self.wait_title("Les mouettes savent")
        self.wait_playing()
        # Its lyrics are plain text: the first line at the view's top, wheel scrolls by 3.
        tui.send_keys("y")
        panel_left = COLS - 36

        def top_line():
            return tui.screen().line(2)[panel_left + 2:].strip()

        tui.wait_until(lambda: top_line() == "Les mouettes savent", what="plain lyrics")
        third = tui.screen().line(5)[panel_left + 2:].strip()
        tui.scroll(panel_left + 10, 10, "down")
        tui.wait_until(lambda: top_line() == third, what="scrolled by 3")
        tui.scroll(panel_left + 10, 10, "up", times=2)
        tui.wait_until(lambda: top_line() == "Les mouettes savent", what="back at the top")


if __name__ == "__main__":
    unittest.main()
