"""Every page of the terminal client at 80 x 24, the size of a default terminal, against
the local service's demo data: the whole frame, text and colours, compared with
screens/<page>.dark.screen (the widget tests' format, through screen_file_tool).

A failure prints the differing cells and the screen as it was. After a change meant to
alter a page, rewrite the files and review their diff before committing them:

    cd build && TUNORA_UPDATE_SCREENS=1 ctest -R page_screens_e2e

What would change from one run to the next is held still: the home greeting depends on
the hour, so the client runs in a time zone where it is 8 h; the sign-in message is
waited out; the demo world is reset before each page, and each page gets a fresh client
with a fresh home.
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from collections_support import check_screen_file, fixed_morning_tz  # noqa: E402
from signed_in_client import ClientTest  # noqa: E402

COLS, ROWS = 80, 24
SCREENS = os.path.join(HERE, "screens")


def palette(tui, action, shown):
    """Runs an action of the command palette by its name; shown is its row's label."""
    tui.send_text(":")
    tui.send_text(action)
    tui.wait_for_text(shown)
    tui.send_keys("Enter")


def open_home(tui):
    tui.wait_for_text("Bonjour")


def open_search(tui):
    tui.send_keys("/")
    tui.send_text("lune")
    tui.send_keys("Enter")  # searches at once; the focus goes to the results
    tui.wait_for_text("Sel sur la peau")


def open_radio(tui):
    tui.send_keys("3")
    tui.wait_for_text("Belgique")


def open_podcasts(tui):
    tui.send_keys("4")
    tui.wait_for_text("Populaires")
    tui.wait_for_text("Les Coulisses d")


def open_podcast(tui):
    open_podcasts(tui)
    tui.send_keys("Enter")
    tui.wait_for_text("Épisode")


def open_shop(tui):
    tui.send_keys("5")
    tui.wait_for_text("Boutique")


def open_stats(tui):
    tui.send_keys("6")
    tui.wait_for_text("Mes statistiques")


def open_settings(tui):
    tui.send_keys("7")
    tui.wait_for_text("Paramètres")


def open_liked(tui):
    palette(tui, "titres lik", "Titres likés")
    tui.wait_for_text("demo · 7 titres")


def open_playlist(tui):
    col, row = tui.wait_for_text("Mes favoris")
    tui.click(col, row)
    tui.wait_for_text("Pour bien commencer la journée")


def track_menu_to(tui, item):
    """From the playlist, the first track's menu, then one of its items."""
    open_playlist(tui)
    tui.send_keys("m")
    col, row = tui.wait_for_text(item)
    tui.click(col, row)


def open_album(tui):
    track_menu_to(tui, "◉  Aller à l'album")
    tui.wait_for_text("Album")


def open_artist(tui):
    track_menu_to(tui, "☺  Aller à l'artiste")
    tui.wait_for_text(" ≋ Radio ")


def open_profile(tui):
    tui.send_keys("/")
    tui.send_text("cam")
    tui.send_keys("Enter")
    tui.send_text("[")
    tui.wait_for_text("☻ Profils")
    col, row = tui.wait_for_text("camille")
    tui.click(col, row)
    tui.wait_for_text("1 playlist publique")


# (file name, what it shows, how to get there from Home)
PAGES = [
    ("home", "Home of the demo user at 8 h", open_home),
    ("search", "Search: the results for « lune »", open_search),
    ("radio", "Radio: the countries", open_radio),
    ("podcasts", "Podcasts: the popular ones", open_podcasts),
    ("podcast", "a podcast and its episodes", open_podcast),
    ("shop", "the Shop of the demo user", open_shop),
    ("stats", "the demo user's statistics", open_stats),
    ("settings", "the Settings", open_settings),
    ("liked", "the demo user's liked tracks", open_liked),
    ("playlist", "the demo playlist Mes favoris du matin", open_playlist),
    ("album", "the album of the first track of Mes favoris du matin", open_album),
    ("artist", "the artist of the first track of Mes favoris du matin", open_artist),
    ("profile", "the public profile of camille, found by search", open_profile),
]


class PageScreensTest(ClientTest):
    def test_every_page_at_80_by_24(self):
        for name, shows, reach in PAGES:
            with self.subTest(name):
                self.svc.reset()
                tui = self.client(COLS, ROWS, env={"TZ": fixed_morning_tz()})
                try:
                    tui.wait_for_text("Bonjour")
                    # The sign-in message lasts 3 s; the frame is compared without it.
                    tui.wait_gone("Connecté en tant que")
                    reach(tui)
                    check_screen_file(self, tui, os.path.join(SCREENS, name + ".80x24.dark.screen"),
                                      "%s, %dx%d, theme dark" % (shows, COLS, ROWS))
                finally:
                    tui.stop()


if __name__ == "__main__":
    unittest.main()
