"""The Debian packages of `make package`, built from this build tree into a fresh
folder, checked the way a user and a distribution would meet them: lintian, the files
and where they land, the programs run from the unpacked packages (the terminal client
in tmux against the local service, to its sign-in screen), the desktop metadata, and
a table of every library each program needs against the package's Depends.

The packages are made from the compiled build tree (cpack with an output folder of its
own) instead of a second clean build: a full build takes many minutes on the CI
machine, and the programs packaged are the very ones the other tests ran. Every run
installs the components afresh into its temporary folder, so nothing of an earlier run
is packaged again."""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from programs import PROGRAMS, built, project_version  # noqa: E402
from tmux_harness import TuiSession  # noqa: E402
from tunora_service import start_service  # noqa: E402

BUILD_DIR = sys.argv.pop(1)

# Package -> the programs it must hold.
CONTENTS = {"tunora-tui": ["tunora-tui", "tunora-play"], "tunora": ["tunora"]}
# Names a program opens with dlopen look like this in its read-only data.
LOADED_BY_NAME = re.compile(rb"lib[A-Za-z0-9_+-]+(?:-[0-9.]+)?\.so\.[0-9]+")


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=600, **kwargs)


def owning_package(path):
    """The Debian package that installed a library file (merged /usr: either spelling)."""
    real = os.path.realpath(path)
    candidates = [path, real]
    for p in (path, real):
        if p.startswith("/usr/"):
            candidates.append(p[len("/usr"):])
        else:
            candidates.append("/usr" + p)
    for candidate in candidates:
        done = run("dpkg-query", "-S", candidate)
        if done.returncode == 0:
            return done.stdout.split(":")[0].split(",")[0].strip()
    return None


def library_path(soname):
    """Where the dynamic loader finds a library name (ldconfig's cache, this machine's
    word size first)."""
    found = []
    for line in run("/sbin/ldconfig", "-p").stdout.splitlines():
        entry, _, path = line.strip().partition(" => ")
        if entry.split(" ")[0] == soname:
            found.append(("x86-64" not in entry and "64" not in entry, path.strip()))
    return sorted(found)[0][1] if found else None


def depends_packages(deb):
    """Package names of the Depends field (every alternative counts)."""
    field = run("dpkg-deb", "-f", deb, "Depends").stdout
    names = set()
    for part in re.split(r"[,|]", field):
        part = part.strip()
        if part:
            names.add(re.match(r"[a-z0-9][a-z0-9.+-]*", part).group(0))
    return names


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tunora-package-")
        done = run("cpack", "-G", "DEB", "-B", os.path.join(cls.tmp, "out"),
                   "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), cwd=BUILD_DIR)
        if done.returncode != 0:
            raise AssertionError("cpack failed:\n" + done.stdout + done.stderr)
        arch = run("dpkg", "--print-architecture").stdout.strip()
        cls.debs = {}
        for package in CONTENTS:
            if package == "tunora" and built("tunora") is None:
                continue
            path = os.path.join(cls.tmp, "out", "%s_%s_%s.deb" % (package, project_version(), arch))
            assert os.path.exists(path), "missing " + path
            cls.debs[package] = path
        cls.roots = {}
        for package, deb in cls.debs.items():
            root = os.path.join(cls.tmp, "root-" + package)
            subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
            cls.roots[package] = root

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_lintian_finds_no_error_or_warning(self):
        done = run("lintian", "--tag-display-limit", "0", *self.debs.values())
        problems = [line for line in done.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual(problems, [], done.stdout + done.stderr)

    def test_files_land_under_usr_with_compressed_manual_pages(self):
        for package, deb in self.debs.items():
            with self.subTest(package=package):
                listing = run("dpkg-deb", "-c", deb).stdout.splitlines()
                paths = [line.split()[-1] for line in listing]
                self.assertEqual([p for p in paths if not p.startswith("./usr/")], [])
                for program in CONTENTS[package]:
                    self.assertIn("./usr/bin/" + program, paths)
                    self.assertIn("./usr/share/man/man1/%s.1.gz" % program, paths)
                self.assertIn("./usr/share/doc/%s/copyright" % package, paths)
                self.assertIn("./usr/share/doc/%s/changelog.gz" % package, paths)
                self.assertEqual([p for p in paths if "/man/" in p and p.endswith(".1")], [])
                self.assertEqual(run("dpkg-deb", "-f", deb, "Version").stdout.strip(), project_version())
        if "tunora" in self.debs:
            root = self.roots["tunora"]
            for path in ("usr/share/applications/com.tunora.Tunora.desktop",
                         "usr/share/metainfo/com.tunora.Tunora.metainfo.xml",
                         "usr/share/icons/hicolor/64x64/apps/com.tunora.png",
                         "usr/share/icons/hicolor/512x512/apps/com.tunora.png"):
                self.assertTrue(os.path.isfile(os.path.join(root, path)), path)

    def test_unpacked_programs_answer_help_and_version(self):
        for package, root in self.roots.items():
            for program in CONTENTS[package]:
                with self.subTest(program=program):
                    path = os.path.join(root, "usr", "bin", program)
                    done = run(path, "--version", stdin=subprocess.DEVNULL)
                    self.assertEqual((done.returncode, done.stdout), (0, "%s %s\n" % (program, project_version())))
                    done = run(path, "--help", stdin=subprocess.DEVNULL)
                    self.assertEqual(done.returncode, 0)
                    self.assertTrue(done.stdout.startswith("Usage: " + program))
                    # Stripped, as Debian ships programs.
                    sections = run("readelf", "-S", "-W", path).stdout
                    self.assertNotIn(".symtab", sections)
                    self.assertNotIn(".debug_info", sections)

    def test_unpacked_client_reaches_its_sign_in_screen(self):
        client = os.path.join(self.roots["tunora-tui"], "usr", "bin", "tunora-tui")
        service = start_service()
        try:
            with TuiSession(80, 24, env={"TUNORA_URL": service.url}, program=client) as tui:
                tui.wait_for_text("Se connecter", timeout=30)
                tui.wait_for_text("Ouvrir Tunora")
                tui.send_keys("C-c")
                self.assertEqual(tui.wait_exit(), 0)
        finally:
            service.stop()

    def test_desktop_metadata_validates_where_it_is_installed(self):
        if "tunora" not in self.roots:
            self.skipTest("built without the desktop program")
        share = os.path.join(self.roots["tunora"], "usr", "share")
        done = run("desktop-file-validate", os.path.join(share, "applications", "com.tunora.Tunora.desktop"))
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))
        done = run("appstreamcli", "validate", "--no-net",
                   os.path.join(share, "metainfo", "com.tunora.Tunora.metainfo.xml"))
        self.assertEqual(done.returncode, 0, done.stdout)

    def test_every_library_a_program_needs_is_in_its_depends(self):
        """Table: program, library (linked, or opened by name), owning package, covered."""
        rows = []
        for package, root in self.roots.items():
            depends = depends_packages(self.debs[package])
            for program in CONTENTS[package]:
                path = os.path.join(root, "usr", "bin", program)
                dynamic = run("readelf", "-d", "-W", path).stdout
                needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
                with open(path, "rb") as f:
                    named = sorted(set(n.decode() for n in LOADED_BY_NAME.findall(f.read())) - set(needed))
                ldd = run("ldd", path).stdout
                self.assertNotIn("not found", ldd, program)
                resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", ldd, re.M))
                for soname, how in [(n, "linked") for n in needed] + [(n, "by name") for n in named]:
                    lib = resolved.get(soname) or library_path(soname)
                    owner = owning_package(lib) if lib else None
                    rows.append((program, soname, how, owner, owner in depends))
        table = "\n".join("%-12s %-28s %-8s %-28s %s" % (p, s, h, o, "yes" if ok else "NO")
                          for p, s, h, o, ok in rows)
        print("\n" + table)
        self.assertIn(("tunora-tui", "libcurl.so.4", "by name", "libcurl4", True), rows)
        self.assertIn(("tunora-tui", "libpulse-simple.so.0", "by name", "libpulse0", True), rows)
        self.assertIn(("tunora-tui", "libsystemd.so.0", "by name", "libsystemd0", True), rows)
        self.assertEqual([r for r in rows if not r[4]], [], table)


if __name__ == "__main__":
    unittest.main(verbosity=2)
