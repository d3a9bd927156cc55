"""The local service's large-library account "big": every generated shape (liked
tracks, playlists with one large playlist, friends, the answer to a song search) has the
size the control call asks for, is the same from one build to the next, and leaves the
other accounts' answers alone; malformed control bodies are refused."""

import os
import sys
import unittest

SOURCE = os.environ.get("TUNORA_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))

from tunora_service import ServiceTestCase  # noqa: E402

SHAPES = ("liked", "playlists", "playlist_tracks", "friends", "search")


class BigAccount(ServiceTestCase):
    def sizes(self, **sizes):
        status, answer = self.svc.json("POST", "/__control/big", sizes)
        self.assertEqual(status, 200, answer)
        return answer

    def shapes(self, token):
        """What the client sees of each shape: their lengths and the records."""
        _, liked = self.svc.json("GET", "/api/liked", token=token)
        _, playlists = self.svc.json("GET", "/api/playlists", token=token)
        _, friends = self.svc.json("GET", "/api/friends/activity", token=token)
        _, found = self.svc.json("GET", "/api/search?type=songs&q=pluie", token=token)
        return liked, playlists, friends, found

    def test_each_shape_has_the_size_asked_for(self):
        token = self.svc.token("big", "big")
        cases = [
            dict(liked=0, playlists=0, playlist_tracks=0, friends=0, search=0),
            dict(liked=3, playlists=1, playlist_tracks=5, friends=2, search=4),
            dict(liked=1000, playlists=2000, playlist_tracks=10000, friends=500, search=1000),
        ]
        for sizes in cases:
            with self.subTest(**sizes):
                self.assertEqual(self.sizes(**sizes), sizes)
                liked, playlists, friends, found = self.shapes(token)
                self.assertEqual(len(liked), sizes["liked"])
                self.assertEqual(len(playlists), sizes["playlists"])
                if playlists:
                    self.assertEqual(playlists[0]["name"], "Grande playlist")
                    self.assertEqual(len(playlists[0]["tracks"]), sizes["playlist_tracks"])
                    self.assertEqual(playlists[0]["trackCount"], sizes["playlist_tracks"])
                    self.assertTrue(all(len(p["tracks"]) <= 3 for p in playlists[1:]))
                self.assertEqual(len(friends), sizes["friends"])
                self.assertEqual(len(found), sizes["search"])
                for track in liked + found + (playlists[0]["tracks"] if playlists else []):
                    self.assertLessEqual({"id", "title", "artist", "album", "thumbnail", "durationMs"}, set(track))
                # Every generated track has an id of its own.
                ids = [t["id"] for t in liked] + [t["id"] for t in found]
                self.assertEqual(len(ids), len(set(ids)))

    def test_generated_library_is_the_same_after_a_rebuild(self):
        token = self.svc.token("big", "big")
        self.sizes(liked=50, playlists=20, playlist_tracks=30, friends=9, search=25)
        first = self.shapes(token)
        self.sizes(liked=1, playlists=1, playlist_tracks=1, friends=1, search=1)
        self.shapes(token)
        self.sizes(liked=50, playlists=20, playlist_tracks=30, friends=9, search=25)
        again = self.shapes(token)
        strip = lambda friends: [{k: v for k, v in f.items() if k != "lastSeen"} for f in friends]  # noqa: E731
        self.assertEqual(first[0], again[0])
        self.assertEqual([(p["id"], p["name"], p["tracks"]) for p in first[1]],
                         [(p["id"], p["name"], p["tracks"]) for p in again[1]])
        self.assertEqual(strip(first[2]), strip(again[2]))
        self.assertEqual(first[3], again[3])

    def test_friends_show_every_activity(self):
        token = self.svc.token("big", "big")
        self.sizes(friends=9)
        _, friends = self.svc.json("GET", "/api/friends/activity", token=token)
        listening = [f for f in friends if f["listening"]]
        online_idle = [f for f in friends if f["online"] and not f["listening"]]
        offline = [f for f in friends if not f["online"]]
        self.assertEqual((len(listening), len(online_idle), len(offline)), (3, 3, 3))
        self.assertTrue(all("nowPlaying" in f for f in listening))

    def test_other_accounts_are_left_alone(self):
        demo = self.svc.token("demo", "demo")
        _, before = self.svc.json("GET", "/api/economy/leaderboard", token=demo)
        _, found_before = self.svc.json("GET", "/api/search?type=songs&q=pluie", token=demo)
        self.sizes(friends=40, playlists=30, search=100)
        self.shapes(self.svc.token("big", "big"))
        _, after = self.svc.json("GET", "/api/economy/leaderboard", token=demo)
        _, found_after = self.svc.json("GET", "/api/search?type=songs&q=pluie", token=demo)
        _, users = self.svc.json("GET", "/api/users/search?q=ami0", token=demo)
        self.assertEqual(before, after)
        self.assertEqual(found_before, found_after)
        self.assertIn("Pluie d'avril", [t["title"] for t in found_after])
        self.assertLess(len(found_after), 10)
        self.assertEqual(users["users"], [])

    def test_malformed_sizes_are_refused(self):
        before = self.sizes(liked=7)
        for body in (None, [], {}, {"liked": -1}, {"liked": "3"}, {"liked": True}, {"liked": 1.5},
                     {"albums": 3}, {"liked": 3, "unknown": 1}):
            with self.subTest(body=body):
                status, _ = self.svc.json("POST", "/__control/big", body)
                self.assertEqual(status, 400)
        # A refused body changes nothing.
        self.assertEqual(self.sizes(liked=7), before)


if __name__ == "__main__":
    unittest.main()
