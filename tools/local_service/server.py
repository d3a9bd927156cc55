"""HTTP front of the local service: connections, TLS, faults, control calls, media.

One ThreadingHTTPServer thread per connection (HTTP/1.1, keep-alive). A request is
answered in two steps: `route` turns it into a Reply (status, headers, body bytes or
an endless body iterator), then `send_reply` writes it, applying the fault rule that
matches the path, if any. The JSON API itself lives in api.py; the demo world in
world.py; the media files in media.py.

Control calls (no token; never subject to faults, never logged):
  POST /__control/faults   JSON list of rules, replacing the current ones
  POST /__control/reset    clears the rules and the request log
  GET  /__control/requests JSON list of {method, path, headers, time, body, status,
                           answer}: status and answer (the JSON text, none for the
                           sign-in calls, whose answers hold tokens) once answered
  GET  /__control/media    JSON object: fixture id -> its figures
  GET  /__control/live     JSON list of {loop, opened, closed} of the live station
                           streams served (closed: none while it still runs)
  POST /__control/desktop-latest  JSON object replacing the answer of
                           GET /api/desktop/latest (restored by reset)
  POST /__control/economy  a user's economy and listening history (economy_control.py)
  POST /__control/big      {"liked": N, "playlists": N, "playlist_tracks": N,
                           "friends": N, "search": N}, any of them: the sizes of the
                           generated library of the account "big" (password "big"),
                           built on its next call; answers all five sizes

A fault rule is an object:
  "path"               prefix of the request path (query included) it applies to;
                       missing: every path
  "times"              number of requests it applies to; missing: unlimited
  "drop_after": N      close the connection after N body bytes
  "ignore_range": true answer 200 with the whole body whatever Range says
  "delay_headers_ms"   wait this long before the status line
  "slow_body_bps": N   write the body at N bytes per second
  "status": N          force this status; the body is {"error": "..."} when the
                       rule has "error", otherwise empty
  "body_bytes": N      answer an N-byte body instead (a JSON-looking filler for
                       /api/ paths, filler bytes elsewhere)
  "redirect": "URL"    answer 302 with Location URL
  "redirect_status": N with "redirect": answer N (301, 303, 307, 308) instead of 302
  "json": VALUE        answer 200 with VALUE as the JSON body instead
  "range_total_unknown": true
                       answer 206 with "Content-Range: bytes a-b/*" (full size
                       not told), also when no Range was asked; the query flag
                       "total=unknown" on a stream or cover does the same
  "range_start_shift": N
                       answer a Range request with the bytes from N past the
                       start asked for, labelled as such in Content-Range
The first rule whose path matches and whose count is not used up applies.
"""

import http.server
import json
import os
import re
import socket
import ssl
import sys
import threading
import time
import urllib.parse

import economy_control
import media


class Reply:
    """What a route answers: status, extra headers, and a body that is bytes or an
    iterator of byte blocks (an endless stream) with content_type."""

    def __init__(self, status=200, body=b"", content_type="application/json", headers=None,
                 ranged=False):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.headers = list(headers or [])
        self.ranged = ranged  # byte ranges apply to the body


# Largest request body accepted (track copies and playlists are small).
MAX_BODY = 8 * 1024 * 1024


class FileBody:
    """A body read from a file on demand, so that a range of a long file costs only
    that range."""

    def __init__(self, path):
        self.path = path
        self.size = os.path.getsize(path)

    def blocks(self, start, end):
        with open(self.path, "rb") as f:
            f.seek(start)
            left = end - start + 1
            while left > 0:
                data = f.read(min(left, 65536))
                if not data:
                    return
                left -= len(data)
                yield data


def json_reply(status, value, headers=None):
    return Reply(status, json.dumps(value, ensure_ascii=False).encode("utf-8"), headers=headers)


def error_reply(status, text):
    return json_reply(status, {"error": text})


class FaultBook:
    """The fault rules and the request log; guarded by its own lock."""

    def __init__(self):
        self.lock = threading.Lock()  # protects rules, used, log
        self.rules = []
        self.log = []

    def set_rules(self, rules):
        with self.lock:
            self.rules = [dict(r) for r in rules]

    def reset(self):
        with self.lock:
            self.rules = []
            self.log = []

    def take(self, path):
        """The rule that applies to this request (its count is consumed), or None."""
        with self.lock:
            for rule in self.rules:
                prefix = rule.get("path", "")
                if not path.startswith(prefix):
                    continue
                times = rule.get("times")
                if times is not None:
                    if times <= 0:
                        continue
                    rule["times"] = times - 1
                return rule
        return None

    def record(self, entry):
        with self.lock:
            self.log.append(entry)
            if len(self.log) > 20000:
                del self.log[:10000]

    def requests(self):
        with self.lock:
            return list(self.log)


def note_answer(entry, path, reply):
    """Adds the status and the JSON answer to a logged request (the keys exist from the
    start, so a reader copying the log never sees the entry change size)."""
    entry["status"] = reply.status
    if isinstance(reply.body, bytes) and reply.content_type == "application/json" \
            and not path.startswith("/api/auth/"):
        entry["answer"] = reply.body[:65536].decode("utf-8", errors="replace")


def parse_range(header, total):
    """(start, end) inclusive for a "bytes=" Range header; None when absent or not
    understood (whole body); "unsatisfiable" when it starts past the end."""
    if not header:
        return None
    m = re.match(r"^\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*(,.*)?$", header)
    if not m or (m.group(1) == "" and m.group(2) == ""):
        return None
    if m.group(1) == "":
        suffix = int(m.group(2))
        if suffix == 0:
            return "unsatisfiable"
        return (max(0, total - suffix), total - 1)
    start = int(m.group(1))
    end = int(m.group(2)) if m.group(2) else total - 1
    if start >= total or end < start:
        return "unsatisfiable"
    return (start, min(end, total - 1))


def filler(n, for_api):
    """An n-byte body; JSON-looking for the API."""
    if not for_api:
        return (b"0123456789abcdef" * (n // 16 + 1))[:n]
    if n < 12:
        return (b'"' + b"x" * max(0, n - 2) + b'"')[:n] if n >= 2 else b"0" * n
    head, tail = b'{"filler":"', b'"}'
    return head + b"x" * (n - len(head) - len(tail)) + tail


def redact(path, text):
    """The body as logged: passwords of the sign-in calls are masked."""
    if not path.startswith("/api/auth/"):
        return text
    try:
        value = json.loads(text)
    except ValueError:
        return text
    if isinstance(value, dict) and "password" in value:
        value["password"] = "***"
        return json.dumps(value, ensure_ascii=False)
    return text


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TunoraLocal/1"
    sys_version = ""
    timeout = 300

    # -- plumbing -----------------------------------------------------------

    def version_string(self):
        return self.server_version

    def log_message(self, fmt, *args):
        if self.server.service.verbose:
            sys.stderr.write("%s - %s\n" % (self.address_string(), fmt % args))

    def handle(self):
        try:
            super().handle()
        except (BrokenPipeError, ConnectionResetError, ConnectionAbortedError, ssl.SSLError,
                socket.timeout, TimeoutError):
            self.close_connection = True

    def origin(self):
        """The origin the client used (absolute thumbnails are made with it). A Host
        header that is not a plain host[:port] is ignored for the listening address."""
        host = self.headers.get("Host", "")
        if not re.match(r"^[A-Za-z0-9.\-]+(:\d{1,5})?$|^\[[0-9A-Fa-f:.]+\](:\d{1,5})?$", host):
            host = self.server.service.url().split("://", 1)[1]
        return "%s://%s" % ("https" if self.server.service.tls else "http", host)

    def read_body(self):
        """The request body; None when it is larger than MAX_BODY (not read)."""
        length = self.headers.get("Content-Length")
        if length:
            try:
                n = int(length)
            except ValueError:
                n = 0
            if n > MAX_BODY:
                return None
            return self.rfile.read(n) if n > 0 else b""
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                if len(data) + size > MAX_BODY:
                    return None
                data += self.rfile.read(size)
                self.rfile.readline()
        return b""

    def do_GET(self):
        self.dispatch("GET")

    def do_HEAD(self):
        self.dispatch("HEAD")

    def do_POST(self):
        self.dispatch("POST")

    def do_PUT(self):
        self.dispatch("PUT")

    def do_DELETE(self):
        self.dispatch("DELETE")

    def do_PATCH(self):
        self.dispatch("PATCH")

    def do_OPTIONS(self):
        self.dispatch("OPTIONS")

    # -- dispatch -----------------------------------------------------------

    def dispatch(self, method):
        service = self.server.service
        body = self.read_body()
        if body is None:
            self.close_connection = True
            self.send_reply(method, error_reply(413, "Corps de requête trop grand"), None)
            return
        path = self.path
        if path.startswith("/__control/"):
            reply = self.control(method, path, body)
            self.send_reply(method, reply, None)
            return
        entry = {
            "method": method, "path": path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "time": time.time(),
            "body": redact(path, body[:65536].decode("utf-8", errors="replace")),
            "status": None, "answer": None,
        }
        service.faults.record(entry)
        rule = service.faults.take(path)
        if rule and rule.get("delay_headers_ms"):
            time.sleep(rule["delay_headers_ms"] / 1000.0)
        if rule and rule.get("redirect"):
            reply = Reply(int(rule.get("redirect_status", 302)), b"",
                          headers=[("Location", rule["redirect"])])
        elif rule and "json" in rule:
            reply = json_reply(200, rule["json"])
        elif rule and rule.get("status"):
            if "error" in rule:
                reply = error_reply(int(rule["status"]), str(rule["error"]))
            else:
                reply = Reply(int(rule["status"]), b"")
        elif rule and rule.get("body_bytes") is not None:
            api = path.startswith("/api/")
            reply = Reply(200, filler(int(rule["body_bytes"]), api),
                          content_type="application/json" if api else "application/octet-stream")
        else:
            try:
                reply = self.route(method, path, body)
            except (BrokenPipeError, ConnectionResetError):
                raise
            except Exception as exc:  # a fault of ours must not kill the connection thread
                if service.verbose:
                    import traceback
                    traceback.print_exc()
                reply = error_reply(500, "Erreur interne : %s" % exc)
        note_answer(entry, path, reply)
        self.send_reply(method, reply, rule)

    def route(self, method, path, body):
        service = self.server.service
        url = urllib.parse.urlsplit(path)
        query = urllib.parse.parse_qs(url.query)
        if url.path.startswith("/api/"):
            return service.api.handle(method, url.path, query, body, self.headers, self.origin())
        if url.path.startswith("/covers/"):
            if method not in ("GET", "HEAD"):
                return error_reply(405, "Méthode non permise")
            return service.cover(url.path, query)
        if method in ("GET", "HEAD"):
            handled = self.webapp(method)
            if handled is not None:
                return handled
        return error_reply(404, "Introuvable")

    def webapp(self, method):
        """Hands the request to the web application module when it is there. Returns
        None when it is absent or declines; the Reply otherwise (the module writes
        its own answer, so an empty marker reply)."""
        handle = self.server.service.webapp_handler()
        if handle is None:
            return None
        try:
            done = handle(self)
        except (BrokenPipeError, ConnectionResetError):
            raise
        except Exception:
            if self.server.service.verbose:
                import traceback
                traceback.print_exc()
            return error_reply(500, "Erreur interne")
        if done is False:
            return None
        return Reply(status=-1)

    def control(self, method, path, body):
        service = self.server.service
        url = urllib.parse.urlsplit(path)
        if method == "POST" and url.path == "/__control/faults":
            try:
                rules = json.loads(body.decode("utf-8") or "[]")
            except ValueError:
                return error_reply(400, "rules must be JSON")
            if isinstance(rules, dict):
                rules = [rules]
            if not isinstance(rules, list) or not all(isinstance(r, dict) for r in rules):
                return error_reply(400, "rules must be a JSON list of objects")
            service.faults.set_rules(rules)
            return json_reply(200, {"rules": len(rules)})
        if method == "POST" and url.path == "/__control/reset":
            service.faults.reset()
            service.api.reset_control()
            return json_reply(200, {"ok": True})
        if method == "POST" and url.path == "/__control/desktop-latest":
            try:
                value = json.loads(body.decode("utf-8") or "null")
            except ValueError:
                value = None
            if not isinstance(value, dict):
                return error_reply(400, "a JSON object is expected")
            service.api.set_desktop_latest(value)
            return json_reply(200, value)
        if method == "GET" and url.path == "/__control/requests":
            return json_reply(200, service.faults.requests())
        if method == "GET" and url.path == "/__control/media":
            return json_reply(200, service.media_table())
        if method == "POST" and url.path == economy_control.PATH:
            try:
                value = json.loads(body.decode("utf-8") or "null")
            except ValueError:
                value = None
            return json_reply(*economy_control.apply(service.api, value))
        if method == "POST" and url.path == "/__control/big":
            try:
                value = json.loads(body.decode("utf-8") or "null")
            except ValueError:
                value = None
            world = service.api.world
            with world.lock:
                sizes = world.users["u-big"]["big_size"]
                if not isinstance(value, dict) or not value or any(
                        key not in sizes or not isinstance(n, int) or isinstance(n, bool) or n < 0
                        for key, n in value.items()):
                    return error_reply(400, "a JSON object with sizes among %s is expected" % ", ".join(sizes))
                sizes.update(value)
                return json_reply(200, dict(sizes))
        if method == "GET" and url.path == "/__control/live":
            return json_reply(200, service.live_streams())
        return error_reply(404, "Introuvable")

    # -- writing ------------------------------------------------------------

    def send_reply(self, method, reply, rule):
        if reply.status == -1:  # already written by the web application module
            return
        rule = rule or {}
        body = reply.body
        status = reply.status
        headers = list(reply.headers)
        sized = isinstance(body, (bytes, bytearray, FileBody))
        total = body.size if isinstance(body, FileBody) else (len(body) if sized else None)
        start, end = 0, (total - 1 if sized else None)
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        unknown_total = bool(rule.get("range_total_unknown")) or \
            (reply.ranged and query.get("total") == ["unknown"])
        if sized and status == 200 and (reply.ranged or unknown_total):
            if reply.ranged:
                headers.append(("Accept-Ranges", "bytes"))
            wanted = None
            if reply.ranged and not rule.get("ignore_range"):
                wanted = parse_range(self.headers.get("Range"), total)
            if wanted == "unsatisfiable":
                status = 416
                headers.append(("Content-Range", "bytes */%d" % total))
                start, end = 0, -1
            elif (wanted is not None or unknown_total) and total > 0:
                start, end = wanted if wanted is not None else (0, total - 1)
                if wanted is not None and rule.get("range_start_shift"):
                    start = max(0, min(end, start + int(rule["range_start_shift"])))
                status = 206
                headers.append(("Content-Range", "bytes %d-%d/%s" % (
                    start, end, "*" if unknown_total else total)))
        self.send_response(status)
        self.send_header("Content-Type", reply.content_type)
        for name, value in headers:
            self.send_header(name, value)
        if sized:
            self.send_header("Content-Length", str(end - start + 1))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if method == "HEAD":
            if not sized and hasattr(body, "close"):
                body.close()
            return
        if isinstance(body, FileBody):
            blocks = body.blocks(start, end)
        elif sized:
            blocks = [bytes(body[start:end + 1])]
        else:
            blocks = body
        self.write_body(blocks, rule)

    def write_body(self, blocks, rule):
        drop = rule.get("drop_after")
        bps = rule.get("slow_body_bps")
        sent = 0
        started = time.monotonic()
        try:
            for block in blocks:
                while block:
                    piece = block
                    if bps:
                        piece = block[:max(1, min(len(block), int(bps) // 10 or 1))]
                    if drop is not None and sent + len(piece) > drop:
                        piece = piece[:max(0, int(drop) - sent)]
                        if piece:
                            self.wfile.write(piece)
                            sent += len(piece)
                        self.wfile.flush()
                        self.abort_connection()
                        return
                    self.wfile.write(piece)
                    sent += len(piece)
                    block = block[len(piece):]
                    if bps:
                        self.wfile.flush()
                        due = started + sent / float(bps)
                        delay = due - time.monotonic()
                        if delay > 0:
                            time.sleep(delay)
            if drop is not None and sent >= drop:
                self.wfile.flush()
                self.abort_connection()
        finally:
            if hasattr(blocks, "close"):
                blocks.close()
        self.wfile.flush()

    def abort_connection(self):
        """Closes the connection at once, without finishing the answer."""
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256
    allow_reuse_address = True

    def __init__(self, address, service):
        self.service = service
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        # Headers and body leave in separate writes; without this, delayed
        # acknowledgements hold every small answer of a kept-alive connection ~40 ms.
        try:
            request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        except OSError:
            pass
        # The TLS handshake happens here, on the connection's own thread, so that a
        # client that never completes it cannot hold up the accepting loop.
        if self.service.tls:
            request.settimeout(30)
            try:
                request = self.service.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                try:
                    request.close()
                except OSError:
                    pass
                return
            request.settimeout(None)
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        exc = sys.exc_info()[1]
        if isinstance(exc, (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout)):
            return
        if self.service.verbose:
            super().handle_error(request, client_address)


class Service:
    """The process-wide service: server, fault book, media directory, API."""

    def __init__(self, host, port, media_dir, api, tls_cert=None, tls_key=None, verbose=False):
        self.verbose = verbose
        self.faults = FaultBook()
        self.live_lock = threading.Lock()  # protects live_log
        self.live_log = []
        self.media_dir = media_dir
        self.api = api
        self.tls = None
        if tls_cert:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(tls_cert, tls_key or tls_cert)
            self.tls = ctx
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        Server.address_family = family
        self.server = Server((host, port), self)
        self._media_table = None
        self._media_lock = threading.Lock()
        self._webapp = None
        self._webapp_checked = False  # guarded by _webapp_lock
        self._webapp_lock = threading.Lock()

    def url(self):
        host, port = self.server.server_address[:2]
        if ":" in host:
            host = "[%s]" % host
        return "%s://%s:%d" % ("https" if self.tls else "http", host, port)

    def webapp_handler(self):
        # Loaded by the first request that needs it; requests arriving meanwhile wait for
        # it rather than finding nothing loaded yet (and answering 404).
        with self._webapp_lock:
            if not self._webapp_checked:
                here = os.path.dirname(os.path.abspath(__file__))
                if os.path.exists(os.path.join(here, "webapp", "__init__.py")):
                    try:
                        import webapp
                        self._webapp = getattr(webapp, "handle", None)
                    except Exception as exc:
                        sys.stderr.write("local service: web application not loaded: %s\n" % exc)
                self._webapp_checked = True
            return self._webapp

    # -- media --------------------------------------------------------------

    def audio_path(self, ident):
        if ident == media.HOUR["id"]:
            return media.hour_path(self.media_dir)
        if not re.match(r"^[A-Za-z0-9_-][A-Za-z0-9_.-]*$", ident) or ".." in ident:
            return None
        path = os.path.join(self.media_dir, "audio", ident + ".mp3")
        return path if os.path.isfile(path) else None

    def audio_reply(self, ident):
        path = self.audio_path(ident)
        if path is None:
            return error_reply(404, "Piste introuvable")
        return Reply(200, FileBody(path), content_type="audio/mpeg", ranged=True)

    def live_opened(self, loop_id):
        """Notes a live stream starting; the record is updated when it ends."""
        record = {"loop": loop_id, "opened": time.time(), "closed": None}
        with self.live_lock:
            self.live_log.append(record)
            del self.live_log[:-200]
        return record

    def live_closed(self, record):
        with self.live_lock:
            record["closed"] = time.time()

    def live_streams(self):
        """[{loop, opened, closed}] of the live streams served, oldest first."""
        with self.live_lock:
            return [dict(r) for r in self.live_log]

    def live_reply(self, loop_id, paced=True):
        """An endless MP3 stream: the station's seamless run of frames, repeated. The
        first seconds come at once (as a real relay's buffer would), then at the
        audio's own pace."""
        path = os.path.join(self.media_dir, "audio", loop_id + ".loop")
        try:
            with open(path, "rb") as f:
                run = f.read()
        except OSError:
            return error_reply(404, "Station introuvable")
        first = media.parse_frame_header(run, 0)
        frame_bytes = first["length"]
        frame_s = first["samples"] / float(first["sample_rate"])
        burst_frames = int(4.0 / frame_s)

        record = self.live_opened(loop_id)

        def blocks():
            start = time.monotonic()
            sent = 0
            try:
                while True:
                    for pos in range(0, len(run), frame_bytes * 10):
                        piece = run[pos:pos + frame_bytes * 10]
                        yield piece
                        sent += len(piece) // frame_bytes
                        if paced:
                            due = start + (sent - burst_frames) * frame_s
                            delay = due - time.monotonic()
                            if delay > 0:
                                time.sleep(delay)
            finally:
                # The writer stops iterating when the listener goes away.
                self.live_closed(record)
        return Reply(200, blocks(), content_type="audio/mpeg",
                     headers=[("Cache-Control", "no-cache"), ("icy-name", "Tunora")])

    def cover(self, path, query):
        if path == "/covers/test/limit":
            try:
                n = int(query.get("bytes", ["0"])[0])
            except ValueError:
                return error_reply(400, "bytes attendu")
            if n < 0 or n > 512 * 1024 * 1024:
                return error_reply(400, "taille refusée")
            return Reply(200, filler(n, False), content_type="application/octet-stream", ranged=True)
        rel = path[len("/covers/"):]
        if not re.match(r"^(test/)?[A-Za-z0-9_-][A-Za-z0-9_.-]*$", rel) or ".." in rel:
            return error_reply(404, "Image introuvable")
        full = os.path.join(self.media_dir, "covers", rel)
        if not os.path.isfile(full):
            return error_reply(404, "Image introuvable")
        kind = "image/png" if rel.endswith(".png") else "image/jpeg"
        return Reply(200, FileBody(full), content_type=kind, ranged=True,
                     headers=[("Cache-Control", "max-age=3600")])

    def media_table(self):
        with self._media_lock:
            if self._media_table is None:
                table = {}
                for item in media.FIXTURES:
                    table[item["id"]] = media.describe_file(
                        os.path.join(self.media_dir, "audio", item["id"] + ".mp3"), item)
                junk = os.path.join(self.media_dir, "audio", media.JUNK["id"] + ".mp3")
                table[media.JUNK["id"]] = {
                    "id": media.JUNK["id"], "path": "/api/stream/mp3/" + media.JUNK["id"],
                    "bytes": os.path.getsize(junk), "sample_rate": None, "channels": None,
                    "duration_ms": None, "bitrate_mode": None, "id3_bytes": 0,
                    "tone": media.JUNK["description"]}
                h = media.HOUR
                frames = h["minutes"] * 60 * h["rate"] // 1152
                table[h["id"]] = {
                    "id": h["id"], "path": "/api/stream/mp3/" + h["id"],
                    "bytes": frames * (144000 * h["kbps"] // h["rate"]),
                    "sample_rate": h["rate"], "channels": 2, "mpeg_version": 1,
                    "duration_ms": h["minutes"] * 60000, "frames": frames,
                    "frames_ms": h["minutes"] * 60000, "bitrate_mode": "cbr", "kbps": h["kbps"],
                    "xing": None, "xing_toc": False, "id3_bytes": 0, "audio_offset": 0,
                    "lazy": True, "tone": h["description"]}
                for track in self.api.world.audio_plan():
                    entry = media.describe_file(
                        os.path.join(self.media_dir, "audio", track["id"] + ".mp3"), track)
                    entry["catalogue"] = True
                    table[track["id"]] = entry
                for station in self.api.world.stations_media():
                    table[station["id"]] = station
                self._media_table = table
            return self._media_table
