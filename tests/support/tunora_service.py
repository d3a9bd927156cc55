"""Starts the local service for a Python test and talks to its control calls.

    sys.path.insert(0, os.path.join(os.environ["TUNORA_SOURCE_DIR"], "tests", "support"))
    from tunora_service import start_service
    svc = start_service()            # or start_service(tls=True)
    token = svc.token("demo", "demo")
    svc.faults({"path": "/api/stream/", "drop_after": 1000, "times": 1})
    ...
    svc.stop()                       # also done at interpreter exit

Each Service runs its own process on a free port (or on a fixed one: port=, port_wait=). With tls=True a self-signed
certificate for 127.0.0.1/localhost is made with the openssl command in a private
temporary directory (.cert_file is the PEM a client must trust).
"""

import atexit
import json
import os
import select
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("TUNORA_SOURCE_DIR") or os.path.dirname(os.path.dirname(HERE))
SERVICE_DIR = os.path.join(SOURCE_DIR, "tools", "local_service")

_running = []


def make_self_signed(directory):
    """Writes cert.pem and key.pem for 127.0.0.1 and localhost; returns both paths."""
    cert = os.path.join(directory, "cert.pem")
    key = os.path.join(directory, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
         "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class ServiceError(Exception):
    pass


class Service:
    """A running local service. .url is its origin (no trailing slash)."""

    def __init__(self, proc, url, cert_file, tmpdir):
        self._errors = None
        self.proc = proc
        self.url = url
        self.cert_file = cert_file
        self._tmpdir = tmpdir
        self._ctx = None
        if cert_file:
            self._ctx = ssl.create_default_context(cafile=cert_file)

    # -- raw HTTP -----------------------------------------------------------

    def request(self, method, path, body=None, token=None, headers=None, timeout=30):
        """(status, headers, body bytes) of one request; never raises on an HTTP status."""
        data = None
        hdrs = dict(headers or {})
        if body is not None:
            data = body if isinstance(body, bytes) else json.dumps(body).encode("utf-8")
            hdrs.setdefault("Content-Type", "application/json")
        if token:
            hdrs["Authorization"] = "Bearer " + token
        req = urllib.request.Request(self.url + path, data=data, method=method, headers=hdrs)
        opener = urllib.request.build_opener(_NoRedirect(), urllib.request.HTTPSHandler(context=self._ctx))
        try:
            with opener.open(req, timeout=timeout) as resp:
                return resp.status, resp.headers, resp.read()
        except urllib.error.HTTPError as err:
            return err.code, err.headers, err.read()

    def json(self, method, path, body=None, token=None, headers=None):
        """(status, decoded JSON or None) of one request."""
        status, _, raw = self.request(method, path, body, token, headers)
        try:
            value = json.loads(raw.decode("utf-8")) if raw else None
        except ValueError:
            value = None
        return status, value

    # -- control calls ------------------------------------------------------

    def token(self, user="demo", password="demo"):
        status, value = self.json("POST", "/api/auth/token", {"identifier": user, "password": password})
        if status != 200 or not isinstance(value, dict) or "token" not in value:
            raise ServiceError("sign-in as %s failed: %s %r" % (user, status, value))
        return value["token"]

    def faults(self, *rules):
        """Replaces the fault rules; each argument is a rule object (or one list of them)."""
        if len(rules) == 1 and isinstance(rules[0], list):
            rules = rules[0]
        status, value = self.json("POST", "/__control/faults", list(rules))
        if status != 200:
            raise ServiceError("faults refused: %s %r" % (status, value))

    def reset(self):
        status, _ = self.json("POST", "/__control/reset")
        if status != 200:
            raise ServiceError("reset failed: %s" % status)

    def requests(self):
        return self.json("GET", "/__control/requests")[1]

    def media(self):
        return self.json("GET", "/__control/media")[1]

    # -- life ---------------------------------------------------------------

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc and self.proc.stdout:
            self.proc.stdout.close()
        if self.proc and self.proc.stdin:
            self.proc.stdin.close()
        if self._errors:
            self._errors.seek(0)
            said = self._errors.read().decode(errors="replace")
            if said.strip():
                sys.stderr.write(said)
            self._errors.close()
            self._errors = None
        if self._tmpdir:
            shutil.rmtree(self._tmpdir, ignore_errors=True)
            self._tmpdir = None
        if self in _running:
            _running.remove(self)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


class PortTaken(ServiceError):
    """The fixed port asked for is held by another program."""


def start_service(tls=False, host="127.0.0.1", media_dir=None, verbose=False, timeout=120,
                  port=0, port_wait=0.0, service_class=None):
    """Starts the service and waits for its "listening on" line. port 0 picks a free
    port; a fixed port (a test build made for one origin) is tried again for port_wait
    seconds while another program, such as an ending earlier run, still holds it (then
    PortTaken). service_class (a subclass of Service) adds a test's own calls."""
    deadline = time.monotonic() + port_wait
    while True:
        try:
            return _start_once(tls, host, media_dir, verbose, timeout, port, service_class or Service)
        except PortTaken:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.5)


def _start_once(tls, host, media_dir, verbose, timeout, port, service_class):
    tmpdir = tempfile.mkdtemp(prefix="tunora-service-")
    args = [sys.executable, SERVICE_DIR, "--port", str(port), "--host", host, "--exit-with-stdin"]
    cert = None
    errors = None
    try:
        if tls:
            cert, key = make_self_signed(tmpdir)
            args += ["--tls-cert", cert, "--tls-key", key]
        if media_dir:
            args += ["--media-dir", media_dir]
        if verbose:
            args.append("--verbose")
        # The service ends when its stdin closes, that is when this process dies,
        # however it dies. On a fixed port its stderr goes to a file, to tell a port
        # held by another program from another failure; it is copied to ours at stop.
        if port:
            errors = tempfile.TemporaryFile(dir=tmpdir)
        proc = subprocess.Popen(args, stdout=subprocess.PIPE, stdin=subprocess.PIPE, stderr=errors,
                                env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
    except Exception:
        if errors:
            errors.close()
        shutil.rmtree(tmpdir, ignore_errors=True)
        raise
    url = None
    deadline = time.monotonic() + timeout
    buf = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], 0.2)
        if ready:
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                break
            buf += chunk
            if b"\n" in buf:
                line = buf.split(b"\n", 1)[0].decode()
                if line.startswith("listening on "):
                    url = line[len("listening on "):].strip()
                break
        elif proc.poll() is not None:
            break
    if url is None:
        proc.kill()
        proc.wait()
        proc.stdout.close()
        proc.stdin.close()
        said = ""
        if errors:
            errors.seek(0)
            said = errors.read().decode(errors="replace")
            errors.close()
        shutil.rmtree(tmpdir, ignore_errors=True)
        if port and "Address already in use" in said:
            raise PortTaken("port %s is taken by another program" % port)
        raise ServiceError("the local service did not start (output %r, errors %s)" % (buf, said))
    service = service_class(proc, url, cert, tmpdir)
    service._errors = errors
    _running.append(service)
    return service


@atexit.register
def _stop_all():
    for service in list(_running):
        service.stop()


class ServiceTestCase(unittest.TestCase):
    """Tests that share one local service per class, reset before each test."""

    @classmethod
    def setUpClass(cls):
        cls.svc = start_service()

    @classmethod
    def tearDownClass(cls):
        cls.svc.stop()

    def setUp(self):
        self.svc.reset()
