"""--help, --version and usage mistakes of the three programs, run as a user would."""

import fcntl
import os
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from programs import PROGRAMS, built, project_version  # noqa: E402


def run(path, *args, env=None):
    done = subprocess.run([path] + list(args), capture_output=True, text=True, timeout=30,
                          stdin=subprocess.DEVNULL, env=env)
    return done.returncode, done.stdout, done.stderr


class CommandLine(unittest.TestCase):
    def programs(self):
        for name in PROGRAMS:
            path = built(name)
            if path is None:
                continue
            with self.subTest(program=name):
                yield name, path

    def test_help_names_every_option_and_variable(self):
        for name, path in self.programs():
            for flag in ("--help", "-h"):
                status, out, err = run(path, flag)
                self.assertEqual((status, err), (0, ""), flag)
                self.assertTrue(out.startswith("Usage: " + name + " "), out)
                for word in PROGRAMS[name]["options"] + PROGRAMS[name]["environment"]:
                    self.assertIn(word, out)
                self.assertIn(name + "(1)", out)

    def test_version_is_the_release_of_the_build(self):
        expected = "%s %s\n"
        for name, path in self.programs():
            for flag in ("--version", "-V"):
                self.assertEqual(run(path, flag), (0, expected % (name, project_version()), ""))

    def test_usage_mistakes_exit_2_with_the_usage_on_stderr(self):
        cases = {
            "tunora-tui": [["--bogus"], ["extra"], ["--help", "extra"], ["--version", "--help"]],
            "tunora": [["--bogus"], ["-x", "--help"], ["--safe-mode=1"], ["tunora://track/a", "--verbose"]],
            "tunora-play": [["--bogus"], [], ["--volume"], ["--seek-at", "x", "http://h/a"]],
        }
        for name, path in self.programs():
            for args in cases[name]:
                status, out, err = run(path, *args)
                self.assertEqual((status, out), (2, ""), args)
                self.assertIn("Usage: " + name, err)
                self.assertIn("--help", err)

    def test_desktop_answers_without_touching_a_running_instance(self):
        # A running window is stood in for by what the single instance looks for: the
        # lock held and the link socket bound in the runtime folder. --help, --version
        # and a usage mistake must answer without sending it anything.
        path = built("tunora")
        if path is None:
            self.skipTest("built without the desktop program")
        with tempfile.TemporaryDirectory(prefix="tunora-cli-") as runtime:
            os.chmod(runtime, 0o700)
            lock = open(os.path.join(runtime, "tunora.lock"), "w")
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            sock.bind(os.path.join(runtime, "tunora-deep-link.sock"))
            sock.setblocking(False)
            env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
            try:
                for args, status in ((["--help", "tunora://track/a"], 0), (["tunora://track/a", "--version"], 0),
                                     (["tunora://track/a", "--nope"], 2)):
                    code, out, err = run(path, *args, env=env)
                    self.assertEqual(code, status, args)
                    self.assertNotIn("already running", err)
                # Control: a plain start does hand its link to the stand-in.
                code, _, err = run(path, "tunora://track/a", env=env)
                self.assertEqual(code, 0)
                self.assertIn("Tunora is already running.", err)
                self.assertTrue(sock.recv(4096).endswith(b"/?play=a"))
                with self.assertRaises(BlockingIOError):
                    sock.recv(4096)
            finally:
                sock.close()
                lock.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
