"""The listening statistics page in a real terminal against the local service, over a
listening history set up for the test: the periods, the totals and their number format,
the empty period, the top lists and the bar charts."""

import os
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from economy_support import BG, PRIMARY, TEXT_MUTED, PageTest  # noqa: E402

# At 120 columns with the full sidebar the page is at column 32, line 2, 87 columns wide.
X, Y, W = 32, 2, 87
DAY = 86400
CARD = (W - 3) // 4
BLOCKS = " ▁▂▃▄▅▆▇█"


def grouped(value):
    return "{:,}".format(value).replace(",", " ")


class StatsPageTest(PageTest):
    def setUp(self):
        super().setUp()
        token = self.svc.token()
        tracks = self.svc.json("GET", "/api/liked", token=token)[1]
        ids = [t["id"] for t in tracks]
        # Nothing in the last four weeks; 20 plays at one hour and 1 play five hours
        # earlier 40 days back, a very long play 50 days back, older plays further.
        history = [{"ago": 40 * DAY, "track": ids[0], "ms": 180000} for _ in range(20)]
        history.append({"ago": 40 * DAY + 5 * 3600, "track": ids[1], "ms": 200000})
        history.append({"ago": 50 * DAY + 2 * 3600, "track": ids[2], "ms": 1234567 * 60000})
        history.append({"ago": 250 * DAY, "track": ids[3], "ms": 60000})
        history.append({"ago": 1000 * DAY, "track": ids[4], "ms": 60000})
        self.economy(history=history)
        self.answers = {key: self.svc.json("GET", "/api/stats?range=" + key, token=token)[1]
                        for key in ("4weeks", "6months", "year", "all")}

    def open_stats(self, tui):
        col, row = tui.find_text("D  ")
        tui.click(col, row)
        tui.wait_for_text("Mes statistiques")
        tui.send_keys("Enter")   # the account menu's first entry
        tui.wait_for_text("4 semaines")

    def check_cards(self, tui, answer):
        expected = [grouped(answer[key]) for key in ("totalPlays", "totalMinutes", "uniqueTracks", "uniqueArtists")]
        def shown(s):
            return [s.line(Y + 4)[X + k * (CARD + 1) + 1:X + (k + 1) * (CARD + 1) - 1].strip() for k in range(4)]
        tui.wait_until(lambda: shown(tui.screen()) == expected, what="cards %r" % expected)

    def test_each_period_with_its_totals_lists_and_hour_chart(self):
        self.assertEqual(self.answers["4weeks"]["totalPlays"], 0)
        self.assertGreater(self.answers["6months"]["totalMinutes"], 1000000)   # "1 234 630"
        with self.client(120, 40) as tui:
            self.sign_in(tui)
            self.open_stats(tui)
            # The first visit loads the four weeks: zeros and the empty line.
            self.check_cards(tui, self.answers["4weeks"])
            self.assertEqual(tui.wait_for_text("Pas encore d'écoutes sur cette période."), (X, Y + 9))
            self.assertIsNone(tui.find_text("Heures d'écoute"))
            for key in ("6months", "year", "all", "4weeks"):
                with self.subTest(period=key):
                    tui.send_keys("]")
                    self.wait_requests(tui, "GET", "/api/stats?range=" + key, 1)
                    self.check_cards(tui, self.answers[key])
                    if key == "6months":
                        self.check_lists_and_chart(tui, self.answers[key])
            paths = [urllib.parse.urlsplit(r["path"]).query for r in self.requests("GET")
                     if r["path"].startswith("/api/stats")]
            self.assertEqual(paths, ["range=4weeks", "range=6months", "range=year", "range=all", "range=4weeks"])

    def check_lists_and_chart(self, tui, answer):
        screen = tui.wait_for_screen(lambda s: s.find("Heures d'écoute") is not None)
        self.assertEqual(screen.find("Titres les plus écoutés"), (X, Y + 8))
        half = W // 2
        top = answer["topArtists"][0]
        self.assertEqual(screen.line(Y + 26)[X:X + 5], " 1. " + top["artist"][0])
        self.assertTrue(screen.line(Y + 26)[:X + half - 2].endswith("%d écoutes" % top["count"]))
        # 42 columns over 24 hours: one-column bars side by side.
        hours = answer["byHour"]
        largest = max(hours)
        self.assertEqual(largest, 20)
        left = X + half
        for hour, value in enumerate(hours):
            level = value * 16 // largest
            upper = BLOCKS[max(level - 8, 0)]
            lower = "▁" if value > 0 and level == 0 else BLOCKS[min(level, 8)]
            with self.subTest(hour=hour, value=value):
                self.assertEqual((screen.cell(left + hour, Y + 26).text, screen.cell(left + hour, Y + 27).text),
                                 (upper, lower))
                self.assertEqual(screen.cell(left + hour, Y + 27).fg, PRIMARY)
        self.assertIn(1, hours)   # the level-0 bar is among them
        labels = screen.line(Y + 28)[left:left + 24]
        self.assertEqual(labels, "0h    6h    12h   18h   ")
        self.assertEqual(screen.cell(left, Y + 28).fg, TEXT_MUTED)
        # The weekday chart needs more lines; it comes with them.
        self.assertIsNone(screen.find("Jours"))
        tui.resize(120, 46)
        screen = tui.wait_for_screen(lambda s: s.find("Jours") is not None)
        days = screen.line(Y + 34)[left:left + 42]
        self.assertEqual(days.split(), ["lun", "mar", "mer", "jeu", "ven", "sam", "dim"])
        self.assertEqual(days.index("mar"), 5)   # 35 columns over 7 days: slots of 5
        tui.resize(120, 40)

    def test_long_artist_names_stop_before_their_count(self):
        answer = dict(self.answers["6months"])
        answer["topArtists"] = [
            {"artist": "Orchestre philharmonique de la radio nationale et ses invités", "count": 1},
            {"artist": "Les Très Longs Noms Réunis de l'Ensemble Vocal du Dimanche", "count": 1234},
            {"artist": "Court", "count": 20},
        ]
        with self.client(120, 40) as tui:
            self.sign_in(tui)
            self.svc.faults({"path": "/api/stats?range=4weeks", "json": answer})
            self.open_stats(tui)
            screen = tui.wait_for_screen(lambda s: s.find("Orchestre") is not None, what="artists")
            half = W // 2
            for k, (count, cut) in enumerate((("1 écoute", True), ("1234 écoutes", True), ("20 écoutes", False))):
                with self.subTest(count=count):
                    line = screen.line(Y + 26 + k)[X:X + half - 2]
                    self.assertTrue(line.endswith(" " + count), line)
                    name = line[:-len(count)]
                    self.assertTrue(name.endswith(" "), "a blank column before the count: %r" % line)
                    self.assertEqual(name.rstrip().endswith("…"), cut, line)
            self.assertNotIn("1 écoutes", screen.line(Y + 26))

    def test_failed_load_keeps_the_shown_statistics(self):
        with self.client(120, 40) as tui:
            self.sign_in(tui)
            self.open_stats(tui)
            tui.send_keys("]")
            self.check_cards(tui, self.answers["6months"])
            self.svc.faults({"path": "/api/stats", "status": 500, "error": "Statistiques indisponibles"})
            tui.send_keys("]")
            tui.wait_for_text("Statistiques indisponibles")
            self.check_cards(tui, self.answers["6months"])
            self.assertEqual(tui.cell(X + 1, Y + 4).bg != BG, True)


if __name__ == "__main__":
    unittest.main()
