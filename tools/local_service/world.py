"""The demo world: catalogue, users, friends, playlists, podcasts, stations, shop.

Everything is built deterministically at start-up from the tables below; the mutable
part (per-user library, settings, economy, listening history, sessions) lives in
`World.users[...]` and is changed only by api.py under `World.lock`.

Image and audio files are not made here: `audio_plan`, `loop_plan` and `cover_plan`
tell media.py what to generate. Thumbnails are root-relative ("/covers/...") or
absolute; absolute ones are stored with the "@ORIGIN@" marker, which the API replaces
with the origin the client used.
"""

import base64
import hashlib
import hmac
import os
import random
import threading
import time

ORIGIN = "@ORIGIN@"

# Artists: id, name, genres, cover colours, bio.
ARTISTS = [
    ("ar-lune-vermeil", "Lune Vermeil", ["French Pop", "Pop", "Chanson"], "#c2447d", "#2a1147"),
    ("ar-heliotropes", "Les Héliotropes", ["Indie Rock", "Rock", "Indie"], "#e07a10", "#3a1a1a"),
    ("ar-camille-azur", "Camille Azur", ["Jazz", "Soul", "Chanson"], "#1f6fc0", "#0a1520"),
    ("ar-brume-st-malo", "Brume de Saint-Malo", ["Ambient", "Lo-Fi", "Electronic"], "#3a5a8a", "#0d1f0d"),
    ("ar-orchestre-quai", "Orchestre du Quai", ["Classique", "Neoclassical", "Bande originale"], "#8a4b1f", "#1a0f06"),
    ("ar-noe-sables", "Noé Sables", ["French House", "Electro", "House"], "#00bcd4", "#06182a"),
    # A long name and a catalogue longer than the artist page's popular table.
    ("ar-chorale-phares", "La Chorale des Gardiens de Phares de la Côte Sauvage", ["Chanson", "Folk"],
     "#6b8e23", "#102010"),
]

# Albums: id, artist index, name, year, kind, track titles.
ALBUMS = [
    ("al-marees-hautes", 0, "Marées hautes", 2023, "album",
     ["Le phare éteint", "Sel sur la peau", "Minuit à Biarritz", "Les mouettes savent"]),
    ("al-rue-des-lilas", 0, "Rue des Lilas", 2019, "album",
     ["Café crème", "Pluie d'avril", "La bicyclette rouge", "Dernier métro"]),
    ("al-verre-et-fer", 1, "Verre et fer", 2021, "album",
     ["Usine de nuit", "Guitare rouillée", "Hiver sur la Loire", "Fréquences"]),
    ("al-bleu-nuit", 2, "Bleu nuit", 2022, "album",
     ["Valse pour Odette", "Saxophone sous la pluie", "Rive gauche", "Quatre heures du matin"]),
    ("al-carnet-de-brume", 3, "Carnet de brume", 2024, "album",
     ["Marée basse", "Phares lointains", "Granit rose", "Écume"]),
    ("al-suites-du-port", 4, "Suites du port", 2018, "album",
     ["Ouverture des docks", "Adagio des grues", "Scherzo des voiles", "Finale au large"]),
    ("al-soleil-de-minuit", 5, "Soleil de minuit", 2024, "album",
     ["Disco Pigalle", "Néons de Lyon", "Boulevard périphérique", "Aube électrique"]),
    ("al-cassettes", 1, "Cassettes retrouvées", 2016, "album",
     ["Face A", "Face B", "Bande magnétique", "Rembobiner"]),
    ("al-sg-ete-indien", 0, "Été indien (single)", 2025, "single", ["Été indien"]),
    ("al-sg-canicule", 5, "Canicule (single)", 2025, "single", ["Canicule"]),
    ("al-chants-de-veille", 6, "Chants de veille", 2020, "album",
     ["Feu de la pointe", "Quart de nuit", "Cornes de brume", "Le gardien dort", "Lanterne",
      "Escalier de fer", "Signal", "Horizon", "Relève", "Grain du large", "Vigie", "Aube grise"]),
    ("al-ile-de-sein", 6, "Île de Sein", 2023, "album",
     ["Raz", "Courants", "Goémon", "Chapelle", "Ar Men", "Tempête d'équinoxe", "Calme plat",
      "Retour au port", "Les veuves", "Pardon", "Dernier phare", "Bruine"]),
    ("al-sg-oa", 6, "O", 2025, "single", ["O"]),
]

# The artist whose catalogue comes from the audio platform ("sc-" ids).
AUDIO_PLATFORM_ARTISTS = {"ar-noe-sables"}

MELODIES = [
    ["C4", "E4", "G4", "C5", "G4", "E4"], ["A3", "C4", "E4", "A4", "E4", "C4"],
    ["D4", "F#4", "A4", "D5", "A4", "F#4"], ["E4", "G4", "B4", "E5", "D5", "B4"],
    ["F4", "A4", "C5", "F5", "C5", "A4"], ["G3", "B3", "D4", "G4", "D4", "B3"],
    ["C4", "D4", "E4", "F4", "G4", "A4", "B4", "C5"], ["A4", "G4", "F4", "E4", "D4", "C4"],
]
VOICES = ["pluck", "sine", "triangle", "square"]

COUNTRIES = [
    ("fr", "France"), ("be", "Belgique"), ("ch", "Suisse"), ("ca", "Canada"),
]
STATIONS = [
    ("st-fr-inter-littoral", "fr", "Inter Littoral", "pop,variété", ["C4", "E4", "G4", "E4"]),
    ("st-fr-jazz-quai", "fr", "Jazz du Quai", "jazz,soul", ["D4", "F4", "A4", "C5"]),
    ("st-fr-nuit-electro", "fr", "Nuit Électro", "electro,house", ["A3", "A4", "A3", "E4"]),
    ("st-be-ondes-bruxelles", "be", "Ondes de Bruxelles", "indie,rock", ["E4", "B4", "G4", "B4"]),
    ("st-be-classique-liege", "be", "Classique Liège", "classique", ["G4", "B4", "D5", "B4"]),
    ("st-ch-alpes-fm", "ch", "Alpes FM", "pop,folk", ["F4", "A4", "C5", "A4"]),
    ("st-ca-quebec-chanson", "ca", "Québec Chanson", "chanson,folk", ["C4", "G4", "E4", "G4"]),
    ("st-ca-montreal-lofi", "ca", "Montréal Lo-Fi", "lofi,ambient", ["A3", "C4", "E4", "C4"]),
]

PODCASTS = [
    ("pod-coulisses", "Les Coulisses du Son", "Radio Tunora", "itunes", 4),
    ("pod-histoires-rock", "Histoires de rock", "Léa Marchand", "itunes", 3),
    ("pod-minute-jazz", "Une minute de jazz", "Camille Azur", "youtube", 3),
]

# Shop items: id, type, name, desc, price, limited.
SHOP_ITEMS = [
    ("theme-neon", "theme", "Néon", "Des couleurs électriques pour la nuit", 500, False),
    ("theme-rosegold", "theme", "Rose Gold", "Élégance cuivrée", 750, False),
    ("theme-vapor", "theme", "Vaporwave", "Rétro et pastel", 900, False),
    ("theme-autumn", "theme", "Feuilles Mortes", "L'automne à l'écran", 600, True),
    ("theme-winter", "theme", "Grand Froid", "Bleu glacier", 600, True),
    ("frame-or", "frame", "Cadre doré", "Un cadre qui brille autour de l'avatar", 300, False),
    ("frame-vague", "frame", "Cadre vague", "L'océan autour de ta photo", 450, False),
    ("badge-melomane", "badge", "Mélomane", "Pour les oreilles curieuses", 150, False),
    ("badge-noctambule", "badge", "Noctambule", "Écoute après minuit", 200, False),
    ("title-dj", "title", "DJ du dimanche", "Un titre affiché sur ton profil", 250, False),
    ("title-maestro", "title", "Maestro", "Pour les chefs d'orchestre", 1200, False),
    ("banner-plage", "banner", "Bannière plage", "Sable et soleil en haut du profil", 350, False),
    ("banner-ville", "banner", "Bannière ville", "Les toits de Paris", 350, True),
    ("effect-etincelles", "effect", "Étincelles", "Des étincelles quand tu likes", 800, False),
    ("effect-vagues", "effect", "Vagues", "Le lecteur ondule au rythme", 650, False),
]

PASS_NAME = "Battle Pass · Saison des Marées"
PASS_PRICE = 950
PASS_LEVEL_SPAN = 500
# Tier rewards: level, reward name, kind, value, free (claimable without the pass).
PASS_TIERS = [
    (1, "100 TN'Coins", "coins", 100, True),
    (2, "Badge Mélomane", "item", "badge-melomane", False),
    (3, "150 TN'Coins", "coins", 150, True),
    (4, "Thème Halloween", "item", "theme-halloween", False),
    (5, "Cadre vague", "item", "frame-vague", False),
    (6, "250 TN'Coins", "coins", 250, True),
    (7, "Thème Noël", "item", "theme-christmas", False),
    (8, "Titre Maestro", "item", "title-maestro", False),
    (9, "400 TN'Coins", "coins", 400, True),
    (10, "Effet Vagues", "item", "effect-vagues", False),
]

THEME_IDS = ["dark", "light", "midnight", "forest", "sunset", "ocean", "theme-neon",
             "theme-rosegold", "theme-vapor", "theme-spring", "theme-summer", "theme-autumn",
             "theme-winter", "theme-halloween", "theme-christmas", "spt-rigel", "spt-dracula",
             "spt-gruvbox", "spt-nord", "spt-monokai", "spt-solarized", "liquid-glass"]

DAILY_BONUS = 50
DESKTOP_LATEST = {"version": "2.7.1",
                  "url": "https://downloads.tunora.example/desktop/linux/tunora-2.7.1"}


# The generated library of the "big" account, by shape: liked tracks, playlists in its
# library, tracks of the first of them ("Grande playlist"), friends, and tracks in the
# answer to any song search it makes. TUNORA_BIG_<SHAPE> (TUNORA_BIG_LIKED, ...) set when
# the service starts, or POST /__control/big, give other numbers.
BIG_DEFAULTS = {"liked": 10000, "playlists": 2000, "playlist_tracks": 10000, "friends": 500,
                "search": 1000}
BIG_LIKED_DEFAULT = BIG_DEFAULTS["liked"]


def eleven_char_id(seed):
    """A stable 11-character id in the alphabet of video ids."""
    raw = base64.urlsafe_b64encode(hashlib.sha256(seed.encode()).digest()).decode()
    ident = raw[:11]
    if ident[0] in "-_":
        ident = "v" + ident[1:]
    return ident


def sc_id(seed):
    return "sc-%d" % (int(hashlib.sha256(seed.encode()).hexdigest()[:9], 16) % 900000000 + 100000000)


def duration_text(ms):
    s = ms // 1000
    return "%d:%02d" % (s // 60, s % 60)


def hash_password(password, salt):
    return hashlib.pbkdf2_hmac("sha256", password.encode(), salt, 2000)


def fold(text):
    """Lower case without French accents, for searching."""
    table = str.maketrans("àâäáãçéèêëíìîïñóòôöõúùûüÿœæÀÂÄÁÇÉÈÊËÎÏÔÖÙÛÜŸ",
                          "aaaaaceeeeiiiinooooouuuuyoaAAAACEEEEIIOOUUUY")
    return text.translate(table).lower()


class World:
    def __init__(self, now=None):
        self.lock = threading.RLock()  # protects users, sessions and every mutable field
        self.now = now or time.time
        self.rng = random.Random(2024)
        self.artists = {}
        self.albums = {}
        self.tracks = {}
        self.track_order = []
        self.lyrics = {}
        self.episodes = {}       # audioUrl -> episode audio id
        self.podcasts = []
        self.podcast_episodes = {}
        self.stations = []
        self.desktop_latest = dict(DESKTOP_LATEST)
        self._build_catalogue()
        self._build_podcasts()
        self._build_stations()
        self.users = {}
        self.sessions = {}       # bearer token -> user id
        self.web_sessions = {}   # cookie value -> user id
        self._build_users()

    # -- catalogue ----------------------------------------------------------

    def _build_catalogue(self):
        for i, (aid, name, genres, c1, c2) in enumerate(ARTISTS):
            thumb = "/covers/artist-%d.png" % (i + 1)
            if i % 2:
                thumb = ORIGIN + thumb
            self.artists[aid] = {"artistId": aid, "id": aid, "name": name, "thumbnail": thumb,
                                 "genres": genres, "colours": (c1, c2), "index": i}
        n = 0
        for j, (alid, ai, name, year, kind, titles) in enumerate(ALBUMS):
            artist = self.artists[ARTISTS[ai][0]]
            ext = "jpg" if j % 3 != 2 else "png"
            thumb = "/covers/album-%d.%s" % (j + 1, ext)
            if j % 2:
                thumb = ORIGIN + thumb
            album = {"albumId": alid, "id": alid, "name": name, "artist": artist["name"],
                     "artistId": artist["artistId"], "year": year, "thumbnail": thumb,
                     "type": kind, "trackIds": []}
            self.albums[alid] = album
            for k, title in enumerate(titles):
                seed = "%s/%s" % (alid, title)
                tid = sc_id(seed) if artist["artistId"] in AUDIO_PLATFORM_ARTISTS else eleven_char_id(seed)
                seconds = 8 + (n * 7) % 23           # 8 to 30 s
                mode = "vbr" if n % 3 == 1 else "cbr"
                audio = {"id": tid, "duration_ms": seconds * 1000, "mode": mode,
                         "kbps": [128, 192, 160][n % 3], "quality": 2 + n % 4,
                         "sound": {"melody": MELODIES[n % len(MELODIES)],
                                   "note_s": [0.2, 0.25, 0.5, 0.125][n % 4],
                                   "voice": VOICES[n % len(VOICES)]},
                         "description": "%s melody %d, %s" % (VOICES[n % len(VOICES)], n % len(MELODIES), mode)}
                if n % 4 == 3:
                    audio["id3"] = {"bytes": 1024 + 512 * (n % 5), "title": title,
                                    "artist": artist["name"], "album": name}
                self.tracks[tid] = {
                    "id": tid, "title": title, "artist": artist["name"],
                    "artistId": artist["artistId"], "album": name, "albumId": alid,
                    "thumbnail": thumb, "durationMs": seconds * 1000,
                    "duration": duration_text(seconds * 1000),
                    "_audio": audio, "_genres": artist["genres"], "_plays": 0,
                }
                self.track_order.append(tid)
                album["trackIds"].append(tid)
                self._make_lyrics(tid, title, seconds, n)
                n += 1

    def _make_lyrics(self, tid, title, seconds, n):
        words = ["la mer", "le vent", "ta voix", "les quais", "la nuit", "un train",
                 "nos rires", "la ville", "le phare", "l'été"]
        lines = []
        for i in range(max(2, seconds // 4)):
            lines.append("%s, %s" % (words[(n + i) % len(words)].capitalize(),
                                     words[(n + 3 * i + 1) % len(words)]))
        if n % 5 == 4:
            self.lyrics[tid] = {"synced": [], "lyrics": None}   # instrumental
        elif n % 5 == 3:
            self.lyrics[tid] = {"synced": [], "lyrics": "\n".join([title] + lines)}
        else:
            synced = [{"time": round(1.0 + i * 3.5, 2), "text": text} for i, text in enumerate(lines)
                      if 1.0 + i * 3.5 < seconds]
            synced.insert(1, {"time": synced[0]["time"] + 1.5, "text": ""})
            self.lyrics[tid] = {"synced": synced, "lyrics": "\n".join(l["text"] for l in synced)}

    def _build_podcasts(self):
        base_date = 1735725600  # 2025-01-01 10:00 UTC
        for i, (pid, title, author, provider, count) in enumerate(PODCASTS):
            artwork = "/covers/podcast-%d.jpg" % (i + 1)
            if i == 1:
                artwork = ORIGIN + artwork
            pod = {"id": pid, "title": title, "author": author, "artwork": artwork,
                   "provider": provider, "feedUrl": "", "youtubePlaylistId": ""}
            if provider == "youtube":
                pod["youtubePlaylistId"] = "PL" + eleven_char_id(pid) + "xQ"
            else:
                pod["feedUrl"] = "https://feeds.tunora.example/%s/rss.xml" % pid
            episodes = []
            for k in range(count):
                eid = "ep-%s-%d" % (pid[4:], k + 1)
                secs = 10 + (i * 5 + k * 4) % 16
                when = base_date - (i * 9 + k * 7) * 86400
                ep = {"title": "Épisode %d : %s" % (count - k, ["Les débuts", "En studio", "Sur la route",
                                                               "Le grand soir"][k % 4]),
                      "image": "" if k % 2 else "/covers/podcast-%d.jpg" % (i + 1),
                      "durationMs": secs * 1000,
                      "pubDate": time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(when)),
                      "audioUrl": "https://media.tunora.example/podcasts/%s.mp3" % eid,
                      "_audio": {"id": eid, "duration_ms": secs * 1000, "mode": "cbr", "kbps": 96,
                                 "rate": 44100, "channels": 1,
                                 "sound": {"melody": MELODIES[(i + k) % len(MELODIES)],
                                           "note_s": 0.5, "voice": "sine"},
                                 "description": "podcast episode, mono"}}
                if pid == "pod-histoires-rock" and k == 1:
                    ep["audioUrl"] = ""   # announced, not published yet
                else:
                    self.episodes[ep["audioUrl"]] = eid
                episodes.append(ep)
            self.podcasts.append(pod)
            self.podcast_episodes[pid] = episodes

    def _build_stations(self):
        for i, (uuid, code, name, tags, melody) in enumerate(STATIONS):
            favicon = "/covers/station-%d.png" % (i + 1)
            if i % 2:
                favicon = ORIGIN + favicon
            self.stations.append({
                "uuid": uuid, "name": name, "tags": tags,
                "country": dict(COUNTRIES)[code], "countryCode": code, "favicon": favicon,
                "codec": "MP3", "bitrate": 64,
                "_loop": {"id": "loop-" + uuid, "period_frames": 100, "kbps": 64,
                          "sound": {"melody": melody, "note_s": 0.6, "voice": "sine"}}})

    # -- media plans --------------------------------------------------------

    def audio_plan(self):
        plan = [self.tracks[t]["_audio"] for t in self.track_order]
        for pid, _, _, _, _ in PODCASTS:
            plan += [ep["_audio"] for ep in self.podcast_episodes[pid]]
        return plan

    def loop_plan(self):
        return [s["_loop"] for s in self.stations]

    def cover_plan(self):
        covers = []
        for i, (aid, name, genres, c1, c2) in enumerate(ARTISTS):
            covers.append({"file": "artist-%d.png" % (i + 1), "size": 160, "from": c1, "to": c2})
        for j, album in enumerate(ALBUMS):
            c1, c2 = ARTISTS[album[1]][3], ARTISTS[(album[1] + j + 1) % len(ARTISTS)][4]
            ext = "jpg" if j % 3 != 2 else "png"
            covers.append({"file": "album-%d.%s" % (j + 1, ext), "size": 300, "from": c1, "to": c2})
        for i in range(len(PODCASTS)):
            covers.append({"file": "podcast-%d.jpg" % (i + 1), "size": 240,
                           "from": ["#7a2f1f", "#1f3f7a", "#1f7a3a"][i], "to": "#121212"})
        for i in range(len(STATIONS)):
            covers.append({"file": "station-%d.png" % (i + 1), "size": 64,
                           "from": ["#e63946", "#2a9bb5", "#f5a623", "#8e44ad"][i % 4], "to": "#181818"})
        for i in range(6):
            covers.append({"file": "playlist-%d.jpg" % (i + 1), "size": 240,
                           "from": ["#450af5", "#c2447d", "#1e8449", "#b9770e", "#117a8b", "#7d3c98"][i],
                           "to": "#8e8ee5"})
        for i in range(3):
            covers.append({"file": "mix-%d.jpg" % (i + 1), "size": 240,
                           "from": ["#ff6b35", "#00bcd4", "#7c4dff"][i], "to": "#0a0a1a"})
        return covers

    def stations_media(self):
        return [{"id": s["uuid"], "path": "/api/radio-stations/stream/%s?format=mp3" % s["uuid"],
                 "bytes": None, "sample_rate": 48000, "channels": 2, "duration_ms": None,
                 "bitrate_mode": "cbr", "kbps": 64, "id3_bytes": 0, "live": True,
                 "tone": "endless loop of a 4-note sine melody"} for s in self.stations]

    # -- users --------------------------------------------------------------

    def _new_user(self, uid, username, password, email, discoverable=True, balance=0, xp=0):
        salt = hashlib.sha256(uid.encode()).digest()[:16]
        user = {
            "id": uid, "username": username, "email": email,
            "password": hash_password(password, salt) if password else None, "salt": salt,
            "settings": {"theme": "dark", "themeVars": {}, "volume": 0.8, "discoverable": discoverable,
                         "language": "fr"},
            "liked": [], "liked_albums": [], "pinned_artists": [],
            "playlists": [],          # ids of owned playlists, library order
            "followed": [],           # ids of followed playlists
            "balance": balance, "xp": xp, "owned": [], "equipped": {},
            "daily_claimed_day": None, "pass_owned": False, "claimed": [],
            "history": [],            # (time, track id, listened ms)
            "tickets": {},
            "now_playing": None,      # {"track", "positionMs", "playing", "at"}
            "last_seen": 0.0,
            "friends": [],
            "releases_read": False,
        }
        self.users[uid] = user
        return user

    def _build_users(self):
        self.playlists = {}
        demo = self._new_user("u-demo", "demo", "demo", "demo@tunora.test", balance=1200, xp=3 * PASS_LEVEL_SPAN + 180)
        demo["owned"] = ["theme-neon", "badge-melomane", "frame-or"]
        demo["equipped"] = {"frame": "frame-or"}
        camille = self._new_user("u-camille", "camille", "camille", "camille@tunora.test", balance=3400, xp=4200)
        lucas = self._new_user("u-lucas", "lucas", "lucas", "lucas@tunora.test", balance=800, xp=2600)
        ines = self._new_user("u-ines", "ines", "ines", "ines@tunora.test", balance=150, xp=900)
        theo = self._new_user("u-theo", "theo", "theo", "theo@tunora.test", balance=60, xp=300)
        self._new_user("u-margaux", "margaux", None, "margaux@tunora.test", balance=500, xp=1400)
        self._new_user("u-jules", "jules", "jules", "jules@tunora.test", discoverable=False, balance=90, xp=50)
        demo["friends"] = ["u-camille", "u-lucas", "u-ines", "u-theo"]
        for f in demo["friends"]:
            self.users[f]["friends"].append("u-demo")
        camille["friends"] += ["u-lucas"]
        lucas["friends"] += ["u-camille"]
        order = self.track_order
        t = self.track_public
        demo["liked"] = [t(order[i]) for i in (0, 5, 9, 14, 21, 26, 30)]
        demo["liked_albums"] = [self.album_like_entry("al-bleu-nuit")]
        demo["pinned_artists"] = [self.artist_pin_entry("ar-lune-vermeil")]
        self._playlist("pl-matin", demo, "Mes favoris du matin", "Pour bien commencer la journée",
                       [0, 4, 8, 12, 16, 20], cover=1)
        self._playlist("pl-roadtrip", demo, "Road trip Bretagne", "Playlist partagée avec Camille",
                       [2, 6, 17, 18, 19], collaborators=["u-camille"])
        self._playlist("pl-calme", demo, "Soirée calme", "", [], cover=3)
        self._playlist("pl-pepites", camille, "Pépites 2024", "Les découvertes de l'année",
                       [1, 7, 13, 25, 29, 31], public=True, cover=4)
        self._playlist("pl-bureau", camille, "Bureau partagé", "On y met tous nos titres de travail",
                       [3, 15, 23], collaborators=["u-demo", "u-lucas"], public=False)
        self._playlist("pl-electro", lucas, "Électro du dimanche", "", [24, 25, 26, 27, 32, 33],
                       public=True, cover=5)
        self._playlist("pl-jazz", ines, "Jazz au quai", "Quatre titres, un café", [12, 13, 14, 15],
                       public=True)
        self._playlist("pl-ines-secret", ines, "Brouillons", "", [10], public=False)
        self._playlist("pl-classique", theo, "Classique pour réviser", "", [20, 21, 22, 23],
                       public=True, cover=6)
        demo["followed"] = ["pl-pepites", "pl-electro"]
        # Listening history: plays spread over the last 400 days, denser recently.
        now = self.now()
        # Some tracks were only heard long ago (the "forgotten" ones), and some plays
        # fall about a year back.
        forgotten = {order[i] for i in (10, 11, 18, 22, 28, 31)}
        for uid, count in (("u-demo", 420), ("u-camille", 200), ("u-lucas", 150), ("u-ines", 90)):
            user = self.users[uid]
            rng = random.Random(uid)
            for n in range(count):
                age = rng.choice([rng.uniform(0, 27), rng.uniform(0, 170), rng.uniform(0, 400)])
                tid = order[int(rng.triangular(0, len(order) - 1, 3))]
                if tid in forgotten:
                    age = rng.uniform(120, 400)
                if n % 40 == 0:
                    age = rng.uniform(335, 395)
                when = now - age * 86400 - rng.uniform(0, 3600)
                user["history"].append((when, tid, self.tracks[tid]["durationMs"]))
                self.tracks[tid]["_plays"] += 1
            user["history"].sort()
        camille["now_playing"] = {"track": t(order[3]), "positionMs": 4000, "playing": True, "at": now}
        camille["last_seen"] = now
        camille["simulated"] = True
        lucas["simulated"] = True
        ines["simulated"] = False
        theo["simulated"] = False
        lucas["now_playing"] = {"track": t(order[11]), "positionMs": 12000, "playing": False, "at": now - 600}
        lucas["last_seen"] = now
        ines["now_playing"] = {"track": t(order[13]), "positionMs": 0, "playing": False, "at": now - 86400 * 2}
        ines["last_seen"] = now - 86400 * 2
        # The account with a large library: generated on its first call after a size
        # changed (big_library), BIG_DEFAULTS unless TUNORA_BIG_<SHAPE> or /__control/big
        # says otherwise.
        big = self._new_user("u-big", "big", "big", "big@tunora.test", discoverable=False, balance=100, xp=100)
        big["big_size"] = {shape: int(os.environ.get("TUNORA_BIG_" + shape.upper(), default))
                           for shape, default in BIG_DEFAULTS.items()}
        big["big_built"] = {}
        big["liked_json"] = None

    def big_library(self, user):
        """Builds the generated parts of a large-library account whose size changed since
        they were last built; other users are left alone. Cheap and deterministic: the
        records are catalogue tracks with numbered titles and ids derived from the
        position (about 25 ms per 10,000 tracks)."""
        sizes = user.get("big_size")
        if sizes is None:
            return
        built = user["big_built"]
        if built.get("liked") != sizes["liked"]:
            user["liked"] = [dict(t, likedAt=1700000000000 + i * 60000)
                             for i, t in enumerate(self.numbered_tracks("big", sizes["liked"]))]
            user["liked_json"] = None
        if built.get("playlists") != sizes["playlists"] or built.get("playlist_tracks") != sizes["playlist_tracks"]:
            self._big_playlists(user, sizes["playlists"], sizes["playlist_tracks"])
        if built.get("friends") != sizes["friends"]:
            self._big_friends(user, sizes["friends"])
        if built.get("search") != sizes["search"]:
            user["search_answer"] = self.numbered_tracks("big-search", sizes["search"])
        user["big_built"] = dict(sizes)

    def numbered_tracks(self, seed, count):
        """count copies of the catalogue's tracks in turn, each with an id of its own
        and its position in the title."""
        order = self.track_order
        tracks = []
        for i in range(count):
            track = self.track_public(order[i % len(order)])
            track["id"] = eleven_char_id("%s/%d" % (seed, i))
            track["title"] = "%s (%d)" % (track["title"], i + 1)
            tracks.append(track)
        return tracks

    def _big_playlists(self, user, count, first_size):
        """count playlists owned by user: the first, "Grande playlist", holds first_size
        generated tracks, the others 0 to 3 catalogue tracks each."""
        for pid in user["playlists"]:
            self.playlists.pop(pid, None)
        user["playlists"] = []
        order = self.track_order
        for i in range(count):
            pid = "pl-big-%d" % (i + 1)
            if i == 0:
                pl = self._playlist(pid, user, "Grande playlist", "Générée pour les mesures", [])
                pl["tracks"] = self.numbered_tracks("big-playlist", first_size)
            else:
                pl = self._playlist(pid, user, "Playlist %04d" % (i + 1), "",
                                    [(i * 7 + k) % len(order) for k in range(i % 4)], public=i % 2 == 0)
            pl["createdAt"] = 1700000000 + i * 3600

    def _big_friends(self, user, count):
        """count generated friends of user, every third one listening, every third one
        online without playing, the rest offline; they never show in searches nor in
        the leaderboard."""
        for uid in user["friends"]:
            self.users.pop(uid, None)
        user["friends"] = []
        order = self.track_order
        now = self.now()
        for i in range(count):
            uid = "u-big-friend-%d" % (i + 1)
            friend = self._new_user(uid, "ami%04d" % (i + 1), None, "ami%04d@tunora.test" % (i + 1),
                                    discoverable=False)
            friend["generated"] = True
            friend["simulated"] = i % 3 != 2
            friend["now_playing"] = {"track": self.track_public(order[i % len(order)]),
                                     "positionMs": 1000 * (i % 20), "playing": i % 3 == 0, "at": now}
            friend["last_seen"] = now - 600 * i
            friend["friends"] = [user["id"]]
            user["friends"].append(uid)

    def _playlist(self, pid, owner, name, description, track_indexes, collaborators=(), public=True, cover=None):
        pl = {"id": pid, "name": name, "description": description, "ownerId": owner["id"],
              "ownerName": owner["username"],
              "coverUrl": ("/covers/playlist-%d.jpg" % cover) if cover else "",
              "tracks": [self.track_public(self.track_order[i]) for i in track_indexes],
              "collaborative": bool(collaborators), "collaborators": list(collaborators),
              "public": public, "createdAt": int(self.now()) - 86400 * (30 + len(self.playlists))}
        if cover and cover % 2 == 0:
            pl["coverUrl"] = ORIGIN + pl["coverUrl"]
        self.playlists[pid] = pl
        owner["playlists"].append(pid)
        return pl

    # -- views --------------------------------------------------------------

    def track_public(self, tid):
        """The track object as clients see it (internal members dropped)."""
        t = self.tracks[tid]
        return {k: v for k, v in t.items() if not k.startswith("_")}

    def album_tile(self, alid):
        a = self.albums[alid]
        return {"albumId": a["albumId"], "id": a["id"], "name": a["name"], "artist": a["artist"],
                "artistId": a["artistId"], "year": a["year"], "thumbnail": a["thumbnail"],
                "type": a["type"]}

    def album_like_entry(self, alid):
        a = self.albums[alid]
        return {"albumId": alid, "name": a["name"], "artist": a["artist"],
                "thumbnail": a["thumbnail"], "year": a["year"]}

    def artist_tile(self, aid):
        a = self.artists[aid]
        return {"artistId": aid, "id": aid, "name": a["name"], "thumbnail": a["thumbnail"]}

    def artist_pin_entry(self, aid):
        a = self.artists[aid]
        return {"artistId": aid, "name": a["name"], "thumbnail": a["thumbnail"]}

    def playlist_view(self, pl):
        view = {k: v for k, v in pl.items() if k != "collaborators"}
        view["tracks"] = list(pl["tracks"])
        view["trackCount"] = len(pl["tracks"])
        view["collaborators"] = [{"id": c, "username": self.users[c]["username"]}
                                 for c in pl["collaborators"] if c in self.users]
        return view

    def find_user(self, identifier):
        ident = identifier.strip().lower()
        for user in self.users.values():
            if user["username"].lower() == ident or user["email"].lower() == ident or user["id"] == identifier:
                return user
        return None

    def check_password(self, user, password):
        if user["password"] is None:
            return False
        return hmac.compare_digest(user["password"], hash_password(password, user["salt"]))

    def level_of(self, user):
        return 1 + user["xp"] // PASS_LEVEL_SPAN

    def new_token(self):
        return base64.urlsafe_b64encode(os.urandom(24)).decode().rstrip("=")
