"""The search page and the genre browser in the real terminal client, against the local
service: the pause in typing, the per-type cache, stale answers and the genre keys."""

import os
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from search_radio_support import SignedInTest  # noqa: E402

SONGS = "/api/search?type=songs"
GENRES = ["Pop", "Rock", "Rap", "Hip-Hop", "R&B", "Indie", "Pop Rock", "French Pop",
          "Variété Française", "Chanson"]
GENRE_COUNT = 57


def query_of(request):
    return urllib.parse.parse_qs(urllib.parse.urlsplit(request["path"]).query).get("q", [""])[0]


class SearchTest(SignedInTest):
    def test_one_search_per_pause_in_typing(self):
        tui = self.client()
        tui.send_keys("/")
        tui.wait_for_text("Parcourir tous les genres")
        # Keys 100 ms apart keep restarting the wait: only the whole word is searched.
        last_key = self.type_slowly(tui, "lune", 0.1)
        tui.wait_for_text("Sel sur la peau")
        time.sleep(0.6)
        searches = self.requests("/api/search")
        self.assertEqual([query_of(r) for r in searches], ["lune"])
        self.assertEqual(searches[0]["path"], SONGS + "&q=lune")
        self.assertGreaterEqual(searches[0]["time"] - last_key, 0.4)
        # A second burst after a pause searches once more, for the new text.
        tui.send_keys("BSpace")
        time.sleep(0.1)
        tui.send_keys("BSpace")
        tui.wait_for_screen(lambda s: len(self.requests("/api/search")) == 2, what="second search")
        self.assertEqual(query_of(self.requests("/api/search")[1]), "lu")

    def test_tabs_use_the_cache_of_the_query(self):
        tui = self.client()
        tui.send_keys("/")
        tui.send_text("lune")
        tui.send_keys("Enter")  # at once, and the focus moves to the results
        tui.wait_for_text("Sel sur la peau")
        self.assertEqual(len(self.requests("/api/search")), 1)
        tui.send_text("]]")
        self.wait_requests("/api/search?type=artists", 1)
        tui.wait_for_text("Lune Vermeil")
        tui.send_text("]]]")
        self.wait_requests("/api/users/search?q=lune", 1)
        tui.send_text("[[[")
        tui.wait_for_screen(lambda s: s.find("☺ Artistes") is not None and s.find("Aucun résultat") is None
                            and s.find("Recherche…") is None, what="artists again")
        tui.send_text("[[")
        tui.wait_for_text("Sel sur la peau")
        # A search for a tab passed through would have been asked as its key was read.
        tui.wait_keys_read()
        paths = [r["path"] for r in self.requests("/api/search") + self.requests("/api/users/search")]
        # Each type passed through was searched once; coming back asked for nothing.
        kinds = ["songs", "videos", "artists", "albums", "soundcloud"]
        self.assertEqual(sorted(paths), sorted(["/api/search?type=%s&q=lune" % k for k in kinds]
                                               + ["/api/users/search?q=lune"]))

    def test_profiles_answer_with_users_member_is_listed(self):
        tui = self.client()
        tui.send_keys("/")
        tui.send_text("a")
        tui.send_keys("Enter")
        tui.send_text("[")
        self.wait_requests("/api/users/search?q=a", 1)
        users = self.svc.json("GET", "/api/users/search?q=a", token=self.svc.token())[1]["users"]
        self.assertTrue(users, "the demo world has profiles matching 'a'")
        tui.wait_for_text(users[0]["username"])
        tui.wait_for_text("☻ Profils")

    def test_stale_answer_for_an_old_query_is_dropped(self):
        self.svc.faults({"path": SONGS + "&q=lune", "delay_headers_ms": 2500, "times": 1})
        tui = self.client()
        tui.send_keys("/")
        tui.send_text("lune")
        tui.send_keys("Enter")
        self.wait_requests(SONGS + "&q=lune", 1)
        tui.send_keys("/", "C-u")
        tui.send_text("phare")
        tui.send_keys("Enter")
        tui.wait_for_text("Le phare éteint")
        # The slow answer arrives after the new one and must not replace it.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            old = self.requests(SONGS + "&q=lune")
            if old and old[0].get("status") == 200:
                break
            time.sleep(0.05)
        self.assertEqual(self.requests(SONGS + "&q=lune")[0].get("status"), 200)
        time.sleep(0.5)
        screen = tui.text()
        self.assertIn("Le phare éteint", screen)
        self.assertNotIn("Sel sur la peau", screen)
        self.assertIn("phare", tui.screen().line(0))

    def test_keys_act_only_on_the_results_shown_for_the_query(self):
        tui = self.client()
        tui.send_keys("/")
        tui.send_text("lune")
        tui.send_keys("Enter")
        tui.wait_for_text("Sel sur la peau")
        # The answer is held long enough for a loaded machine to read the keys first (a
        # second request for the same text, from the typing pause, is held too).
        self.svc.faults({"path": SONGS + "&q=phare", "delay_headers_ms": 8000, "times": 2})
        before = len(self.svc.requests())
        tui.send_keys("/", "C-u")
        tui.send_text("phare")
        tui.send_keys("Enter")   # searches at once; the focus goes to the (hidden) results
        self.wait_requests(SONGS + "&q=phare", 1)
        held_until = time.monotonic() + 8
        tui.wait_for_text("Recherche…")
        # Play, add to the queue, like, menu: the previous query's list is not shown.
        tui.send_keys("Enter")
        tui.send_text("alm")
        time.sleep(0.5)
        screen = tui.text()
        self.assertIn("Recherche…", screen, "sent while the new query was loading")
        for shown in ("Ajouté à la file", "Ajouté aux titres likés", "Ajouter à une playlist", "Sel sur la peau"):
            self.assertNotIn(shown, screen)
        # The help overlay, asked for after those keys, shows that the client has read
        # them, all while the answer was still held.
        tui.send_keys("?")
        tui.wait_for_text("Raccourcis clavier")
        self.assertLess(time.monotonic(), held_until, "the keys were read only after the answer")
        tui.send_keys("Escape")
        tui.wait_gone("Raccourcis clavier")
        tui.wait_for_text("Le phare éteint", timeout=15)
        later = [r for r in self.svc.requests()[before:] if not r["path"].startswith("/api/search")]
        self.assertEqual([(r["method"], r["path"]) for r in later
                          if r["path"].startswith(("/api/stream", "/api/liked", "/api/stats/play"))], [])
        self.assertNotIn("Sel sur la peau", tui.text())
        # Once the new results are shown the same keys act on them.
        tui.send_text("a")
        tui.wait_for_text("Ajouté à la file : ")

    def test_failed_search_shows_no_results_and_is_not_retried(self):
        self.svc.faults({"path": SONGS + "&q=lune", "status": 500, "error": "Service indisponible",
                         "times": 1})
        tui = self.client()
        tui.send_keys("/")
        tui.send_text("lune")
        tui.send_keys("Enter")
        tui.wait_for_text("Aucun résultat pour « lune ».")
        tui.wait_for_text("Service indisponible")
        time.sleep(0.8)
        self.assertEqual(len(self.requests(SONGS)), 1)

    def test_genre_keys_and_a_chosen_genre(self):
        tui = self.client()
        tui.send_keys("/")
        screen = tui.wait_for_screen(lambda s: s.find("Pop") is not None and s.find("Rap") is not None,
                                     what="genres")
        row = screen.find("Rap")[1]
        columns = sum(1 for name in GENRES if (" " + name) in screen.line(row).replace("▀", " ") + " ")
        self.assertGreaterEqual(columns, 3)
        # Down leaves the box; Down again moves one row of genres.
        tui.send_keys("Down", "Down")
        time.sleep(0.2)
        # Up from the second row comes back to the first genre; Up again focuses the box.
        tui.send_keys("Up", "Up")
        tui.send_text("x")
        tui.wait_for_screen(lambda s: "⌕  x" in s.line(0), what="typed into the box")
        # Once the box is empty again the genres come back, at once or, when the pause in
        # typing ran out while "x" was shown, once the pause after the erasure ran out.
        tui.send_keys("BSpace")
        tui.wait_for_screen(lambda s: "⌕  x" not in s.line(0) and s.find("Parcourir tous les genres")
                            is not None, what="genres with an empty box")
        tui.send_keys("Down", "Down", "Right", "Enter")
        expected = GENRES[columns + 1]
        tui.wait_for_screen(lambda s: expected in s.line(0), what="genre in the box")
        found = self.wait_requests(SONGS, 1)
        self.assertEqual(query_of(found[0]), expected)
        tui.wait_for_text("♪ Titres")
        # Clicking "✕" empties the box and brings the genres back at once.
        col, _ = tui.screen().find("✕")
        tui.click(col, 0)
        tui.wait_for_text("Parcourir tous les genres")
        self.assertNotIn(expected, tui.screen().line(0))

    def selected_genre(self, screen):
        """(column, row) of the genre name drawn underlined (the selection, shown while the
        grid has the focus), or None."""
        for row in range(screen.rows):
            for col in range(screen.columns):
                cell = screen.cell(col, row)
                if cell.underline and cell.text.strip():
                    return col, row
        return None

    def wait_selected(self, tui, name, what):
        """Waits until the underlined genre's name starts with name; returns its cell."""
        def found():
            screen = tui.screen()
            at = self.selected_genre(screen)
            return at if at and screen.line(at[1])[at[0]:].startswith(name) else None
        return tui.wait_until(found, what=what)

    def test_genre_grid_left_and_right_at_the_edges(self):
        tui = self.client()
        tui.send_keys("/")
        screen = tui.wait_for_screen(lambda s: s.find("Rap") is not None, what="genres")
        row = screen.find("Rap")[1]
        columns = sum(1 for name in GENRES if (" " + name) in screen.line(row).replace("▀", " ") + " ")
        tui.send_keys("Down")  # leaves the box
        first = self.wait_selected(tui, "Pop", "Pop selected")
        # Right runs along the row and on to the first genre of the next one.
        tui.send_keys(*["Right"] * columns)
        at_k = self.wait_selected(tui, GENRES[columns], "first genre of the second row")
        self.assertEqual(at_k[0], first[0])
        self.assertGreater(at_k[1], first[1])
        # Left in the first column is not the grid's: it moves the focus to the sidebar, and
        # the selection is where it was when the focus comes back.
        tui.send_keys("Left")
        tui.wait_until(lambda: self.selected_genre(tui.screen()) is None, what="grid unfocused")
        tui.send_keys("Tab")
        self.wait_selected(tui, GENRES[columns], "selection kept")
        # Inside a row Left steps back; Shift+Right and Alt+Right are left to the global keys.
        tui.send_keys("Right", "S-Right", "M-Right")
        self.wait_selected(tui, GENRES[columns + 1], "one step right")
        tui.send_keys("Left")
        self.wait_selected(tui, GENRES[columns], "one step left")
        # Right stops at the last genre.
        rows = (GENRE_COUNT + columns - 1) // columns
        tui.send_keys(*["Down"] * rows)
        tui.send_keys(*["Right"] * columns)
        self.wait_selected(tui, "Noël", "the last genre")
        tui.send_keys("Right", "Enter")
        tui.wait_for_screen(lambda s: "Noël" in s.line(0), what="Noël searched")
        found = self.wait_requests(SONGS, 1)
        self.assertEqual(query_of(found[0]), "Noël")


if __name__ == "__main__":
    unittest.main()
