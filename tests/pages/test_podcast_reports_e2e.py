"""Podcast episodes played through the queue and the listening reports: the real client
in tmux against the local service, playing through a private PulseAudio. The service's
request log shows which report calls the client sends, when, and with which body."""

import json
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from search_radio_support import SoundTest  # noqa: E402

COLS, ROWS = 120, 40
# Where the player bar shows the elapsed time at COLS columns.
BAR_LEFT = (COLS - (COLS // 2 - 14)) // 2
REPORT_CALLS = ("/api/stats/play/start", "/api/stats/play", "/api/now-playing")


def body(request):
    return json.loads(request["body"]) if request.get("body") else None


class PodcastReportTest(SoundTest):
    def setUp(self):
        super().setUp()
        self.tui = self.audio_client(COLS, ROWS)

    # --- helpers ---

    def reports(self, path):
        """The report calls of one kind, in the order the service received them."""
        return [r for r in self.svc.requests() if r["method"] == "POST" and r["path"] == path]

    def elapsed(self):
        text = self.tui.screen().line(ROWS - 1)[BAR_LEFT - 9:BAR_LEFT - 1].strip()
        found = re.fullmatch(r"(\d+):(\d\d)", text)
        return int(found.group(1)) * 60 + int(found.group(2)) if found else -1

    def wait_heard(self, seconds):
        """Waits until the bar's elapsed time of the track just started reaches seconds
        (it only runs while playing)."""
        self.tui.wait_until(lambda: self.elapsed() < seconds, what="a new play")
        self.tui.wait_until(lambda: self.elapsed() >= seconds, timeout=30, what="%d s heard" % seconds)

    def wait_reports(self, path, count):
        self.tui.wait_until(lambda: len(self.reports(path)) >= count, what="%d calls of %s" % (count, path))
        return self.reports(path)

    def wait_bar_title(self, title):
        self.tui.wait_until(lambda: title in self.tui.screen().line(ROWS - 3), timeout=15,
                            what="bar title " + title)

    def play_searched_track(self, query, title):
        """Searches query and plays its first song (title) with Enter; returns its id."""
        tui = self.tui
        before = len(self.reports("/api/stats/play/start"))
        tui.send_keys("/", "C-u")
        tui.send_text(query)
        tui.send_keys("Enter")
        tui.wait_for_text(title)
        tui.send_keys("Enter")
        self.wait_bar_title(title)
        return body(self.wait_reports("/api/stats/play/start", before + 1)[-1])["track"]["id"]

    def open_first_podcast(self, title_start):
        tui = self.tui
        tui.send_keys("4")
        tui.wait_for_text(title_start)
        tui.send_keys("Enter")
        tui.wait_for_text("Épisode")

    # --- tests ---

    def test_episodes_send_no_report_and_close_the_catalogue_play_they_replace(self):
        tui = self.tui
        track_id = self.play_searched_track("guitare", "Guitare rouillée")
        self.assertEqual(len(track_id), 11)
        start = self.reports("/api/stats/play/start")[0]
        self.wait_heard(4)
        self.open_first_podcast("Les Coulisses d")
        switched = time.time()
        tui.send_keys("Down", "Down", "Enter")  # "Épisode 2", through the queue
        self.wait_bar_title("Épisode 2")
        # Starting the episode closes the catalogue play: one report, for that track.
        report = body(self.wait_reports("/api/stats/play", 1)[0])
        finished = self.reports("/api/stats/play")[0]
        self.assertGreaterEqual(finished["time"], switched)
        self.assertEqual(report["track"]["id"], track_id)
        self.assertEqual(report["track"]["title"], "Guitare rouillée")
        self.assertAlmostEqual(report["track"]["durationMs"], 25000, delta=1000)
        self.assertGreaterEqual(report["listenedMs"], 3000)
        self.assertLessEqual(report["listenedMs"], (switched - start["time"]) * 1000 + 1000)
        self.assertEqual(report["ticket"], json.loads(start["answer"])["ticket"])
        # The episode itself: heard, paused, resumed, then left for the next one.
        self.wait_heard(4)
        episode_started = time.time()
        tui.send_keys("Space")
        tui.wait_until(lambda: "❚❚" not in tui.screen().line(ROWS - 3), what="paused")
        tui.send_keys("Space")
        tui.wait_until(lambda: "❚❚" in tui.screen().line(ROWS - 3), what="playing again")
        tui.send_keys("n")
        self.wait_bar_title("Épisode 1")
        self.wait_heard(4)
        # Back to a catalogue track: it opens its own play, and the episodes close silently.
        next_id = self.play_searched_track("phare", "Le phare éteint")
        starts = self.reports("/api/stats/play/start")
        self.assertEqual([body(r)["track"]["id"] for r in starts], [track_id, next_id])
        self.assertEqual(len(self.reports("/api/stats/play")), 1)
        self.assertEqual(len(self.requests("/api/podcasts/audio")), 2)
        # Now-playing was told about catalogue tracks only, and nothing at all while the
        # episodes played (not even their pause).
        now_playing = self.reports("/api/now-playing")
        self.assertTrue(now_playing)
        self.assertEqual({body(r)["track"]["id"] for r in now_playing} - {track_id, next_id}, set())
        during = [r for r in now_playing if episode_started <= r["time"] < starts[1]["time"]]
        self.assertEqual(during, [])

    def test_episode_ids_of_catalogue_length_send_nothing_seed_no_autoplay_nor_report_at_exit(self):
        # A podcast with a one-character id: its episode ids ("podcast-7-0" ...) have the
        # 11 characters of catalogue ids, so only the stream address tells them apart.
        status, popular = self.svc.json("GET", "/api/podcasts/popular", token=self.svc.token())
        self.assertEqual(status, 200)
        short = dict(popular[0], id="7", title="Sept minutes")
        self.svc.faults({"path": "/api/podcasts/popular", "json": [short]})
        tui = self.tui
        # A catalogue track first, so that now-playing last said "playing" for it.
        track_id = self.play_searched_track("guitare", "Guitare rouillée")
        self.wait_heard(4)
        self.open_first_podcast("Sept minutes")
        switched = time.time()
        tui.send_keys("End", "Enter")  # the oldest episode, the last of the queue
        self.wait_bar_title("Épisode 1")
        self.wait_heard(4)
        tui.send_text(".")  # +10 s: close to its end
        tui.wait_until(lambda: "❚❚" not in tui.screen().line(ROWS - 3), timeout=30, what="the end")
        self.wait_bar_title("Épisode 1")
        # (the seek opened the same episode again at an offset; nothing else was played)
        self.assertEqual(len({r["path"] for r in self.requests("/api/podcasts/audio")}), 1)
        # An autoplay call would have been sent as the end was handled, before any key read
        # after it: the radio page's first call, asked for now, shows that moment is past.
        countries = len(self.requests("/api/radio-stations/countries"))
        tui.send_keys("3")
        self.wait_requests("/api/radio-stations/countries", countries + 1)
        # Quitting with an episode current sends no final report for it either.
        tui.send_keys("q")
        self.assertEqual(tui.wait_exit(), 0)
        since = [r for r in self.svc.requests() if r["time"] >= switched
                 and (r["path"].startswith(REPORT_CALLS) or r["path"] == "/api/radio/autoplay")]
        # Only the catalogue play, closed when the episode started.
        self.assertEqual([r["path"] for r in since], ["/api/stats/play"])
        self.assertEqual(body(since[0])["track"]["id"], track_id)


if __name__ == "__main__":
    unittest.main()
