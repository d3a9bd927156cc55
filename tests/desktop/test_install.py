"""make install: what lands under DESTDIR, with the prefix /usr: programs, manual pages,
desktop entry, icons, AppStream metadata, copyright and changelog."""

import gzip
import os
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else ""


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


class Install(unittest.TestCase):
    def test_programs_desktop_entry_and_icons(self):
        with tempfile.TemporaryDirectory(prefix="tunora-install-") as dest:
            subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", "/usr"], check=True,
                           env=dict(os.environ, DESTDIR=dest), stdout=subprocess.DEVNULL)
            usr = os.path.join(dest, "usr")
            for program in ("tunora", "tunora-tui", "tunora-play"):
                self.assertTrue(os.access(os.path.join(usr, "bin", program), os.X_OK), program)
                page = os.path.join(usr, "share", "man", "man1", program + ".1.gz")
                with gzip.open(page, "rt") as f:
                    self.assertTrue(f.readline().startswith(".TH " + program.upper() + " 1 "), page)
            for package in ("tunora", "tunora-tui"):
                for name in ("copyright", "changelog.gz"):
                    self.assertTrue(os.path.isfile(os.path.join(usr, "share", "doc", package, name)), name)
            self.assertTrue(os.path.isfile(os.path.join(usr, "share", "metainfo", "com.tunora.Tunora.metainfo.xml")))
            with open(os.path.join(usr, "share", "applications", "com.tunora.Tunora.desktop")) as f:
                entry = f.read().splitlines()
            self.assertIn("MimeType=x-scheme-handler/tunora;", entry)
            self.assertIn("Exec=tunora %u", entry)
            self.assertIn("Icon=com.tunora", entry)
            icons = os.path.join(usr, "share", "icons", "hicolor")
            self.assertEqual(png_size(os.path.join(icons, "64x64", "apps", "com.tunora.png")), (64, 64))
            self.assertEqual(png_size(os.path.join(icons, "512x512", "apps", "com.tunora.png")), (512, 512))
            self.assertEqual(png_size(os.path.join(usr, "share", "tunora", "assets", "logo", "tunora_logo.png")),
                             (512, 512))


if __name__ == "__main__":
    unittest.main(verbosity=2)
