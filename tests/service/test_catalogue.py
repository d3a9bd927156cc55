"""The local service against its contract: every catalogue call signed in as "demo"
with the JSON type the client keeps, tokens, state that persists per user, byte
ranges, every fault rule, the audio fixtures decoded by independent tools, covers,
podcast audio, live stations and TLS."""

import array
import http.client
import json
import os
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

SOURCE = os.environ.get("TUNORA_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))

from tunora_service import start_service  # noqa: E402

SVC = None
MEDIA_DIR = None


def setUpModule():
    global SVC, MEDIA_DIR
    MEDIA_DIR = tempfile.mkdtemp(prefix="tunora-media-test-")
    SVC = start_service(media_dir=MEDIA_DIR)


def tearDownModule():
    if SVC:
        SVC.stop()
    shutil.rmtree(MEDIA_DIR, ignore_errors=True)


def host_port(url):
    u = urllib.parse.urlsplit(url)
    return u.hostname, u.port


def raw_get(path, headers=None, timeout=30):
    """(status, headers dict with lower-case names, body, complete) over http.client;
    complete is False when the connection ended before Content-Length bytes."""
    host, port = host_port(SVC.url)
    conn = http.client.HTTPConnection(host, port, timeout=timeout)
    conn.request("GET", path, headers=headers or {})
    resp = conn.getresponse()
    hdrs = {k.lower(): v for k, v in resp.getheaders()}
    body = b""
    complete = True
    try:
        body = resp.read()
    except http.client.IncompleteRead as exc:
        body = exc.partial
        complete = False
    conn.close()
    return resp.status, hdrs, body, complete


def auth(token):
    return {"Authorization": "Bearer " + token}


# ---------------------------------------------------------------------------
# Independent readers of the produced files

def id3_total(data):
    if data[:3] != b"ID3":
        return 0
    size = 0
    for b in data[6:10]:
        size = (size << 7) | b
    return 10 + size


def xing_toc(data):
    """The 100-byte TOC of the Xing header in the first frame, or None."""
    pos = id3_total(data)
    h = struct.unpack(">I", data[pos:pos + 4])[0]
    assert h >> 21 == 0x7FF, "no frame sync after the tag"
    mpeg1 = (h >> 19) & 3 == 3
    mono = (h >> 6) & 3 == 3
    side = (17 if mono else 32) if mpeg1 else (9 if mono else 17)
    at = pos + 4 + side
    if data[at:at + 4] != b"Xing":
        return None
    flags = struct.unpack(">I", data[at + 4:at + 8])[0]
    if not flags & 4:
        return None
    at += 8 + (4 if flags & 1 else 0) + (4 if flags & 2 else 0)
    return list(data[at:at + 100])


def soxi(path):
    """(rate, channels) as sox reads them, and the sample count that mpg123 decodes
    (it honours the encoder's delay and padding, so the count is the original's)."""
    out = subprocess.run(["soxi", path], capture_output=True, text=True, check=True).stdout
    info = {}
    for line in out.splitlines():
        if ":" in line:
            k, v = line.split(":", 1)
            info[k.strip()] = v.strip()
    channels = int(info["Channels"])
    pcm = subprocess.run(["mpg123", "-q", "-s", path], capture_output=True, check=True).stdout
    return int(info["Sample Rate"]), channels, len(pcm) // 2 // channels


def dominant_hz(samples, rate, start_s, length_s):
    """Frequency of a pure tone from its zero crossings."""
    a = int(start_s * rate)
    b = int((start_s + length_s) * rate)
    part = samples[a:b]
    crossings = sum(1 for i in range(1, len(part)) if (part[i - 1] < 0) != (part[i] < 0))
    return crossings / 2.0 / length_s


def decode_mono(path, rate):
    raw = subprocess.run(["sox", "-V1", path, "-t", "raw", "-r", str(rate), "-c", "1", "-b", "16",
                          "-e", "signed-integer", "-"], capture_output=True, check=True).stdout
    samples = array.array("h")
    samples.frombytes(raw[:len(raw) // 2 * 2])
    return samples


def image_size(data):
    """(kind, width, height) of a PNG or a baseline/progressive JPEG."""
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        w, h = struct.unpack(">II", data[16:24])
        return "png", w, h
    if data[:2] == b"\xff\xd8":
        pos = 2
        while pos < len(data):
            if data[pos] != 0xFF:
                pos += 1
                continue
            marker = data[pos + 1]
            length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
            if marker in (0xC0, 0xC1, 0xC2):
                h, w = struct.unpack(">HH", data[pos + 5:pos + 9])
                return "jpeg", w, h
            pos += 2 + length
    return None, 0, 0


# ---------------------------------------------------------------------------

class Base(unittest.TestCase):
    def setUp(self):
        SVC.reset()
        self.token = SVC.token("demo", "demo")

    def call(self, method, path, body=None, token=None):
        return SVC.json(method, path, body, token=self.token if token is None else token)


class CatalogueTest(Base):
    def ids(self):
        """Ids taken from the service's own answers, for the calls that need one."""
        _, liked = self.call("GET", "/api/liked")
        _, playlists = self.call("GET", "/api/playlists")
        track = liked[0]
        eleven = next(t for t in liked if len(t["id"]) == 11)
        _, popular = self.call("GET", "/api/podcasts/popular")
        _, others = self.call("GET", "/api/users/search?q=camille")
        camille = others["users"][0]["id"]
        _, theirs = self.call("GET", "/api/users/%s/playlists" % camille)
        return {"track": track, "eleven": eleven, "album": track["albumId"], "artist": track["artistId"],
                "playlist": playlists[0]["id"], "user": camille, "their_playlist": theirs[0]["id"],
                "itunes": next(p for p in popular if p["provider"] == "itunes"),
                "youtube": next(p for p in popular if p["provider"] == "youtube")}

    def test_every_call_answers_with_the_type_the_client_keeps(self):
        i = self.ids()
        q = urllib.parse.quote
        t = i["track"]
        cases = [
            ("GET", "/api/auth/me", None, dict),
            ("GET", "/api/settings", None, dict),
            ("PUT", "/api/settings", {"discoverable": False}, dict),
            ("PUT", "/api/settings", {"theme": "midnight"}, dict),
            ("GET", "/api/economy/me", None, dict),
            ("GET", "/api/releases", None, dict),
            ("POST", "/api/releases/read", None, dict),
            ("GET", "/api/friends/activity", None, list),
            ("GET", "/api/liked", None, list),
            ("POST", "/api/liked", dict(t), list),
            ("DELETE", "/api/liked/" + q(t["id"], safe=""), None, list),
            ("GET", "/api/playlists", None, list),
            ("POST", "/api/playlists", {"name": "Essai"}, dict),
            ("PUT", "/api/playlists/" + i["playlist"], {"name": "Renommée"}, dict),
            ("POST", "/api/playlists/%s/tracks" % i["playlist"], dict(i["eleven"], id="zzzzzzzzzzz"), dict),
            ("DELETE", "/api/playlists/%s/tracks/zzzzzzzzzzz" % i["playlist"], None, dict),
            ("GET", "/api/playlists/collaborative", None, list),
            ("GET", "/api/playlists/followed", None, list),
            ("GET", "/api/liked-albums", None, list),
            ("POST", "/api/liked-albums", {"albumId": i["album"], "name": "n", "artist": "a",
                                           "thumbnail": "", "year": 2020}, list),
            ("DELETE", "/api/liked-albums/" + i["album"], None, list),
            ("GET", "/api/pinned-artists", None, list),
            ("POST", "/api/pinned-artists", {"artistId": i["artist"], "name": "n", "thumbnail": ""}, list),
            ("DELETE", "/api/pinned-artists/" + i["artist"], None, list),
            ("GET", "/api/album/" + i["album"], None, dict),
            ("GET", "/api/search/artist/" + i["artist"], None, dict),
            ("GET", "/api/users/" + i["user"], None, dict),
            ("GET", "/api/users/%s/playlists" % i["user"], None, list),
            ("GET", "/api/users/%s/playlists/%s" % (i["user"], i["their_playlist"]), None, dict),
            ("GET", "/api/search?type=songs&q=" + q("mer"), None, list),
            ("GET", "/api/search?type=videos&q=" + q("nuit"), None, list),
            ("GET", "/api/search?type=artists&q=" + q("jazz"), None, list),
            ("GET", "/api/search?type=albums&q=" + q("bleu"), None, list),
            ("GET", "/api/search?type=soundcloud&q=" + q("néon"), None, list),
            ("GET", "/api/users/search?q=" + q("lu"), None, dict),
            ("GET", "/api/recent?limit=30", None, list),
            ("GET", "/api/radio/for-you", None, dict),
            ("GET", "/api/radio/memories", None, dict),
            ("GET", "/api/charts/top50", None, dict),
            ("GET", "/api/radio/daily-mixes", None, dict),
            ("GET", "/api/radio/discover", None, list),
            ("GET", "/api/radio/track/" + i["eleven"]["id"], None, dict),
            ("GET", "/api/radio/artist/" + i["artist"], None, list),
            ("POST", "/api/radio/autoplay", {"seeds": [i["eleven"]["id"]], "exclude": [], "limit": 20}, dict),
            ("POST", "/api/now-playing", {"track": {"id": t["id"], "title": t["title"], "artist": t["artist"],
                                                    "thumbnail": t["thumbnail"], "durationMs": t["durationMs"]},
                                          "positionMs": 1000, "playing": True}, dict),
            ("GET", "/api/lyrics/%s?title=%s&artist=%s&duration=%d" % (
                q(t["id"], safe=""), q(t["title"]), q(t["artist"]), t["durationMs"] // 1000), None, dict),
            ("GET", "/api/podcasts/popular", None, list),
            ("GET", "/api/podcasts/search?q=" + q("rock"), None, list),
            ("GET", "/api/podcasts/episodes?source=itunes&id=" + q(i["itunes"]["feedUrl"], safe=""), None, list),
            ("GET", "/api/podcasts/episodes?source=youtube&id=" + q(i["youtube"]["youtubePlaylistId"]), None, list),
            ("GET", "/api/radio-stations/countries", None, list),
            ("GET", "/api/radio-stations/stations/fr", None, list),
            ("GET", "/api/economy/shop", None, dict),
            ("GET", "/api/economy/battlepass", None, dict),
            ("GET", "/api/economy/leaderboard", None, dict),
            ("POST", "/api/economy/daily", {}, dict),
            ("POST", "/api/economy/buy", {"itemId": "badge-noctambule"}, dict),
            ("POST", "/api/economy/equip", {"type": "badge", "itemId": "badge-noctambule"}, dict),
            ("POST", "/api/economy/equip", {"type": "badge", "itemId": None}, dict),
            ("POST", "/api/economy/battlepass/claim", {"level": 1}, dict),
            ("POST", "/api/economy/battlepass/buy", {}, dict),
            ("GET", "/api/stats?range=4weeks", None, dict),
            ("GET", "/api/stats?range=6months", None, dict),
            ("GET", "/api/stats?range=year", None, dict),
            ("GET", "/api/stats?range=all", None, dict),
        ]
        for method, path, body, kind in cases:
            with self.subTest(method=method, path=path):
                status, value = self.call(method, path, body)
                self.assertEqual(status, 200, value)
                self.assertIsInstance(value, kind)
        status, value = self.call("POST", "/api/stats/play/start", {"track": {"id": t["id"]}})
        self.assertEqual((status, type(value.get("ticket"))), (200, str))
        status, value = self.call("POST", "/api/playlists/%s/tracks" % i["playlist"], dict(t))
        self.assertIn(status, (200, 409))

    def test_answer_members_the_pages_read(self):
        def get(path):
            status, value = self.call("GET", path)
            self.assertEqual(status, 200, path)
            return value
        track_members = {"id", "title", "artist", "artistId", "album", "albumId", "thumbnail", "durationMs"}
        liked = get("/api/liked")
        for t in liked:
            self.assertLessEqual(track_members, set(t))
            self.assertTrue(len(t["id"]) == 11 or (t["id"].startswith("sc-") and len(t["id"]) > 3), t["id"])
        self.assertLessEqual({"theme", "themeVars", "volume", "discoverable"}, set(get("/api/settings")))
        self.assertLessEqual({"balance", "dailyAvailable", "level", "owned", "dailyBonus"}, set(get("/api/economy/me")))
        rel = get("/api/releases")
        self.assertEqual(rel["unread"], sum(1 for r in rel["items"] if r["read"] is not True))
        for r in rel["items"]:
            self.assertLessEqual({"id", "title", "artistName", "read"}, set(r))
        friends = get("/api/friends/activity")
        self.assertTrue(any(f["listening"] is True and isinstance(f.get("nowPlaying"), dict) for f in friends))
        self.assertTrue(any(f["online"] is not True for f in friends))
        for f in friends:
            self.assertLessEqual({"id", "username", "online", "listening"}, set(f))
        for pl in get("/api/playlists") + get("/api/playlists/collaborative") + get("/api/playlists/followed"):
            self.assertLessEqual({"id", "name", "tracks", "ownerName", "coverUrl", "description"}, set(pl))
            self.assertEqual(pl["trackCount"], len(pl["tracks"]))
        album = get("/api/album/" + liked[0]["albumId"])
        self.assertLessEqual({"name", "artist", "year", "thumbnail", "tracks"}, set(album))
        self.assertTrue(all(t["albumId"] == album["albumId"] for t in album["tracks"]))
        artist = get("/api/search/artist/" + liked[0]["artistId"])
        self.assertLessEqual({"name", "thumbnail", "songs", "albums", "singles", "similarArtists"}, set(artist))
        for a in artist["albums"] + artist["singles"]:
            self.assertLessEqual({"albumId", "name", "year", "artist", "thumbnail"}, set(a))
        for a in artist["similarArtists"]:
            self.assertLessEqual({"artistId", "name", "thumbnail"}, set(a))
        home = get("/api/radio/for-you")
        self.assertTrue(home["tracks"] and home["basedOn"])
        mem = get("/api/radio/memories")
        forgotten = mem["forgotten"] if isinstance(mem["forgotten"], list) else mem["forgotten"]["tracks"]
        year_ago = mem["yearAgo"] if isinstance(mem["yearAgo"], list) else mem["yearAgo"]["tracks"]
        self.assertTrue(forgotten and year_ago)
        # Forgotten tracks are not among the ones heard lately.
        lately = {t["id"] for t in get("/api/stats?range=4weeks")["topTracks"]}
        self.assertFalse(lately & {t["id"] for t in forgotten})
        for mix in get("/api/radio/daily-mixes")["mixes"]:
            self.assertLessEqual({"name", "description", "cover", "tracks"}, set(mix))
            self.assertTrue(mix["tracks"])
        for pod in get("/api/podcasts/popular"):
            self.assertLessEqual({"id", "title", "author", "artwork", "provider", "feedUrl", "youtubePlaylistId"}, set(pod))
        for c in get("/api/radio-stations/countries"):
            stations = get("/api/radio-stations/stations/" + c["code"])
            self.assertEqual(c["stationCount"], len(stations))
            for s in stations:
                self.assertLessEqual({"uuid", "name", "tags", "country", "favicon", "codec", "bitrate"}, set(s))
        shop = get("/api/economy/shop")
        self.assertEqual({"theme", "frame", "badge", "title", "banner", "effect"}, {i["type"] for i in shop["items"]})
        for item in shop["items"]:
            self.assertLessEqual({"id", "type", "name", "desc", "price", "owned", "equipped", "affordable", "limited"}, set(item))
            self.assertEqual(item["affordable"], shop["balance"] >= item["price"])
        bp = get("/api/economy/battlepass")
        self.assertLessEqual({"name", "level", "intoLevel", "levelSpan", "owned", "price", "tiers"}, set(bp))
        for tier in bp["tiers"]:
            self.assertLessEqual({"level", "reached", "claimed", "claimable", "reward"}, set(tier))
            self.assertEqual(tier["reached"], bp["level"] >= tier["level"])
        board = get("/api/economy/leaderboard")
        self.assertIn("name", board["season"])
        xps = [e["xp"] for e in board["top"]]
        self.assertEqual(xps, sorted(xps, reverse=True))
        self.assertEqual([e["rank"] for e in board["top"]], list(range(1, len(xps) + 1)))
        totals = {}
        for rng in ("4weeks", "6months", "year", "all"):
            s = get("/api/stats?range=" + rng)
            self.assertEqual(len(s["byHour"]), 24)
            self.assertEqual(len(s["byWeekday"]), 7)
            self.assertEqual(sum(s["byHour"]), s["totalPlays"])
            self.assertEqual(sum(s["byWeekday"]), s["totalPlays"])
            for a in s["topArtists"]:
                self.assertLessEqual({"artist", "count"}, set(a))
            totals[rng] = s["totalPlays"]
        self.assertTrue(0 < totals["4weeks"] <= totals["6months"] <= totals["year"] <= totals["all"], totals)

    def test_catalogue_size_and_id_kinds(self):
        seen = {}
        artists = set()
        for q in ("a", "e", "i", "o", "u"):
            for kind in ("songs", "soundcloud"):
                _, found = self.call("GET", "/api/search?type=%s&q=%s" % (kind, q))
                for t in found:
                    seen[t["id"]] = t
                    artists.add(t["artistId"])
        albums = {t["albumId"] for t in seen.values()}
        self.assertGreaterEqual(len(seen), 30)
        self.assertGreaterEqual(len(artists), 6)
        self.assertGreaterEqual(len(albums), 8)
        self.assertTrue(any(len(i) == 11 for i in seen))
        self.assertTrue(any(i.startswith("sc-") for i in seen))
        thumbs = [t["thumbnail"] for t in seen.values()]
        self.assertTrue(any(th.startswith("/covers/") for th in thumbs))
        self.assertTrue(any(th.startswith(SVC.url + "/covers/") for th in thumbs))
        media = SVC.media()
        for tid, t in seen.items():
            with self.subTest(track=tid):
                self.assertEqual(media[tid]["duration_ms"], t["durationMs"])

    def test_lyrics_kinds(self):
        synced = plain = none = 0
        _, found = self.call("GET", "/api/search?type=songs&q=e")
        for t in found:
            status, ly = self.call("GET", "/api/lyrics/%s?title=x&artist=y&duration=1" % t["id"])
            self.assertEqual(status, 200)
            if ly["synced"]:
                synced += 1
                times = [line["time"] for line in ly["synced"]]
                self.assertEqual(times, sorted(times))
                self.assertLess(times[-1] * 1000, t["durationMs"])
            elif ly["lyrics"]:
                plain += 1
            else:
                none += 1
        self.assertTrue(synced and plain and none, (synced, plain, none))
        self.assertEqual(self.call("GET", "/api/lyrics/nope?title=&artist=&duration=0")[0], 404)


class AuthTest(Base):
    def test_calls_without_a_valid_token_are_refused(self):
        paths = ["/api/auth/me", "/api/settings", "/api/liked", "/api/playlists", "/api/economy/me",
                 "/api/stream/mp3/fx-tone", "/api/radio-stations/stream/st-fr-jazz-quai?format=mp3",
                 "/api/podcasts/popular", "/api/stats?range=all"]
        for path in paths:
            for label, headers in (("none", {}), ("bad", auth("not-a-token")), ("basic", {"Authorization": "Basic ZGVtbzpkZW1v"})):
                with self.subTest(path=path, token=label):
                    status, value = SVC.json("GET", path, headers=headers)
                    self.assertEqual(status, 401)
                    self.assertIsInstance(value.get("error"), str)

    def test_sign_in_outcomes(self):
        cases = [
            ({"identifier": "demo", "password": "demo"}, 200),
            ({"identifier": "demo@tunora.test", "password": "demo"}, 200),
            ({"identifier": "DEMO", "password": "demo"}, 200),
            ({"identifier": "demo", "password": "Demo"}, 401),
            ({"identifier": "personne", "password": "demo"}, 401),
            ({"identifier": "margaux", "password": "quelconque"}, 500),
            ({"identifier": "demo"}, 400),
            ({"identifier": "", "password": ""}, 400),
        ]
        for body, expected in cases:
            with self.subTest(body=body):
                status, value = SVC.json("POST", "/api/auth/token", body)
                self.assertEqual(status, expected, value)
                if expected == 200:
                    self.assertEqual(value["user"]["username"], "demo")
                    self.assertIsInstance(value["user"]["id"], str)
                    self.assertEqual(SVC.json("GET", "/api/auth/me", token=value["token"])[1]["user"]["id"],
                                     value["user"]["id"])
                else:
                    self.assertIsInstance(value["error"], str)
                    self.assertNotIn("token", value)

    def test_logout_invalidates_only_that_token(self):
        other = SVC.token("demo", "demo")
        self.assertEqual(self.call("POST", "/api/auth/logout")[0], 200)
        self.assertEqual(self.call("GET", "/api/auth/me")[0], 401)
        self.assertEqual(SVC.json("GET", "/api/auth/me", token=other)[0], 200)

    def test_logged_password_is_masked(self):
        self.assertFalse(any("demo\"" in r["body"] and "password\": \"demo" in r["body"] for r in SVC.requests()))
        bodies = [r["body"] for r in SVC.requests() if r["path"] == "/api/auth/token"]
        self.assertTrue(bodies and all('"***"' in b for b in bodies), bodies)

    def test_web_session_exchanges_for_a_token(self):
        host, port = host_port(SVC.url)
        conn = http.client.HTTPConnection(host, port, timeout=10)
        conn.request("POST", "/api/auth/login", json.dumps({"identifier": "demo", "password": "demo"}),
                     {"Content-Type": "application/json"})
        resp = conn.getresponse()
        resp.read()
        conn.close()
        self.assertEqual(resp.status, 200)
        cookie = resp.getheader("Set-Cookie").split(";")[0]
        self.assertIn("HttpOnly", resp.getheader("Set-Cookie"))
        status, value = SVC.json("POST", "/api/auth/token/exchange", headers={"Cookie": cookie})
        self.assertEqual(status, 200)
        self.assertEqual(SVC.json("GET", "/api/auth/me", token=value["token"])[1]["user"]["username"], "demo")
        # A bearer token alone cannot mint more tokens.
        self.assertEqual(self.call("POST", "/api/auth/token/exchange")[0], 401)

    def test_desktop_update_answer_needs_no_token(self):
        status, value = SVC.json("GET", "/api/desktop/latest?platform=linux")
        self.assertEqual(status, 200)
        self.assertRegex(value["version"], r"^v?\d+(\.\d+){0,2}$")
        self.assertTrue(value["url"].startswith("https://"))
        newer = {"version": "v2.8.0", "url": SVC.url + "/covers/test/1x1.png"}
        self.assertEqual(SVC.request("POST", "/__control/desktop-latest", newer)[0], 200)
        self.assertEqual(SVC.json("GET", "/api/desktop/latest?platform=linux"), (200, newer))
        self.assertEqual(SVC.request("POST", "/__control/desktop-latest", [1])[0], 400)
        SVC.reset()
        self.assertEqual(SVC.json("GET", "/api/desktop/latest?platform=linux"), (200, value))


class StateTest(Base):
    def test_like_and_unlike_persist_per_user(self):
        _, found = self.call("GET", "/api/search?type=songs&q=usine")
        track = found[0]
        _, before = self.call("GET", "/api/liked")
        self.assertNotIn(track["id"], [t["id"] for t in before])
        camille = SVC.token("camille", "camille")
        _, theirs_before = SVC.json("GET", "/api/liked", token=camille)
        status, answer = self.call("POST", "/api/liked", track)
        self.assertEqual(status, 200)
        _, after = self.call("GET", "/api/liked")
        self.assertEqual(after[0]["id"], track["id"])
        self.assertEqual(len(after), len(before) + 1)
        self.assertEqual(answer, after)
        self.assertEqual(SVC.json("GET", "/api/liked", token=camille)[1], theirs_before)
        # A second token of the same user sees the same library.
        self.assertEqual(SVC.json("GET", "/api/liked", token=SVC.token())[1][0]["id"], track["id"])
        self.call("POST", "/api/liked", track)
        self.assertEqual(len(self.call("GET", "/api/liked")[1]), len(before) + 1, "liked twice")
        self.assertEqual(self.call("DELETE", "/api/liked/" + track["id"])[0], 200)
        self.assertEqual([t["id"] for t in self.call("GET", "/api/liked")[1]], [t["id"] for t in before])
        self.assertEqual(self.call("DELETE", "/api/liked/" + track["id"])[0], 404)
        self.assertEqual(self.call("POST", "/api/liked", {"title": "sans id"})[0], 400)

    def test_playlist_life(self):
        status, pl = self.call("POST", "/api/playlists", {"name": "Vacances"})
        self.assertEqual(status, 200)
        pid = pl["id"]
        self.assertIn(pid, [p["id"] for p in self.call("GET", "/api/playlists")[1]])
        _, found = self.call("GET", "/api/search?type=songs&q=phare")
        self.assertEqual(self.call("POST", "/api/playlists/%s/tracks" % pid, found[0])[0], 200)
        self.assertEqual(self.call("POST", "/api/playlists/%s/tracks" % pid, found[0])[0], 409)
        status, renamed = self.call("PUT", "/api/playlists/" + pid, {"name": "Vacances d'été"})
        self.assertEqual(renamed["name"], "Vacances d'été")
        mine = {p["id"]: p for p in self.call("GET", "/api/playlists")[1]}
        self.assertEqual([t["id"] for t in mine[pid]["tracks"]], [found[0]["id"]])
        self.assertEqual(mine[pid]["name"], "Vacances d'été")
        self.assertEqual(self.call("DELETE", "/api/playlists/%s/tracks/%s" % (pid, found[0]["id"]))[0], 200)
        self.assertEqual(self.call("GET", "/api/playlists")[1][-1]["tracks"], [])
        self.assertEqual(self.call("DELETE", "/api/playlists/" + pid)[0], 200)
        self.assertNotIn(pid, [p["id"] for p in self.call("GET", "/api/playlists")[1]])
        self.assertEqual(self.call("POST", "/api/playlists", {"name": "  "})[0], 400)

    def test_others_playlists_cannot_be_changed(self):
        _, followed = self.call("GET", "/api/playlists/followed")
        _, collab = self.call("GET", "/api/playlists/collaborative")
        self.assertTrue(followed and collab)
        theirs = followed[0]["id"]
        cases = [("PUT", "/api/playlists/" + theirs, {"name": "volée"}, 403),
                 ("DELETE", "/api/playlists/" + theirs, None, 403),
                 ("POST", "/api/playlists/%s/tracks" % theirs, {"id": "aaaaaaaaaaa"}, 403),
                 ("DELETE", "/api/playlists/" + collab[0]["id"], None, 403),
                 ("PUT", "/api/playlists/pl-ines-secret", {"name": "x"}, 404),
                 ("GET", "/api/users/u-ines/playlists/pl-ines-secret", None, 404)]
        for method, path, body, expected in cases:
            with self.subTest(method=method, path=path):
                self.assertEqual(self.call(method, path, body)[0], expected)
        # A collaborator may add tracks.
        self.assertEqual(self.call("POST", "/api/playlists/%s/tracks" % collab[0]["id"], {"id": "bbbbbbbbbbb"})[0], 200)
        self.assertNotIn("pl-ines-secret", [p["id"] for p in self.call("GET", "/api/users/u-ines/playlists")[1]])

    def test_albums_and_artists_in_the_library(self):
        _, albums = self.call("GET", "/api/liked-albums")
        self.call("POST", "/api/liked-albums", {"albumId": "al-verre-et-fer", "name": "Verre et fer",
                                                "artist": "Les Héliotropes", "thumbnail": "", "year": 2021})
        _, after = self.call("GET", "/api/liked-albums")
        self.assertEqual(after[0]["albumId"], "al-verre-et-fer")
        self.assertEqual(after[0]["year"], 2021)
        self.call("DELETE", "/api/liked-albums/al-verre-et-fer")
        self.assertEqual(self.call("GET", "/api/liked-albums")[1], albums)
        self.call("POST", "/api/pinned-artists", {"artistId": "ar-heliotropes", "name": "Les Héliotropes", "thumbnail": ""})
        self.assertEqual(self.call("GET", "/api/pinned-artists")[1][0]["artistId"], "ar-heliotropes")
        self.call("DELETE", "/api/pinned-artists/ar-heliotropes")
        self.assertNotIn("ar-heliotropes", [a["artistId"] for a in self.call("GET", "/api/pinned-artists")[1]])

    def test_settings(self):
        cases = [({"theme": "forest"}, 200, "theme", "forest"),
                 ({"theme": "theme-vapor"}, 403, "theme", "forest"),     # not owned
                 ({"theme": "theme-neon"}, 200, "theme", "theme-neon"),  # owned
                 ({"theme": "no-such"}, 400, "theme", "theme-neon"),
                 ({"discoverable": False}, 200, "discoverable", False),
                 ({"discoverable": "no"}, 400, "discoverable", False),
                 ({"volume": 0.35}, 200, "volume", 0.35)]
        for body, status, key, value in cases:
            with self.subTest(body=body):
                self.assertEqual(self.call("PUT", "/api/settings", body)[0], status)
                self.assertEqual(self.call("GET", "/api/settings")[1][key], value)
        # Not discoverable: other users do not find demo.
        lucas = SVC.token("lucas", "lucas")
        users = SVC.json("GET", "/api/users/search?q=demo", token=lucas)[1]["users"]
        self.assertEqual(users, [])
        self.call("PUT", "/api/settings", {"discoverable": True})
        users = SVC.json("GET", "/api/users/search?q=demo", token=lucas)[1]["users"]
        self.assertEqual([u["username"] for u in users], ["demo"])

    def test_economy(self):
        token = SVC.token("lucas", "lucas")   # a user no other test spends for

        def me():
            return SVC.json("GET", "/api/economy/me", token=token)[1]

        def post(path, body):
            return SVC.json("POST", path, body, token=token)
        start = me()
        status, daily = post("/api/economy/daily", {})
        if start["dailyAvailable"]:
            self.assertEqual(daily["balance"], start["balance"] + start["dailyBonus"])
            self.assertFalse(me()["dailyAvailable"])
            self.assertEqual(post("/api/economy/daily", {})[0], 409)
        else:
            self.assertEqual(status, 409)
        balance = me()["balance"]
        shop = SVC.json("GET", "/api/economy/shop", token=token)[1]
        cheap = min((i for i in shop["items"] if not i["owned"]), key=lambda i: i["price"])
        dear = max(shop["items"], key=lambda i: i["price"])
        status, bought = post("/api/economy/buy", {"itemId": cheap["id"]})
        self.assertEqual((status, bought["balance"]), (200, balance - cheap["price"]))
        self.assertIn(cheap["id"], me()["owned"])
        self.assertEqual(post("/api/economy/buy", {"itemId": cheap["id"]})[0], 409)
        self.assertEqual(post("/api/economy/buy", {"itemId": "nope"})[0], 404)
        if dear["price"] > me()["balance"]:
            self.assertEqual(post("/api/economy/buy", {"itemId": dear["id"]})[0], 402)
        self.assertEqual(post("/api/economy/equip", {"type": cheap["type"], "itemId": cheap["id"]})[0], 200)
        items = {i["id"]: i for i in SVC.json("GET", "/api/economy/shop", token=token)[1]["items"]}
        self.assertTrue(items[cheap["id"]]["equipped"])
        post("/api/economy/equip", {"type": cheap["type"], "itemId": None})
        items = {i["id"]: i for i in SVC.json("GET", "/api/economy/shop", token=token)[1]["items"]}
        self.assertFalse(items[cheap["id"]]["equipped"])
        unowned = next(i for i in items.values() if not i["owned"])
        self.assertEqual(post("/api/economy/equip", {"type": unowned["type"], "itemId": unowned["id"]})[0], 403)

    def test_battle_pass(self):
        token = SVC.token("camille", "camille")
        bp = SVC.json("GET", "/api/economy/battlepass", token=token)[1]
        free = next(t for t in bp["tiers"] if t["claimable"])
        premium = next(t for t in bp["tiers"] if t["reached"] and not t["claimable"] and not t["claimed"])
        balance = SVC.json("GET", "/api/economy/me", token=token)[1]["balance"]
        status, claimed = SVC.json("POST", "/api/economy/battlepass/claim", {"level": free["level"]}, token=token)
        self.assertEqual(status, 200)
        self.assertEqual(claimed["balance"], balance + free["reward"]["coins"])
        self.assertEqual(SVC.json("POST", "/api/economy/battlepass/claim", {"level": free["level"]}, token=token)[0], 409)
        self.assertEqual(SVC.json("POST", "/api/economy/battlepass/claim", {"level": premium["level"]}, token=token)[0], 403)
        status, bought = SVC.json("POST", "/api/economy/battlepass/buy", {}, token=token)
        self.assertEqual(bought["balance"], claimed["balance"] - bp["price"])
        again, _ = SVC.json("POST", "/api/economy/battlepass/buy", {}, token=token)
        self.assertEqual(again, 409)
        self.assertEqual(SVC.json("GET", "/api/economy/me", token=token)[1]["balance"], bought["balance"])
        status, got = SVC.json("POST", "/api/economy/battlepass/claim", {"level": premium["level"]}, token=token)
        self.assertEqual(status, 200)
        if premium["reward"]["itemId"]:
            self.assertIn(premium["reward"]["itemId"], SVC.json("GET", "/api/economy/me", token=token)[1]["owned"])
        unreached = [t for t in bp["tiers"] if not t["reached"]]
        if unreached:
            self.assertEqual(SVC.json("POST", "/api/economy/battlepass/claim", {"level": unreached[0]["level"]},
                                      token=token)[0], 403)

    def test_listening_report_pays_and_shows_in_recent(self):
        token = SVC.token("ines", "ines")
        _, found = SVC.json("GET", "/api/search?type=songs&q=granit", token=token)
        t = found[0]
        balance = SVC.json("GET", "/api/economy/me", token=token)[1]["balance"]
        status, start = SVC.json("POST", "/api/stats/play/start", {"track": {"id": t["id"]}}, token=token)
        ticket = start["ticket"]
        time.sleep(3.2)
        report = {"track": {k: t[k] for k in ("id", "title", "artist", "thumbnail", "durationMs")},
                  "listenedMs": 3100, "ticket": ticket}
        status, paid = SVC.json("POST", "/api/stats/play", report, token=token)
        self.assertEqual(status, 200, paid)
        self.assertGreater(paid["earned"], 0)
        self.assertEqual(paid["balance"], balance + paid["earned"])
        self.assertEqual(SVC.json("GET", "/api/recent?limit=30", token=token)[1][0]["id"], t["id"])
        # A ticket serves once; made-up tickets are refused.
        self.assertEqual(SVC.json("POST", "/api/stats/play", report, token=token)[0], 400)
        self.assertEqual(SVC.json("POST", "/api/stats/play", dict(report, ticket="x"), token=token)[0], 400)

    def test_now_playing_reaches_friends(self):
        _, found = self.call("GET", "/api/search?type=songs&q=ecume")
        t = found[0]
        body = {"track": {k: t[k] for k in ("id", "title", "artist", "thumbnail", "durationMs")},
                "positionMs": 2500, "playing": True}
        self.call("POST", "/api/now-playing", body)
        camille = SVC.token("camille", "camille")
        entries = {f["username"]: f for f in SVC.json("GET", "/api/friends/activity", token=camille)[1]}
        self.assertTrue(entries["demo"]["listening"])
        self.assertEqual(entries["demo"]["nowPlaying"]["id"], t["id"])
        self.call("POST", "/api/now-playing", dict(body, playing=False))
        entries = {f["username"]: f for f in SVC.json("GET", "/api/friends/activity", token=camille)[1]}
        self.assertFalse(entries["demo"]["listening"])
        self.assertEqual(entries["demo"]["lastTrack"]["id"], t["id"])

    def test_autoplay_respects_exclude_and_limit(self):
        _, found = self.call("GET", "/api/search?type=songs&q=cafe")
        seed = found[0]["id"]
        _, first = self.call("POST", "/api/radio/autoplay", {"seeds": [seed], "exclude": [], "limit": 20})
        ids = [t["id"] for t in first["tracks"]]
        self.assertTrue(ids)
        self.assertNotIn(seed, ids)
        _, second = self.call("POST", "/api/radio/autoplay", {"seeds": [seed], "exclude": ids[:3], "limit": 2})
        got = [t["id"] for t in second["tracks"]]
        self.assertEqual(len(got), 2)
        self.assertFalse(set(got) & set(ids[:3]))
        _, radio = self.call("GET", "/api/radio/track/" + seed)
        self.assertEqual(radio["tracks"][0]["id"], seed)


class RangeTest(Base):
    def test_ranges(self):
        total = SVC.media()["fx-tone"]["bytes"]
        status, _, full, _ = raw_get("/api/stream/mp3/fx-tone", auth(self.token))
        self.assertEqual((status, len(full)), (200, total))
        cases = [("bytes=0-", 206, 0, total - 1),
                 ("bytes=100-", 206, 100, total - 1),
                 ("bytes=100-199", 206, 100, 199),
                 ("bytes=%d-" % (total - 1), 206, total - 1, total - 1),
                 ("bytes=10-%d" % (total + 500), 206, 10, total - 1),
                 ("bytes=-50", 206, total - 50, total - 1),
                 ("bytes=%d-" % total, 416, None, None),
                 ("bytes=%d-%d" % (total + 10, total + 20), 416, None, None),
                 ("bytes=abc", 200, 0, total - 1)]
        for header, want, a, b in cases:
            with self.subTest(range=header):
                status, hdrs, body, complete = raw_get("/api/stream/mp3/fx-tone", dict(auth(self.token), Range=header))
                self.assertEqual(status, want)
                self.assertTrue(complete)
                if want == 206:
                    self.assertEqual(hdrs["content-range"], "bytes %d-%d/%d" % (a, b, total))
                if want == 416:
                    self.assertEqual(hdrs["content-range"], "bytes */%d" % total)
                else:
                    self.assertEqual(body, full[a:b + 1])
                    self.assertEqual(int(hdrs["content-length"]), b - a + 1)
                    self.assertEqual(hdrs["content-type"], "audio/mpeg")

    def test_head_tells_the_length(self):
        host, port = host_port(SVC.url)
        conn = http.client.HTTPConnection(host, port, timeout=10)
        conn.request("HEAD", "/api/stream/mp3/fx-48k", headers=auth(self.token))
        resp = conn.getresponse()
        resp.read()
        conn.close()
        self.assertEqual(int(resp.getheader("Content-Length")), SVC.media()["fx-48k"]["bytes"])
        self.assertEqual(resp.getheader("Accept-Ranges"), "bytes")

    def test_unknown_catalogue_ids_are_not_found(self):
        for path in ("/api/search/artist/nope", "/api/radio/artist/nope", "/api/album/nope",
                     "/api/radio/track/nope", "/api/lyrics/nope"):
            with self.subTest(path=path):
                status, value = self.call("GET", path)
                self.assertEqual(status, 404)
                self.assertIsInstance(value.get("error"), str)

    def test_unknown_and_hostile_ids(self):
        for ident in ("nope", "..%2F..%2Fetc%2Fpasswd", "%2Fetc%2Fpasswd", "fx-tone.mp3"):
            with self.subTest(ident=ident):
                self.assertEqual(raw_get("/api/stream/mp3/" + ident, auth(self.token))[0], 404)


class FaultTest(Base):
    stream = "/api/stream/mp3/fx-steps-cbr"

    def test_drop_after(self):
        SVC.faults({"path": "/api/stream/", "drop_after": 5000, "times": 1})
        status, hdrs, body, complete = raw_get(self.stream, auth(self.token))
        self.assertEqual(status, 200)
        self.assertFalse(complete)
        self.assertEqual(len(body), 5000)
        self.assertGreater(int(hdrs["content-length"]), 5000)
        # "times" is used up: the next request is whole, and the service survived the drop.
        status, _, body, complete = raw_get(self.stream, auth(self.token))
        self.assertTrue(complete)
        self.assertEqual(len(body), SVC.media()["fx-steps-cbr"]["bytes"])

    def test_ignore_range(self):
        SVC.faults({"path": "/api/stream/", "ignore_range": True})
        status, hdrs, body, _ = raw_get(self.stream, dict(auth(self.token), Range="bytes=1000-"))
        self.assertEqual(status, 200)
        self.assertNotIn("content-range", hdrs)
        self.assertEqual(len(body), SVC.media()["fx-steps-cbr"]["bytes"])

    def test_delay_headers(self):
        SVC.faults({"path": "/api/settings", "delay_headers_ms": 600})
        started = time.monotonic()
        status, value = self.call("GET", "/api/settings")
        self.assertEqual(status, 200)
        self.assertGreaterEqual(time.monotonic() - started, 0.6)

    def test_slow_body(self):
        SVC.faults({"path": "/covers/test/limit", "slow_body_bps": 20000})
        started = time.monotonic()
        status, _, body, complete = raw_get("/covers/test/limit?bytes=30000")
        elapsed = time.monotonic() - started
        self.assertEqual((status, len(body), complete), (200, 30000, True))
        self.assertGreaterEqual(elapsed, 1.2)
        self.assertLess(elapsed, 10)

    def test_status_with_and_without_error(self):
        SVC.faults({"path": "/api/liked", "status": 503, "error": "Service en pause"},
                   {"path": "/api/playlists", "status": 500})
        self.assertEqual(self.call("GET", "/api/liked"), (503, {"error": "Service en pause"}))
        status, _, body, _ = raw_get("/api/playlists", auth(self.token))
        self.assertEqual((status, body), (500, b""))
        # Other paths are untouched; a bad token still gets the forced status first.
        self.assertEqual(self.call("GET", "/api/settings")[0], 200)
        self.assertEqual(SVC.json("GET", "/api/liked")[0], 503)

    def test_body_bytes(self):
        for n in (0, 1, 5, 20, 1000, 33554433):
            SVC.faults({"path": "/api/big", "body_bytes": n}, {"path": "/covers/x", "body_bytes": n})
            with self.subTest(n=n):
                status, hdrs, body, _ = raw_get("/api/big", auth(self.token))
                self.assertEqual((status, len(body), int(hdrs["content-length"])), (200, n, n))
                if n >= 20:
                    self.assertIsInstance(json.loads(body), dict)
                status, _, body, _ = raw_get("/covers/x")
                self.assertEqual(len(body), n)

    def test_redirect(self):
        target = SVC.url + "/covers/test/1x1.png"
        SVC.faults({"path": "/api/moved", "redirect": target})
        status, hdrs, _, _ = raw_get("/api/moved")
        self.assertEqual((status, hdrs["location"]), (302, target))

    def test_times_and_prefix(self):
        SVC.faults({"path": "/api/settings", "status": 418, "times": 2})
        self.assertEqual([self.call("GET", "/api/settings")[0] for _ in range(3)], [418, 418, 200])
        self.assertEqual(self.call("GET", "/api/economy/me")[0], 200)
        SVC.faults({"status": 599})   # no path: every path
        self.assertEqual(raw_get("/covers/test/1x1.png")[0], 599)
        self.assertEqual(self.call("GET", "/api/liked")[0], 599)
        # Control calls are never subject to faults.
        self.assertIsInstance(SVC.media(), dict)

    def test_unknown_total(self):
        total = SVC.media()["fx-tone"]["bytes"]
        SVC.faults({"path": "/api/stream/", "range_total_unknown": True})
        for header, a, b in (("bytes=100-", 100, total - 1), (None, 0, total - 1), ("bytes=0-9", 0, 9)):
            with self.subTest(range=header):
                headers = auth(self.token)
                if header:
                    headers["Range"] = header
                status, hdrs, body, _ = raw_get("/api/stream/mp3/fx-tone", headers)
                self.assertEqual((status, hdrs["content-range"]), (206, "bytes %d-%d/*" % (a, b)))
                self.assertEqual(len(body), b - a + 1)
        SVC.reset()
        status, hdrs, _, _ = raw_get("/api/stream/mp3/fx-tone?total=unknown", dict(auth(self.token), Range="bytes=5-"))
        self.assertEqual((status, hdrs["content-range"]), (206, "bytes 5-%d/*" % (total - 1)))

    def test_reset_clears_rules_and_log(self):
        SVC.faults({"status": 500})
        self.assertEqual(self.call("GET", "/api/liked")[0], 500)
        SVC.reset()
        self.assertEqual(SVC.requests(), [])
        self.assertEqual(self.call("GET", "/api/liked")[0], 200)
        log = SVC.requests()
        self.assertEqual([(r["method"], r["path"]) for r in log], [("GET", "/api/liked")])
        self.assertEqual(log[0]["headers"]["authorization"], "Bearer " + self.token)

    def test_log_keeps_each_answer_but_no_sign_in_answer(self):
        SVC.token("demo", "demo")
        liked = self.call("GET", "/api/liked")[1]
        self.call("POST", "/api/stats/play", {"track": {"id": "x"}, "listenedMs": 1, "ticket": "nope"})
        log = {r["path"]: r for r in SVC.requests()}
        self.assertEqual((log["/api/liked"]["status"], json.loads(log["/api/liked"]["answer"])), (200, liked))
        self.assertEqual(log["/api/stats/play"]["status"], 400)
        self.assertIn("Ticket", json.loads(log["/api/stats/play"]["answer"])["error"])
        self.assertEqual(log["/api/auth/token"]["status"], 200)
        self.assertIsNone(log["/api/auth/token"]["answer"])

    def test_malformed_rules_are_refused(self):
        for body in (b"{", b'"x"', b"[1, 2]"):
            with self.subTest(body=body):
                self.assertEqual(SVC.request("POST", "/__control/faults", body)[0], 400)


class MediaTest(Base):
    def fetch(self, path):
        status, _, body, complete = raw_get(path, auth(self.token))
        self.assertEqual((status, complete), (200, True), path)
        return body

    def test_fixtures_decode_as_described(self):
        media = SVC.media()
        expected = {"fx-tone": (44100, 2, 6000, "cbr"), "fx-steps-cbr": (44100, 2, 20000, "cbr"),
                    "fx-steps-vbr": (44100, 2, 20000, "vbr"), "fx-id3": (44100, 2, 6000, "cbr"),
                    "fx-48k": (48000, 2, 4000, "cbr"), "fx-mono-mpeg2": (22050, 1, 4000, "cbr")}
        work = tempfile.mkdtemp()
        try:
            for ident, (rate, channels, ms, mode) in expected.items():
                with self.subTest(fixture=ident):
                    entry = media[ident]
                    self.assertEqual((entry["sample_rate"], entry["channels"], entry["duration_ms"],
                                      entry["bitrate_mode"]), (rate, channels, ms, mode))
                    data = self.fetch(entry["path"])
                    self.assertEqual(len(data), entry["bytes"])
                    path = os.path.join(work, ident + ".mp3")
                    with open(path, "wb") as f:
                        f.write(data)
                    got_rate, got_channels, samples = soxi(path)
                    self.assertEqual((got_rate, got_channels), (rate, channels))
                    self.assertAlmostEqual(samples * 1000 / rate, ms, delta=30)
                    self.assertEqual(subprocess.run(["mpg123", "-t", "-q", path]).returncode, 0)
                    self.assertEqual(id3_total(data), entry["id3_bytes"])
            self.assertEqual(media["fx-mono-mpeg2"]["mpeg_version"], 2)
        finally:
            shutil.rmtree(work)

    def test_id3_tag_is_exactly_4096_bytes(self):
        data = self.fetch("/api/stream/mp3/fx-id3")
        self.assertEqual(id3_total(data), 4096)
        self.assertEqual(data[4096:4096 + 2][0], 0xFF)
        self.assertEqual(data[4096 + 2:], self.fetch("/api/stream/mp3/fx-tone")[2:])

    def test_vbr_has_a_xing_table(self):
        toc = xing_toc(self.fetch("/api/stream/mp3/fx-steps-vbr"))
        self.assertIsNotNone(toc)
        self.assertEqual(len(toc), 100)
        self.assertEqual(toc, sorted(toc))
        self.assertGreater(toc[-1], toc[0])
        self.assertIsNone(xing_toc(self.fetch("/api/stream/mp3/fx-steps-cbr")))

    def test_steps_play_the_announced_tones(self):
        work = tempfile.mkdtemp()
        try:
            for ident in ("fx-steps-cbr", "fx-steps-vbr"):
                path = os.path.join(work, ident + ".mp3")
                with open(path, "wb") as f:
                    f.write(self.fetch("/api/stream/mp3/" + ident))
                samples = decode_mono(path, 44100)
                for k in range(0, 20, 3):
                    with self.subTest(fixture=ident, second=k):
                        self.assertAlmostEqual(dominant_hz(samples, 44100, k + 0.25, 0.5), 300 + 100 * k, delta=8)
        finally:
            shutil.rmtree(work)

    def test_junk_is_not_mp3(self):
        data = self.fetch("/api/stream/mp3/fx-junk")
        self.assertEqual(len(data), SVC.media()["fx-junk"]["bytes"])
        # Longer than what a player reads before giving up on finding a frame (96 KiB).
        self.assertGreater(len(data), 2 * 98304)
        self.assertNotIn(b"\xff", data)

    def test_hour(self):
        entry = SVC.media()["fx-hour"]
        self.assertEqual(entry["duration_ms"], 3600000)
        frame = 144000 * entry["kbps"] // entry["sample_rate"]
        self.assertEqual(entry["bytes"], 3600 * entry["sample_rate"] // 1152 * frame)
        work = tempfile.mkdtemp()
        try:
            for minute in (0, 37, 59):
                at = minute * 60 * entry["sample_rate"] // 1152 * frame + 50 * frame
                status, hdrs, body, _ = raw_get("/api/stream/mp3/fx-hour",
                                                dict(auth(self.token), Range="bytes=%d-%d" % (at, at + 100 * frame - 1)))
                with self.subTest(minute=minute):
                    self.assertEqual(status, 206)
                    self.assertEqual(hdrs["content-range"].split("/")[1], str(entry["bytes"]))
                    path = os.path.join(work, "m.mp3")
                    with open(path, "wb") as f:
                        f.write(body)
                    samples = decode_mono(path, 48000)
                    self.assertAlmostEqual(dominant_hz(samples, 48000, 0.5, 1.0), 200 + 10 * minute, delta=5)
        finally:
            shutil.rmtree(work)

    def test_catalogue_tracks_mix_encodings(self):
        media = SVC.media()
        tracks = [m for m in media.values() if m.get("catalogue")]
        self.assertGreaterEqual(len(tracks), 30)
        self.assertEqual({m["bitrate_mode"] for m in tracks}, {"cbr", "vbr"})
        self.assertTrue(any(m["id3_bytes"] > 0 for m in tracks))
        tagged = next(m for m in tracks if m["id3_bytes"] > 0)
        data = self.fetch(tagged["path"])
        self.assertEqual(id3_total(data), tagged["id3_bytes"])
        # The audio lasts what the catalogue says (a player's duration hint).
        vbr = next(m for m in tracks if m["bitrate_mode"] == "vbr")
        cbr = next(m for m in tracks if m["bitrate_mode"] == "cbr" and m["id3_bytes"] == 0)
        work = tempfile.mkdtemp()
        try:
            for entry in (tagged, vbr, cbr):
                with self.subTest(track=entry["id"]):
                    path = os.path.join(work, "t.mp3")
                    with open(path, "wb") as f:
                        f.write(self.fetch(entry["path"]))
                    rate, _, samples = soxi(path)
                    self.assertAlmostEqual(samples * 1000 / rate, entry["duration_ms"], delta=30)
        finally:
            shutil.rmtree(work)

    def open_station(self, uuid, pace=True):
        host, port = host_port(SVC.url)
        conn = http.client.HTTPConnection(host, port, timeout=10)
        conn.request("GET", "/api/radio-stations/stream/%s?format=mp3%s" % (uuid, "" if pace else "&pace=0"),
                     headers=auth(self.token))
        return conn, conn.getresponse()

    def test_station_is_endless_mp3(self):
        _, stations = self.call("GET", "/api/radio-stations/stations/be")
        conn, resp = self.open_station(stations[0]["uuid"], pace=False)
        self.assertEqual(resp.status, 200)
        self.assertIsNone(resp.getheader("Content-Length"))
        self.assertEqual(resp.getheader("Content-Type"), "audio/mpeg")
        data = resp.read(400000)        # many passes over the loop
        self.assertEqual(len(data), 400000)
        conn.close()
        pos = frames = 0
        while pos + 4 <= len(data):
            h = struct.unpack(">I", data[pos:pos + 4])[0]
            self.assertEqual(h >> 21, 0x7FF, "frame sync lost at %d" % pos)
            frames += 1
            pos += 144000 * 64 // 48000
        self.assertGreater(frames, 2000)
        # Dropping the connection mid-stream does not disturb the service.
        self.assertEqual(self.call("GET", "/api/settings")[0], 200)
        self.assertEqual(raw_get("/api/radio-stations/stream/nope?format=mp3", auth(self.token))[0], 404)
        self.assertEqual(raw_get("/api/radio-stations/stream/%s?format=aac" % stations[0]["uuid"],
                                 auth(self.token))[0], 415)

    def test_station_comes_at_the_pace_of_its_audio(self):
        _, stations = self.call("GET", "/api/radio-stations/stations/fr")
        conn, resp = self.open_station(stations[0]["uuid"])
        started = time.monotonic()
        resp.read(16000)                # inside the first seconds sent at once
        burst = time.monotonic() - started
        resp.read(40000)                # past the first 4 s (32,000 bytes) by 3 s of audio
        elapsed = time.monotonic() - started
        conn.close()
        self.assertLess(burst, 2.0)     # at the pace of the audio, 16,000 bytes take 2 s
        self.assertGreater(elapsed, 2.0)
        self.assertLess(elapsed, 10.0)

    def test_podcast_audio_serves_only_own_episodes(self):
        _, popular = self.call("GET", "/api/podcasts/popular")
        pod = next(p for p in popular if p["provider"] == "itunes")
        _, episodes = self.call("GET", "/api/podcasts/episodes?source=itunes&id=" + urllib.parse.quote(pod["feedUrl"], safe=""))
        ep = next(e for e in episodes if e["audioUrl"])
        data = self.fetch("/api/podcasts/audio?url=" + urllib.parse.quote(ep["audioUrl"], safe=""))
        self.assertEqual(data[0], 0xFF)
        # Anything else is refused without being fetched: point one at a listener here.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(0.5)
        port = listener.getsockname()[1]
        for url in ("http://127.0.0.1:%d/x.mp3" % port, "file:///etc/passwd", "", ep["audioUrl"] + "x"):
            with self.subTest(url=url):
                status = raw_get("/api/podcasts/audio?url=" + urllib.parse.quote(url, safe=""), auth(self.token))[0]
                self.assertEqual(status, 404)
        with self.assertRaises(socket.timeout):
            listener.accept()
        listener.close()


class CoverTest(Base):
    def test_test_images(self):
        cases = [("/covers/test/1x1.png", "png", 1, 1), ("/covers/test/640x360.jpg", "jpeg", 640, 360),
                 ("/covers/test/4097x10.png", "png", 4097, 10), ("/covers/test/1200.jpg", "jpeg", 1200, 1200)]
        for path, kind, w, h in cases:
            with self.subTest(path=path):
                status, hdrs, body, _ = raw_get(path)
                self.assertEqual(status, 200)
                self.assertEqual(image_size(body), (kind, w, h))
                self.assertEqual(hdrs["content-type"], "image/png" if kind == "png" else "image/jpeg")

    def test_limit(self):
        for n in (0, 1, 4096, 1048577):
            with self.subTest(n=n):
                status, _, body, _ = raw_get("/covers/test/limit?bytes=%d" % n)
                self.assertEqual((status, len(body)), (200, n))
        for bad in ("abc", "-1"):
            self.assertEqual(raw_get("/covers/test/limit?bytes=" + bad)[0], 400)

    def test_every_catalogue_image_is_served(self):
        urls = set()
        _, liked = self.call("GET", "/api/liked")
        urls |= {t["thumbnail"] for t in liked}
        _, playlists = self.call("GET", "/api/playlists")
        urls |= {p["coverUrl"] for p in playlists if p["coverUrl"]}
        _, popular = self.call("GET", "/api/podcasts/popular")
        urls |= {p["artwork"] for p in popular}
        for c in self.call("GET", "/api/radio-stations/countries")[1]:
            urls |= {s["favicon"] for s in self.call("GET", "/api/radio-stations/stations/" + c["code"])[1]}
        _, artist = self.call("GET", "/api/search/artist/" + liked[0]["artistId"])
        urls |= {artist["thumbnail"]} | {a["thumbnail"] for a in artist["similarArtists"]}
        urls |= {m["cover"] for m in self.call("GET", "/api/radio/daily-mixes")[1]["mixes"] if m["cover"]}
        self.assertTrue(any(u.startswith("/") for u in urls))
        self.assertTrue(any(u.startswith("http") for u in urls))
        kinds = set()
        for url in sorted(urls):
            with self.subTest(url=url):
                path = url[len(SVC.url):] if url.startswith("http") else url
                self.assertTrue(path.startswith("/covers/"))
                status, _, body, _ = raw_get(path)
                self.assertEqual(status, 200)
                kind, w, h = image_size(body)
                self.assertGreater(w, 0)
                kinds.add(kind)
        self.assertEqual(kinds, {"png", "jpeg"})

    def test_missing_and_hostile_cover_paths(self):
        for path in ("/covers/nope.png", "/covers/../api/liked", "/covers/%2e%2e/world.py", "/covers/test/../../x"):
            with self.subTest(path=path):
                self.assertEqual(raw_get(path)[0], 404)


class ServingTest(Base):
    def test_tls(self):
        svc = start_service(tls=True, media_dir=MEDIA_DIR)
        try:
            self.assertTrue(svc.url.startswith("https://127.0.0.1:"))
            token = svc.token()
            self.assertEqual(svc.json("GET", "/api/liked", token=token)[0], 200)
            thumbs = [t["thumbnail"] for t in svc.json("GET", "/api/liked", token=token)[1]]
            self.assertTrue(any(t.startswith(svc.url + "/covers/") for t in thumbs))
            # A client that does not trust the certificate is refused.
            host, port = host_port(svc.url)
            conn = http.client.HTTPSConnection(host, port, timeout=10, context=ssl.create_default_context())
            with self.assertRaises(ssl.SSLError):
                conn.request("GET", "/api/auth/me")
                conn.getresponse()
            # A client that never finishes the handshake does not block the others.
            idle = socket.create_connection((host, port))
            self.assertEqual(svc.json("GET", "/api/settings", token=token)[0], 200)
            idle.close()
        finally:
            svc.stop()
        self.assertIsNotNone(svc.proc.poll())

    def test_starts_from_any_directory_and_announces_once(self):
        proc = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "local_service"), "--port", "0",
                                 "--media-dir", MEDIA_DIR], cwd="/", stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            line = proc.stdout.readline().decode()
            self.assertRegex(line, r"^listening on http://127\.0\.0\.1:\d+\n$")
            url = line.split()[-1]
            host, port = host_port(url)
            conn = http.client.HTTPConnection(host, port, timeout=10)
            conn.request("GET", "/api/liked")
            resp = conn.getresponse()
            resp.read()
            conn.close()
            self.assertEqual(resp.status, 401)
        finally:
            proc.terminate()
            proc.wait(10)
            proc.stdout.close()
        noise = proc.stderr.read()
        proc.stderr.close()
        # Standard error names the demo account once at start-up, and nothing per request.
        self.assertEqual(noise, b"demo account: demo / demo\n", "per-request noise on stderr")

    def test_absolute_images_follow_the_host_asked_for(self):
        cases = [("localhost:%d" % host_port(SVC.url)[1], "http://localhost:%d" % host_port(SVC.url)[1]),
                 ('evil"}, "x": "', SVC.url),
                 ("", SVC.url)]
        for host, origin in cases:
            with self.subTest(host=host):
                status, _, body, _ = raw_get("/api/liked", dict(auth(self.token), Host=host))
                liked = json.loads(body)
                absolute = [t["thumbnail"] for t in liked if t["thumbnail"].startswith("http")]
                self.assertTrue(absolute)
                self.assertTrue(all(a.startswith(origin + "/covers/") for a in absolute), absolute)

    def test_service_ends_with_a_killed_starter(self):
        starter = subprocess.Popen(
            [sys.executable, "-c",
             "import sys, time; sys.path.insert(0, %r); import tunora_service as t; "
             "s = t.start_service(media_dir=%r); print(s.proc.pid, flush=True); time.sleep(600)"
             % (os.path.join(SOURCE, "tests", "support"), MEDIA_DIR)],
            stdout=subprocess.PIPE)
        pid = int(starter.stdout.readline())
        os.kill(pid, 0)
        starter.kill()          # no atexit, no clean-up of any kind
        starter.wait()
        starter.stdout.close()
        deadline = time.monotonic() + 20
        gone = False
        while time.monotonic() < deadline and not gone:
            try:
                os.kill(pid, 0)
                with open("/proc/%d/stat" % pid) as f:
                    gone = f.read().split(")")[1].split()[0] == "Z"
            except (ProcessLookupError, FileNotFoundError):
                gone = True
            time.sleep(0.05)
        self.assertTrue(gone, "service %d outlived its starter" % pid)

    def test_unknown_paths(self):
        self.assertEqual(self.call("GET", "/api/nothing/here")[0], 404)
        self.assertEqual(self.call("DELETE", "/api/settings")[0], 405)
        self.assertEqual(SVC.request("GET", "/__control/nothing")[0], 404)

    def test_oversized_request_body_is_refused_unread(self):
        host, port = host_port(SVC.url)
        with socket.create_connection((host, port), timeout=10) as sock:
            sock.sendall(b"POST /api/liked HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + self.token.encode() +
                         b"\r\nContent-Type: application/json\r\nContent-Length: 1000000000\r\n\r\n{")
            answer = b""
            while b"\r\n\r\n" not in answer:
                chunk = sock.recv(4096)
                if not chunk:
                    break
                answer += chunk
        self.assertTrue(answer.startswith(b"HTTP/1.1 413 "), answer[:40])
        self.assertEqual(self.call("GET", "/api/settings")[0], 200)

    def test_keep_alive_connection_serves_many_requests(self):
        host, port = host_port(SVC.url)
        conn = http.client.HTTPConnection(host, port, timeout=10)
        for _ in range(20):
            conn.request("GET", "/api/economy/me", headers=auth(self.token))
            resp = conn.getresponse()
            self.assertEqual(resp.status, 200)
            json.loads(resp.read())
        conn.close()


class FirstRequestsTest(unittest.TestCase):
    def test_first_requests_at_once_all_reach_the_web_application(self):
        # A fresh service loads its web application on the first request that needs it;
        # the requests arriving together with that one must be answered by it too.
        svc = start_service()
        try:
            barrier = threading.Barrier(8)
            results = []

            def fetch():
                barrier.wait()
                status, _, body = svc.request("GET", "/__webapp/bytes?hex=6f6b")
                results.append((status, body))

            threads = [threading.Thread(target=fetch) for _ in range(8)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertEqual(results, [(200, b"ok")] * 8)
        finally:
            svc.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
