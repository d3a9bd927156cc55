"""The profile page, the tiles' play badge and the library edits of the album and artist
pages and of the track menu, in the real terminal client in tmux against the local
service, with a private sound server so that what starts playing keeps playing."""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from collections_support import details  # noqa: E402
from signed_in_client import ClientTest, signed_in_client  # noqa: E402


class LibraryEditsTest(ClientTest):
    """The profile page, the play badge and the library edits of the album and artist pages
    and of the track menu, on one signed-in client and one service for the whole class.
    Each test starts from Home with the request log cleared."""

    sound = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.token = cls.svc.token()
        cls.tui = signed_in_client(cls.svc, 120, 40, env=cls.sound_env())
        try:
            cls.tui.start()
            cls.tui.wait_for_text("Récemment écoutés")
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.tui.stop()
        super().tearDownClass()

    def setUp(self):
        tui = self.tui
        # Escape closes what a test left open; "1" opens Home. A byte arriving within
        # 30 ms of an ESC joins it (ESC 1 is Alt+1), so each key goes alone, and the pair
        # is sent again until Home shows.
        def home_shown():
            tui.send_keys("Escape")
            time.sleep(0.1)
            tui.send_text("1")
            time.sleep(0.2)
            # The sidebar marks the page shown.
            return "▌ ⌂  Accueil" in tui.screen().line(3)
        tui.wait_until(home_shown, what="home page")
        # Home keeps its place: back up to the quick-access grid.
        tui.send_keys(*(["Up"] * 12))
        tui.wait_for_text("Récemment écoutés")
        self.svc.reset()

    def api(self, method, path):
        status, answer = self.svc.json(method, path, token=self.token)
        self.assertEqual(status, 200, (method, path, answer))
        return answer

    def logged(self, method, path, exact=False):
        return [r for r in self.svc.requests() if r["method"] == method
                and (r["path"] == path if exact else r["path"].startswith(path))]

    def wait_logged(self, method, path, exact=False):
        return self.tui.wait_until(lambda: self.logged(method, path, exact), what="%s %s" % (method, path))

    def stream_of(self, track_id):
        return self.wait_logged("GET", "/api/stream/mp3/" + track_id)

    def click_text(self, text, offset=0):
        col, row = self.tui.wait_for_text(text)
        self.tui.click(col + offset, row)
        return col, row

    def playlist(self, pid):
        return next(p for p in self.api("GET", "/api/playlists") if p["id"] == pid)

    def open_own_playlist(self, pid):
        """Opens one of the demo user's playlists from the quick-access grid."""
        playlist = self.playlist(pid)
        self.click_text(playlist["name"][:12])
        self.tui.wait_for_text(details("demo", playlist["tracks"]))
        return playlist

    def track_menu(self, row_index, title):
        """Selects a row of the shown track table and opens its track menu."""
        self.tui.wait_for_text(title)
        self.tui.send_keys(*(["Down"] * row_index))
        self.tui.send_keys("m")
        return self.tui.wait_for_text("▶  Lire")

    def toggle_cell(self, label):
        """The first cell of a toggle button's label: its glyph, colour and weight."""
        col, row = self.tui.wait_for_text(" %s " % label)
        return self.tui.cell(col + 1, row)

    def check_queue(self, title, count):
        """title on the player bar, and count tracks in the queue panel (opened and closed
        again)."""
        tui = self.tui
        tui.wait_until(lambda: title in tui.screen().line(tui.rows - 3), what="%r on the player bar" % title)
        tui.send_text("f")
        tui.wait_for_text("File d'attente · %d titres" % count)
        tui.send_text("f")
        tui.wait_gone("File d'attente")

    def test_profile_from_search_and_its_public_playlist(self):
        tui = self.tui
        # Profiles are reached from the search page's "Profils" list.
        tui.send_keys("/")
        tui.send_text("cam")
        tui.send_keys("Enter")
        tui.send_text("[")
        self.wait_logged("GET", "/api/users/search?q=cam", exact=True)
        tui.wait_for_text("☻ Profils")
        self.click_text("camille")
        self.wait_logged("GET", "/api/users/u-camille", exact=True)
        self.wait_logged("GET", "/api/users/u-camille/playlists", exact=True)
        # Of camille's two playlists only the public one is listed.
        screen = tui.wait_for_screen(lambda s: s.find("1 playlist publique") is not None, what="profile")
        kind = screen.find("Profil")
        self.assertIsNotNone(kind)
        self.assertEqual(screen.find("camille")[1], kind[1] + 1)
        self.assertIsNotNone(screen.find("Playlist · 6"))
        self.assertIsNone(screen.find("Bureau partagé"))
        # The tile opens the playlist through its owner: "u/<user>/<id>".
        self.click_text("Pépites 2024")
        self.wait_logged("GET", "/api/users/u-camille/playlists/pl-pepites", exact=True)
        shown = self.api("GET", "/api/users/u-camille/playlists/pl-pepites")["playlist"]
        screen = tui.wait_for_screen(lambda s: s.find(details("camille", shown["tracks"])) is not None,
                                     what="another user's playlist")
        self.assertIsNotNone(screen.find("Les découvertes de l'année"))
        # Not the user's own: no removal in the track menu, and no rename in "⋯".
        self.track_menu(0, shown["tracks"][0]["title"])
        tui.wait_for_text("≡  Ajouter à la file d'attente")
        self.assertIsNone(tui.find_text("✕  Retirer de cette playlist"))
        tui.send_keys("Escape")
        self.click_text(" ⋯ ")
        tui.wait_for_text("⇄  Lecture aléatoire")
        self.assertIsNone(tui.find_text("✎  Renommer"))

    def test_tile_badge_plays_at_once_where_a_click_opens(self):
        tui = self.tui
        playlist = self.playlist("pl-matin")
        # Down through the quick-access grid and the sections to "Vos playlists": its first
        # tile is selected and focused, so it shows the play badge.
        tui.send_keys(*(["Down"] * 12))
        heading = tui.wait_for_text("Vos playlists")
        badge = (heading[0] + 14, heading[1] + 9)
        tui.wait_until(lambda: tui.cell(*badge).text == "▶", what="play badge")
        self.assertIn(playlist["name"][:12], tui.screen().line(heading[1] + 12))
        tui.click(*badge)
        self.stream_of(playlist["tracks"][0]["id"])
        # Playing stays on Home: the badge did not open the playlist.
        tui.wait_for_text(playlist["tracks"][0]["title"])
        self.assertIsNotNone(tui.find_text("Vos playlists"))
        self.assertIsNone(tui.find_text(details("demo", playlist["tracks"])))
        # A click on the tile's title opens it and plays nothing more.
        streams = len(self.logged("GET", "/api/stream/mp3/"))
        tui.click(heading[0] + 2, heading[1] + 12)
        tui.wait_for_text(details("demo", playlist["tracks"]))
        self.assertEqual(len(self.logged("GET", "/api/stream/mp3/")), streams)

    def test_album_heart_artist_pin_and_artist_radio(self):
        tui = self.tui
        playlist = self.open_own_playlist("pl-matin")
        first, third = playlist["tracks"][0], playlist["tracks"][2]
        self.assertNotIn(first["albumId"], [a["albumId"] for a in self.api("GET", "/api/liked-albums")])
        self.track_menu(0, first["title"])
        self.click_text("◉  Aller à l'album")
        album = self.api("GET", "/api/album/" + first["albumId"])
        tui.wait_for_text("%s · %d" % (album["artist"], album["year"]))
        self.assertEqual(self.toggle_cell("♡").bold, False)
        # Saving: the request at once, the heart once the refreshed list says so.
        self.click_text(" ♡ ", offset=1)
        tui.wait_for_text("Album ajouté à la bibliothèque")
        saved = self.wait_logged("POST", "/api/liked-albums", exact=True)
        self.assertEqual(json.loads(saved[0]["body"]),
                         {"albumId": first["albumId"], "name": album["name"], "artist": album["artist"],
                          "thumbnail": album["thumbnail"], "year": album["year"]})
        tui.wait_until(lambda: [r for r in self.logged("GET", "/api/liked-albums", exact=True)
                                if r["time"] > saved[0]["time"]], what="library refresh")
        heart = tui.wait_until(lambda: tui.find_text(" ♥ "), what="filled heart")
        self.assertTrue(tui.cell(heart[0] + 1, heart[1]).bold)
        self.click_text(" ♥ ", offset=1)
        tui.wait_for_text("Album retiré de la bibliothèque")
        self.wait_logged("DELETE", "/api/liked-albums/" + first["albumId"], exact=True)
        tui.wait_for_text(" ♡ ")
        self.assertEqual([a["albumId"] for a in self.api("GET", "/api/liked-albums")], ["al-bleu-nuit"])

        # The artist of the third track is not pinned yet.
        tui.send_text("1")
        self.open_own_playlist("pl-matin")
        self.track_menu(2, third["title"])
        self.click_text("☺  Aller à l'artiste")
        tui.wait_for_text(" ≋ Radio ")
        self.assertFalse(self.toggle_cell("+ Épingler").bold)
        self.click_text(" + Épingler ", offset=1)
        tui.wait_for_text("Artiste épinglé dans la bibliothèque")
        pinned = self.wait_logged("POST", "/api/pinned-artists", exact=True)
        body = json.loads(pinned[0]["body"])
        self.assertEqual((body["artistId"], body["name"]), (third["artistId"], third["artist"]))
        self.assertTrue(self.toggle_cell("✓ Épinglé").bold)
        self.assertIn(third["artistId"], [a["artistId"] for a in self.api("GET", "/api/pinned-artists")])
        # The artist radio plays the service's list from its first track.
        radio = self.api("GET", "/api/radio/artist/" + third["artistId"])
        radio = radio if isinstance(radio, list) else radio["tracks"]
        self.click_text(" ≋ Radio ", offset=1)
        self.wait_logged("GET", "/api/radio/artist/" + third["artistId"], exact=True)
        self.stream_of(radio[0]["id"])
        self.check_queue(radio[0]["title"], len(radio))

    def test_track_radio_and_removal_from_a_playlist(self):
        tui = self.tui
        playlist = self.open_own_playlist("pl-matin")
        seed = playlist["tracks"][1]
        self.track_menu(1, seed["title"])
        self.click_text("≋  Démarrer une radio")
        self.wait_logged("GET", "/api/radio/track/" + seed["id"], exact=True)
        # The seed first, and once, even though the service's list holds it too.
        radio = self.api("GET", "/api/radio/track/" + seed["id"])["tracks"]
        self.assertIn(seed["id"], [t["id"] for t in radio])
        self.stream_of(seed["id"])
        self.check_queue(seed["title"], len(radio))

        # Removing the last track: the request, then the page without it.
        gone = playlist["tracks"][-1]
        self.track_menu(len(playlist["tracks"]) - 1, gone["title"])
        self.click_text("✕  Retirer de cette playlist")
        self.wait_logged("DELETE", "/api/playlists/pl-matin/tracks/" + gone["id"], exact=True)
        tui.wait_for_text("Retiré de la playlist")
        self.wait_logged("GET", "/api/playlists", exact=True)
        tui.wait_for_text(details("demo", playlist["tracks"][:-1]))
        tui.wait_gone(gone["title"])
        self.assertEqual([t["id"] for t in self.playlist("pl-matin")["tracks"]],
                         [t["id"] for t in playlist["tracks"][:-1]])



if __name__ == "__main__":
    unittest.main()
