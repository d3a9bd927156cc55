"""The Radio, Podcasts and podcast pages in the real terminal client, against the local
service, with a private PulseAudio whose null sink is recorded for what is heard."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from search_radio_support import SoundTest  # noqa: E402
import soundlab  # noqa: E402

STREAM = "/api/radio-stations/stream/"


def heard(samples):
    """True when the recording holds a clearly audible stretch."""
    mono = soundlab.left(samples)
    return len(mono) > 4410 and soundlab.rms(mono) > 300


class RadioPodcastTest(SoundTest):
    def test_filter_narrows_countries_and_stations(self):
        tui = self.client()
        tui.send_keys("3")
        tui.wait_for_text("Belgique")
        screen = tui.text()
        for name in ("France", "Suisse", "Canada", "3 stations"):
            self.assertIn(name, screen)
        tui.send_keys("/")
        tui.send_text("FR")  # matches the code "fr", not a name
        tui.wait_gone("Belgique")
        self.assertIn("France", tui.text())
        tui.send_keys("C-u")
        tui.send_text("zz")
        tui.wait_for_text("Rien ne correspond.")
        tui.send_keys("C-u", "Enter")
        tui.wait_for_text("Belgique")
        tui.send_keys("Enter")  # the first country
        tui.wait_for_text("Jazz du Quai")
        tui.wait_for_text("Stations en direct, relayées par Tunora")
        tui.send_keys("/")
        tui.send_text("soul")  # only in the tags of one station
        tui.wait_gone("Inter Littoral")
        self.assertIn("Jazz du Quai", tui.text())
        # Back to the countries and into France again: nothing is loaded twice.
        tui.send_keys("Escape")
        col, row = tui.screen().find("‹ Pays")
        tui.click(col, row)
        tui.wait_for_text("Belgique")
        tui.send_keys("Enter")
        tui.wait_for_text("Nuit Électro")
        # A second load would have been asked as the keys were read.
        tui.wait_keys_read()
        self.assertEqual(len(self.requests("/api/radio-stations/countries")), 1)
        self.assertEqual(len(self.requests("/api/radio-stations/stations/")), 1)

    def test_a_late_answer_for_a_country_left_does_not_end_the_wait_for_another(self):
        slow = "/api/radio-stations/stations/"
        self.svc.faults({"path": slow + "fr", "delay_headers_ms": 3000},
                        {"path": slow + "be", "delay_headers_ms": 6000})
        tui = self.client()
        tui.send_keys("3")
        tui.wait_for_text("Belgique")
        tui.send_keys("Enter")  # France, whose stations are slow to come
        tui.wait_for_text("Chargement…")
        # Back to the countries: they show at once, without waiting for France.
        tui.send_keys("Escape")
        tui.wait_for_text("Belgique")
        self.assertIsNone(self.requests(slow + "fr")[0].get("status"), "France is still unanswered")
        tui.send_keys("Down", "Enter")  # Belgium, slower still
        # France's answer arrives meanwhile and is dropped: Belgium is still loading, never
        # "Rien ne correspond.".
        glimpses = set()

        def belgian_stations():
            text = tui.text()
            if "Rien ne correspond." in text:
                glimpses.add("empty")
            return "Ondes de Bruxelles" in text
        tui.wait_until(belgian_stations, timeout=30, what="Belgian stations")
        self.assertEqual(self.requests(slow + "fr")[0].get("status"), 200)
        self.assertEqual(glimpses, set())

    def test_station_is_heard_never_seeks_and_closes_for_the_next_track(self):
        tui = self.audio_client()
        tui.send_keys("3")
        tui.wait_for_text("Belgique")
        tui.send_keys("Enter")
        tui.wait_for_text("Inter Littoral")
        recording = self.pulse.record()
        tui.send_keys("Enter")
        tui.wait_for_text("● en direct")
        streams = self.wait_requests(STREAM, 1)
        self.assertEqual(streams[0]["path"], STREAM + "st-fr-inter-littoral?format=mp3")
        time.sleep(2.5)
        self.assertTrue(heard(recording.stop()), "the station is heard on the sink's monitor")
        # "." and "," would seek a track; a station never moves nor reconnects.
        tui.send_text(".,.,")
        time.sleep(1.0)
        self.assertEqual(len(self.requests(STREAM)), 1)
        live = self.live_streams()
        self.assertEqual(len(live), 1)
        self.assertIsNone(live[0]["closed"])
        # Another track starts (a podcast episode): the station's connection goes away.
        tui.send_keys("4")
        tui.wait_for_text("Les Coulisses d")
        tui.send_keys("Enter")
        tui.wait_for_text("Épisode 4")
        tui.send_keys("Enter")
        self.wait_requests("/api/podcasts/audio", 1)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.live_streams()[0]["closed"] is None:
            time.sleep(0.1)
        self.assertIsNotNone(self.live_streams()[0]["closed"], "the station's stream was closed")
        self.assertEqual(len(self.requests(STREAM)), 1)

    def test_podcasts_popular_search_and_an_episode_through_the_queue(self):
        tui = self.audio_client()
        tui.send_keys("4")
        tui.wait_for_text("Populaires")
        tui.wait_for_text("Les Coulisses d")
        self.assertEqual(len(self.requests("/api/podcasts/popular")), 1)
        tui.send_keys("/")
        last_key = self.type_slowly(tui, "rock", 0.12)
        tui.wait_for_text("Résultats")
        tui.wait_gone("Les Coulisses d")
        tui.wait_for_text("Histoires de ro")
        searches = self.requests("/api/podcasts/search")
        self.assertEqual([r["path"] for r in searches], ["/api/podcasts/search?q=rock"])
        self.assertGreaterEqual(searches[0]["time"] - last_key, 0.45)
        tui.send_keys("Enter", "Enter")  # leave the field, open the podcast
        tui.wait_for_text("Épisode")
        episodes = self.wait_requests("/api/podcasts/episodes", 1)
        self.assertIn("source=itunes", episodes[0]["path"])
        screen = tui.text()
        # The second episode has no audio yet and is not listed.
        self.assertNotIn("Épisode 2 : En studio", screen)
        self.assertRegex(screen, r"\d\d [A-Z][a-z][a-z] \d\d\d\d")
        recording = self.pulse.record()
        tui.send_keys("Enter")
        audio = self.wait_requests("/api/podcasts/audio?url=", 1)
        self.assertIn("media.tunora.example", audio[0]["path"].replace("%2F", "/").replace("%3A", ":"))
        time.sleep(2.5)
        self.assertTrue(heard(recording.stop()), "the episode is heard")
        # Clearing the field shows the popular podcasts again at once.
        tui.send_keys("4")
        tui.wait_for_text("Résultats")
        tui.send_keys("/", "C-u")
        tui.wait_for_text("Populaires")
        self.assertEqual(len(self.requests("/api/podcasts/popular")), 1)


if __name__ == "__main__":
    unittest.main()
