"""Manual pages, AppStream metadata, the desktop entry and the changelog, as built: they
render or validate without a warning and carry the release of the build."""

import gzip
import os
import re
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from programs import PROGRAMS, SOURCE_DIR, built, project_version  # noqa: E402

BUILD_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(SOURCE_DIR, "build")
MAN_DIR = os.path.join(BUILD_DIR, "man")
FILES_DIR = os.path.join(BUILD_DIR, "packaging-files")


def man_pages():
    """(page file name, program or None) of every manual page of this build."""
    pages = [(name + ".1", name) for name in PROGRAMS if built(name)]
    return pages + [(n, None) for n in sorted(os.listdir(MAN_DIR)) if n.endswith(".5")]


def groff(path, *extra):
    return subprocess.run(["groff", "-ww", "-man", *extra, path], capture_output=True, text=True, timeout=60)


class ManualPages(unittest.TestCase):
    def test_pages_render_without_warnings(self):
        for page, _ in man_pages():
            with self.subTest(page=page):
                done = groff(os.path.join(MAN_DIR, page), "-z")
                self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_pages_are_filled_in_and_compressed_reproducibly(self):
        for page, _ in man_pages():
            with self.subTest(page=page):
                path = os.path.join(MAN_DIR, page)
                with open(path) as f:
                    text = f.read()
                self.assertNotRegex(text, r"@[A-Z_]+@")
                self.assertRegex(text.splitlines()[0], r'^\.TH [A-Z.-]+ [15] \S+ "tunora %s"'
                                 % re.escape(project_version()))
                with open(path + ".gz", "rb") as f:
                    head = f.read(10)
                # gzip -n: no file name (flag bit 3) and no time stamp (bytes 4 to 7).
                self.assertEqual(head[:2], b"\x1f\x8b")
                self.assertEqual(head[3] & 0x08, 0)
                self.assertEqual(head[4:8], b"\0\0\0\0")
                with gzip.open(path + ".gz", "rt") as f:
                    self.assertEqual(f.read(), text)

    def test_each_page_documents_what_its_help_lists(self):
        for page, program in man_pages():
            if program is None:
                continue
            with self.subTest(page=page):
                done = groff(os.path.join(MAN_DIR, page), "-Tutf8", "-P-cbou")
                text = done.stdout.replace("\u2010", "-").replace("\u2212", "-")
                for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT",
                                "EXIT STATUS", "EXAMPLES", "SEE ALSO"):
                    self.assertRegex(text, r"(?m)^" + section + r"$")
                for word in PROGRAMS[program]["options"] + PROGRAMS[program]["environment"]:
                    self.assertIn(word, text)

    def test_client_page_lists_every_key_of_the_help_overlay(self):
        # The overlay's lines begin with their keys, separated by two spaces or more.
        with open(os.path.join(SOURCE_DIR, "tui", "ui", "modal.cpp")) as f:
            source = f.read()
        lines = re.search(r"HELP_LINES\[\] = \{(.*?)\};", source, re.S).group(1)
        keys = set()
        for line in re.findall(r'"([^"]*)"', lines):
            column = re.split(r" {2,}", line.split("   ")[0].strip())
            for key in column:
                if key == "1 à 5":
                    keys.update(("1", "5"))
                elif key == "Échap":
                    keys.add("Escape")
                elif key == "Espace":
                    keys.add("Space")
                else:
                    keys.add(key)
        done = groff(os.path.join(MAN_DIR, "tunora-tui.1"), "-Tutf8", "-P-cbou")
        text = done.stdout.replace("\u2010", "-").replace("\u2212", "-")
        keys_section = text[text.index("\nKEYS\n"):text.index("\nFILES\n")]
        entries = set(re.findall(r"^ {7}(\S.*?)(?: {2,}|$)", keys_section, re.M))
        named = set()
        for entry in entries:
            named.update(k.strip() for k in re.split(r"(?<=\S), | and | to ", entry))
        self.assertGreater(len(keys), 20)
        self.assertEqual(sorted(keys - named), [])


class DesktopMetadata(unittest.TestCase):
    def setUp(self):
        if built("tunora") is None:
            self.skipTest("built without the desktop program")
        self.metainfo = os.path.join(FILES_DIR, "com.tunora.Tunora.metainfo.xml")

    def test_appstream_metadata_validates(self):
        done = subprocess.run(["appstreamcli", "validate", "--no-net", "--explain", self.metainfo],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertNotRegex(done.stdout, r"(?m)^[EW]:")

    def test_appstream_metadata_names_the_release_and_the_link_handler(self):
        root = ET.parse(self.metainfo).getroot()
        self.assertEqual(root.findtext("id"), "com.tunora.Tunora")
        self.assertEqual(root.findtext("launchable"), "com.tunora.Tunora.desktop")
        self.assertEqual([r.get("version") for r in root.iter("release")], [project_version()])
        self.assertIn("x-scheme-handler/tunora", [m.text for m in root.iter("mediatype")])
        self.assertIsNotNone(root.find("content_rating[@type='oars-1.1']"))

    def test_desktop_entry_validates(self):
        entry = os.path.join(SOURCE_DIR, "assets", "com.tunora.Tunora.desktop")
        done = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))


class Changelog(unittest.TestCase):
    def test_changelog_names_the_release(self):
        with gzip.open(os.path.join(FILES_DIR, "changelog.gz"), "rt") as f:
            first = f.readline()
        self.assertEqual(first, "tunora (%s) stable; urgency=medium\n" % project_version())


if __name__ == "__main__":
    unittest.main(verbosity=2)
