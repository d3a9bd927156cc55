// The play queue, the listening-report timing and the sleep timer driven by hand: the
// player is used through its public calls without its thread (requests are recorded and
// the published status follows them), end and failure snapshots are made up, and the
// clock is the hooks' clock, set by each test. No request pool runs, so service calls
// are dropped; what they would carry is checked against the local service elsewhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tui/net/api.h"
#include "tui/playback/playback.h"
#include "tui/playback/playback_hooks.h"
#include "tui/playback/queue.h"
#include "tui/playback/report.h"
#include "tui/playback/sleep_timer.h"

namespace {

int64_t g_now = 1000000;
std::vector<std::string> g_messages;
std::vector<PlaybackMessageKind> g_kinds;
int g_title_changes = 0;
std::string g_expired;

int64_t fake_now()
{
    return g_now;
}

void record_message(const char *text, PlaybackMessageKind kind)
{
    g_messages.emplace_back(text);
    g_kinds.push_back(kind);
}

void record_title()
{
    g_title_changes++;
}

void record_expired(const char *message, void *)
{
    g_expired = message;
}

// A track object; ids of 11 characters are catalogue tracks that autoplay can seed from.
JsonPtr make_track(const std::string &id, const char *title = "Titre", int duration_ms = 10000)
{
    return json_adopt(json_pack("{s:s, s:s, s:s, s:i}", "id", id.c_str(), "title", title, "artist", "Artiste",
                                "durationMs", duration_ms));
}

// A list of n catalogue tracks "trackNNNNNN" (11 characters).
JsonPtr make_list(int n, const char *prefix = "track")
{
    JsonPtr list = json_adopt(json_array());
    for (int i = 0; i < n; i++) {
        char id[32];
        snprintf(id, sizeof id, "%s%06d", prefix, i);
        json_array_append_new(list.get(), make_track(id).release());
    }
    return list;
}

PlayerStatus snapshot()
{
    PlayerStatus s{};
    player_snapshot(&s);
    return s;
}

// A status of the current play in the given state.
PlayerStatus current_status(PlayerState state, double position = 0)
{
    PlayerStatus s{};
    s.state = state;
    s.generation = queue_state().generation;
    s.position = position;
    s.duration = 10;
    return s;
}

class QueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlaybackHooks hooks{};
        hooks.show_message = record_message;
        hooks.track_changed = record_title;
        hooks.now_ms = fake_now;
        playback_set_hooks(hooks);
        report_play_finish(false);
        queue_release();
        queue_set_shuffle(false);
        queue_set_repeat(REPEAT_OFF);
        sleep_timer_choose(SLEEP_TIMER_CANCEL);
        player_stop();
        g_messages.clear();
        g_kinds.clear();
        g_title_changes = 0;
        g_expired.clear();
        api_set_session_expired_hook(record_expired, nullptr);
        api_set_signed_in(true);
    }

    // Ends the current play as the player would, and lets the queue react.
    void end_current() { queue_on_player(current_status(PLAYER_ENDED, 10)); }
    void fail_current(int http_status = 404, const char *text = "Titre indisponible")
    {
        PlayerStatus s = current_status(PLAYER_ERROR);
        s.http_status = http_status;
        snprintf(s.error, sizeof s.error, "%s", text);
        queue_on_player(s);
    }
};

TEST_F(QueueTest, PlayListCopiesTheListAndStartsTheTrack)
{
    JsonPtr list = make_list(3);
    queue_play_list(list.get(), 1, "Ma playlist");
    const PlayQueue &q = queue_state();
    EXPECT_NE(q.tracks.get(), list.get());
    EXPECT_EQ(queue_length(), 3);
    EXPECT_EQ(q.current, 1);
    EXPECT_EQ(q.playing_index, 1);
    EXPECT_STREQ(q.label, "Ma playlist");
    EXPECT_TRUE(q.has_track);
    EXPECT_EQ(q.track.id, "track000001");
    EXPECT_EQ(g_title_changes, 1);
    PlayerStatus s = snapshot();
    EXPECT_EQ(s.state, PLAYER_LOADING);
    EXPECT_EQ(s.generation, q.generation);
    EXPECT_DOUBLE_EQ(s.duration, 10.0);

    // The page may change or drop its list: the queue keeps its own.
    json_array_clear(list.get());
    EXPECT_EQ(queue_length(), 3);

    // Playing from the queue itself keeps it (and its label).
    uint32_t serial = q.serial;
    queue_play_list(q.tracks.get(), 2, "autre");
    EXPECT_EQ(q.serial, serial);
    EXPECT_STREQ(q.label, "Ma playlist");
    EXPECT_EQ(q.current, 2);
}

TEST_F(QueueTest, PlayListIgnoresBadArguments)
{
    JsonPtr list = make_list(2);
    JsonPtr object = make_track("abcdefghijk");
    struct {
        json_t *list;
        int index;
    } cases[] = {{list.get(), -1}, {list.get(), 2}, {object.get(), 0}, {nullptr, 0}};
    for (const auto &c : cases) {
        queue_play_list(c.list, c.index, "x");
        EXPECT_EQ(queue_length(), 0) << c.index;
        EXPECT_FALSE(queue_state().has_track);
        EXPECT_EQ(snapshot().state, PLAYER_IDLE);
    }
}

TEST_F(QueueTest, SingleTracksStreamsAndFriends)
{
    JsonPtr track = make_track("abcdefghijk", "Seul");
    queue_play_track(track.get());
    EXPECT_EQ(queue_length(), 1);
    EXPECT_STREQ(queue_state().label, "Seul");

    JsonPtr station = json_adopt(json_pack("{s:s, s:s}", "id", "st-1", "title", "Radio Lune"));
    queue_play_stream(station.get(), "/api/radio-stations/stream/st-1?format=mp3", true);
    json_t *played = json_array_get(queue_state().tracks.get(), 0);
    EXPECT_STREQ(json_get_text(played, "streamUrl"), "/api/radio-stations/stream/st-1?format=mp3");
    EXPECT_TRUE(queue_state().live);
    EXPECT_EQ(json_object_get(station.get(), "streamUrl"), nullptr) << "the item itself is left alone";

    struct {
        const char *entry;
        const char *expected; // id played, nullptr: nothing changes
    } friends[] = {
        {R"({"nowPlaying": {"id": "nnnnnnnnnnn"}, "lastTrack": {"id": "lllllllllll"}})", "nnnnnnnnnnn"},
        {R"({"lastTrack": {"id": "lllllllllll"}})", "lllllllllll"},
        {R"({"nowPlaying": {"id": ""}, "lastTrack": {"id": "lllllllllll"}})", nullptr},
        {R"({"name": "x"})", nullptr},
    };
    for (const auto &f : friends) {
        queue_play_track(track.get());
        JsonPtr entry = json_adopt(json_loads(f.entry, 0, nullptr));
        queue_play_friend(entry.get());
        EXPECT_EQ(queue_state().track.id, f.expected != nullptr ? f.expected : "abcdefghijk") << f.entry;
    }
}

TEST_F(QueueTest, AddAndPlayNext)
{
    // Adding while nothing plays starts the track at once.
    JsonPtr first = make_track("aaaaaaaaaaa", "Premier");
    queue_add(first.get());
    EXPECT_EQ(g_messages.back(), "Ajouté à la file : Premier");
    EXPECT_TRUE(queue_state().has_track);
    EXPECT_EQ(queue_state().current, 0);
    int32_t generation = queue_state().generation;

    JsonPtr second = make_track("bbbbbbbbbbb", "Deuxième");
    queue_add(second.get());
    EXPECT_EQ(queue_state().generation, generation) << "adding while playing starts nothing";
    JsonPtr inserted = make_track("ccccccccccc", "Inséré");
    queue_play_next(inserted.get());
    EXPECT_EQ(g_messages.back(), "À suivre : Inséré");
    EXPECT_EQ(queue_state().generation, generation);
    queue_next(true);
    EXPECT_EQ(queue_state().track.id, "ccccccccccc");
    queue_next(true);
    EXPECT_EQ(queue_state().track.id, "bbbbbbbbbbb");
}

TEST_F(QueueTest, PlayNextWithShuffleComesNext)
{
    srand(7);
    JsonPtr list = make_list(8);
    queue_set_shuffle(true);
    queue_play_list(list.get(), 3, "x");
    JsonPtr inserted = make_track("insertedxxx");
    queue_play_next(inserted.get());
    EXPECT_EQ(queue_state().order[0], 3);
    queue_next(true);
    EXPECT_EQ(queue_state().track.id, "insertedxxx");
}

TEST_F(QueueTest, ShuffleOrderKeepsTheCurrentTrackFirst)
{
    JsonPtr list = make_list(10);
    queue_set_shuffle(true);
    std::set<std::vector<int32_t>> orders;
    for (unsigned seed = 1; seed <= 12; seed++) {
        srand(seed);
        queue_play_list(list.get(), 4, "x");
        std::vector<int32_t> order = queue_state().order;
        ASSERT_EQ(order.size(), 10u);
        EXPECT_EQ(order[0], 4);
        EXPECT_EQ(std::set<int32_t>(order.begin(), order.end()).size(), 10u) << "a permutation";
        // The same seed gives the same order.
        srand(seed);
        queue_play_list(list.get(), 4, "x");
        EXPECT_EQ(queue_state().order, order);
        orders.insert(order);
    }
    EXPECT_GT(orders.size(), 6u) << "orders follow the seed";

    // Next walks the order; repeat Queue at its end draws a new order and does not
    // replay the track that just ended.
    queue_set_repeat(REPEAT_QUEUE);
    std::vector<int32_t> order = queue_state().order;
    std::vector<int32_t> played{queue_state().current};
    for (int i = 1; i < 10; i++) {
        queue_next(true);
        played.push_back(queue_state().current);
    }
    EXPECT_EQ(played, order);
    int32_t last = queue_state().current;
    queue_next(true);
    EXPECT_EQ(queue_state().order[0], last);
    EXPECT_EQ(queue_state().order_pos, 1u);
    EXPECT_NE(queue_state().current, last);
}

TEST_F(QueueTest, ShufflePlayStartsAnywhereWithShuffleOn)
{
    JsonPtr empty = json_adopt(json_array());
    queue_shuffle_play(empty.get(), "x");
    EXPECT_FALSE(queue_state().shuffle) << "an empty list changes nothing";
    JsonPtr list = make_list(12);
    std::set<int32_t> starts;
    for (unsigned seed = 1; seed <= 10; seed++) {
        srand(seed);
        queue_shuffle_play(list.get(), "Mix");
        EXPECT_TRUE(queue_state().shuffle);
        EXPECT_EQ(queue_state().order[0], queue_state().current);
        starts.insert(queue_state().current);
    }
    EXPECT_GT(starts.size(), 3u) << "the first track is drawn too";
}

TEST_F(QueueTest, ShuffleTurnedOnMidQueue)
{
    JsonPtr list = make_list(6);
    queue_play_list(list.get(), 2, "x");
    EXPECT_TRUE(queue_state().order.empty());
    srand(3);
    queue_toggle_shuffle();
    EXPECT_EQ(g_messages.back(), "Lecture aléatoire activée");
    EXPECT_EQ(queue_state().order[0], 2);
    int32_t second = queue_state().order[1];
    queue_next(true);
    EXPECT_EQ(queue_state().current, second);
    queue_toggle_shuffle();
    EXPECT_EQ(g_messages.back(), "Lecture aléatoire désactivée");
    EXPECT_TRUE(queue_state().order.empty());
}

TEST_F(QueueTest, ShuffleOfOneTrackWithRepeatQueueReplaysIt)
{
    JsonPtr list = make_list(1);
    queue_set_shuffle(true);
    queue_set_repeat(REPEAT_QUEUE);
    queue_play_list(list.get(), 0, "x");
    EXPECT_EQ(queue_state().order, std::vector<int32_t>{0});
    int32_t generation = queue_state().generation;
    end_current();
    EXPECT_EQ(queue_state().current, 0);
    EXPECT_NE(queue_state().generation, generation);
    EXPECT_EQ(snapshot().state, PLAYER_LOADING);
}

TEST_F(QueueTest, RepeatModesAutomaticAndUserNext)
{
    struct Case {
        RepeatMode repeat;
        bool by_user;
        int start;
        int expected; // index playing afterwards
        bool replayed; // a new play started on the same index
    } cases[] = {
        {REPEAT_OFF, false, 1, 2, false},
        {REPEAT_OFF, true, 1, 2, false},
        {REPEAT_TRACK, false, 1, 1, true},
        {REPEAT_TRACK, true, 1, 2, false},
        {REPEAT_QUEUE, false, 2, 0, false},
        {REPEAT_QUEUE, true, 2, 0, false},
        {REPEAT_TRACK, false, 2, 2, true},
    };
    for (const Case &c : cases) {
        JsonPtr list = make_list(3);
        queue_set_repeat(c.repeat);
        queue_play_list(list.get(), c.start, "x");
        int32_t generation = queue_state().generation;
        if (c.by_user)
            queue_next(true);
        else
            end_current();
        SCOPED_TRACE(testing::Message() << "repeat " << c.repeat << " user " << c.by_user << " from " << c.start);
        EXPECT_EQ(queue_state().current, c.expected);
        EXPECT_NE(queue_state().generation, generation) << "a new play started";
        if (c.replayed) {
            EXPECT_EQ(queue_state().track.id, json_get_text(json_array_get(list.get(), c.start), "id"));
        }
    }
}

TEST_F(QueueTest, EndIsHandledOncePerPlay)
{
    JsonPtr list = make_list(4);
    queue_play_list(list.get(), 0, "x");
    PlayerStatus ended = current_status(PLAYER_ENDED, 10);
    queue_on_player(ended);
    EXPECT_EQ(queue_state().current, 1);
    queue_on_player(ended); // a late copy of the same end
    EXPECT_EQ(queue_state().current, 1);
    ended.generation = queue_state().generation - 5; // an earlier play
    queue_on_player(ended);
    EXPECT_EQ(queue_state().current, 1);
}

TEST_F(QueueTest, EndOfQueueAsksForAutoplayOrStops)
{
    // Catalogue tracks seed autoplay; the request waits for its answer.
    JsonPtr list = make_list(2);
    queue_play_list(list.get(), 1, "x");
    end_current();
    EXPECT_TRUE(queue_state().autoplay_pending);
    EXPECT_EQ(queue_state().current, 1);
    // A second end while the request is in flight stops the player.
    queue_next(true);
    EXPECT_EQ(snapshot().state, PLAYER_IDLE);
    // Starting anything else forgets the request.
    queue_previous();
    EXPECT_FALSE(queue_state().autoplay_pending);

    // Only audio-platform tracks: nothing to seed from, playback stops.
    JsonPtr sc = json_adopt(json_array());
    json_array_append_new(sc.get(), make_track("sc-12345").release());
    queue_play_list(sc.get(), 0, "x");
    end_current();
    EXPECT_FALSE(queue_state().autoplay_pending);
    EXPECT_EQ(snapshot().state, PLAYER_IDLE);

    // A live station at its end does not advance.
    JsonPtr station = json_adopt(json_pack("{s:s}", "id", "abcdefghijk"));
    queue_play_stream(station.get(), "/api/radio-stations/stream/x?format=mp3", true);
    end_current();
    EXPECT_FALSE(queue_state().autoplay_pending);
    EXPECT_EQ(snapshot().state, PLAYER_IDLE);
    // Podcast episodes are stream items: ids of 11 characters do not make them seeds.
    JsonPtr episodes = json_adopt(json_array());
    for (const char *id : {"podcast-7-0", "podcast-7-1"}) {
        JsonPtr episode = make_track(id);
        json_object_set_new(episode.get(), "streamUrl", json_string("/api/podcasts/audio?url=x"));
        json_array_append_new(episodes.get(), episode.release());
    }
    queue_play_list(episodes.get(), 1, "Sept minutes");
    end_current();
    EXPECT_FALSE(queue_state().autoplay_pending);
    EXPECT_EQ(snapshot().state, PLAYER_IDLE);
}

TEST_F(QueueTest, PreviousFollowsTheThreeSecondRule)
{
    struct {
        double position;
        int start;
        int expected;
        bool new_play;
    } cases[] = {
        {2.0, 2, 1, true},  // early: back one track
        {3.0, 2, 1, true},  // exactly 3 s is still early
        {3.2, 2, 2, false}, // later: back to the start of this one
        {4.0, 0, 0, false},
        {1.0, 0, 0, true},  // the first track restarts
    };
    for (const auto &c : cases) {
        JsonPtr list = make_list(3);
        queue_play_list(list.get(), c.start, "x");
        player_seek(c.position);
        int32_t generation = queue_state().generation;
        queue_previous();
        SCOPED_TRACE(testing::Message() << "at " << c.position << " s of track " << c.start);
        EXPECT_EQ(queue_state().current, c.expected);
        EXPECT_EQ(queue_state().generation != generation, c.new_play);
        if (!c.new_play) {
            EXPECT_DOUBLE_EQ(snapshot().position, 0.0);
        }
    }

    // With shuffle, previous walks the order back.
    srand(11);
    JsonPtr list = make_list(5);
    queue_set_shuffle(true);
    queue_play_list(list.get(), 0, "x");
    queue_next(true);
    queue_next(true);
    std::vector<int32_t> order = queue_state().order;
    queue_previous();
    EXPECT_EQ(queue_state().current, order[1]);
    EXPECT_EQ(queue_state().order_pos, 1u);
}

TEST_F(QueueTest, TwoFailuresAreSkippedThenPlaybackStops)
{
    JsonPtr list = make_list(5);
    queue_play_list(list.get(), 0, "x");
    fail_current();
    EXPECT_EQ(queue_state().current, 1);
    EXPECT_EQ(g_messages.back(), "Titre indisponible");
    EXPECT_EQ(g_kinds.back(), PLAYBACK_ERROR);
    fail_current();
    EXPECT_EQ(queue_state().current, 2);
    int32_t generation = queue_state().generation;
    fail_current(0, "Lecture impossible");
    EXPECT_EQ(queue_state().current, 2) << "the third failure in a row stops";
    EXPECT_EQ(queue_state().generation, generation);
    EXPECT_EQ(queue_state().error_count, 3);
    EXPECT_EQ(g_messages.back(), "Lecture impossible");

    // A track that plays clears the count; starting a list does too.
    queue_play_list(queue_state().tracks.get(), 3, "x");
    EXPECT_EQ(queue_state().error_count, 0);
    fail_current();
    EXPECT_EQ(queue_state().current, 4);
    queue_on_player(current_status(PLAYER_PLAYING, 1));
    EXPECT_EQ(queue_state().error_count, 0);
}

TEST_F(QueueTest, FailuresThatDoNotSkip)
{
    // A failed track is skipped even with repeat Track, never replayed.
    JsonPtr list = make_list(3);
    queue_set_repeat(REPEAT_TRACK);
    queue_play_list(list.get(), 0, "x");
    fail_current();
    EXPECT_EQ(queue_state().current, 1);

    // One track, or a live station: the failure ends playback there.
    JsonPtr one = make_list(1);
    queue_play_list(one.get(), 0, "x");
    int32_t generation = queue_state().generation;
    fail_current();
    EXPECT_EQ(queue_state().generation, generation);

    JsonPtr station = json_adopt(json_pack("{s:s}", "id", "abcdefghijk"));
    queue_play_stream(station.get(), "/x", true);
    generation = queue_state().generation;
    fail_current();
    EXPECT_EQ(queue_state().generation, generation);
}

TEST_F(QueueTest, ExpiredSessionFromThePlayerSignsOut)
{
    JsonPtr list = make_list(3);
    queue_play_list(list.get(), 0, "x");
    size_t messages = g_messages.size();
    fail_current(401, "Session expirée, reconnecte-toi");
    EXPECT_EQ(g_expired, "Ta session a expiré. Reconnecte-toi.");
    EXPECT_EQ(queue_state().current, 0) << "no skip after a sign-out";
    EXPECT_EQ(g_messages.size(), messages);
}

TEST_F(QueueTest, PlayPauseRestartsAFinishedTrack)
{
    JsonPtr list = make_list(2);
    queue_set_repeat(REPEAT_OFF);
    queue_play_list(list.get(), 0, "x");
    queue_play_pause();
    player_stop(); // as after an end or a failure: Idle
    int32_t generation = queue_state().generation;
    queue_play_pause();
    EXPECT_NE(queue_state().generation, generation);
    EXPECT_EQ(queue_state().current, 0);

    queue_cycle_repeat();
    EXPECT_EQ(g_messages.back(), "Répéter la file");
    queue_cycle_repeat();
    EXPECT_EQ(g_messages.back(), "Répéter le titre");
    queue_cycle_repeat();
    EXPECT_EQ(g_messages.back(), "Répétition désactivée");
    EXPECT_EQ(queue_state().repeat, REPEAT_OFF);
}

TEST_F(QueueTest, SleepTimerEntries)
{
    struct {
        int entry;
        int64_t deadline_offset; // 0: none
        bool stop_at_end;
        const char *message;
    } cases[] = {
        {SLEEP_TIMER_15_MIN, 15 * 60000, false, "Minuterie : pause dans 15 min"},
        {SLEEP_TIMER_30_MIN, 30 * 60000, false, "Minuterie : pause dans 30 min"},
        {SLEEP_TIMER_45_MIN, 45 * 60000, false, "Minuterie : pause dans 45 min"},
        {SLEEP_TIMER_1_H, 60 * 60000, false, "Minuterie : pause dans 60 min"},
        {SLEEP_TIMER_END_OF_TRACK, 0, true, "Minuterie : arrêt à la fin du titre"},
        {SLEEP_TIMER_CANCEL, 0, false, "Minuterie désactivée"},
    };
    for (const auto &c : cases) {
        // Every entry replaces what was set before.
        sleep_timer_choose(SLEEP_TIMER_30_MIN);
        sleep_timer_choose(SLEEP_TIMER_END_OF_TRACK);
        sleep_timer_choose(c.entry);
        const SleepTimer &t = sleep_timer_state();
        EXPECT_EQ(t.pause_deadline_ms, c.deadline_offset != 0 ? g_now + c.deadline_offset : 0) << c.message;
        EXPECT_EQ(t.stop_at_end, c.stop_at_end) << c.message;
        EXPECT_EQ(sleep_timer_active(), c.deadline_offset != 0 || c.stop_at_end);
        EXPECT_EQ(g_messages.back(), c.message);
    }
    EXPECT_STREQ(SLEEP_TIMER_LABELS[SLEEP_TIMER_END_OF_TRACK], "Fin du titre");
}

TEST_F(QueueTest, SleepTimerPausesAtItsDeadline)
{
    JsonPtr list = make_list(2);
    queue_play_list(list.get(), 0, "x");
    sleep_timer_choose(SLEEP_TIMER_15_MIN);
    int64_t deadline = sleep_timer_state().pause_deadline_ms;
    g_now = deadline - 1;
    playback_tick(current_status(PLAYER_PLAYING, 1));
    EXPECT_TRUE(sleep_timer_active());
    EXPECT_EQ(g_messages.back(), "Minuterie : pause dans 15 min");

    // The player was asked to pause: resuming is what play/pause now does.
    g_now = deadline;
    playback_tick(current_status(PLAYER_PLAYING, 1));
    EXPECT_FALSE(sleep_timer_active());
    EXPECT_EQ(g_messages.back(), "Minuterie : lecture en pause");
    size_t messages = g_messages.size();
    g_now += 60000;
    playback_tick(current_status(PLAYER_PAUSED, 1));
    EXPECT_EQ(g_messages.size(), messages) << "fires once";

    // A deadline that passes while paused still says so.
    sleep_timer_choose(SLEEP_TIMER_15_MIN);
    g_now += 16 * 60000;
    playback_tick(current_status(PLAYER_PAUSED, 1));
    EXPECT_EQ(g_messages.back(), "Minuterie : lecture en pause");
}

TEST_F(QueueTest, SleepTimerStopsAtTheEndOfTheTrack)
{
    JsonPtr list = make_list(3);
    queue_set_repeat(REPEAT_TRACK);
    queue_play_list(list.get(), 0, "x");
    sleep_timer_choose(SLEEP_TIMER_END_OF_TRACK);
    // Skipping by hand does not use the timer up.
    queue_next(true);
    EXPECT_TRUE(sleep_timer_state().stop_at_end);
    int32_t generation = queue_state().generation;
    end_current();
    EXPECT_EQ(queue_state().generation, generation) << "not replayed despite repeat Track";
    EXPECT_EQ(g_messages.back(), "Minuterie : fin du titre, lecture arrêtée");
    EXPECT_FALSE(sleep_timer_active());
    // The next natural end goes on as usual.
    queue_play_list(queue_state().tracks.get(), 1, "x");
    generation = queue_state().generation;
    end_current();
    EXPECT_NE(queue_state().generation, generation);
}

TEST(ReportRules, OnlyCatalogueTracksAreReported)
{
    struct {
        const char *track;
        bool eligible;
    } cases[] = {
        {R"({"id": "abcdefghijk"})", true},
        {R"({"id": "abcdefghij"})", false},
        {R"({"id": "abcdefghijkl"})", false},
        {R"({"id": "sc-1"})", true},
        {R"({"id": "sc-"})", false},
        {R"({"id": "xsc-123"})", false},
        {R"({"videoId": "abcdefghijk"})", false},
        {R"({"id": "abcdefghijk", "live": true})", false},
        {R"({"id": "abcdefghijk", "live": false})", true},
        {R"({"id": "abcdefghijk", "streamUrl": "/api/podcasts/audio?url=x"})", false},
        {R"({"id": "sc-42", "streamUrl": ""})", false},
        // A podcast episode whose id happens to have 11 characters: not liked either.
        {R"({"id": "podcast-7-3", "streamUrl": "/media/podcasts/7/3.mp3"})", false},
    };
    for (const auto &c : cases) {
        JsonPtr track = json_adopt(json_loads(c.track, 0, nullptr));
        EXPECT_EQ(track_is_catalogue(track.get()), c.eligible) << c.track;
        // A radio or autoplay starts only from the video platform's catalogue tracks.
        bool video = c.eligible && strlen(json_get_text(track.get(), "id")) == 11;
        EXPECT_EQ(track_is_video(track.get()), video) << c.track;
    }
}

TEST_F(QueueTest, ListenedTimeCountsOnlyPlayingTurns)
{
    JsonPtr list = make_list(2);
    queue_play_list(list.get(), 0, "x");
    const ListenReport &r = report_listen_state();
    ASSERT_TRUE(r.open);
    EXPECT_EQ(r.generation, queue_state().generation);
    struct {
        PlayerState state;
        int64_t step_ms;
        bool other_generation;
        int64_t listened_after;
    } turns[] = {
        {PLAYER_LOADING, 400, false, 0},
        {PLAYER_PLAYING, 120, false, 120},
        {PLAYER_PLAYING, 250, false, 370},
        {PLAYER_PAUSED, 5000, false, 370},
        {PLAYER_PLAYING, 100, false, 470},
        {PLAYER_PLAYING, 300, true, 470},
        {PLAYER_PLAYING, 130, false, 600},
    };
    for (const auto &t : turns) {
        g_now += t.step_ms;
        PlayerStatus s = current_status(t.state, 1);
        if (t.other_generation)
            s.generation += 7;
        report_count_listened(s, g_now);
        EXPECT_EQ(r.listened_ms, t.listened_after);
    }
    // A seek publishes a new position but adds nothing.
    g_now += 120;
    report_count_listened(current_status(PLAYER_PLAYING, 40), g_now);
    EXPECT_EQ(r.listened_ms, 720);
    EXPECT_DOUBLE_EQ(r.duration_s, 10.0);
    // A live station or a stream item opens no report.
    JsonPtr station = json_adopt(json_pack("{s:s}", "id", "abcdefghijk"));
    queue_play_stream(station.get(), "/x", false);
    EXPECT_FALSE(r.open);
}

TEST_F(QueueTest, HeartbeatFiresOnJumpsPausesAndEveryMinute)
{
    JsonPtr list = make_list(2);
    queue_play_list(list.get(), 0, "x");
    const NowPlayingMark &mark = report_mark();
    struct {
        int64_t step_ms;
        PlayerState state;
        double position;
        bool sent;
        const char *why;
    } turns[] = {
        {100, PLAYER_LOADING, 0, false, "not yet playing"},
        {100, PLAYER_PLAYING, 0.1, true, "a new track"},
        {2000, PLAYER_PLAYING, 2.1, false, "steady"},
        {2000, PLAYER_PLAYING, 9.5, true, "a seek forwards"},
        {1000, PLAYER_PLAYING, 7.0, false, "3.5 s off is not a jump"},
        {1000, PLAYER_PAUSED, 7.1, true, "pause"},
        {70000, PLAYER_PAUSED, 7.1, false, "paused: no minute beat"},
        {100, PLAYER_PLAYING, 7.1, true, "resume"},
        {59000, PLAYER_PLAYING, 66.1, false, "under a minute"},
        {1001, PLAYER_PLAYING, 67.1, true, "a minute of playback"},
        {1000, PLAYER_PLAYING, 62.0, true, "a seek backwards"},
    };
    for (const auto &t : turns) {
        g_now += t.step_ms;
        int64_t sent_before = mark.sent_ms;
        report_heartbeat(current_status(t.state, t.position), g_now);
        EXPECT_EQ(mark.sent_ms != sent_before, t.sent) << t.why;
        if (t.sent) {
            EXPECT_EQ(mark.playing, t.state == PLAYER_PLAYING) << t.why;
            EXPECT_DOUBLE_EQ(mark.position, t.position) << t.why;
            EXPECT_EQ(mark.generation, queue_state().generation);
        }
    }
}


// The ids of the play-order view, row by row.
std::vector<std::string> view_ids()
{
    std::vector<std::string> ids;
    json_t *view = queue_play_order_view();
    for (size_t i = 0; i < json_array_size(view); i++)
        ids.emplace_back(json_get_text(json_array_get(view, i), "id"));
    return ids;
}

std::string list_id(int i)
{
    char id[32];
    snprintf(id, sizeof id, "track%06d", i);
    return id;
}

TEST_F(QueueTest, EditingWithoutShuffleFollowsTheCurrentTrack)
{
    JsonPtr list = make_list(5);
    queue_play_list(list.get(), 2, "Liste");
    const PlayQueue &q = queue_state();
    EXPECT_EQ(queue_play_order_view(), q.tracks.get()) << "without shuffle the view is the queue";
    EXPECT_EQ(queue_current_row(), 2);

    // The current track cannot be removed; another one can, and the current index follows.
    EXPECT_FALSE(queue_remove_row(2));
    EXPECT_EQ(queue_length(), 5);
    EXPECT_TRUE(queue_remove_row(0));
    EXPECT_EQ(view_ids(), (std::vector<std::string>{list_id(1), list_id(2), list_id(3), list_id(4)}));
    EXPECT_EQ(q.current, 1);
    EXPECT_EQ(q.playing_index, 1);
    EXPECT_EQ(q.track.id, list_id(2));

    // Moving the current track carries the current index with it; the edges stop a move.
    EXPECT_EQ(queue_move_row(1, -1), 0);
    EXPECT_EQ(q.current, 0);
    EXPECT_EQ(view_ids().front(), list_id(2));
    EXPECT_EQ(queue_move_row(0, -1), 0);
    EXPECT_EQ(queue_move_row(3, 1), 3);
    // Moving a neighbour past it moves the current index the other way.
    EXPECT_EQ(queue_move_row(1, -1), 0);
    EXPECT_EQ(q.current, 1);
    EXPECT_EQ(view_ids(), (std::vector<std::string>{list_id(1), list_id(2), list_id(3), list_id(4)}));

    // What comes next is what plays next.
    queue_next(true);
    EXPECT_EQ(q.track.id, list_id(3));

    // Clearing keeps everything up to the current track.
    EXPECT_EQ(queue_upcoming_count(), 1);
    EXPECT_EQ(queue_clear_upcoming(), 1);
    EXPECT_EQ(view_ids(), (std::vector<std::string>{list_id(1), list_id(2), list_id(3)}));
    EXPECT_EQ(queue_clear_upcoming(), 0);
}

TEST_F(QueueTest, WithShuffleThePanelShowsAndEditsTheRealOrder)
{
    srand(7);
    JsonPtr list = make_list(6);
    queue_set_shuffle(true);
    queue_play_list(list.get(), 3, "Liste");
    const PlayQueue &q = queue_state();
    json_t *view = queue_play_order_view();
    ASSERT_NE(view, q.tracks.get());
    ASSERT_EQ(json_array_size(view), 6u);
    for (int row = 0; row < 6; row++)
        EXPECT_EQ(queue_row_index(row), q.order[static_cast<size_t>(row)]);
    EXPECT_EQ(view_ids().front(), list_id(3)) << "the current track leads the order";
    EXPECT_EQ(queue_play_order_view(), view) << "the view is kept while nothing changes";

    // The second row is what "next" plays.
    std::string second = view_ids()[1];
    std::string third = view_ids()[2];
    queue_next(true);
    EXPECT_EQ(q.track.id, second);
    EXPECT_EQ(queue_current_row(), 1);

    // Moving row 2 up swaps it with the current track in the order, not in the queue.
    std::vector<std::string> queue_ids;
    for (size_t i = 0; i < json_array_size(q.tracks.get()); i++)
        queue_ids.emplace_back(json_get_text(json_array_get(q.tracks.get(), i), "id"));
    EXPECT_EQ(queue_move_row(2, -1), 1);
    EXPECT_EQ(view_ids()[1], third);
    EXPECT_EQ(queue_current_row(), 2) << "the current track moved down with the swap";
    for (size_t i = 0; i < queue_ids.size(); i++)
        EXPECT_EQ(json_get_text(json_array_get(q.tracks.get(), i), "id"), queue_ids[i]);

    // Removing a later row: the order and the current position follow.
    std::vector<std::string> before = view_ids();
    EXPECT_TRUE(queue_remove_row(4));
    before.erase(before.begin() + 4);
    EXPECT_EQ(view_ids(), before);
    EXPECT_EQ(q.track.id, second);
    EXPECT_EQ(queue_row_index(queue_current_row()), q.current);

    // Playing a row of the view plays that position of the order, without a new queue.
    uint32_t serial = q.serial;
    queue_play_list(queue_play_order_view(), 0, "ignored");
    EXPECT_EQ(q.track.id, before[0]);
    EXPECT_EQ(q.serial, serial);
    EXPECT_STREQ(q.label, "Liste");

    // Clearing removes what comes after the current row in the shuffled order.
    EXPECT_EQ(queue_clear_upcoming(), 4);
    EXPECT_EQ(view_ids(), (std::vector<std::string>{before[0]}));
}

TEST_F(QueueTest, RestoredQueueWaitsAndResumesAtItsPosition)
{
    JsonPtr list = make_list(3);
    queue_restore(json_adopt(json_deep_copy(list.get())), 1, "Hier soir", 42.5);
    const PlayQueue &q = queue_state();
    EXPECT_TRUE(q.has_track);
    EXPECT_EQ(q.current, 1);
    EXPECT_EQ(q.track.id, list_id(1));
    EXPECT_STREQ(q.label, "Hier soir");
    EXPECT_EQ(snapshot().state, PLAYER_IDLE) << "a restored queue never plays by itself";
    EXPECT_EQ(g_title_changes, 1);

    // Space starts the track at the saved position.
    queue_play_pause();
    PlayerStatus s = snapshot();
    EXPECT_EQ(s.state, PLAYER_LOADING);
    EXPECT_DOUBLE_EQ(s.position, 42.5);
    EXPECT_EQ(q.resume_index, -1);

    // Bad saved queues change nothing.
    queue_release();
    queue_restore(json_adopt(json_deep_copy(list.get())), 3, "x", 1);
    queue_restore(json_adopt(json_object()), 0, "x", 1);
    EXPECT_FALSE(queue_state().has_track);
    EXPECT_EQ(queue_length(), 0);
}

} // namespace
