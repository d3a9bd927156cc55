"""A 401 on any answer of the Radio, Podcasts and podcast pages ends the session, as it
does everywhere else: the real client in tmux against the local service."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from search_radio_support import SignedInTest  # noqa: E402

EXPIRED = "Ta session a expiré. Reconnecte-toi."


def open_radio(tui):
    tui.send_keys("3")


def open_first_country(tui):
    tui.send_keys("3")
    tui.wait_for_text("Belgique")
    tui.send_keys("Enter")


def open_podcasts(tui):
    tui.send_keys("4")


def search_podcasts(tui):
    tui.send_keys("4")
    tui.wait_for_text("Les Coulisses d")
    tui.send_keys("/")
    tui.send_text("rock")


def open_first_podcast(tui):
    tui.send_keys("4")
    tui.wait_for_text("Les Coulisses d")
    tui.send_keys("Enter")


# (call that answers 401, what the user does to make the page ask for it)
CASES = [
    ("/api/radio-stations/countries", open_radio),
    ("/api/radio-stations/stations/", open_first_country),
    ("/api/podcasts/popular", open_podcasts),
    ("/api/podcasts/search", search_podcasts),
    ("/api/podcasts/episodes", open_first_podcast),
]


class ExpiredSessionTest(SignedInTest):
    def test_a_401_on_each_answer_signs_out(self):
        for path, action in CASES:
            with self.subTest(path=path):
                self.svc.reset()
                self.svc.faults({"path": path, "status": 401, "error": "Jeton expiré"})
                tui = self.client()
                action(tui)
                tui.wait_for_text(EXPIRED)
                tui.wait_for_text("Se connecter")
                self.assertEqual(len(self.requests(path)), 1)
                # Signed out, the page is gone and the call's own error text is not shown.
                self.assertIsNone(tui.find_text("Jeton expiré"))
                self.assertIsNone(tui.find_text("✉"))
                tui.stop()


if __name__ == "__main__":
    unittest.main()
