"""The mouse on the station and episode lists of the real client in tmux, against the
local service (whose station and episode lists are lengthened with fault answers so that
they scroll), playing through a private PulseAudio."""

import os
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from search_radio_support import SoundTest  # noqa: E402

COLS, ROWS = 120, 40
STREAM = "/api/radio-stations/stream/"
FILLERS = 30


class ListMouseTest(SoundTest):
    def setUp(self):
        super().setUp()
        self.token = self.svc.token()

    def start_client(self):
        return self.audio_client(COLS, ROWS)

    def double_click(self, tui, col, row):
        tui.click(col, row)
        tui.click(col, row)

    def top_row(self, tui, prefix, first_row):
        """The name shown on the list's first row (row first_row), when it starts with prefix."""
        line = tui.screen().line(first_row)
        at = line.find(prefix)
        return line[at:at + len(prefix) + 2] if at >= 0 else None

    def test_station_rows_click_double_click_and_wheel(self):
        real = self.svc.json("GET", "/api/radio-stations/stations/fr", token=self.token)[1]
        fillers = [dict(real[0], uuid="st-filler-%02d" % i, name="Station %02d" % i, tags="filler")
                   for i in range(FILLERS)]
        # The real stations come last: reaching them takes the wheel.
        self.svc.faults({"path": "/api/radio-stations/stations/fr", "json": fillers + real})
        tui = self.start_client()
        tui.send_keys("3")
        col, row = tui.wait_for_text("France")
        tui.click(col, row)  # a country row opens the country
        tui.wait_for_text("Stations en direct, relayées par Tunora")
        list_col, first_row = tui.wait_for_text("Station 00")
        items = fillers + real
        visible = sum(1 for item in items if tui.find_text(item["name"]))
        self.assertGreater(len(items), visible + 3, "the list is longer than the screen")
        # One wheel step moves the list by three stations.
        tui.scroll(list_col, first_row + 2, "down")
        tui.wait_until(lambda: self.top_row(tui, "Station ", first_row) == "Station 03", what="scrolled by 3")
        # Further down the wheel stops with the last station on the last row.
        tui.scroll(list_col, first_row + 2, "down", times=15)
        tui.wait_for_text(real[-1]["name"])
        self.assertEqual(tui.find_text(real[-1]["name"])[1], first_row + 2 * (visible - 1))
        self.assertIn(items[len(items) - visible]["name"], tui.screen().line(first_row))
        # A single click with the filter field active leaves the field and selects the row:
        # Enter then plays that station.
        tui.send_keys("/")
        col, row = tui.find_text(real[0]["name"])
        tui.click(col, row)
        tui.send_keys("Enter")
        streams = self.wait_requests(STREAM, 1)
        self.assertEqual(streams[0]["path"], STREAM + real[0]["uuid"] + "?format=mp3")
        tui.wait_until(lambda: "● en direct" in tui.screen().line(row + 1), what="first station live")
        # A double click plays another one.
        col, row = tui.find_text(real[1]["name"])
        self.double_click(tui, col, row)
        streams = self.wait_requests(STREAM, 2)
        self.assertEqual(streams[1]["path"], STREAM + real[1]["uuid"] + "?format=mp3")
        tui.wait_until(lambda: "● en direct" in tui.screen().line(row + 1), what="second station live")
        # A single click only selects: once the frame shows the selection moved, the
        # station playing is still the second one (a play would change both in one frame).
        col1, row1 = tui.find_text(real[1]["name"])
        selected_bg = tui.screen().cell(col1, row1).bg
        col, row = tui.find_text(real[0]["name"])
        self.assertNotEqual(tui.screen().cell(col, row).bg, selected_bg)
        tui.click(col, row)
        screen = tui.wait_for_screen(lambda s: s.cell(col, row).bg == selected_bg, what="first station selected")
        self.assertNotEqual(screen.cell(col1, row1).bg, selected_bg)
        self.assertIn("● en direct", screen.line(row1 + 1))
        self.assertNotIn("● en direct", screen.line(row + 1))
        self.assertEqual(len(self.requests(STREAM)), 2)
        # Going up, the wheel stops once the selected station reaches the last row.
        tui.scroll(list_col, first_row + 2, "up", times=15)
        top = items[FILLERS - visible + 1]["name"]
        tui.wait_until(lambda: top in tui.screen().line(first_row), what="scrolled up to the selection")
        self.assertEqual(tui.find_text(real[0]["name"])[1], first_row + 2 * (visible - 1))

    def test_episode_rows_click_double_click_right_click_and_wheel(self):
        popular = self.svc.json("GET", "/api/podcasts/popular", token=self.token)[1]
        podcast = popular[0]
        source = "itunes" if podcast["provider"] != "youtube" else "youtube"
        real = self.svc.json("GET", "/api/podcasts/episodes?source=%s&id=%s" % (
            source, urllib.parse.quote(podcast["feedUrl"] or podcast["youtubePlaylistId"], safe="")),
            token=self.token)[1]
        audio = [e for e in real if e["audioUrl"]]
        episodes = [dict(audio[i % len(audio)], title="Numéro %02d" % i) for i in range(FILLERS)]
        self.svc.faults({"path": "/api/podcasts/episodes", "json": episodes})
        tui = self.start_client()
        tui.send_keys("4")
        tui.wait_for_text(podcast["title"][:12])
        tui.send_keys("Enter")
        list_col, first_row = tui.wait_for_text("Numéro 00")
        tui.scroll(list_col, first_row + 2, "down")
        tui.wait_until(lambda: self.top_row(tui, "Numéro ", first_row) == "Numéro 03", what="scrolled by 3")
        # With the focus on the sidebar, a click on a row selects it and brings the focus
        # back to the list: Enter plays from there.
        tui.send_keys("Tab")
        col, row = tui.find_text("Numéro 05")
        tui.click(col, row)
        tui.send_keys("Enter")
        tui.wait_until(lambda: "Numéro 05" in tui.screen().line(ROWS - 3), what="episode 5 playing")
        self.wait_requests("/api/podcasts/audio", 1)
        # A double click plays the episodes from that row on: "n" goes on to the next one.
        col, row = tui.find_text("Numéro 07")
        self.double_click(tui, col, row)
        tui.wait_until(lambda: "Numéro 07" in tui.screen().line(ROWS - 3), what="episode 7 playing")
        tui.send_keys("n")
        tui.wait_until(lambda: "Numéro 08" in tui.screen().line(ROWS - 3), what="episode 8 playing")
        # A right click opens the track menu of that episode, at the pointer.
        col, row = tui.find_text("Numéro 04")
        tui.click(col + 3, row, "right")
        tui.wait_for_text("Ajouter à la file d'attente")
        menu = tui.find_text("Lire ensuite")
        self.assertGreaterEqual(menu[1], row)
        self.assertIsNone(tui.find_text("Démarrer une radio"))
        # It only opened the menu: the episode playing is still the same.
        self.assertIn("Numéro 08", tui.screen().line(ROWS - 3))
        tui.send_keys("Escape")
        tui.wait_gone("Lire ensuite")


if __name__ == "__main__":
    unittest.main()
