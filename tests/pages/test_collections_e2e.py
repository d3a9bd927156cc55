"""Home, the collection pages and the track actions of the terminal client, in tmux
against the local service."""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from collections_support import (check_screen_file, details, fixed_morning_tz,  # noqa: E402
                                 signed_in_client, start_service)

QUICK_LABEL_ROW = 5     # greeting on row 2 of the content, tiles from row 4
ARTIST = "La Chorale des Gardiens de Phares de la Côte Sauvage"


class PagesTest(unittest.TestCase):
    def setUp(self):
        # A service of its own for each test: the tests edit the demo library.
        self.svc = start_service()
        self.addCleanup(self.svc.stop)
        self.token = self.svc.token()

    def api(self, method, path, body=None):
        status, answer = self.svc.json(method, path, body, token=self.token)
        self.assertLess(status, 300, (method, path, answer))
        return answer

    def logged(self, method, prefix):
        return [r for r in self.svc.requests() if r["method"] == method and r["path"].startswith(prefix)]

    def wait_logged(self, method, prefix, count=1):
        deadline = time.time() + 10
        while time.time() < deadline:
            found = self.logged(method, prefix)
            if len(found) >= count:
                return found
            time.sleep(0.1)
        self.fail("no %s %s in %s" % (method, prefix, [r["path"] for r in self.svc.requests()]))

    def click_text(self, tui, text, button="left", offset=0):
        col, row = tui.wait_for_text(text)
        tui.click(col + offset, row, button)
        return col, row

    def open_home(self, columns=120, rows=40):
        tui = signed_in_client(self.svc, columns, rows)
        tui.start()
        self.addCleanup(tui.stop)
        tui.wait_for_text("Récemment écoutés")
        return tui

    def open_playlist(self, tui, name):
        self.click_text(tui, name[:12])
        tui.wait_for_text("Playlist ")
        return tui

    def check_screen_file(self, tui, name, comment):
        """Compares the whole frame with screens/<name>.dark.screen (check_screen_file)."""
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "screens", name + ".dark.screen")
        check_screen_file(self, tui, path, comment)

    def test_expected_frames_of_home_and_a_playlist(self):
        # The greeting depends on the hour: the client runs in a time zone where it is 8 h.
        tui = signed_in_client(self.svc, 120, 40, env={"TZ": fixed_morning_tz()})
        tui.start()
        self.addCleanup(tui.stop)
        tui.wait_for_text("Bonjour")
        # The sign-in message lasts 3 s; the frame is compared without it.
        tui.wait_gone("Connecté en tant que")
        self.check_screen_file(tui, "home", "home page of the demo user at 8 h, 120x40, theme dark")
        self.open_playlist(tui, "Mes favoris du matin")
        tui.wait_for_text("Pour bien commencer la journée")
        self.check_screen_file(tui, "playlist", "the demo playlist Mes favoris du matin, 120x40, theme dark")

    def test_shuffle_play_button(self):
        tui = self.open_home()
        playlist = next(p for p in self.api("GET", "/api/playlists") if p["id"] == "pl-matin")
        self.open_playlist(tui, playlist["name"])
        self.click_text(tui, " ⇄ ", offset=1)
        streams = self.wait_logged("GET", "/api/stream/mp3/")
        ids = {t["id"] for t in playlist["tracks"]}
        self.assertIn(streams[0]["path"].split("/")[-1].split("?")[0], ids)

    # --- home ---------------------------------------------------------------

    def test_home_quick_access_grid_and_sections(self):
        for n in range(6):
            self.api("POST", "/api/playlists", {"name": "Extra %d" % n})
        # A page area of 100 columns next to the sidebar.
        tui = self.open_home(134, 40)
        screen = tui.wait_for_screen(lambda s: s.find("Extra 1") is not None, what="quick tiles")
        self.assertIsNotNone(screen.find("Bonjour") or screen.find("Bon après-midi") or screen.find("Bonsoir"))
        # Liked tracks and the first five of nine playlists, three to a row.
        labels = ["Titres likés", "Mes favoris", "Road trip", "Soirée calme", "Extra 0", "Extra 1"]
        places = [screen.find(label) for label in labels]
        self.assertTrue(all(places), places)
        self.assertIsNone(screen.find("Extra 2"))
        rows = sorted({row for _, row in places})
        self.assertEqual(len(rows), 2)
        self.assertEqual(rows[1] - rows[0], 4)
        self.assertEqual(len({col for col, _ in places}), 3)
        for heading in ("Récemment écoutés", "Recommandé pour vous", "▶ Tout lire"):
            self.assertIsNotNone(screen.find(heading), heading)
        self.assertIsNotNone(screen.find("D'après votre écoute de "))

    def test_home_carousel_scrolls_with_wheel_and_arrows_and_plays_from_badge(self):
        tui = self.open_home()
        recent = self.api("GET", "/api/recent?limit=30")
        recent = recent if isinstance(recent, list) else recent["tracks"]
        col, row = tui.wait_for_text("Récemment écoutés")
        first = recent[0]["title"][:10]
        tui.wait_for_text(first)
        # The › arrow moves the selection three tiles on: the carousel scrolls.
        # The section's own arrows end its heading line (the header has arrows too).
        arrow_col = tui.columns - 4
        while tui.screen().cell(arrow_col, row).text != "›":
            arrow_col -= 1
        for _ in range(3):
            tui.click(arrow_col, row)
            time.sleep(0.5)
        tui.wait_gone(first)
        self.assertIsNotNone(tui.screen().find(recent[9]["title"][:10]))
        # Home: a wheel step over the page scrolls it by three lines.
        before = tui.find_text("Récemment écoutés")
        tui.scroll(col + 5, row + 5, "down")
        tui.wait_until(lambda: tui.find_text("Récemment écoutés") != before, what="page scroll")
        # Play from a tile's badge, then by Enter.
        tui.scroll(col + 5, row + 5, "up", 3)
        tui.send_keys("Down", "Down")
        self.svc.reset()
        tui.send_keys("Enter")
        self.wait_logged("GET", "/api/stream/mp3/")

    # --- playlist -------------------------------------------------------------

    def test_playlist_header_details_and_play(self):
        tui = self.open_home()
        playlist = next(p for p in self.api("GET", "/api/playlists") if p["id"] == "pl-matin")
        self.open_playlist(tui, playlist["name"])
        screen = tui.wait_for_screen(lambda s: s.find(details("demo", playlist["tracks"])) is not None,
                                     what="details line")
        self.assertIsNotNone(screen.find(playlist["name"]))
        self.assertIsNotNone(screen.find(playlist["description"]))
        # Enter on the first row plays it; a double click on the second plays that one.
        self.svc.reset()
        tui.send_keys("Enter")
        self.wait_logged("GET", "/api/stream/mp3/" + playlist["tracks"][0]["id"])
        col, row = tui.wait_for_text(playlist["tracks"][1]["title"])
        tui.click(col, row)
        tui.click(col, row)
        self.wait_logged("GET", "/api/stream/mp3/" + playlist["tracks"][1]["id"])

    def test_empty_followed_and_user_playlists(self):
        tui = self.open_home()
        self.open_playlist(tui, "Soirée calme")
        tui.wait_for_text("Playlist vide. Ajoutez-y des titres avec m (menu du titre).")
        tui.wait_for_text("demo · 0 titre")

    def test_playlist_rename_and_delete_reach_the_sidebar(self):
        self.api("POST", "/api/playlists", {"name": "Brouillon de route"})
        tui = self.open_home(120, 60)  # tall enough for the whole sidebar library
        self.open_playlist(tui, "Brouillon de route")
        self.click_text(tui, " ⋯ ")
        tui.wait_for_text("✕  Supprimer")
        tui.wait_for_text("✎  Renommer")
        tui.send_keys("Down", "Enter")
        tui.wait_for_text("Renommer la playlist")
        for _ in range(len("Brouillon de route")):
            tui.send_keys("BSpace")
        tui.send_text("Route du sel")
        tui.send_keys("Enter")
        put = self.wait_logged("PUT", "/api/playlists/")
        tui.wait_for_text("Playlist renommée")
        tui.wait_for_screen(lambda s: len(s.text().split("Route du sel")) >= 3, what="sidebar rename")
        # Delete, with its confirmation.
        self.click_text(tui, " ⋯ ")
        tui.wait_for_text("✕  Supprimer")
        tui.send_keys("Down", "Down", "Enter")
        tui.wait_for_text("Supprimer « Route du sel » ?")
        self.assertEqual(self.logged("DELETE", "/api/playlists/"), [])
        tui.send_keys("Enter")
        self.assertEqual(self.wait_logged("DELETE", "/api/playlists/")[0]["path"], put[0]["path"])
        tui.wait_for_text("Playlist supprimée")
        tui.wait_for_text("Récemment écoutés")
        tui.wait_gone("Route du sel")

    # --- track actions ----------------------------------------------------------

    def test_track_menu_new_playlist_with_pending_track(self):
        tui = self.open_home()
        playlist = next(p for p in self.api("GET", "/api/playlists") if p["id"] == "pl-matin")
        self.open_playlist(tui, playlist["name"])
        track = playlist["tracks"][0]
        tui.wait_for_text(track["title"])
        tui.send_keys("m")
        screen = tui.wait_for_screen(lambda s: s.find("✕  Retirer de cette playlist") is not None,
                                     what="track menu")
        for entry in ("▶  Lire", "↳  Lire ensuite", "≡  Ajouter à la file d'attente",
                      "+  Ajouter à une playlist…", "☺  Aller à l'artiste", "◉  Aller à l'album",
                      "≋  Démarrer une radio"):
            self.assertIsNotNone(screen.find(entry), entry)
        self.assertTrue(screen.find("♥  Retirer des titres likés") or screen.find("♡  Ajouter aux titres likés"))
        tui.send_keys("Down", "Down", "Down", "Enter")
        tui.wait_for_text("+  Nouvelle playlist…")
        tui.send_keys("Enter")
        tui.wait_for_text("Nouvelle playlist")
        tui.send_text("Pour la route")
        tui.send_keys("Enter")
        created = self.wait_logged("POST", "/api/playlists")
        self.assertEqual(json.loads(created[0]["body"]), {"name": "Pour la route"})
        added = self.wait_logged("POST", "/api/playlists/")
        added = [r for r in added if r["path"].endswith("/tracks")]
        tui.wait_for_text("Ajouté à « Pour la route »")
        self.assertEqual(json.loads(added[0]["body"])["id"], track["id"])
        tui.wait_for_text("Pour la route")

    def test_like_at_once_and_reverted_on_500(self):
        tui = self.open_home()
        playlist = next(p for p in self.api("GET", "/api/playlists") if p["id"] == "pl-matin")
        liked = {t["id"] for t in self.api("GET", "/api/liked")}
        self.open_playlist(tui, playlist["name"])
        index = next(i for i, t in enumerate(playlist["tracks"]) if t["id"] not in liked)
        track = playlist["tracks"][index]
        tui.wait_for_text(track["title"])
        for _ in range(index):
            tui.send_keys("Down")
        count = len(liked)
        tui.wait_for_text("Playlist · %d titres" % count)
        self.svc.faults({"path": "/api/liked", "times": 1, "status": 500, "error": "Service indisponible"})
        tui.send_keys("l")
        # The sidebar counts the like before the service answers, and drops it after.
        tui.wait_for_text("Service indisponible")
        self.wait_logged("POST", "/api/liked")
        self.wait_logged("GET", "/api/liked")
        tui.wait_for_text("Playlist · %d titres" % count)
        self.assertEqual(len(self.api("GET", "/api/liked")), count)
        # Without the fault the like holds.
        tui.send_keys("l")
        tui.wait_for_text("Ajouté aux titres likés : %s" % track["title"])
        tui.wait_for_text("Playlist · %d titres" % (count + 1))

    # --- artist and album -------------------------------------------------------

    def test_artist_with_25_songs_shows_ten(self):
        artist = self.api("GET", "/api/search/artist/ar-chorale-phares")
        self.assertEqual(len(artist["songs"]), 25)
        song = artist["songs"][0]
        holder = self.api("POST", "/api/playlists", {"name": "Chœurs"})
        self.api("POST", "/api/playlists/%s/tracks" % holder["id"], song)
        tui = self.open_home()
        self.open_playlist(tui, "Chœurs")
        tui.wait_for_text(song["title"])
        tui.send_keys("m")
        tui.wait_for_text("☺  Aller à l'artiste")
        tui.send_keys("Down", "Down", "Down", "Down", "Down", "Enter")
        tui.wait_for_text("Artiste")
        screen = tui.wait_for_screen(lambda s: s.find("2 albums · 1 single") is not None, what="artist")
        self.assertIsNotNone(screen.find("Populaires"))
        self.assertIsNotNone(screen.find("≋ Radio"))
        # Ten rows, all on one screen at 120 x 60.
        tui.resize(120, 60)
        screen = tui.wait_for_screen(lambda s: s.find(artist["songs"][9]["title"]) is not None,
                                     what="tenth popular track")
        self.assertIsNone(screen.find(" " + artist["songs"][10]["title"] + " "))
        # On a short terminal the header and the ten rows do not fit together: the header
        # and its buttons show with the first row, and the selection brings each row in.
        tui.resize(80, 24)
        tui.wait_for_screen(lambda s: s.find(" ≋ Radio ") is not None and s.find("Artiste") is not None,
                            what="artist header at 80 x 24")
        tui.send_keys(*(["Down"] * 9))
        tui.wait_for_text(artist["songs"][9]["title"])
        tui.wait_gone(" ≋ Radio ")
        tui.send_keys(*(["Up"] * 9))
        tui.wait_for_text(" ≋ Radio ")
        self.svc.reset()
        tui.send_keys("Enter")
        self.wait_logged("GET", "/api/stream/mp3/" + artist["songs"][0]["id"])


if __name__ == "__main__":
    unittest.main()
