"""The terminal client's sign-in, session file, account bootstrap and frame, in a real
terminal against the local service."""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
import tmux_harness  # noqa: E402
from tmux_harness import TuiSession  # noqa: E402
from file_events import FolderEvents  # noqa: E402
from tunora_service import ServiceTestCase  # noqa: E402

from dark_palette import (BG, BORDER, PRIMARY, SIDEBAR_BG, SURFACE, SURFACE_HOVER,  # noqa: E402,F401
                          TEXT, TEXT_MUTED, TEXT_SECONDARY)

BOOTSTRAP = ["/api/settings", "/api/auth/me", "/api/playlists", "/api/liked", "/api/pinned-artists",
             "/api/liked-albums", "/api/economy/me", "/api/releases", "/api/friends/activity"]
EXPIRED = "Ta session a expiré. Reconnecte-toi."


def signin_geometry(columns, rows):
    half = rows // 2
    top = 1 if half < 12 else half - 11
    width = columns - 4 if columns < 69 else 64
    return top, width, (columns - width) // 2


GREETINGS = ("Bonjour", "Bon après-midi", "Bonsoir")


def content_shows(screen, name, left=32):
    """True when the content area (right of the sidebar) shows the page name: its title,
    or the greeting for the home page."""
    names = GREETINGS if name == "Accueil" else (name,)
    return any(n in screen.line(row)[left:] for row in range(2, screen.rows - 6) for n in names)


def centred(columns, text):
    return (columns - len(text)) // 2


class ServiceTest(ServiceTestCase):
    def client(self, columns=80, rows=24, env=None, **kwargs):
        merged = {"TUNORA_URL": self.svc.url}
        merged.update(env or {})
        return TuiSession(columns, rows, env=merged, **kwargs)

    def api_paths(self, method=None):
        return [r["method"] + " " + r["path"] if method is None else r["path"]
                for r in self.svc.requests() if r["path"].startswith("/api/")
                and (method is None or r["method"] == method)]

    @staticmethod
    def session_path(tui):
        return os.path.join(tui.config_dir, "tunora", "tui-session.json")

    def session_events(self, tui):
        """Reads and deletions of the session file from now on (see wait_looked)."""
        folder = os.path.dirname(self.session_path(tui))
        os.makedirs(folder, exist_ok=True)
        events = FolderEvents(folder)
        self.addCleanup(events.close)
        return events

    def wait_looked(self, events, looks=2):
        """Waits until the signed-out client has read the session file `looks` times or
        deleted it. It reads the file once per look and finishes a look (its request to the
        service included) before the next, so a second read means the first is over."""
        name = "tui-session.json"
        self.assertTrue(events.wait(lambda e: e.reads.get(name, 0) >= looks or e.deleted.get(name, 0) >= 1),
                        "the client did not look at its session file")

    def write_session(self, tui, value):
        """Writes the file the way another program would: whole, then renamed."""
        path = self.session_path(tui)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path + ".test", "w") as out:
            json.dump(value, out)
        os.rename(path + ".test", path)

    def read_session(self, tui):
        with open(self.session_path(tui)) as f:
            return json.load(f)

    def sign_in(self, tui, user="demo", password="demo"):
        tui.fill_sign_in(user, password)
        tui.wait_for_text("Connecté en tant que %s" % user)

    def signed_in_screen(self, tui):
        return tui.wait_for_text("Bibliothèque") or tui.wait_for_text(" » ")


class SignInScreenTest(ServiceTest):
    def check_rows(self, tui, columns, rows):
        top, width, left = signin_geometry(columns, rows)
        screen = tui.wait_for_screen(lambda s: s.find("♫ Tunora") is not None)
        expected = [
            (top, centred(columns, "♫ Tunora"), "♫ Tunora", PRIMARY, True),
            (top + 2, centred(columns, "Connecte-toi pour écouter ta musique."),
             "Connecte-toi pour écouter ta musique.", TEXT, True),
            (top + 4, left, "Ouvre Tunora et connecte-toi : la connexion arrive ici toute", TEXT_SECONDARY, False),
            (top + 5, left, "seule (Google, Discord et les autres aussi).", TEXT_SECONDARY, False),
            (top + 7, centred(columns, " Ouvrir Tunora "), " Ouvrir Tunora ", TEXT, True),
            (top + 9, centred(columns, "─────  ou  ─────"), "─────  ou  ─────", BORDER, False),
            (top + 11, left, "Email ou nom d'utilisateur", TEXT_SECONDARY, False),
            (top + 14, left, "Mot de passe", TEXT_SECONDARY, False),
            (top + 17, centred(columns, " Se connecter "), " Se connecter ", TEXT, True),
            (rows - 1, centred(columns, "Tab champ suivant · Entrée valider · Ctrl+C quitter"),
             "Tab champ suivant · Entrée valider · Ctrl+C quitter", TEXT_MUTED, False),
        ]
        for row, col, text, fg, bold in expected:
            with self.subTest(text=text):
                self.assertEqual(screen.find(text), (col, row))
                cell = screen.cell(col + 1, row)
                self.assertEqual((cell.fg, cell.bold), (fg, bold))
        # Unfocused buttons are text on the surface; the fields span the content column.
        self.assertEqual(screen.cell(centred(columns, " Ouvrir Tunora "), top + 7).bg, SURFACE)
        field = screen.cell(left + width - 1, top + 12)
        self.assertNotEqual(field.bg, BG)
        self.assertEqual(screen.cell(left + width, top + 12).bg, BG)
        return top

    def test_rows_and_focus_colours(self):
        for columns, rows in ((80, 24), (120, 40)):
            with self.subTest(size=(columns, rows)), self.client(columns, rows) as tui:
                top = self.check_rows(tui, columns, rows)
                _, _, left = signin_geometry(columns, rows)
                submit = (centred(columns, " Se connecter ") + 1, top + 17)
                desktop = (centred(columns, " Ouvrir Tunora ") + 1, top + 7)
                # The text cursor starts in the identifier field; typed text lands there,
                # "q" included, and the password shows bullets.
                tui.send_text("qa")
                tui.wait_for_text("qa")
                tui.send_keys("Tab")
                tui.send_text("pw")
                screen = tui.wait_for_screen(lambda s: s.line(top + 15)[left:].startswith(" ••"))
                self.assertNotIn("pw", screen.line(top + 15))
                self.assertIsNone(tui.exit_status())
                # Tab cycles 0, 1, 2, 3, 0: the focused button turns primary.
                tui.send_keys("Tab")
                tui.wait_until(lambda: tui.cell(*submit).bg == PRIMARY, what="submit focused")
                self.assertEqual(tui.cell(*submit).fg, BG)
                self.assertEqual(tui.cell(*desktop).bg, SURFACE)
                tui.send_keys("Tab")
                tui.wait_until(lambda: tui.cell(*desktop).bg == PRIMARY, what="desktop focused")
                self.assertEqual(tui.cell(*submit).bg, SURFACE)
                tui.send_keys("Tab")
                tui.wait_until(lambda: tui.cell(*desktop).bg == SURFACE, what="back to the identifier")
                # Back-tab goes the other way round; typing on a button changes nothing.
                tui.send_keys("BTab")
                tui.wait_until(lambda: tui.cell(*desktop).bg == PRIMARY, what="back-tab")
                tui.send_text("z")
                time.sleep(0.3)
                self.assertNotIn("qaz", tui.screen().text())
                tui.send_keys("C-c")
                self.assertEqual(tui.wait_exit(), 0)

    def test_empty_form_asks_for_both_without_a_request(self):
        with self.client() as tui:
            tui.wait_for_text("Se connecter")
            self.svc.reset()
            tui.send_keys("Tab", "Enter")
            col, row = tui.wait_for_text("Entre ton identifiant et ton mot de passe.")
            self.assertEqual(tui.cell(col, row).fg, PRIMARY)
            tui.send_text("demo")  # identifier only: still refused
            tui.send_keys("Up", "Enter")
            time.sleep(0.3)
            self.assertEqual(self.api_paths(), [])

    def test_wrong_password_shows_the_services_text(self):
        with self.client() as tui:
            tui.wait_for_text("Se connecter")
            tui.send_text("demo")
            tui.send_keys("Enter")  # to the password field
            tui.send_text("wrong")
            tui.send_keys("Enter")
            tui.wait_for_text("Identifiants incorrects")
            self.assertFalse(os.path.exists(self.session_path(tui)))

    def test_sign_in_runs_the_bootstrap_and_saves_the_session(self):
        with self.client(100, 30) as tui:
            tui.wait_for_text("Se connecter")
            self.svc.reset()
            self.sign_in(tui)
            tui.wait_for_text("Bibliothèque")
            # Four workers run the nine calls, so they may reach the service in another
            # order than they were submitted in, and the home page's own calls may come
            # between them; the submission order itself is checked with a single worker
            # in tests/shell/account_test.cpp.
            def bootstrap_gets():
                return [p for p in self.api_paths("GET") if p in BOOTSTRAP][:9]
            tui.wait_until(lambda: len(bootstrap_gets()) == 9, what="the nine bootstrap calls")
            self.assertEqual(sorted(bootstrap_gets()), sorted(BOOTSTRAP))
            posts = self.api_paths("POST")
            self.assertEqual(posts, ["/api/auth/token"])
            saved = self.read_session(tui)
            self.assertEqual(list(saved), ["origin", "token", "userId", "username"])
            self.assertEqual((saved["origin"], saved["userId"], saved["username"]),
                             (self.svc.url, "u-demo", "demo"))
            status, _ = self.svc.json("GET", "/api/auth/me", token=saved["token"])
            self.assertEqual(status, 200)
            # The greeting goes away after 3 s.
            tui.wait_gone("Connecté en tant que demo", timeout=6)

    def test_connecting_message_is_drawn_before_the_blocking_call(self):
        self.svc.faults({"path": "/api/auth/token", "delay_headers_ms": 2500, "times": 1})
        with self.client() as tui:
            tui.wait_for_text("Se connecter")
            tui.send_text("demo")
            tui.send_keys("Down")
            tui.send_text("demo")
            tui.send_keys("Enter")
            col, row = tui.wait_for_text("Connexion…", timeout=2)
            self.assertEqual(tui.cell(col, row).fg, TEXT_SECONDARY)
            tui.wait_for_text("Connecté en tant que demo")
            self.assertIsNone(tui.find_text("Connexion…"))

    def test_file_and_directory_are_private_under_umask_000(self):
        client = tmux_harness.client_path()
        with self.client(program="/bin/sh", args=["-c", 'umask 000; exec "$0"', client]) as tui:
            self.sign_in(tui)
            path = self.session_path(tui)
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode), 0o700)
            self.assertEqual(os.listdir(os.path.dirname(path)), [os.path.basename(path)])


class SessionFileTest(ServiceTest):
    def test_file_written_while_signed_out_signs_in(self):
        with self.client() as tui:
            tui.wait_for_text("Se connecter")
            started = time.monotonic()
            self.write_session(tui, {"origin": self.svc.url, "token": self.svc.token()})
            tui.wait_for_text("Connecté en tant que demo", timeout=5)
            self.assertLess(time.monotonic() - started, 3.0)

    def test_unusable_files_are_ignored(self):
        token = self.svc.token()
        cases = [
            ("other origin", {"origin": "http://127.0.0.1:9", "token": token}, True),
            ("trailing slash", {"origin": self.svc.url + "/", "token": token}, True),
            ("logged out", {"origin": self.svc.url, "token": token, "loggedOut": True}, True),
            ("refused token", {"origin": self.svc.url, "token": "not-a-token"}, False),
        ]
        with self.client() as tui:
            tui.wait_for_text("Se connecter")
            for name, value, kept in cases:
                with self.subTest(name):
                    self.svc.reset()
                    events = self.session_events(tui)
                    self.write_session(tui, value)
                    self.wait_looked(events)
                    self.assertIsNotNone(tui.find_text("Se connecter"))
                    asked = "/api/auth/me" in self.api_paths("GET")
                    self.assertEqual(asked, not kept, "only a usable file for this origin is tried")
                    self.assertEqual(os.path.exists(self.session_path(tui)), kept,
                                     "a 401 deletes the file, nothing else does")

    def test_files_others_could_have_planted_are_refused_and_said_so(self):
        # A good token in a file others may write, then in a folder open to everyone.
        with self.client() as tui:
            tui.wait_for_text("Se connecter")
            self.svc.reset()
            events = self.session_events(tui)
            self.write_session(tui, {"origin": self.svc.url, "token": self.svc.token()})
            os.chmod(self.session_path(tui), 0o666)
            tui.wait_for_text("Fichier de session pas à toi seul : ignoré.", timeout=5)
            self.wait_looked(events)
            self.assertNotIn("/api/auth/me", self.api_paths("GET"))
            # The user's own folder writable by all is closed again, said once, and the
            # private file in it then signs in.
            os.chmod(self.session_path(tui), 0o600)
            folder = os.path.dirname(self.session_path(tui))
            os.chmod(folder, 0o777)
            tui.wait_for_text("Connecté en tant que demo", timeout=5)
            self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o755)

    def test_expired_token_signs_out_once(self):
        with self.client(100, 30) as tui:
            self.sign_in(tui)
            token = self.read_session(tui)["token"]
            # The sign-in's own calls answered first: Ctrl+R does not ask again for a list
            # that is still on its way, and the four calls below must all be new.
            tui.wait_until(lambda: all(r["status"] is not None for r in self.svc.requests()),
                           what="the sign-in's calls answered")
            # The service forgets the token; the next calls get 401.
            self.svc.json("POST", "/api/auth/logout", token=token)
            tui.send_keys("C-r")
            col, row = tui.wait_for_text(EXPIRED)
            self.assertEqual(tui.cell(col, row).fg, PRIMARY)
            self.assertIsNotNone(tui.find_text("Se connecter"))
            self.assertFalse(os.path.exists(self.session_path(tui)))
            # Four calls were refused; once the service has answered all of them and the
            # client has drawn a key typed after that, the sign-out ran once and stays.
            def answered(requests):
                return (len([r for r in requests if r["status"] == 401]) >= 4
                        and all(r["status"] is not None for r in requests))
            tui.wait_until(lambda: answered(self.svc.requests()), what="the refused calls answered")
            tui.send_keys("zq")
            tui.wait_for_text("zq")
            self.assertIsNotNone(tui.find_text(EXPIRED))
            self.assertIsNone(tui.find_text("Connecté"))

    def test_account_menu_sign_out_marks_the_file(self):
        with self.client(100, 30) as tui:
            self.sign_in(tui)
            tui.wait_for_text("Bibliothèque")
            self.svc.reset()
            # The avatar sits four columns left of the header's right end.
            screen = tui.screen()
            self.assertEqual(screen.cell(100 - 3, 0).text, "D")
            tui.click(100 - 3, 0)
            col, row = tui.wait_for_text("⏏  Déconnexion")
            tui.click(col, row)
            tui.wait_for_text("Déconnecté.")
            tui.wait_for_text("Se connecter")
            self.assertEqual(self.read_session(tui),
                             {"origin": self.svc.url, "token": "", "userId": "", "username": "",
                              "loggedOut": True})
            self.assertIn("/api/auth/logout", self.api_paths("POST"))
            # The stale file does not sign the client in again: two looks at it later.
            events = self.session_events(tui)
            self.wait_looked(events)
            self.assertIsNotNone(tui.find_text("Se connecter"))
            self.assertNotIn("/api/auth/me", self.api_paths("GET"))


STAND_IN = """#!/bin/sh
# Stand-in desktop application: records how it was started, then signs the terminal in.
out="$TUNORA_TEST_OUT"
{
  echo "pid=$$"
  echo "ppid=$(awk '{print $4}' /proc/$$/stat)"
  echo "sid=$(awk '{print $6}' /proc/$$/stat)"
  echo "stdin=$(readlink /proc/$$/fd/0)"
  echo "args=$0 $#"
  if [ -e "$XDG_CONFIG_HOME/tunora/tui-session.json" ]; then echo "old=present"; else echo "old=gone"; fi
} > "$out.part"
mv "$out.part" "$out"
while [ ! -e "$out.go" ]; do sleep 0.1; done
mkdir -p "$XDG_CONFIG_HOME/tunora"
printf '{"origin":"%s","token":"%s","userId":"u-demo","username":"demo"}' \\
  "$TUNORA_URL" "$TUNORA_TEST_TOKEN" > "$XDG_CONFIG_HOME/tunora/tui-session.json.tmp"
mv "$XDG_CONFIG_HOME/tunora/tui-session.json.tmp" "$XDG_CONFIG_HOME/tunora/tui-session.json"
"""


class DesktopLaunchTest(ServiceTest):
    def test_open_tunora_starts_the_program_next_to_ours_detached(self):
        folder = tempfile.mkdtemp(prefix="tunora-launch-")
        try:
            program = os.path.join(folder, "tunora-tui")
            shutil.copy(tmux_harness.client_path(), program)
            stand_in = os.path.join(folder, "tunora")
            with open(stand_in, "w") as f:
                f.write(STAND_IN)
            os.chmod(stand_in, 0o755)
            out = os.path.join(folder, "report")
            env = {"TUNORA_TEST_OUT": out, "TUNORA_TEST_TOKEN": self.svc.token(),
                   "PATH": "/usr/bin:/bin"}
            with self.client(program=program, env=env) as tui:
                tui.wait_for_text("Se connecter")
                # An old logged-out file must be gone before the program starts.
                self.write_session(tui, {"origin": self.svc.url, "token": "", "loggedOut": True})
                tui.send_keys("BTab", "Enter")
                tui.wait_for_text("Connecte-toi dans la fenêtre : le terminal suivra.")
                tui.wait_until(lambda: os.path.exists(out), what="stand-in started")
                with open(out) as f:
                    report = dict(line.strip().split("=", 1) for line in f if "=" in line)
                self.assertEqual(report["old"], "gone")
                self.assertEqual(report["stdin"], "/dev/null")
                self.assertEqual(report["args"], stand_in + " 0")
                self.assertEqual(report["sid"], report["pid"], "runs in a session of its own")
                self.assertNotEqual(int(report["ppid"]), tui.pid(), "not a child of the client")
                open(out + ".go", "w").close()
                tui.wait_for_text("Connecté en tant que demo", timeout=6)
        finally:
            open(os.path.join(folder, "report.go"), "w").close()
            time.sleep(0.3)
            shutil.rmtree(folder, ignore_errors=True)

    def launch_with(self, stand_in, env, what):
        """Clicks "Ouvrir Tunora" in a client copied next to the desktop program
        stand_in (a path to copy, a shell script text, or None for none), then returns
        the session for more checks; what names the case."""
        folder = tempfile.mkdtemp(prefix="tunora-launch-")
        self.addCleanup(shutil.rmtree, folder, True)
        program = os.path.join(folder, "tunora-tui")
        shutil.copy(tmux_harness.client_path(), program)
        if stand_in is not None:
            target = os.path.join(folder, "tunora")
            if os.path.exists(stand_in):
                shutil.copy(stand_in, target)
            else:
                with open(target, "w") as f:
                    f.write(stand_in)
            os.chmod(target, 0o755)
        tui = self.client(program=program, env=dict(env, PATH=folder))
        self.addCleanup(tui.__exit__, None, None, None)
        tui.__enter__()
        tui.wait_for_text("Se connecter")
        top, _, _ = signin_geometry(80, 24)
        tui.click(centred(80, " Ouvrir Tunora ") + 2, top + 7)
        return tui

    def test_a_program_that_ends_at_once_is_told(self):
        # The real desktop program without a display ends at once with a failure status;
        # a missing program ends the launch with 127. Either way the screen says so
        # instead of promising that the terminal will follow.
        runtime = tempfile.mkdtemp(prefix="tunora-runtime-")
        self.addCleanup(shutil.rmtree, runtime, True)
        os.chmod(runtime, 0o700)
        no_display = {"DISPLAY": ":9999", "WAYLAND_DISPLAY": "tunora-no-display", "XDG_RUNTIME_DIR": runtime}
        cases = [
            ("no display", os.path.join(tmux_harness.bin_dir(), "tunora"), no_display,
             "Tunora s'est arrêté au lancement (pas d'affichage ?)."),
            ("missing program", None, {}, "Tunora est introuvable sur cet ordinateur."),
            ("failing program", "#!/bin/sh\nexit 3\n", {}, "Tunora s'est arrêté au lancement (pas d'affichage ?)."),
        ]
        for name, stand_in, env, text in cases:
            with self.subTest(name):
                tui = self.launch_with(stand_in, env, name)
                tui.wait_for_text(text, timeout=10)
                self.assertIsNone(tui.find_text("le terminal suivra"))
                self.assertIsNone(tui.exit_status())

    def test_a_program_handing_over_to_a_running_one_keeps_the_message(self):
        # A second start forwards its request to the running window and ends with 0.
        tui = self.launch_with("#!/bin/sh\nexit 0\n", {}, "forwarded")
        tui.wait_for_text("Connecte-toi dans la fenêtre : le terminal suivra.")
        time.sleep(1.5)
        self.assertIsNotNone(tui.find_text("Connecte-toi dans la fenêtre : le terminal suivra."))


class FrameTest(ServiceTest):
    def test_layout_by_width(self):
        # columns -> sidebar width (6: compact)
        cases = [(60, 6), (95, 26), (100, 26), (140, 34), (150, 34)]
        with self.client(100, 30) as tui:
            self.sign_in(tui)
            for columns, sidebar in cases:
                with self.subTest(columns=columns):
                    tui.resize(columns, 30)
                    # The header's right end follows the new width once the client redrew.
                    def redrawn(s, columns=columns):
                        return s.columns == columns and s.cell(columns - 7, 0).text == "⚙"
                    if sidebar == 6:
                        screen = tui.wait_for_screen(lambda s: redrawn(s) and s.find(" » ") == (1, 14))
                        self.assertEqual(screen.cell(2, 1).text, "♫")
                    else:
                        # Waited for whole: tmux can be read while the frame is half written.
                        screen = tui.wait_for_screen(lambda s: redrawn(s) and s.find(" « ") == (sidebar - 4, 1)
                                                     and s.find("▤ Bibliothèque") == (3, 14))
                        self.assertEqual(screen.find("♫ Tunora"), (2, 1))
                        self.assertEqual(screen.find("▤ Bibliothèque"), (3, 14))
                    self.assertEqual(screen.cell(sidebar - 1, 5).bg, SIDEBAR_BG)
                    self.assertEqual(screen.cell(sidebar, 5).bg, BG)
                    self.assertEqual(screen.find(" ‹ "), (sidebar + 2, 0))
                    self.assertEqual(screen.find(" › "), (sidebar + 6, 0))
                    self.assertEqual(screen.find(" ⚙ "), (columns - 8, 0))
                    # The home page greets the user in the content area.
                    self.assertTrue(content_shows(screen, "Accueil", sidebar))
            tui.resize(59, 30)
            screen = tui.wait_for_screen(lambda s: s.columns == 59 and s.find("Agrandis") is not None)
            self.assertEqual(screen.find("Agrandis la fenêtre (60 x 18 au moins)"), ((59 - 38) // 2, 15))
            self.assertNotIn("Tunora", screen.text())
            tui.resize(60, 17)
            tui.wait_for_screen(lambda s: s.rows == 17 and s.find("Agrandis") is not None)
            tui.resize(60, 18)
            # The full frame again; the sidebar ends above row 14, where the expand button
            # would stand, so it is left out.
            screen = tui.wait_for_screen(lambda s: s.rows == 18 and s.find(" ♫ ") == (1, 1))
            self.assertEqual(screen.find(" ‹ "), (8, 0))
            self.assertIsNone(screen.find(" » "))

    def test_navigation_keys_and_history(self):
        with self.client(120, 30) as tui:
            self.sign_in(tui)
            # Pages built on their own show their own first line instead of a title.
            own = {"Rechercher": (2, 32, "Parcourir tous les genres"), "Radio": (2, 35, "Radio")}

            def shows(name, box_focused=True):
                # The page title, one cell into the content area (content left 32, row 3).
                row, col, text = own.get(name, (None, None, None))
                if row is None:
                    tui.wait_for_screen(lambda s: content_shows(s, name), what="page " + name)
                else:
                    tui.wait_for_screen(lambda s: s.line(row)[col:col + len(text) + 1] == text + " ",
                                        what="page " + name)
                if name == "Rechercher" and box_focused:
                    tui.send_keys("Escape")  # opened by its key, the search box takes the text focus
                    time.sleep(0.3)  # so that the next key is not read as Alt+key
            shows("Accueil")
            for key, name in (("2", "Rechercher"), ("3", "Radio"), ("5", "Boutique")):
                tui.send_keys(key)
                shows(name)
            back = (34, 0)
            forward = (38, 0)
            self.assertEqual(tui.cell(*back).fg, TEXT)
            self.assertEqual(tui.cell(*forward).fg, TEXT_MUTED)
            tui.send_keys("Escape")   # back, on the content
            shows("Radio")
            tui.click(*back)
            # Back through the history, the keys stay with the page (no Escape needed).
            shows("Rechercher", box_focused=False)
            tui.send_keys("M-Right")
            shows("Radio")
            self.assertEqual(tui.cell(*forward).fg, TEXT)
            # A new page drops what lay ahead.
            tui.send_keys("1")
            shows("Accueil")
            tui.wait_until(lambda: tui.cell(*forward).fg == TEXT_MUTED, what="forward dropped")
            # Tab moves to the sidebar: its cursor shows; Enter opens and keeps the focus.
            tui.send_keys("Tab", "Down", "Down", "Enter")
            shows("Radio")
            tui.wait_until(lambda: tui.cell(3, 7).bg == SURFACE_HOVER, what="sidebar cursor on Radio")
            tui.send_keys("Tab")
            tui.wait_until(lambda: tui.cell(3, 7).bg != SURFACE_HOVER, what="focus on the content")
            # "b" collapses the sidebar.
            tui.send_keys("b")
            tui.wait_for_screen(lambda s: s.find(" » ") == (1, 14))
            tui.send_keys("q")
            self.assertEqual(tui.wait_exit(), 0)

    def test_library_scrolls_with_the_cursor_and_filters(self):
        playlists = [{"id": "pl-%d" % i, "name": "Liste %d" % i, "trackCount": i} for i in range(30)]
        self.svc.faults({"path": "/api/playlists", "json": playlists})
        with self.client(140, 30) as tui:
            self.sign_in(tui)
            # Sidebar 34 wide; two chip rows (16, 18); the list from row 20 has room for
            # two items of three rows in a sidebar 26 rows high.
            tui.wait_for_text("Liste 0")
            self.assertEqual(tui.screen().line(20)[8:20], "Titres likés")
            self.assertEqual(tui.screen().line(23)[8:15], "Liste 0")
            self.assertEqual(tui.screen().line(24)[8:26], "Playlist · 0 titre")
            tui.send_keys("Tab")
            for _ in range(12):  # five entries, the liked tracks, then playlists 0 to 5
                tui.send_keys("Down")
            screen = tui.wait_for_screen(lambda s: s.line(23)[8:15] == "Liste 6", what="scrolled to Liste 6")
            self.assertEqual(screen.line(20)[8:15], "Liste 5")
            self.assertEqual(screen.cell(8, 23).bg, SURFACE_HOVER)
            self.assertNotEqual(screen.cell(8, 20).bg, SURFACE_HOVER)
            tui.send_keys("Enter")
            tui.wait_for_screen(lambda s: content_shows(s, "Liste 6", 36), what="playlist page")
            # Enter keeps the focus on the sidebar; the shown playlist's title turns primary.
            screen = tui.wait_for_screen(lambda s: s.cell(8, 23).fg == PRIMARY, what="current item marked")
            self.assertEqual(screen.cell(8, 23).bg, SURFACE_HOVER)
            # With the focus on the content, the wheel scrolls two items a step (with the
            # focus on the sidebar the cursor's item would be kept in view).
            tui.send_keys("Tab")
            tui.scroll(10, 21, "down")
            tui.wait_for_screen(lambda s: s.line(20)[8:15] == "Liste 7")
            # "Playlists" chip: only playlists, from the top; again: everything.
            tui.click(5, 16)
            tui.wait_for_screen(lambda s: s.line(20)[8:16] == "Liste 0 ")
            tui.click(5, 16)
            tui.wait_for_screen(lambda s: s.line(20)[8:20] == "Titres likés")

    def test_library_plus_button_creates_an_empty_playlist(self):
        with self.client(120, 60) as tui:
            self.sign_in(tui)
            tui.wait_gone("Connecté en tant que demo", timeout=6)
            screen = tui.screen()
            title = screen.find("▤ Bibliothèque")
            self.assertEqual(title[1], 14)
            plus = screen.line(14).index(" + ", title[0])
            # An empty name creates nothing.
            tui.click(plus + 1, 14)
            tui.wait_for_text("Nouvelle playlist")
            tui.send_keys("Enter")
            tui.wait_gone("Nouvelle playlist")
            tui.click(plus + 1, 14)
            tui.wait_for_text("Nouvelle playlist")
            tui.send_text("Pour plus tard")
            tui.send_keys("Enter")
            tui.wait_for_text("Playlist « Pour plus tard » créée")
            # The library is reloaded and lists the new playlist (item titles at column 8;
            # the "Playlists" chip keeps the list to the playlists).
            tui.click(5, 16)
            tui.wait_for_screen(lambda s: any(s.line(row)[8:22] == "Pour plus tard" for row in range(18, 60)),
                                what="new playlist in the library")
            created = [r for r in self.svc.requests() if r["method"] == "POST" and r["path"] == "/api/playlists"]
            self.assertEqual(len(created), 1, "the empty name created a playlist")
            self.assertEqual(json.loads(created[0]["body"]), {"name": "Pour plus tard"})
            self.assertFalse([r for r in self.svc.requests() if r["path"].endswith("/tracks")])

    def test_releases_menu_lists_thirty_and_reads_once(self):
        items = [{"id": "al-%d" % i, "title": "Sortie %d" % i, "artistName": "Artiste %d" % i,
                  "read": i % 2 == 1} for i in range(45)]
        self.svc.faults({"path": "/api/releases", "json": {"unread": 23, "items": items}})
        with self.client(120, 60) as tui:
            self.sign_in(tui)
            col, row = tui.wait_for_text(" ✉ 23 ")
            self.svc.reset()
            self.svc.faults({"path": "/api/releases", "json": {"unread": 23, "items": items}})
            tui.click(col + 2, row)
            tui.wait_for_text("Nouveautés de vos artistes")
            screen = tui.screen()
            self.assertIsNotNone(screen.find("● Artiste 0 · Sortie 0"))
            self.assertIsNotNone(screen.find("  Artiste 1 · Sortie 1"))
            self.assertIsNotNone(screen.find("Artiste 29 · Sortie 29"))
            self.assertIsNone(screen.find("Artiste 30 · Sortie 30"))
            tui.wait_for_text(" ✉ ")
            tui.wait_gone(" ✉ 23 ")
            self.assertEqual(self.api_paths("POST"), ["/api/releases/read"])
            # Choosing an entry opens the album.
            entry = screen.find("● Artiste 2 · Sortie 2")
            tui.click(*entry)
            tui.wait_for_screen(lambda s: content_shows(s, "Sortie 2"))
            self.assertEqual(self.api_paths("POST"), ["/api/releases/read"])

    def test_no_releases_only_shows_a_toast(self):
        self.svc.faults({"path": "/api/releases", "json": {"unread": 0, "items": []}})
        with self.client(120, 30) as tui:
            self.sign_in(tui)
            tui.wait_gone("Connecté en tant que demo", timeout=6)
            col, row = tui.wait_for_text(" ✉ ")
            self.svc.reset()
            tui.click(col + 1, row)
            tui.wait_for_text("Aucune notification pour l'instant")
            self.assertIsNone(tui.find_text("Nouveautés de vos artistes"))
            self.assertEqual(self.api_paths(), [])


class DemoTest(unittest.TestCase):
    def test_demo_starts_signed_out_and_keeps_away_from_the_users_session(self):
        source = os.environ.get("TUNORA_SOURCE_DIR") or os.path.dirname(os.path.dirname(HERE))
        build = os.path.dirname(tmux_harness.bin_dir())
        with TuiSession(100, 30, program="/bin/bash",
                        args=[os.path.join(source, "scripts", "demo.sh"), build]) as tui:
            # A usable-looking session of the user's own must neither be used nor touched.
            own = os.path.join(tui.config_dir, "tunora", "tui-session.json")
            os.makedirs(os.path.dirname(own))
            text = '{"origin":"http://127.0.0.1:9","token":"own-token"}'
            with open(own, "w") as f:
                f.write(text)
            tui.wait_for_text("Se connecter", timeout=120)
            tui.fill_sign_in()
            tui.wait_for_text("Connecté en tant que demo")
            with open(own) as f:
                self.assertEqual(f.read(), text)
            self.assertEqual(os.listdir(os.path.dirname(own)), ["tui-session.json"])
            tui.send_keys("q")
            self.assertEqual(tui.wait_exit(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
