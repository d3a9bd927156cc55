"""Daily use of the real client in tmux against the local service, with real sound: the
command palette and the new keys, the state that survives a restart, the queue panel's
editing, mute, the sleep timer's time left, the configuration file, and the home page's
and search page's focus rules."""

import json
import re
import os
import shutil
import stat
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
for sub in ("support", "playback"):
    sys.path.insert(0, os.path.join(TESTS, sub))
import soundlab  # noqa: E402,F401
from signed_in_client import ClientTest, fixed_morning_tz  # noqa: E402

COLS, ROWS = 120, 40
LIKED = ["Le phare éteint", "Pluie d'avril", "Guitare rouillée", "Rive gauche", "Adagio des grues",
         "Boulevard périphérique", "Bande magnétique"]
BAR_WIDTH = COLS // 2 - 14
BAR_LEFT = (COLS - BAR_WIDTH) // 2


def seconds(text):
    minutes, secs = text.strip().split(":")
    return int(minutes) * 60 + int(secs)


class DailyUseTest(ClientTest):
    sound = True

    def setUp(self):
        super().setUp()
        # One home for every run of a test, so that a second start finds the first one's files.
        self.home = self.new_home()
        self.tui = None

    # --- helpers ---

    def start(self, columns=COLS, rows=ROWS, sign_in=True, env=None):
        """The client in the test's home, signed in through the form unless a session
        from an earlier start is there."""
        self.tui = self.client(columns, rows, env=env, home=self.home, sound=True,
                               sign_in="form" if sign_in else None, wait_for="⚙" if sign_in else None)
        return self.tui

    def quit(self):
        self.tui.send_keys("q")
        self.assertEqual(self.tui.wait_exit(), 0)
        self.tui.stop()

    def open_liked(self):
        col, row = self.tui.wait_until(lambda: self.tui.find_text("Playlist · 7 titres"), what="liked entry")
        self.tui.click(col, row - 1)
        self.tui.wait_for_text("demo · 7 titres")

    def bar_title(self):
        return self.tui.screen().line(ROWS - 3)[8:COLS // 4 - 3].strip()

    def wait_title(self, title):
        room = COLS // 4 - 11
        shown = title if len(title) <= room else title[:room - 1] + "…"
        self.tui._wait_showing_screen(lambda: self.bar_title() == shown, 15, "bar title " + shown)

    def play_button(self):
        line = self.tui.screen().line(ROWS - 3)
        return "❚❚" if "❚❚" in line else "▶" if "  ▶  " in line else "?"

    def elapsed(self):
        return seconds(self.tui.screen().line(ROWS - 1)[BAR_LEFT - 9:BAR_LEFT - 1])

    def volume_text(self):
        return self.tui.screen().line(ROWS - 1)[COLS - 6:COLS - 2].strip()

    def streams_asked(self):
        return len([r for r in self.svc.requests() if r["method"] == "GET" and r["path"].startswith("/api/stream/")])

    def state_files(self):
        folder = os.path.join(self.home, ".local", "state", "tunora")
        return [os.path.join(folder, n) for n in sorted(os.listdir(folder))] if os.path.isdir(folder) else []

    def panel_rows(self):
        """Titles of the queue panel's rows, in order (the panel starts at COLS - 44 at 120 columns)."""
        screen = self.tui.screen()
        rows = []
        for row in range(6, ROWS - 4):
            text = screen.line(row)[COLS - 44:]
            for title in LIKED:
                short = title[:12]
                if short in text:
                    rows.append(title)
        return rows

    # --- tests ---

    def test_palette_runs_every_action_and_the_new_keys_reach_what_was_mouse_only(self):
        tui = self.start()
        tui.send_text(":")
        tui.wait_for_text("Commandes")
        # Every row is listed with its key; typing filters, best first.
        self.assertIsNotNone(tui.find_text("Lecture / pause"))
        tui.send_text("parametr")
        tui.wait_until(lambda: "Paramètres" in tui.text() and "Lecture / pause" not in tui.text(), what="filtered")
        row = tui.find_text("Paramètres")[1]
        self.assertRegex(tui.screen().line(row), r"Paramètres\s+7 │")
        tui.send_keys("Enter")
        tui.wait_for_text("Confidentialité")
        self.assertIsNone(tui.find_text("Commandes"))
        # Escape closes without running anything; Ctrl+P opens it too.
        tui.send_keys("C-p")
        tui.wait_for_text("Commandes")
        tui.send_text("q")
        tui.send_keys("Escape")
        tui.wait_gone("Commandes")
        # "6" Statistics, "7" Settings.
        tui.send_text("6")
        tui.wait_for_text("Mes statistiques")
        tui.send_text("7")
        tui.wait_for_text("Confidentialité")
        # The palette reaches the daily bonus (mouse-only before).
        tui.send_text(":")
        tui.wait_for_text("Commandes")
        tui.send_text("bonus")
        tui.wait_for_text("Récupérer le bonus quotidien")
        tui.send_keys("Enter")
        tui.wait_until(lambda: any(r["method"] == "POST" and r["path"] == "/api/economy/daily"
                                   for r in self.svc.requests()), what="daily bonus posted")
        # "t" opens the sleep-timer menu; choosing 15 minutes shows the time left in the bar.
        tui.send_text("t")
        tui.wait_for_text("Annuler la minuterie")
        tui.send_keys("Enter")
        tui.wait_until(lambda: "☾ 15 min" in tui.screen().line(ROWS - 2), what="time left")
        # "0" mutes and remembers the level; the meter says so; "0" again brings it back.
        level = self.volume_text()
        tui.send_text("0")
        tui.wait_until(lambda: self.volume_text() == "muet", what="muted")
        self.assertIn("◌", tui.screen().line(ROWS - 1))
        tui.send_text("0")
        tui.wait_until(lambda: self.volume_text() == level, what="level back")
        # A click on the speaker does the same.
        col = tui.screen().line(ROWS - 1).index("◀")
        tui.click(col, ROWS - 1)
        tui.wait_until(lambda: self.volume_text() == "muet", what="muted by click")
        # Sign-out through the palette asks first.
        tui.send_text(":")
        tui.send_text("deconnect")
        tui.wait_for_text("Se déconnecter")
        tui.send_keys("Enter")
        tui.wait_for_text("Se déconnecter de Tunora ?")
        tui.send_keys("Escape")
        tui.wait_gone("Se déconnecter de Tunora ?")
        self.assertIsNotNone(tui.find_text("⚙"))

    def test_state_survives_a_restart_paused_at_its_position(self):
        tui = self.start()
        self.open_liked()
        col, row = tui.wait_until(lambda: tui.find_text(LIKED[5]), what="row")
        tui.click(col, row)
        tui.send_keys("Enter")
        self.wait_title(LIKED[5])
        tui.wait_until(lambda: self.play_button() == "❚❚", what="playing")
        for _ in range(4):
            tui.send_text("-")
        tui.send_text("s")
        tui.send_text("r")
        tui.send_text("f")
        tui.wait_for_text("File d'attente · 7 titres")
        tui.send_keys("Space")
        tui.wait_until(lambda: self.play_button() == "▶", what="paused")
        tui.send_text(".")
        tui.wait_until(lambda: self.elapsed() >= 10, what="sought")
        position = self.elapsed()
        volume = self.volume_text()
        self.assertEqual(volume, "60%")
        self.quit()

        files = self.state_files()
        self.assertEqual(len(files), 1)
        mode = stat.S_IMODE(os.stat(files[0]).st_mode)
        self.assertEqual(mode, 0o600)
        with open(files[0], encoding="utf-8") as f:
            saved = json.load(f)
        self.assertEqual(saved["volume"], 60)
        self.assertEqual(len(saved["queue"]), 7)
        self.assertEqual(saved["queue"][saved["current"]]["title"], LIKED[5])

        self.svc.reset()
        tui = self.start()
        self.wait_title(LIKED[5])
        tui.wait_for_text("File d'attente · 7 titres")
        self.assertEqual(self.play_button(), "▶")
        self.assertEqual(self.volume_text(), "60%")
        self.assertEqual(self.elapsed(), position)
        screen = tui.screen()
        line = screen.line(ROWS - 3)
        shuffle_col = line.index("⇄")
        knob = screen.line(ROWS - 1).index("●")
        primary = screen.cell(knob, ROWS - 1).fg
        self.assertEqual(screen.cell(shuffle_col, ROWS - 3).fg, primary, "shuffle came back")
        self.assertEqual(screen.cell(line.index("↻"), ROWS - 3).fg, primary, "repeat came back")
        time.sleep(1.5)
        self.assertEqual(self.streams_asked(), 0, "nothing plays by itself")
        self.assertEqual(self.play_button(), "▶")
        # Space resumes where it was.
        tui.send_keys("Space")
        tui.wait_until(lambda: self.play_button() == "❚❚", what="playing again")
        tui.wait_until(lambda: self.elapsed() >= position, what="resumed at the position")
        self.assertLess(self.elapsed(), position + 5)
        self.assertGreaterEqual(self.streams_asked(), 1)

        # Signing out deletes the account's state.
        tui.send_text(":")
        tui.send_text("deconnect")
        tui.wait_for_text("Se déconnecter")
        tui.send_keys("Enter")
        tui.wait_for_text("Se déconnecter de Tunora ?")
        tui.send_keys("Enter")
        tui.wait_until(lambda: not self.state_files(), what="state deleted")

    def test_a_damaged_or_foreign_state_file_is_ignored_with_a_message(self):
        tui = self.start()
        tui.send_text("-")
        self.quit()
        files = self.state_files()
        self.assertEqual(len(files), 1)
        for content, why in (("{\"version\": 1, \"origin\": \"https://ailleurs.example\", \"userId\": \"x\"}",
                              "autre compte"), ("{not json", "illisible")):
            with open(files[0], "w", encoding="utf-8") as f:
                f.write(content)
            tui = self.start()
            tui.wait_for_text("État précédent ignoré")
            self.assertIn(why, tui.text())
            self.quit()
        # Writable by others: not trusted either.
        os.chmod(files[0], 0o666)
        tui = self.start()
        tui.wait_for_text("État précédent ignoré")
        self.quit()

    def test_queue_panel_edits_the_queue_and_shows_the_real_order(self):
        tui = self.start()
        self.open_liked()
        col, row = tui.wait_until(lambda: tui.find_text(LIKED[0]), what="row")
        tui.click(col, row)
        tui.send_keys("Enter")
        self.wait_title(LIKED[0])
        tui.send_text("f")
        tui.wait_for_text("File d'attente · 7 titres")
        tui.send_keys("Tab")  # content -> panel
        tui.send_text("j")
        tui.send_text("j")
        # "d" removes the selected row (the third).
        tui.send_text("d")
        tui.wait_for_text("File d'attente · 6 titres")
        tui.wait_for_text("Retiré de la file : " + LIKED[2])
        self.assertEqual(self.panel_rows(), [LIKED[i] for i in (0, 1, 3, 4, 5, 6)])
        # "K" moves it up, Shift+Down back down.
        tui.send_text("K")
        tui.wait_until(lambda: self.panel_rows()[:3] == [LIKED[0], LIKED[3], LIKED[1]], what="moved up")
        tui.send_keys("S-Down")
        tui.wait_until(lambda: self.panel_rows()[:3] == [LIKED[0], LIKED[1], LIKED[3]], what="moved down")
        # The current track stays.
        tui.send_text("g")
        tui.send_keys("Delete")
        tui.wait_for_text("Le titre en cours reste dans la file")
        # "n" plays what the panel shows next.
        tui.send_text("n")
        self.wait_title(LIKED[1])
        # Shuffle: the panel shows the order that will play; "n" plays its next row.
        tui.send_text("s")
        tui.wait_for_text("Lecture aléatoire activée")
        time.sleep(0.3)
        order = self.panel_rows()
        self.assertEqual(order[0], LIKED[1], "the current track leads the shuffled order")
        tui.send_text("n")
        self.wait_title(order[1])
        # "c" clears what follows the current track after a confirmation.
        tui.send_text("c")
        tui.wait_for_text("Retirer les 4 titres après le titre en cours ?")
        tui.send_keys("Enter")
        tui.wait_for_text("File d'attente · 2 titres")
        self.assertEqual(self.panel_rows(), order[:2])

    def test_configuration_file_rebinds_keys_and_reports_bad_lines_once(self):
        folder = os.path.join(self.home, ".config", "tunora")
        os.makedirs(folder)
        with open(os.path.join(folder, "tui.conf"), "w", encoding="utf-8") as f:
            f.write("# my settings\n"
                    "key.stats = x\n"
                    "volume = 30\n"
                    "restore = peut-être\n"
                    "\n"
                    "key.mute = m   # mute on m\n")
        tui = self.start()
        tui.wait_for_text("tui.conf, ligne 3 : entrée inconnue « volume » (et 1 autre)")
        tui.send_text("x")
        tui.wait_for_text("Mes statistiques")
        tui.send_text("6")
        time.sleep(0.5)
        tui.send_text(":")
        tui.send_text("statis")
        tui.wait_until(lambda: re.search(r"Mes statistiques\s+x │", tui.text()), what="palette row with x")
        tui.send_keys("Escape")

    def test_home_scrolls_by_wheel_and_page_keys_whatever_has_the_focus(self):
        # The greeting depends on the hour: the client runs in a time zone where it is 8 h.
        tui = self.start(80, 24, env={"TZ": fixed_morning_tz()})
        tui.wait_for_text("Bonjour")
        top = tui.screen().text()
        self.assertIsNone(tui.find_text("À redécouvrir"))
        tui.scroll(40, 10, "down", 3)
        tui.wait_until(lambda: tui.find_text("Bonjour") is None, what="scrolled by the wheel")
        tui.send_keys("PageUp")
        tui.wait_for_text("Bonjour")
        tui.send_keys("PageDown")
        tui.wait_until(lambda: tui.find_text("Bonjour") is None, what="scrolled by Page Down")
        tui.send_keys("PageDown")
        tui.wait_for_text("À redécouvrir")
        self.assertNotEqual(tui.screen().text(), top)

    def test_search_keeps_the_keys_on_the_results_when_come_back_to(self):
        tui = self.start()
        self.open_liked()
        col, row = tui.wait_until(lambda: tui.find_text(LIKED[3]), what="row")
        tui.click(col, row)
        tui.send_keys("Enter")
        tui.wait_until(lambda: self.play_button() == "❚❚", what="playing")
        tui.send_text("/")
        tui.send_text("phare")
        tui.send_keys("Enter")
        tui.wait_for_text("Le phare éteint")
        tui.send_keys("Escape")  # back to the liked tracks
        tui.wait_for_text("demo · 7 titres")
        tui.send_keys("M-Right")  # forward to Search, through the history
        tui.wait_for_text("Le phare éteint")
        tui.send_keys("Space")
        tui.wait_until(lambda: self.play_button() == "▶", what="Space paused")
        # "2" opens Search with the box focused: Space types.
        tui.send_text("2")
        tui.send_keys("Space")
        # The space, then an x, land in the box after what it held: the keys were read,
        # and Space did not reach the player.
        tui.send_text("x")
        tui.wait_for_screen(lambda s: re.search(r"⌕  \S* x", s.line(0)), what="' x' typed into the box")
        self.assertEqual(self.play_button(), "▶")


if __name__ == "__main__":
    unittest.main()
