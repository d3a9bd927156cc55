"""The real terminal client in tmux, signed in to the local service: the one set-up of
the screen tests.

    sys.path.insert(0, os.path.join(os.environ["TUNORA_SOURCE_DIR"], "tests", "support"))
    from signed_in_client import ClientTest

    class PlayerTest(ClientTest):
        sound = True                    # a private PulseAudio for the class
        def test_something(self):
            tui = self.client(sound=True)               # signed in through its session file
            tui = self.client(sign_in="form", wait_for="Playlist · 7 titres")
            ...

A ClientTest class shares one local service (reset before each test) and, with
sound = True, one private PulseAudio with a null sink. Every client gets its own home
unless the test passes one (home=...), so that a second start can find the first one's
files. Outside a ClientTest, signed_in_client(svc) makes a TuiSession whose session
file already holds a token.
"""

import json
import os
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "playback"))
from tmux_harness import TuiSession  # noqa: E402
from tunora_service import start_service  # noqa: E402

# What a client needs to play through a private PulseAudio (soundlab.PulseServer.env).
PULSE_KEYS = ("XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_SERVER", "PULSE_CLIENTCONFIG", "PULSE_COOKIE",
              "PULSE_STATE_PATH")
# In the header of every signed-in frame (the messages button).
SIGNED_IN = "✉"


def fixed_morning_tz():
    """A TZ value under which the local hour is now 8 (so the home greeting is
    "Bonjour"): the client reads the hour through the C library, which honours TZ."""
    hours_east = 8 - time.gmtime().tm_hour
    return "TST%+d" % -hours_east


def session_file(config_dir):
    return os.path.join(config_dir, "tunora", "tui-session.json")


def write_session(svc, config_dir, user="demo", password=None):
    """Writes the client's session file under config_dir (XDG_CONFIG_HOME) with a fresh
    token for user, as a sign-in would have left it."""
    os.makedirs(os.path.join(config_dir, "tunora"), mode=0o700, exist_ok=True)
    token = svc.token(user, password if password is not None else user)
    with open(session_file(config_dir), "w") as out:
        json.dump({"origin": svc.url, "token": token, "userId": "u-" + user, "username": user}, out)
    os.chmod(session_file(config_dir), 0o600)


def signed_in_client(svc, columns=120, rows=40, user="demo", env=None, home=None):
    """A TuiSession (not started) whose session file already holds a token for user. Its
    home is home, or a new temporary folder (left to the system's clean-up)."""
    home = home or tempfile.mkdtemp(prefix="tunora-home-")
    config = os.path.join(home, ".config")
    write_session(svc, config, user)
    merged = {"TUNORA_URL": svc.url, "HOME": home, "XDG_CONFIG_HOME": config}
    merged.update(env or {})
    return TuiSession(columns, rows, env=merged)


class ClientTest(unittest.TestCase):
    """One local service (and, with sound = True, one private PulseAudio) per class;
    signed-in clients per test."""

    sound = False

    @classmethod
    def setUpClass(cls):
        cls.svc = start_service()
        cls.pulse = None
        if cls.sound:
            import soundlab
            try:
                cls.pulse = soundlab.PulseServer()
            except Exception:
                cls.svc.stop()
                raise

    @classmethod
    def tearDownClass(cls):
        if cls.pulse is not None:
            cls.pulse.stop()
        cls.svc.stop()

    def setUp(self):
        self.svc.reset()

    @classmethod
    def sound_env(cls):
        """The class's sound server, as a client's environment sees it."""
        return {k: cls.pulse.env[k] for k in PULSE_KEYS if k in cls.pulse.env}

    def new_home(self):
        """An empty home folder removed after the test."""
        home = tempfile.mkdtemp(prefix="tunora-home-")
        self.addCleanup(shutil.rmtree, home, True)
        return home

    def session(self, columns=120, rows=40, env=None, home=None, sign_in="session", sound=False, user="demo"):
        """A TuiSession (not started) against the class's service. home: its HOME (with
        XDG_CONFIG_HOME in it), a new one when None. sign_in "session" writes a session
        file for user unless home already has one; anything else leaves the client at the
        sign-in form. sound: play through the class's PulseAudio. env adds to (or
        replaces) all of it."""
        merged = self.sound_env() if sound else {}
        home = home or self.new_home()
        merged.update({"TUNORA_URL": self.svc.url, "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config")})
        merged.update(env or {})
        config = merged["XDG_CONFIG_HOME"]
        if sign_in == "session" and not os.path.exists(session_file(config)):
            write_session(self.svc, config, user)
        return TuiSession(columns, rows, env=merged)

    def client(self, columns=120, rows=40, env=None, home=None, sign_in="session", sound=False,
               wait_for=SIGNED_IN, user="demo"):
        """A started client, stopped after the test. sign_in: "session" (a session file
        written before it starts; it opens signed in), "form" (the sign-in form typed in,
        unless home already holds a session) or None (left at the form). Then waits for
        wait_for on screen (None: no wait)."""
        tui = self.session(columns, rows, env, home, sign_in, sound, user)
        tui.start()
        self.addCleanup(tui.stop)
        if sign_in == "form" and not os.path.exists(session_file(tui.config_dir)):
            tui.fill_sign_in(user, user)
        if wait_for:
            tui.wait_for_text(wait_for)
        return tui
