"""The station count of each country on the Radio page, singular and plural, in the
real client in tmux against the local service (its countries answer replaced)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from search_radio_support import SignedInTest  # noqa: E402


class RadioCountTest(SignedInTest):
    def test_station_count_agrees_with_its_number(self):
        countries = [{"code": "va", "name": "Vatican", "stationCount": 1},
                     {"code": "ad", "name": "Andorre", "stationCount": 0},
                     {"code": "fr", "name": "France", "stationCount": 2},
                     {"code": "de", "name": "Allemagne", "stationCount": 1250}]
        self.svc.faults({"path": "/api/radio-stations/countries", "json": countries})
        tui = self.client()
        tui.send_keys("3")
        screen = tui.wait_for_screen(lambda s: s.find("Allemagne") is not None, what="countries")
        for name, count in (("Vatican", "1 station"), ("Andorre", "0 station"), ("France", "2 stations"),
                            ("Allemagne", "1250 stations")):
            with self.subTest(country=name):
                line = screen.line(screen.find(name)[1])
                self.assertTrue(line.rstrip(" │").endswith(" " + count) or (" " + count + " ") in line, line)
                self.assertNotIn(count + "s", line)


if __name__ == "__main__":
    unittest.main()
