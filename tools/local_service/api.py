"""The JSON API under /api/: a table of routes over the demo world.

Each route is (method, path pattern, needs a signed-in user, handler). Patterns are
matched segment by segment on the percent-decoded path; "{x}" takes one segment.
Handlers get a Call (user, body, query, captured segments, origin) and return
(status, JSON value) or a server.Reply for audio. Every route but the sign-in, the
desktop update answer and the cookie sign-in needs "Authorization: Bearer TOKEN"
(or the web session cookie); without it the answer is 401 {"error": ...}.

State changes happen under World.lock and hold for the life of the process.
"""

import copy
import json
import os
import re
import time
import urllib.parse

import media
import server
import world as W

COOKIE = "tn_session"


class Call:
    def __init__(self, method, path, query, body, headers, origin, args):
        self.method = method
        self.path = path
        self.query = query
        self.raw_body = body
        self.headers = headers
        self.origin = origin
        self.args = args
        self.user = None
        self.token = None
        self.cookie_session = None
        self._json = None

    def json(self):
        """The request body as JSON; None when empty; raises ValueError when malformed."""
        if self._json is None and self.raw_body.strip():
            self._json = json.loads(self.raw_body.decode("utf-8"))
        return self._json

    def q(self, name, default=""):
        return self.query.get(name, [default])[0]


class BadRequest(Exception):
    def __init__(self, status, text):
        super().__init__(text)
        self.status = status
        self.text = text


def need_object(call):
    try:
        body = call.json()
    except ValueError:
        raise BadRequest(400, "Corps JSON invalide")
    if not isinstance(body, dict):
        raise BadRequest(400, "Un objet JSON est attendu")
    return body


def need_text(body, key):
    value = body.get(key)
    if not isinstance(value, str) or not value.strip():
        raise BadRequest(400, "Champ « %s » manquant" % key)
    return value


def text_member(body, key):
    """A string member of a request body; "" when missing or not a string."""
    value = body.get(key)
    return value if isinstance(value, str) else ""


def is_int(value):
    """True for a JSON integer (JSON true and false are not numbers)."""
    return isinstance(value, int) and not isinstance(value, bool)


def need_track(body, non_empty_id=False):
    """The "track" object of a report body; it must carry a string "id"."""
    track = body.get("track")
    if not isinstance(track, dict) or not isinstance(track.get("id"), str) or \
            (non_empty_id and not track["id"]):
        raise BadRequest(400, "Titre manquant")
    return track


def add_once(items, key, entry):
    """Puts entry first in a library list unless an item with the same key is there;
    answers the whole list."""
    if not any(item.get(key) == entry[key] for item in items):
        items.insert(0, entry)
    return 200, copy.deepcopy(items)


def remove_by(items, key, value, missing_text):
    """Removes the item whose key is value from a list; 404 with missing_text when
    there is none."""
    for i, item in enumerate(items):
        if item.get(key) == value:
            del items[i]
            return
    raise BadRequest(404, missing_text)


def public_fields(record):
    """A world record without its private "_" members."""
    return {k: v for k, v in record.items() if not k.startswith("_")}


def charge(user, price):
    """Takes price TN'Coins from the user; 402 when the balance is short."""
    if user["balance"] < price:
        raise BadRequest(402, "Pas assez de TN'Coins")
    user["balance"] -= price


def need_artist(w, aid):
    """The artist record; 404 when there is none."""
    if aid not in w.artists:
        raise BadRequest(404, "Artiste introuvable")
    return w.artists[aid]


def today():
    """The local calendar day, as the daily bonus counts it."""
    return time.strftime("%Y-%m-%d", time.localtime())


ROUTES = []


def route(method, pattern, auth=True, locked=True):
    """Registers a handler. locked=False for handlers that only read what never
    changes (audio), so that a long file does not hold up the API."""
    def register(fn):
        fn.locked = locked
        ROUTES.append((method, pattern.strip("/").split("/"), auth, fn))
        return fn
    return register


class Api:
    def __init__(self, demo):
        self.world = demo
        self.service = None

    def reset_control(self):
        with self.world.lock:
            self.world.desktop_latest = dict(W.DESKTOP_LATEST)

    def set_desktop_latest(self, value):
        with self.world.lock:
            self.world.desktop_latest = dict(value)

    def handle(self, method, path, query, body, headers, origin):
        segments = [urllib.parse.unquote(s) for s in path.strip("/").split("/")]
        allowed = False
        for r_method, pattern, auth, fn in ROUTES:
            args = match(pattern, segments)
            if args is None:
                continue
            allowed = True
            if r_method != method and not (method == "HEAD" and r_method == "GET"):
                continue
            call = Call(method, path, query, body, headers, origin, args)
            if auth:
                if not self.authenticate(call):
                    return server.error_reply(401, "Authentification requise")
                # A large-library account's generated parts follow the sizes asked for.
                with self.world.lock:
                    self.world.big_library(call.user)
            try:
                if fn.locked:
                    with self.world.lock:
                        result = fn(self, call)
                else:
                    result = fn(self, call)
            except BadRequest as exc:
                return server.error_reply(exc.status, exc.text)
            if isinstance(result, server.Reply):
                return result
            status, value = result
            if status == 204:
                return server.Reply(204, b"")
            text = json.dumps(value, ensure_ascii=False).replace(W.ORIGIN, origin)
            headers = [("Cache-Control", "no-store")] + (getattr(call, "set_headers", None) or [])
            return server.Reply(status, text.encode("utf-8"), headers=headers)
        if allowed:
            return server.error_reply(405, "Méthode non permise")
        return server.error_reply(404, "Introuvable")

    def authenticate(self, call):
        with self.world.lock:
            return self._authenticate(call)

    def _authenticate(self, call):
        auth = call.headers.get("Authorization", "")
        w = self.world
        if auth.startswith("Bearer "):
            token = auth[7:].strip()
            uid = w.sessions.get(token)
            if uid:
                call.user = w.users[uid]
                call.token = token
                return True
            return False
        cookies = parse_cookies(call.headers.get("Cookie", ""))
        sid = cookies.get(COOKIE)
        if sid and sid in w.web_sessions:
            call.user = w.users[w.web_sessions[sid]]
            call.cookie_session = sid
            return True
        return False


def parse_cookies(text):
    out = {}
    for part in text.split(";"):
        if "=" in part:
            k, v = part.split("=", 1)
            out[k.strip()] = v.strip()
    return out


def match(pattern, segments):
    if len(pattern) != len(segments):
        return None
    args = []
    for p, s in zip(pattern, segments):
        if p == "{}":
            if s == "":
                return None
            args.append(s)
        elif p != s:
            return None
    return args


def user_view(user):
    return {"id": user["id"], "username": user["username"], "impersonating": False}


def touch(call):
    call.user["last_seen"] = time.time()


# ---------------------------------------------------------------------------
# Authentication

@route("POST", "api/auth/token", auth=False)
def auth_token(api, call):
    body = need_object(call)
    identifier = body.get("identifier")
    password = body.get("password")
    if not isinstance(identifier, str) or not isinstance(password, str) or not identifier or not password:
        raise BadRequest(400, "Identifiant et mot de passe requis")
    user = api.world.find_user(identifier)
    if user is None:
        raise BadRequest(401, "Identifiants incorrects")
    if user["password"] is None:
        raise BadRequest(500, "Ce compte n'a pas de mot de passe")
    if not api.world.check_password(user, password):
        raise BadRequest(401, "Identifiants incorrects")
    token = api.world.new_token()
    api.world.sessions[token] = user["id"]
    return 200, {"token": token, "user": user_view(user)}


@route("POST", "api/auth/login", auth=False)
def auth_login(api, call):
    """Web sign-in: the same check as the token call, answered with a session cookie."""
    status, value = auth_token(api, call)
    sid = api.world.new_token()
    api.world.web_sessions[sid] = value["user"]["id"]
    del api.world.sessions[value["token"]]
    call.set_headers = [("Set-Cookie", "%s=%s; Path=/; HttpOnly; SameSite=Lax" % (COOKIE, sid))]
    return 200, {"user": value["user"]}


@route("POST", "api/auth/token/exchange")
def auth_exchange(api, call):
    """Turns a web session (cookie) into a bearer token for the terminal client."""
    if call.cookie_session is None:
        raise BadRequest(401, "Session web requise")
    # Hexadecimal, as the desktop program stores only such tokens for the terminal.
    token = os.urandom(24).hex()
    api.world.sessions[token] = call.user["id"]
    return 200, {"token": token, "user": user_view(call.user)}


def impersonated_sessions(world):
    """Web sessions (cookie values) that act as another user; created on first use."""
    if not hasattr(world, "impersonated"):
        world.impersonated = set()
    return world.impersonated


@route("POST", "api/auth/impersonate")
def auth_impersonate(api, call):
    """Web session only: act as another user ({"identifier": ...}) until the
    stop call; /api/auth/me then says "impersonating": true."""
    if call.cookie_session is None:
        raise BadRequest(401, "Session web requise")
    body = need_object(call)
    target = api.world.find_user(str(body.get("identifier", "")))
    if target is None:
        raise BadRequest(404, "Utilisateur introuvable")
    api.world.web_sessions[call.cookie_session] = target["id"]
    impersonated_sessions(api.world).add(call.cookie_session)
    return 200, {"user": dict(user_view(target), impersonating=True)}


@route("GET", "api/auth/me")
def me(api, call):
    touch(call)
    view = user_view(call.user)
    if call.cookie_session in impersonated_sessions(api.world):
        view["impersonating"] = True
    return 200, {"user": view}


@route("POST", "api/auth/logout")
def logout(api, call):
    if call.token:
        api.world.sessions.pop(call.token, None)
    if call.cookie_session:
        api.world.web_sessions.pop(call.cookie_session, None)
        call.set_headers = [("Set-Cookie", "%s=; Path=/; Max-Age=0" % COOKIE)]
    return 200, {"ok": True}


@route("GET", "api/desktop/latest", auth=False)
def desktop_latest(api, call):
    return 200, dict(api.world.desktop_latest)


# ---------------------------------------------------------------------------
# Settings, economy summary, releases, friends

@route("GET", "api/settings")
def settings_get(api, call):
    return 200, copy.deepcopy(call.user["settings"])


@route("PUT", "api/settings")
def settings_put(api, call):
    body = need_object(call)
    user = call.user
    changes = {}
    if "theme" in body:
        theme = body["theme"]
        if not isinstance(theme, str) or theme not in W.THEME_IDS:
            raise BadRequest(400, "Thème inconnu")
        if theme.startswith("theme-") and theme not in user["owned"]:
            raise BadRequest(403, "Thème non débloqué")
        changes["theme"] = theme
    if "discoverable" in body:
        if not isinstance(body["discoverable"], bool):
            raise BadRequest(400, "« discoverable » doit être vrai ou faux")
        changes["discoverable"] = body["discoverable"]
    if "volume" in body:
        v = body["volume"]
        if isinstance(v, bool) or not isinstance(v, (int, float)) or v < 0 or v > 100:
            raise BadRequest(400, "Volume invalide")
        changes["volume"] = v
    if "themeVars" in body:
        if not isinstance(body["themeVars"], dict):
            raise BadRequest(400, "« themeVars » doit être un objet")
        changes["themeVars"] = body["themeVars"]
    user["settings"].update(changes)
    return 200, copy.deepcopy(user["settings"])


def wallet(api, user):
    return {"balance": user["balance"], "dailyAvailable": user["daily_claimed_day"] != today(),
            "dailyBonus": W.DAILY_BONUS, "level": api.world.level_of(user), "xp": user["xp"],
            "owned": list(user["owned"]), "equipped": dict(user["equipped"])}


@route("GET", "api/economy/me")
def economy_me(api, call):
    return 200, wallet(api, call.user)


def releases_of(api, user):
    followed = {p["artistId"] for p in user["pinned_artists"]} | \
        {a.get("artistId") for a in user["liked_albums"]} | {"ar-noe-sables", "ar-lune-vermeil"}
    items = []
    for alid in ["al-sg-ete-indien", "al-sg-canicule", "al-soleil-de-minuit", "al-carnet-de-brume",
                 "al-marees-hautes"]:
        a = api.world.albums[alid]
        if a["artistId"] in followed or alid in ("al-carnet-de-brume",):
            items.append({"id": alid, "albumId": alid, "title": a["name"], "artistName": a["artist"],
                          "artistId": a["artistId"], "thumbnail": a["thumbnail"], "year": a["year"],
                          "read": user["releases_read"] or alid == "al-marees-hautes"})
    return items


@route("GET", "api/releases")
def releases(api, call):
    items = releases_of(api, call.user)
    return 200, {"unread": sum(1 for i in items if not i["read"]), "items": items}


@route("POST", "api/releases/read")
def releases_read(api, call):
    call.user["releases_read"] = True
    return 200, {"ok": True, "unread": 0}


def friend_entry(api, uid):
    w = api.world
    f = w.users[uid]
    now = time.time()
    np = f["now_playing"]
    if f.get("simulated") is not None:
        # A seeded friend keeps the activity it was given for the life of the process.
        online = f["simulated"]
        listening = bool(online and np and np["playing"])
    else:
        online = now - f["last_seen"] < 300
        listening = bool(online and np and np["playing"] and now - np["at"] < 600)
    entry = {"id": f["id"], "username": f["username"], "online": online, "listening": listening,
             "avatar": "", "lastSeen": int(f["last_seen"] * 1000)}
    if listening:
        entry["nowPlaying"] = dict(np["track"], positionMs=np["positionMs"])
    if np:
        entry["lastTrack"] = dict(np["track"])
    return entry


@route("GET", "api/friends/activity")
def friends_activity(api, call):
    return 200, [friend_entry(api, uid) for uid in call.user["friends"]]


# ---------------------------------------------------------------------------
# Library

def catalogue_copy(body):
    """A track object sent by a client, kept as sent (it must carry an id)."""
    tid = body.get("id")
    if not isinstance(tid, str) or not tid:
        raise BadRequest(400, "Le titre n'a pas d'identifiant")
    return copy.deepcopy(body)


@route("GET", "api/liked")
def liked_get(api, call):
    user = call.user
    if "big_size" not in user:
        return 200, copy.deepcopy(user["liked"])
    # A large library: its text is kept between calls, so that a benchmark measures
    # the client rather than the encoding of 25 MB of JSON.
    cached = user.get("liked_json")
    if cached is None or cached[0] != call.origin:
        text = json.dumps(user["liked"], ensure_ascii=False).replace(W.ORIGIN, call.origin)
        cached = user["liked_json"] = (call.origin, text.encode("utf-8"))
    return server.Reply(200, cached[1], headers=[("Cache-Control", "no-store")])


@route("POST", "api/liked")
def liked_add(api, call):
    track = catalogue_copy(need_object(call))
    track["likedAt"] = int(time.time() * 1000)
    call.user["liked_json"] = None
    return add_once(call.user["liked"], "id", track)


@route("DELETE", "api/liked/{}")
def liked_remove(api, call):
    call.user["liked_json"] = None
    liked = call.user["liked"]
    remove_by(liked, "id", call.args[0], "Ce titre n'est pas dans tes titres likés")
    return 200, copy.deepcopy(liked)


def own_playlists(api, user):
    return [api.world.playlists[p] for p in user["playlists"] if p in api.world.playlists]


@route("GET", "api/playlists")
def playlists_get(api, call):
    return 200, [api.world.playlist_view(p) for p in own_playlists(api, call.user)]


@route("POST", "api/playlists")
def playlists_create(api, call):
    body = need_object(call)
    name = need_text(body, "name").strip()[:100]
    w = api.world
    n = len(w.playlists) + 1
    pid = "pl-%s-%d" % (call.user["username"], n)
    while pid in w.playlists:
        n += 1
        pid = "pl-%s-%d" % (call.user["username"], n)
    pl = w._playlist(pid, call.user, name, "", [])
    pl["public"] = bool(body.get("public", False))
    pl["createdAt"] = int(time.time())
    return 200, w.playlist_view(pl)


def playlist_for_edit(api, call, pid, owner_only):
    pl = api.world.playlists.get(pid)
    if pl is None:
        raise BadRequest(404, "Playlist introuvable")
    uid = call.user["id"]
    if pl["ownerId"] == uid:
        return pl
    if not owner_only and uid in pl["collaborators"]:
        return pl
    if pl["public"] or uid in pl["collaborators"]:
        raise BadRequest(403, "Tu ne peux pas modifier cette playlist")
    raise BadRequest(404, "Playlist introuvable")


@route("PUT", "api/playlists/{}")
def playlists_rename(api, call):
    pl = playlist_for_edit(api, call, call.args[0], owner_only=True)
    body = need_object(call)
    if "name" in body:
        pl["name"] = need_text(body, "name").strip()[:100]
    if "description" in body and isinstance(body["description"], str):
        pl["description"] = body["description"][:300]
    return 200, api.world.playlist_view(pl)


@route("DELETE", "api/playlists/{}")
def playlists_delete(api, call):
    pl = playlist_for_edit(api, call, call.args[0], owner_only=True)
    w = api.world
    del w.playlists[pl["id"]]
    call.user["playlists"].remove(pl["id"])
    for u in w.users.values():
        if pl["id"] in u["followed"]:
            u["followed"].remove(pl["id"])
    return 200, {"ok": True}


@route("POST", "api/playlists/{}/tracks")
def playlists_add_track(api, call):
    pl = playlist_for_edit(api, call, call.args[0], owner_only=False)
    track = catalogue_copy(need_object(call))
    if any(t.get("id") == track["id"] for t in pl["tracks"]):
        raise BadRequest(409, "Ce titre est déjà dans la playlist")
    pl["tracks"].append(track)
    return 200, api.world.playlist_view(pl)


@route("DELETE", "api/playlists/{}/tracks/{}")
def playlists_remove_track(api, call):
    pl = playlist_for_edit(api, call, call.args[0], owner_only=False)
    remove_by(pl["tracks"], "id", call.args[1], "Ce titre n'est pas dans la playlist")
    return 200, api.world.playlist_view(pl)


@route("GET", "api/playlists/collaborative")
def playlists_collaborative(api, call):
    uid = call.user["id"]
    return 200, [api.world.playlist_view(p) for p in api.world.playlists.values()
                 if uid in p["collaborators"] and p["ownerId"] != uid]


@route("GET", "api/playlists/followed")
def playlists_followed(api, call):
    w = api.world
    return 200, [w.playlist_view(w.playlists[p]) for p in call.user["followed"] if p in w.playlists]


@route("GET", "api/liked-albums")
def liked_albums_get(api, call):
    return 200, copy.deepcopy(call.user["liked_albums"])


@route("POST", "api/liked-albums")
def liked_albums_add(api, call):
    body = need_object(call)
    entry = {"albumId": need_text(body, "albumId")}
    for key in ("name", "artist", "thumbnail"):
        entry[key] = text_member(body, key)
    year = body.get("year")
    entry["year"] = year if is_int(year) else 0
    return add_once(call.user["liked_albums"], "albumId", entry)


@route("DELETE", "api/liked-albums/{}")
def liked_albums_remove(api, call):
    albums = call.user["liked_albums"]
    remove_by(albums, "albumId", call.args[0], "Album absent de la bibliothèque")
    return 200, copy.deepcopy(albums)


@route("GET", "api/pinned-artists")
def pinned_get(api, call):
    return 200, copy.deepcopy(call.user["pinned_artists"])


@route("POST", "api/pinned-artists")
def pinned_add(api, call):
    body = need_object(call)
    entry = {"artistId": need_text(body, "artistId"), "name": text_member(body, "name"),
             "thumbnail": text_member(body, "thumbnail")}
    return add_once(call.user["pinned_artists"], "artistId", entry)


@route("DELETE", "api/pinned-artists/{}")
def pinned_remove(api, call):
    pins = call.user["pinned_artists"]
    remove_by(pins, "artistId", call.args[0], "Artiste non épinglé")
    return 200, copy.deepcopy(pins)


# ---------------------------------------------------------------------------
# Catalogue pages

def artist_track_ids(w, aid):
    """The catalogue ids of an artist's tracks, in catalogue order."""
    return [t for t in w.track_order if w.tracks[t]["artistId"] == aid]


def tracks_of_album(api, alid):
    return [api.world.track_public(t) for t in api.world.albums[alid]["trackIds"]]


@route("GET", "api/album/{}")
def album(api, call):
    w = api.world
    alid = call.args[0]
    if alid not in w.albums:
        raise BadRequest(404, "Album introuvable")
    view = w.album_tile(alid)
    view["tracks"] = tracks_of_album(api, alid)
    view["trackCount"] = len(view["tracks"])
    return 200, view


@route("GET", "api/search/artist/{}")
def artist(api, call):
    w = api.world
    aid = call.args[0]
    a = need_artist(w, aid)
    songs = [w.track_public(t) for t in artist_track_ids(w, aid)]
    songs.sort(key=lambda t: -w.tracks[t["id"]]["_plays"])
    albums = [w.album_tile(x) for x in w.albums if w.albums[x]["artistId"] == aid and w.albums[x]["type"] == "album"]
    singles = [w.album_tile(x) for x in w.albums if w.albums[x]["artistId"] == aid and w.albums[x]["type"] == "single"]
    similar = [w.artist_tile(x) for x in w.artists if x != aid and
               set(w.artists[x]["genres"]) & set(a["genres"])]
    if not similar:
        similar = [w.artist_tile(x) for x in list(w.artists)[:3] if x != aid]
    return 200, {"artistId": aid, "id": aid, "name": a["name"], "thumbnail": a["thumbnail"],
                 "genres": a["genres"], "songs": songs, "albums": albums, "singles": singles,
                 "similarArtists": similar}


def visible_user(api, call, uid):
    user = api.world.users.get(uid) or api.world.find_user(uid)
    if user is None:
        raise BadRequest(404, "Utilisateur introuvable")
    return user


@route("GET", "api/users/search")
def users_search(api, call):
    q = W.fold(call.q("q").strip())
    users = []
    if q:
        for u in api.world.users.values():
            if u["id"] == call.user["id"] or not u["settings"]["discoverable"]:
                continue
            if q in W.fold(u["username"]):
                users.append({"id": u["id"], "username": u["username"], "level": api.world.level_of(u)})
    return 200, {"users": users, "query": call.q("q")}


@route("GET", "api/users/{}")
def user_profile(api, call):
    u = visible_user(api, call, call.args[0])
    w = api.world
    public = [p for p in own_playlists(api, u) if p["public"]]
    return 200, {"user": {"id": u["id"], "username": u["username"], "level": w.level_of(u),
                          "equipped": dict(u["equipped"]), "isFriend": u["id"] in call.user["friends"],
                          "playlistCount": len(public)}}


@route("GET", "api/users/{}/playlists")
def user_playlists(api, call):
    u = visible_user(api, call, call.args[0])
    mine = u["id"] == call.user["id"]
    return 200, [api.world.playlist_view(p) for p in own_playlists(api, u) if p["public"] or mine]


@route("GET", "api/users/{}/playlists/{}")
def user_playlist(api, call):
    u = visible_user(api, call, call.args[0])
    pl = api.world.playlists.get(call.args[1])
    uid = call.user["id"]
    if pl is None or pl["ownerId"] != u["id"] or not (
            pl["public"] or uid == u["id"] or uid in pl["collaborators"]):
        raise BadRequest(404, "Playlist introuvable")
    return 200, {"playlist": api.world.playlist_view(pl)}


@route("GET", "api/search")
def search(api, call):
    kind = call.q("type", "songs")
    q = W.fold(call.q("q").strip())
    w = api.world
    if kind not in ("songs", "videos", "artists", "albums", "soundcloud"):
        raise BadRequest(400, "Type de recherche inconnu")
    if not q:
        return 200, []
    if kind == "songs" and "search_answer" in call.user:
        # The large-library account: every song search answers its generated list.
        return 200, call.user["search_answer"]

    def hit(*texts):
        return any(q in W.fold(t) for t in texts)
    if kind == "artists":
        return 200, [w.artist_tile(a) for a, v in w.artists.items() if hit(v["name"], *v["genres"])]
    if kind == "albums":
        return 200, [w.album_tile(a) for a, v in w.albums.items()
                     if hit(v["name"], v["artist"], *w.artists[v["artistId"]]["genres"])]
    out = []
    for tid in w.track_order:
        t = w.tracks[tid]
        sc = tid.startswith("sc-")
        if (kind == "soundcloud") != sc:
            continue
        if hit(t["title"], t["artist"], t["album"], *t["_genres"]):
            item = w.track_public(tid)
            if kind == "videos":
                item["title"] = t["title"] + " (clip officiel)"
                item["type"] = "video"
            out.append(item)
    return 200, out


# ---------------------------------------------------------------------------
# Home and recommendations

def history_tracks(api, user, newest_first=True, limit=None):
    seen, out = set(), []
    for when, tid, _ in (reversed(user["history"]) if newest_first else user["history"]):
        if tid in seen or tid not in api.world.tracks:
            continue
        seen.add(tid)
        out.append(api.world.track_public(tid))
        if limit and len(out) >= limit:
            break
    return out


@route("GET", "api/recent")
def recent(api, call):
    try:
        limit = max(1, min(100, int(call.q("limit", "30"))))
    except ValueError:
        raise BadRequest(400, "Limite invalide")
    return 200, history_tracks(api, call.user, limit=limit)


def similar_tracks(api, seeds, exclude, limit):
    """Tracks that share an artist or a genre with the seeds, best match first."""
    w = api.world
    seed_tracks = [w.tracks[s] for s in seeds if s in w.tracks]
    artists = {t["artistId"] for t in seed_tracks}
    genres = set(g for t in seed_tracks for g in t["_genres"])
    scored = []
    for i, tid in enumerate(w.track_order):
        if tid in exclude or tid in seeds:
            continue
        t = w.tracks[tid]
        score = (3 if t["artistId"] in artists else 0) + len(genres & set(t["_genres"]))
        if score:
            scored.append((-score, (i * 7) % 11, tid))
    scored.sort()
    return [w.track_public(tid) for _, _, tid in scored[:limit]]


@route("GET", "api/radio/for-you")
def for_you(api, call):
    user = call.user
    based = user["liked"][:3] or history_tracks(api, user, limit=3)
    seeds = [t.get("id") for t in based]
    liked = {t.get("id") for t in user["liked"]}
    tracks = similar_tracks(api, seeds, liked, 12)
    return 200, {"tracks": tracks, "basedOn": copy.deepcopy(based)}


@route("GET", "api/radio/memories")
def memories(api, call):
    now = time.time()
    user = call.user
    old = [h for h in user["history"] if now - h[0] > 90 * 86400]
    recent_ids = {h[1] for h in user["history"] if now - h[0] <= 90 * 86400}
    forgotten, seen = [], set()
    for _, tid, _ in old:
        if tid not in recent_ids and tid not in seen:
            seen.add(tid)
            forgotten.append(api.world.track_public(tid))
    year_ago, seen = [], set()
    for when, tid, _ in user["history"]:
        if 330 * 86400 <= now - when <= 400 * 86400 and tid not in seen:
            seen.add(tid)
            year_ago.append(api.world.track_public(tid))
    return 200, {"forgotten": forgotten[:15], "yearAgo": {"tracks": year_ago[:15]}}


@route("GET", "api/charts/top50")
def top50(api, call):
    w = api.world
    order = sorted(w.track_order, key=lambda t: (-w.tracks[t]["_plays"], w.track_order.index(t)))
    tracks = []
    for rank, tid in enumerate(order[:50], 1):
        tracks.append(dict(w.track_public(tid), rank=rank))
    return 200, {"name": "Top 50 France", "tracks": tracks}


@route("GET", "api/radio/daily-mixes")
def daily_mixes(api, call):
    w = api.world
    mixes = []
    for i, aid in enumerate(["ar-lune-vermeil", "ar-camille-azur", "ar-noe-sables"]):
        a = w.artists[aid]
        seeds = artist_track_ids(w, aid)[:2]
        tracks = [w.track_public(t) for t in seeds] + similar_tracks(api, seeds, set(), 8)
        mixes.append({"id": "mix-%d" % (i + 1), "name": "Mix du jour %d" % (i + 1),
                      "description": "%s et plus encore" % a["name"] if i != 1 else "",
                      "cover": "/covers/mix-%d.jpg" % (i + 1) if i != 2 else "",
                      "tracks": tracks})
    return 200, {"mixes": mixes}


@route("GET", "api/radio/discover")
def discover(api, call):
    w = api.world
    heard = {h[1] for h in call.user["history"]} | {t.get("id") for t in call.user["liked"]}
    fresh = [w.track_public(t) for t in w.track_order if t not in heard]
    if len(fresh) < 8:
        fresh += [w.track_public(t) for t in sorted(w.track_order, key=lambda t: w.tracks[t]["_plays"])
                  if t in heard][:8 - len(fresh)]
    return 200, fresh[:20]


@route("GET", "api/radio/track/{}")
def radio_track(api, call):
    tid = call.args[0]
    if tid not in api.world.tracks:
        raise BadRequest(404, "Titre introuvable")
    return 200, {"seed": api.world.track_public(tid),
                 "tracks": [api.world.track_public(tid)] + similar_tracks(api, [tid], set(), 20)}


@route("GET", "api/radio/artist/{}")
def radio_artist(api, call):
    w = api.world
    aid = call.args[0]
    need_artist(w, aid)
    seeds = artist_track_ids(w, aid)
    return 200, [w.track_public(t) for t in seeds] + similar_tracks(api, seeds, set(), 15)


@route("POST", "api/radio/autoplay")
def autoplay(api, call):
    body = need_object(call)
    seeds = body.get("seeds", [])
    exclude = body.get("exclude", [])
    limit = body.get("limit", 20)
    if not isinstance(seeds, list) or not isinstance(exclude, list):
        raise BadRequest(400, "« seeds » et « exclude » doivent être des listes")
    if not is_int(limit) or limit < 1:
        raise BadRequest(400, "Limite invalide")

    def ids(items):
        out = []
        for s in items:
            if isinstance(s, str):
                out.append(s)
            elif isinstance(s, dict) and isinstance(s.get("id"), str):
                out.append(s["id"])
        return out
    seed_ids = ids(seeds)
    tracks = similar_tracks(api, seed_ids, set(ids(exclude)), min(limit, 50))
    return 200, {"tracks": tracks}


# ---------------------------------------------------------------------------
# Listening reports

@route("POST", "api/stats/play/start")
def play_start(api, call):
    track = need_track(need_object(call), non_empty_id=True)
    ticket = api.world.new_token()
    user = call.user
    user["tickets"][ticket] = (track["id"], time.time())
    if len(user["tickets"]) > 200:
        for old in sorted(user["tickets"], key=lambda k: user["tickets"][k][1])[:100]:
            del user["tickets"][old]
    touch(call)
    return 200, {"ticket": ticket}


@route("POST", "api/stats/play")
def play_done(api, call):
    body = need_object(call)
    track = need_track(body)
    ticket = body.get("ticket")
    listened = body.get("listenedMs")
    user = call.user
    if isinstance(listened, bool) or not isinstance(listened, (int, float)) or listened < 0:
        raise BadRequest(400, "Durée d'écoute invalide")
    if not isinstance(ticket, str) or ticket not in user["tickets"]:
        raise BadRequest(400, "Ticket d'écoute inconnu")
    ticket_track, started = user["tickets"].pop(ticket)
    if ticket_track != track["id"]:
        raise BadRequest(400, "Le ticket ne correspond pas à ce titre")
    # What can be heard is bounded by the time since the ticket was issued.
    heard = int(min(listened, (time.time() - started) * 1000 + 2000))
    earned = 0
    if heard >= 3000:
        earned = min(10, 1 + heard // 10000)
        user["balance"] += earned
        user["xp"] += 10 + heard // 1000
        user["history"].append((time.time(), track["id"], heard))
        if track["id"] in api.world.tracks:
            api.world.tracks[track["id"]]["_plays"] += 1
    touch(call)
    return 200, {"balance": user["balance"], "earned": earned, "xp": user["xp"],
                 "level": api.world.level_of(user)}


@route("POST", "api/now-playing")
def now_playing(api, call):
    body = need_object(call)
    track = need_track(body)
    pos = body.get("positionMs", 0)
    call.user["simulated"] = None
    call.user["now_playing"] = {
        "track": {k: track.get(k) for k in ("id", "title", "artist", "thumbnail", "durationMs")},
        "positionMs": pos if isinstance(pos, (int, float)) and not isinstance(pos, bool) else 0,
        "playing": body.get("playing") is True, "at": time.time()}
    touch(call)
    return 200, {"ok": True}


@route("GET", "api/lyrics/{}")
def lyrics(api, call):
    tid = call.args[0]
    found = api.world.lyrics.get(tid)
    if found is None:
        raise BadRequest(404, "Paroles introuvables")
    answer = copy.deepcopy(found)
    answer["id"] = tid
    return 200, answer


@route("GET", "api/stats")
def stats(api, call):
    spans = {"4weeks": 28, "6months": 183, "year": 365, "all": None}
    rng = call.q("range", "4weeks")
    if rng not in spans:
        raise BadRequest(400, "Période inconnue")
    now = time.time()
    w = api.world
    plays = [h for h in call.user["history"] if spans[rng] is None or now - h[0] <= spans[rng] * 86400]
    by_track, by_artist = {}, {}
    by_hour, by_day = [0] * 24, [0] * 7
    minutes_ms = 0
    for when, tid, ms in plays:
        by_track[tid] = by_track.get(tid, 0) + 1
        t = w.tracks.get(tid)
        if t:
            by_artist[t["artist"]] = by_artist.get(t["artist"], 0) + 1
        lt = time.localtime(when)
        by_hour[lt.tm_hour] += 1
        by_day[lt.tm_wday] += 1
        minutes_ms += ms
    top = sorted(by_track, key=lambda k: (-by_track[k], k))[:20]
    return 200, {
        "range": rng, "totalPlays": len(plays), "totalMinutes": minutes_ms // 60000,
        "uniqueTracks": len(by_track), "uniqueArtists": len(by_artist),
        "topTracks": [dict(w.track_public(t), plays=by_track[t]) for t in top if t in w.tracks],
        "topArtists": [{"artist": a, "count": c} for a, c in
                       sorted(by_artist.items(), key=lambda kv: (-kv[1], kv[0]))[:10]],
        "byHour": by_hour, "byWeekday": by_day}


# ---------------------------------------------------------------------------
# Podcasts and stations

def podcast_public(p):
    return dict(p)


@route("GET", "api/podcasts/popular")
def podcasts_popular(api, call):
    return 200, [podcast_public(p) for p in api.world.podcasts]


@route("GET", "api/podcasts/search")
def podcasts_search(api, call):
    q = W.fold(call.q("q").strip())
    if not q:
        return 200, []
    return 200, [podcast_public(p) for p in api.world.podcasts
                 if q in W.fold(p["title"]) or q in W.fold(p["author"])]


@route("GET", "api/podcasts/episodes")
def podcasts_episodes(api, call):
    source = call.q("source")
    ident = call.q("id")
    if source not in ("itunes", "youtube") or not ident:
        raise BadRequest(400, "Source ou identifiant manquant")
    for p in api.world.podcasts:
        key = p["youtubePlaylistId"] if source == "youtube" else p["feedUrl"]
        if key and key == ident:
            return 200, [public_fields(ep) for ep in api.world.podcast_episodes[p["id"]]]
    raise BadRequest(404, "Émission introuvable")


@route("GET", "api/podcasts/audio", locked=False)
def podcasts_audio(api, call):
    """Serves the audio of the service's own episodes, looked up by their published
    address; nothing else is ever fetched or opened."""
    url = call.q("url")
    eid = api.world.episodes.get(url)
    if eid is None:
        raise BadRequest(404, "Épisode introuvable")
    return api.service.audio_reply(eid)


@route("GET", "api/radio-stations/countries")
def countries(api, call):
    out = []
    for code, name in W.COUNTRIES:
        count = sum(1 for s in api.world.stations if s["countryCode"] == code)
        out.append({"code": code, "name": name, "stationCount": count})
    return 200, out


@route("GET", "api/radio-stations/stations/{}")
def stations(api, call):
    code = call.args[0].lower()
    if code not in dict(W.COUNTRIES):
        raise BadRequest(404, "Pays inconnu")
    return 200, [public_fields(s) for s in api.world.stations if s["countryCode"] == code]


@route("GET", "api/radio-stations/stream/{}", locked=False)
def station_stream(api, call):
    fmt = call.q("format", "mp3")
    if fmt != "mp3":
        raise BadRequest(415, "Format non disponible")
    for s in api.world.stations:
        if s["uuid"] == call.args[0]:
            paced = call.q("pace", "1") != "0"
            return api.service.live_reply(s["_loop"]["id"], paced)
    raise BadRequest(404, "Station introuvable")


@route("GET", "api/stream/mp3/{}", locked=False)
def stream(api, call):
    return api.service.audio_reply(call.args[0])


# ---------------------------------------------------------------------------
# Shop, battle pass, leaderboard

def shop_item_view(user, item):
    iid, kind, name, desc, price, limited = item
    owned = iid in user["owned"]
    return {"id": iid, "type": kind, "name": name, "desc": desc, "price": price, "owned": owned,
            "equipped": user["equipped"].get(kind) == iid or (kind == "theme" and user["settings"]["theme"] == iid),
            "affordable": user["balance"] >= price, "limited": limited}


@route("GET", "api/economy/shop")
def shop(api, call):
    user = call.user
    return 200, {"items": [shop_item_view(user, i) for i in W.SHOP_ITEMS],
                 "events": [{"name": "Semaine des marées", "desc": "-20 % sur les cadres jusqu'à dimanche"}],
                 "balance": user["balance"]}


def find_item(iid):
    for item in W.SHOP_ITEMS:
        if item[0] == iid:
            return item
    return None


@route("POST", "api/economy/buy")
def buy(api, call):
    body = need_object(call)
    iid = need_text(body, "itemId")
    item = find_item(iid)
    user = call.user
    if item is None:
        raise BadRequest(404, "Article introuvable")
    if iid in user["owned"]:
        raise BadRequest(409, "Tu possèdes déjà cet article")
    charge(user, item[4])
    user["owned"].append(iid)
    return 200, {"balance": user["balance"], "owned": list(user["owned"]), "itemId": iid}


@route("POST", "api/economy/equip")
def equip(api, call):
    body = need_object(call)
    kind = need_text(body, "type")
    iid = body.get("itemId")
    user = call.user
    if kind not in {i[1] for i in W.SHOP_ITEMS}:
        raise BadRequest(400, "Type d'article inconnu")
    if iid is None:
        user["equipped"].pop(kind, None)
    else:
        if not isinstance(iid, str):
            raise BadRequest(400, "« itemId » doit être un texte ou null")
        item = find_item(iid)
        if iid not in user["owned"]:
            raise BadRequest(403, "Tu ne possèdes pas cet article")
        if item is not None and item[1] != kind:
            raise BadRequest(400, "Cet article n'est pas de ce type")
        user["equipped"][kind] = iid
        if kind == "theme":
            user["settings"]["theme"] = iid
    return 200, {"equipped": dict(user["equipped"]), "balance": user["balance"]}


@route("POST", "api/economy/daily")
def daily(api, call):
    user = call.user
    day = today()
    if user["daily_claimed_day"] == day:
        raise BadRequest(409, "Bonus quotidien déjà récupéré")
    user["daily_claimed_day"] = day
    user["balance"] += W.DAILY_BONUS
    return 200, {"balance": user["balance"], "earned": W.DAILY_BONUS}


def pass_view(api, user):
    level = api.world.level_of(user)
    tiers = []
    for lvl, name, kind, value, free in W.PASS_TIERS:
        reached = level >= lvl
        claimed = lvl in user["claimed"]
        tiers.append({"level": lvl, "reached": reached, "claimed": claimed,
                      "claimable": reached and not claimed and (free or user["pass_owned"]),
                      "premium": not free,
                      "reward": {"name": name, "type": kind,
                                 "itemId": value if kind == "item" else None,
                                 "coins": value if kind == "coins" else 0}})
    return {"name": W.PASS_NAME, "level": level, "intoLevel": user["xp"] % W.PASS_LEVEL_SPAN,
            "levelSpan": W.PASS_LEVEL_SPAN, "xp": user["xp"], "owned": user["pass_owned"],
            "price": W.PASS_PRICE, "tiers": tiers}


@route("GET", "api/economy/battlepass")
def battlepass(api, call):
    return 200, pass_view(api, call.user)


@route("POST", "api/economy/battlepass/buy")
def battlepass_buy(api, call):
    user = call.user
    if user["pass_owned"]:
        raise BadRequest(409, "Tu as déjà le Battle Pass")
    charge(user, W.PASS_PRICE)
    user["pass_owned"] = True
    return 200, {"balance": user["balance"], "owned": True}


@route("POST", "api/economy/battlepass/claim")
def battlepass_claim(api, call):
    body = need_object(call)
    level = body.get("level")
    user = call.user
    if not is_int(level):
        raise BadRequest(400, "Niveau invalide")
    for tier in pass_view(api, user)["tiers"]:
        if tier["level"] != level:
            continue
        if tier["claimed"]:
            raise BadRequest(409, "Récompense déjà récupérée")
        if not tier["reached"]:
            raise BadRequest(403, "Niveau pas encore atteint")
        if not tier["claimable"]:
            raise BadRequest(403, "Débloque le Battle Pass pour cette récompense")
        user["claimed"].append(level)
        reward = tier["reward"]
        if reward["type"] == "coins":
            user["balance"] += reward["coins"]
        elif reward["itemId"] not in user["owned"]:
            user["owned"].append(reward["itemId"])
        return 200, {"balance": user["balance"], "reward": reward}
    raise BadRequest(404, "Niveau inconnu")


@route("GET", "api/economy/leaderboard")
def leaderboard(api, call):
    w = api.world
    ranked = sorted((u for u in w.users.values() if not u.get("generated")),
                    key=lambda u: (-u["xp"], u["username"]))
    top = [{"rank": i + 1, "username": u["username"], "level": w.level_of(u), "xp": u["xp"],
            "id": u["id"]} for i, u in enumerate(ranked)]
    return 200, {"season": {"name": "Saison des Marées", "endsAt": "2026-12-31"}, "top": top}
