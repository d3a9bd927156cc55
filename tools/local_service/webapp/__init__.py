"""Web application of the local service: the page that the desktop window shows.

The service hands every GET and HEAD outside /api/, /__control/ and /covers/ to
handle(handler); it answers and returns True, or returns False for a 404.

  /                        the application page (player, time texts, sign-in, plug-in boot)
  /app.js, /app.css        its script and style
  /presence.js             now playing, its media session and the listening party
  /css2                    a local stand-in for the web font stylesheet
  /media/demo.mp3          the demo track, with byte ranges
  /__webapp/report?kind=K&data=JSON   the page tells what it observed (kept in memory)
  /__webapp/reports[?clear=1]         JSON list of the reports ({kind, data, time})
  /__webapp/scenario[?set=NAME]       the test scenario that the next pages run
  /__webapp/scenarios.js   the scenarios, loaded by the page only when one is set
                           (scenarios.js followed by every scenarios_*.js)

Everything is held in this process; the service is one process per test run.
"""

import json
import os
import re
import threading
import time
import urllib.parse

from . import extras

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO_TRACK = "fx-steps-cbr"
REPORT_MAX = 1000

_lock = threading.Lock()  # protects _reports and _scenario
_reports = []
_scenario = ""

STATIC = {
    "/app.js": ("app.js", "text/javascript; charset=utf-8"),
    "/app.css": ("app.css", "text/css; charset=utf-8"),
    "/plugins.js": ("plugins.js", "text/javascript; charset=utf-8"),
    "/presence.js": ("presence.js", "text/javascript; charset=utf-8"),
}


def _send(handler, status, body, content_type, headers=()):
    handler.send_response(status)
    handler.send_header("Content-Type", content_type)
    handler.send_header("Cache-Control", "no-store")
    for name, value in headers:
        handler.send_header(name, value)
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    if handler.command != "HEAD":
        handler.wfile.write(body)
    return True


def _send_json(handler, value):
    return _send(handler, 200, json.dumps(value).encode("utf-8"), "application/json")


def _byte_range(header, total):
    """(start, end) of a single "bytes=a-b" range, None for the whole body, or
    "unsatisfiable"."""
    m = re.fullmatch(r"bytes=(\d*)-(\d*)", (header or "").strip())
    if not m or (m.group(1) == "" and m.group(2) == ""):
        return None
    if m.group(1) == "":
        length = int(m.group(2))
        if length == 0:
            return "unsatisfiable"
        return max(0, total - length), total - 1
    start = int(m.group(1))
    end = int(m.group(2)) if m.group(2) else total - 1
    if start >= total or end < start:
        return "unsatisfiable"
    return start, min(end, total - 1)


def _send_audio(handler):
    service = handler.server.service
    path = service.audio_path(DEMO_TRACK)
    if path is None:
        return False
    with open(path, "rb") as f:
        data = f.read()
    wanted = _byte_range(handler.headers.get("Range"), len(data))
    if wanted == "unsatisfiable":
        return _send(handler, 416, b"", "audio/mpeg", [("Content-Range", "bytes */%d" % len(data))])
    if wanted is None:
        return _send(handler, 200, data, "audio/mpeg", [("Accept-Ranges", "bytes")])
    start, end = wanted
    return _send(handler, 206, data[start:end + 1], "audio/mpeg",
                 [("Accept-Ranges", "bytes"), ("Content-Range", "bytes %d-%d/%d" % (start, end, len(data)))])


def _page():
    return ("""<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tunora</title>
<link rel="stylesheet" href="/app.css">
</head>
<body>
<header><h1>Tunora</h1><span id="account">Non connecté</span></header>
<main>
  <section id="request" hidden></section>
  <form id="signin">
    <h2>Connexion</h2>
    <label>Identifiant <input name="identifier" autocomplete="username" value=""></label>
    <label>Mot de passe <input name="password" type="password" autocomplete="current-password"></label>
    <button type="submit">Se connecter</button>
    <p id="signin-error" role="alert"></p>
  </form>
  <section id="now-playing">
    <h2>Écoute</h2>
    <audio id="player" src="/media/demo.mp3" preload="metadata" controls></audio>
    <p><span class="time-current">0:00</span> / <span class="time-duration">0:00</span></p>
  </section>
  <section id="plugins"><h2>Plug-ins</h2><ul id="plugin-list"></ul></section>
</main>
<script src="/app.js"></script>
<script src="/plugins.js"></script>
<script src="/presence.js"></script>
</body>
</html>
""").encode("utf-8")


def handle(handler):
    global _scenario
    url = urllib.parse.urlsplit(handler.path)
    path = url.path
    # Blank values kept: "?set=" clears the scenario.
    query = urllib.parse.parse_qs(url.query, keep_blank_values=True)

    if path in ("/", "/index.html"):
        return _send(handler, 200, _page(), "text/html; charset=utf-8")
    answered = extras.handle(handler, path, query, _send)
    if answered is not None:
        return answered
    if path in STATIC:
        name, kind = STATIC[path]
        with open(os.path.join(HERE, name), "rb") as f:
            return _send(handler, 200, f.read(), kind)
    if path == "/css2":
        return _send(handler, 200, b"/* local font stand-in: the system's sans-serif is used */\n",
                     "text/css; charset=utf-8")
    if path == "/media/demo.mp3":
        return _send_audio(handler)
    if path == "/__webapp/report":
        kind = query.get("kind", [""])[0]
        try:
            data = json.loads(query.get("data", ["null"])[0])
        except ValueError:
            data = None
        with _lock:
            _reports.append({"kind": kind, "data": data, "time": time.time()})
            del _reports[:-REPORT_MAX]
        return _send(handler, 204, b"", "text/plain")
    if path == "/__webapp/reports":
        with _lock:
            out = list(_reports)
            if query.get("clear") == ["1"]:
                _reports.clear()
        return _send_json(handler, out)
    if path == "/__webapp/scenario":
        with _lock:
            if "set" in query:
                _scenario = query["set"][0]
            name = _scenario
        return _send_json(handler, {"name": name})
    return False
