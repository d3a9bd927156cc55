// The play queue and the listening reports against the local service, with the player
// playing through a real sound server: queue_sound_test.py starts a private PulseAudio
// with a null sink and runs this program in its environment. The test turns a small
// main loop of its own (completions, then the player-driven tasks on one snapshot) and
// reads what the client sent, and what the service answered, from the service's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/local_service.h"
#include "tui/net/api.h"
#include "tui/net/http.h"
#include "tui/playback/playback.h"
#include "tui/playback/playback_hooks.h"
#include "tui/playback/queue.h"
#include "tui/playback/report.h"
#include "tui/playback/sleep_timer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Created in SetUpTestSuite and deleted in TearDownTestSuite, so one instance serves the whole
// suite. What a test changes in it stays until the reset in SetUp.
LocalService *g_service = nullptr;
std::vector<std::string> g_messages;
// -1 means no balance has been reported since SetUp, so a wait on g_balance >= 0 ends even when
// the reported balance is zero.
int64_t g_balance = -1;
std::string g_expired;

void record_message(const char *text, PlaybackMessageKind)
{
    g_messages.emplace_back(text);
}

void record_balance(int64_t balance)
{
    g_balance = balance;
}

void record_expired(const char *message, void *)
{
    // The text is copied, so it can be checked after the call has returned. An empty string means
    // the hook has not fired in this test.
    g_expired = message;
}

// One logged request with the body sent and the answer received.
struct Logged {
    std::string method;
    std::string path;
    JsonPtr body;    // none when the body was not JSON
    int status = 0;  // 0 while not answered
    JsonPtr answer;  // none without a JSON answer
};

// The logged requests to path (query excluded), oldest first.
std::vector<Logged> logged(const std::string &path)
{
    // The whole log is fetched and parsed again on each call, so the result is a picture of that
    // moment. A request that was unanswered here keeps status 0 in the returned copy; call again
    // after more turns to see its answer.
    std::vector<Logged> out;
    JsonPtr log = json_adopt(json_loads(g_service->requests_json().c_str(), 0, nullptr));
    for (size_t i = 0; i < json_array_size(log.get()); i++) {
        json_t *entry = json_array_get(log.get(), i);
        std::string at = json_get_text(entry, "path");
        // The match is exact once the query is cut, so "/api/stats/play" does not pick up
        // "/api/stats/play/start". Without a '?', find gives npos and substr keeps the whole path.
        if (at.substr(0, at.find('?')) != path)
            continue;
        Logged l;
        l.method = json_get_text(entry, "method");
        l.path = at;
        // The log holds the body as text inside its own JSON, hence this second parse.
        // JSON_DECODE_ANY also accepts a bare value at the top level. The parsed tree has its own
        // reference and outlives the log.
        l.body = json_adopt(json_loads(json_get_text(entry, "body"), JSON_DECODE_ANY, nullptr));
        l.status = static_cast<int>(json_get_int(entry, "status"));
        l.answer = json_adopt(json_loads(json_get_text(entry, "answer"), JSON_DECODE_ANY, nullptr));
        out.push_back(std::move(l));
    }
    return out;
}

std::string text_at(const json_t *value, const char *object, const char *key)
{
    return json_get_text(json_object_get(value, object), key);
}

std::vector<std::string> texts(const json_t *array)
{
    std::vector<std::string> out;
    // A non-string element becomes "?" because building a std::string from the null that
    // json_string_value returns is undefined. The result keeps the array's length, so comparisons
    // still line up by position.
    for (size_t i = 0; i < json_array_size(array); i++)
        out.emplace_back(json_string_value(json_array_get(array, i)) ? json_string_value(json_array_get(array, i)) : "?");
    return out;
}

PlayerStatus snapshot()
{
    PlayerStatus s{};
    player_snapshot(&s);
    return s;
}

class QueueServiceTest : public ::testing::Test {
protected:
    // Runs once before the first test, even when SetUp then skips each one. The HTTP layer comes
    // up first and the player last; TearDownTestSuite undoes the steps in the opposite order.
    static void SetUpTestSuite()
    {
        http_global_init();
        g_service = new LocalService();
        // A service that failed to start is not reported here: the assertion in SetUp does that
        // for each test, with the service's own error text.
        if (g_service->ok())
            api_set_origin(g_service->url());
        api_pool_start(4);
        player_init();
    }
    static void TearDownTestSuite()
    {
        player_shutdown();
        api_pool_stop();
        delete g_service;
        g_service = nullptr;
        http_global_cleanup();
    }

    void SetUp() override
    {
        // The skip returns from SetUp and the test body does not run, but GoogleTest still calls
        // TearDown, which must therefore work with nothing queued or playing. The same holds after
        // a failed assertion below.
        if (getenv("PULSE_SERVER") == nullptr)
            GTEST_SKIP() << "needs the private sound server that queue_sound_test.py starts";
        ASSERT_TRUE(g_service->ok()) << g_service->error();
        std::string token = g_service->token();
        ASSERT_FALSE(token.empty());
        api_set_token(token);
        api_set_signed_in(true);
        api_set_session_expired_hook(record_expired, nullptr);
        PlaybackHooks hooks{};
        hooks.show_message = record_message;
        hooks.set_balance = record_balance;
        playback_set_hooks(hooks);
        // Shuffle, repeat and the sleep timer live outside the fixture and would carry over from
        // one test to the next. The tests expect list order, such as index 1 after index 0, so
        // these modes are put back first.
        queue_set_shuffle(false);
        queue_set_repeat(REPEAT_OFF);
        sleep_timer_choose(SLEEP_TIMER_CANCEL);
        ASSERT_TRUE(g_service->reset());
        // Cleared after the calls above, so anything they made the hooks record is not counted by
        // the test.
        g_messages.clear();
        g_balance = -1;
        g_expired.clear();
        catalogue_ = catalogue();
        // The tests use ranks 0 to 3. Past the end json_array_get returns null and
        // json_array_append refuses it, so list_of would quietly return a shorter list.
        ASSERT_GE(json_array_size(catalogue_.get()), 4u);
    }

    void TearDown() override
    {
        player_stop();
        report_play_finish(false);
        queue_release();
        // Turns the loop a little longer so that answers still on their way can be handled here
        // and not during the next test.
        run_for(300);
    }

    // The catalogue's video-platform tracks (11-character ids), shortest first.
    static JsonPtr catalogue()
    {
        LocalServiceReply reply = g_service->request("GET", "/api/charts/top50", "", g_service->token());
        JsonPtr answer = json_adopt(json_loads(reply.body.c_str(), 0, nullptr));
        // These pointers are borrowed from answer and stay valid only while it lives. The append
        // into out further down takes a reference of its own, which is what lets the tracks
        // outlive this function.
        std::vector<json_t *> tracks;
        json_t *list = json_object_get(answer.get(), "tracks");
        for (size_t i = 0; i < json_array_size(list); i++) {
            json_t *track = json_array_get(list, i);
            if (strlen(json_get_text(track, "id")) == 11)
                tracks.push_back(track);
        }
        // The stable sort keeps chart order among tracks of equal duration, so the same chart
        // gives the same ranks.
        std::stable_sort(tracks.begin(), tracks.end(), [](json_t *a, json_t *b) {
            return json_get_int(a, "durationMs") < json_get_int(b, "durationMs");
        });
        JsonPtr out = json_adopt(json_array());
        for (json_t *track : tracks)
            json_array_append(out.get(), track);
        return out;
    }

    // A list of catalogue tracks by their rank in catalogue_.
    JsonPtr list_of(std::initializer_list<int> ranks)
    {
        // The tracks are shared with catalogue_, not copied: changing one through a list would
        // change it in the catalogue too.
        JsonPtr list = json_adopt(json_array());
        for (int rank : ranks)
            json_array_append(list.get(), json_array_get(catalogue_.get(), static_cast<size_t>(rank)));
        return list;
    }

    // One turn of the loop, as the shell runs it while signed in.
    static void turn()
    {
        // Completions go first so that the tick already works on the state they leave. A test that
        // sleeps without calling this gets no answers delivered and no listening time counted by a
        // tick.
        api_pump();
        playback_tick(snapshot());
        // Limits the loop to about 25 turns a second, so whatever a turn notices can be some 40 ms
        // old or more. The timing checks leave slack for this.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    static bool run_until(const std::function<bool()> &done, double seconds = 15)
    {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        // The condition is tested before the first turn, so one that already holds costs no turn.
        // After the deadline the result is false, and the caller has to assert on it or the test
        // goes on in the wrong state.
        while (!done()) {
            if (Clock::now() > end)
                return false;
            turn();
        }
        return true;
    }
    static void run_for(int ms)
    {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end)
            turn();
    }
    // True once the current play is heard.
    static bool playing_current()
    {
        // The state alone is not enough: just after queue_next the player may still report the
        // previous track as playing. Comparing generations ties the sound to the play the queue
        // asked for last.
        PlayerStatus s = snapshot();
        return s.state == PLAYER_PLAYING && s.generation == queue_state().generation;
    }
    static std::string id_of(const json_t *list, int index)
    {
        return json_get_text(json_array_get(list, static_cast<size_t>(index)), "id");
    }

    JsonPtr catalogue_;
};

TEST_F(QueueServiceTest, PlaysAListWithNextAndPrevious)
{
    JsonPtr list = list_of({0, 1, 2});
    queue_play_list(list.get(), 0, "Top");
    ASSERT_TRUE(run_until(playing_current)) << snapshot().error;
    EXPECT_EQ(logged("/api/stream/mp3/" + id_of(list.get(), 0)).size(), 1u);

    queue_next(true);
    ASSERT_TRUE(run_until(playing_current)) << snapshot().error;
    EXPECT_EQ(queue_state().playing_index, 1);
    EXPECT_EQ(logged("/api/stream/mp3/" + id_of(list.get(), 1)).size(), 1u);

    // Early in a track, previous goes back one.
    queue_previous();
    ASSERT_TRUE(run_until(playing_current)) << snapshot().error;
    EXPECT_EQ(queue_state().current, 0);
    // Going back to another track opens its stream again, hence a second request for the first id.
    EXPECT_EQ(logged("/api/stream/mp3/" + id_of(list.get(), 0)).size(), 2u);

    // Later, it goes back to the start of the same track.
    player_seek(5);
    // Waits until the new position shows in the snapshot, since queue_previous chooses between the
    // previous track and a restart by how far the track has played.
    ASSERT_TRUE(run_until([] { return playing_current() && snapshot().position >= 5; }));
    int32_t generation = queue_state().generation;
    queue_previous();
    ASSERT_TRUE(run_until([] { return playing_current() && snapshot().position < 1; }));
    EXPECT_EQ(queue_state().current, 0);
    // An unchanged generation shows that the track went back by seeking within the same play and
    // was not loaded anew.
    EXPECT_EQ(queue_state().generation, generation);
}

TEST_F(QueueServiceTest, PlayReportsFollowWhatIsHeard)
{
    // The shortest track, then the next one whose duration differs by seconds.
    int far = 1;
    int64_t shortest_ms = json_get_int(json_array_get(catalogue_.get(), 0), "durationMs");
    // With durations of 10000, 10800 and 12000 ms, rank 1 is only 800 ms longer and is passed
    // over; rank 2 is 2000 ms longer and ends the search. The bound keeps far on a real track when
    // none differs enough, and the assertion below then fails.
    while (static_cast<size_t>(far) + 1 < json_array_size(catalogue_.get()) &&
           json_get_int(json_array_get(catalogue_.get(), static_cast<size_t>(far)), "durationMs") - shortest_ms <= 1500)
        far++;
    // The third entry is whichever of ranks 1 and 2 is not far, so the three tracks are distinct.
    JsonPtr list = list_of({0, far, far == 1 ? 2 : 1});
    int64_t first_ms = json_get_int(json_array_get(list.get(), 0), "durationMs");
    int64_t second_ms = json_get_int(json_array_get(list.get(), 1), "durationMs");
    // The durations must be clearly apart for the later check to mean something: it allows 500 ms
    // of error, while the next track's duration would be off by more than 1500 ms.
    ASSERT_GT(std::llabs(first_ms - second_ms), 1500) << "fixture tracks too alike";
    std::string first = id_of(list.get(), 0);

    queue_play_list(list.get(), 0, "Top");
    ASSERT_TRUE(run_until(playing_current)) << snapshot().error;
    // Taken when a turn first sees the track playing, which may be slightly after the sound began.
    // The upper bound on listenedMs therefore gets 300 ms extra.
    auto heard_from = Clock::now();
    // The ticket stays empty until the answer to the start call has been handled. Skipping before
    // that would leave nothing to compare with the ticket in the final report.
    ASSERT_TRUE(run_until([] { return report_listen_state().ticket[0] != '\0'; }));
    std::vector<Logged> starts = logged("/api/stats/play/start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(text_at(starts[0].body.get(), "track", "id"), first);
    EXPECT_STREQ(report_listen_state().ticket, json_get_text(starts[0].answer.get(), "ticket"));
    std::string ticket = report_listen_state().ticket;

    // Leaves about 600 ms above the 3000 ms that a play needs to be reported.
    run_for(3600);
    auto heard_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - heard_from).count();
    queue_next(true);
    // The request can be in the log before the client has handled its answer. Waiting for the
    // balance as well makes sure that the answer, and the message it leads to, can be checked.
    ASSERT_TRUE(run_until([] { return !logged("/api/stats/play").empty() && g_balance >= 0; }));
    std::vector<Logged> reports = logged("/api/stats/play");
    ASSERT_EQ(reports.size(), 1u);
    const json_t *body = reports[0].body.get();
    EXPECT_EQ(text_at(body, "track", "id"), first);
    EXPECT_EQ(json_get_text(body, "ticket"), ticket);
    EXPECT_GE(json_get_int(body, "listenedMs"), 3000);
    EXPECT_LE(json_get_int(body, "listenedMs"), heard_ms + 300) << "one turn of slack";
    int64_t reported = json_get_int(json_object_get(body, "track"), "durationMs");
    EXPECT_LT(std::llabs(reported - first_ms), 500) << "the finished track's duration, not the next one's";
    EXPECT_EQ(text_at(body, "track", "thumbnail"), json_get_text(json_array_get(list.get(), 0), "thumbnail"));
    // The service counted the play: the coins it answered are shown and the balance kept.
    ASSERT_EQ(reports[0].status, 200);
    int64_t earned = json_get_int(reports[0].answer.get(), "earned");
    ASSERT_GT(earned, 0);
    EXPECT_EQ(g_balance, json_get_int(reports[0].answer.get(), "balance"));
    EXPECT_NE(std::find(g_messages.begin(), g_messages.end(), "+" + std::to_string(earned) + " TN'Coins"),
              g_messages.end());

    // The second track, skipped after about 1.5 s, is opened but never reported.
    ASSERT_TRUE(run_until(playing_current)) << snapshot().error;
    run_for(1500);
    queue_next(true);
    ASSERT_TRUE(run_until(playing_current)) << snapshot().error;
    // Gives a wrongly sent report time to reach the log before the counts are read. Three starts
    // are expected, one for each track opened, and still the single report from the first.
    run_for(800);
    EXPECT_EQ(logged("/api/stats/play/start").size(), 3u);
    EXPECT_EQ(logged("/api/stats/play").size(), 1u);
}

TEST_F(QueueServiceTest, HeartbeatOnStartSeekAndPause)
{
    JsonPtr list = list_of({3});
    queue_play_list(list.get(), 0, "x");
    ASSERT_TRUE(run_until(playing_current)) << snapshot().error;
    // The exact count matters: if two heartbeats came where one is due, the log could pass from 0
    // to 2 between checks and the wait would time out.
    ASSERT_TRUE(run_until([] { return logged("/api/now-playing").size() == 1; }));
    std::vector<Logged> beats = logged("/api/now-playing");
    const json_t *start = beats[0].body.get();
    EXPECT_EQ(text_at(start, "track", "id"), id_of(list.get(), 0));
    EXPECT_TRUE(json_is_true(json_object_get(start, "playing")));
    EXPECT_LT(json_get_int(start, "positionMs"), 2000);

    player_seek(8);
    ASSERT_TRUE(run_until([] { return logged("/api/now-playing").size() == 2; }));
    // Assigning to beats frees the JSON that start points into, so start must not be used from
    // here on. The same goes for seek at the next assignment.
    beats = logged("/api/now-playing");
    const json_t *seek = beats[1].body.get();
    // Allows the reported position to fall up to 100 ms short of the 8 s asked for.
    EXPECT_GE(json_get_int(seek, "positionMs"), 7900);
    EXPECT_TRUE(json_is_true(json_object_get(seek, "playing")));

    queue_play_pause();
    ASSERT_TRUE(run_until([] { return logged("/api/now-playing").size() == 3; }));
    beats = logged("/api/now-playing");
    EXPECT_TRUE(json_is_false(json_object_get(beats[2].body.get(), "playing")));
    run_for(600);
    EXPECT_EQ(logged("/api/now-playing").size(), 3u) << "nothing more while paused";
    queue_play_pause();
    ASSERT_TRUE(run_until([] { return logged("/api/now-playing").size() == 4; }));
    beats = logged("/api/now-playing");
    EXPECT_TRUE(json_is_true(json_object_get(beats[3].body.get(), "playing")));
}

TEST_F(QueueServiceTest, AutoplayContinuesAfterTheLastTrack)
{
    JsonPtr list = list_of({0, 1});
    // Starts on the last track, so its end has no successor in the list and leads to the autoplay
    // request.
    queue_play_list(list.get(), 1, "x");
    ASSERT_TRUE(run_until(playing_current)) << snapshot().error;
    player_seek(snapshot().duration - 1.5);
    ASSERT_TRUE(run_until([] { return logged("/api/radio/autoplay").size() == 1; }, 20));
    std::vector<Logged> asks = logged("/api/radio/autoplay");
    const json_t *body = asks[0].body.get();
    // The seeds run backwards from the current track: index 1, then index 0, although index 0 was
    // never played in this test.
    std::vector<std::string> recent{id_of(list.get(), 1), id_of(list.get(), 0)};
    std::vector<std::string> all{id_of(list.get(), 0), id_of(list.get(), 1)};
    EXPECT_EQ(texts(json_object_get(body, "seeds")), recent) << "most recent first";
    EXPECT_EQ(texts(json_object_get(body, "exclude")), all) << "in queue order";
    EXPECT_EQ(json_get_int(body, "limit"), 20);

    // Index 2 is the first place after the two original tracks, so reaching it means that an added
    // track is being played.
    ASSERT_TRUE(run_until([] { return queue_state().current == 2 && playing_current(); })) << snapshot().error;
    json_t *played = json_array_get(queue_state().tracks.get(), 2);
    EXPECT_TRUE(json_is_true(json_object_get(played, "autoplay")));
    EXPECT_NE(queue_state().track.id, all[0]);
    EXPECT_NE(queue_state().track.id, all[1]);
    EXPECT_GT(queue_length(), 3);
    EXPECT_EQ(g_messages.back(), "Lecture automatique : des titres dans la même veine");
}

TEST_F(QueueServiceTest, LateAutoplayAnswerDoesNotTakeOverANewQueue)
{
    // The delay keeps the autoplay request open for 1.5 s, which is the window in which the test
    // replaces the queue.
    ASSERT_TRUE(g_service->faults(R"([{"path": "/api/radio/autoplay", "delay_headers_ms": 1500}])"));
    JsonPtr list = list_of({0});
    queue_play_list(list.get(), 0, "x");
    ASSERT_TRUE(run_until(playing_current)) << snapshot().error;
    player_seek(snapshot().duration - 1);
    ASSERT_TRUE(run_until([] { return queue_state().autoplay_pending; }, 20));
    // The user picks another list while the service thinks.
    JsonPtr other = list_of({1, 2});
    queue_play_list(other.get(), 0, "Autre");
    // Waits for the logged status and not just the request, so the late answer has really been
    // given. The turns that follow let the client receive it; had it been added, the queue would
    // be longer than 2.
    ASSERT_TRUE(run_until([] { return logged("/api/radio/autoplay").size() == 1 &&
                                      logged("/api/radio/autoplay")[0].status == 200; }));
    run_for(500);
    EXPECT_EQ(queue_length(), 2);
    EXPECT_EQ(queue_state().current, 0);
    EXPECT_EQ(queue_state().track.id, id_of(other.get(), 0));
    EXPECT_TRUE(playing_current());
}

TEST_F(QueueServiceTest, TwoFailuresAreSkippedThenPlaybackStops)
{
    ASSERT_TRUE(g_service->faults(R"([{"path": "/api/stream/mp3/", "status": 404}])"));
    JsonPtr list = list_of({0, 1, 2, 3});
    queue_play_list(list.get(), 0, "x");
    // The failures at index 0 and 1 each move on to the next track. The third, at index 2, ends
    // the run there, so the stream of index 3 is never asked for.
    ASSERT_TRUE(run_until([] { return queue_state().error_count == 3; }));
    run_for(500);
    EXPECT_EQ(queue_state().current, 2);
    EXPECT_EQ(snapshot().state, PLAYER_ERROR);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(logged("/api/stream/mp3/" + id_of(list.get(), i)).size(), i < 3 ? 1u : 0u) << i;
    EXPECT_EQ(std::count(g_messages.begin(), g_messages.end(), "Titre indisponible"), 3);
}

TEST_F(QueueServiceTest, ExpiredSessionFromTheStreamSignsOut)
{
    ASSERT_TRUE(g_service->faults(R"([{"path": "/api/stream/mp3/", "status": 401}])"));
    JsonPtr list = list_of({0, 1});
    queue_play_list(list.get(), 0, "x");
    ASSERT_TRUE(run_until([] { return !g_expired.empty(); }));
    EXPECT_EQ(g_expired, "Ta session a expiré. Reconnecte-toi.");
    // Further turns give a mistaken skip the chance to happen before the checks below.
    run_for(300);
    EXPECT_EQ(queue_state().current, 0) << "no skip";
    EXPECT_EQ(logged("/api/stream/mp3/" + id_of(list.get(), 1)).size(), 0u);
}

TEST_F(QueueServiceTest, StopAtTheEndOfTheTrack)
{
    // The second track gives the queue something to go on to, so staying on index 0 must come from
    // the timer.
    JsonPtr list = list_of({0, 1});
    queue_play_list(list.get(), 0, "x");
    sleep_timer_choose(SLEEP_TIMER_END_OF_TRACK);
    ASSERT_TRUE(run_until(playing_current)) << snapshot().error;
    player_seek(snapshot().duration - 1.5);
    ASSERT_TRUE(run_until([] { return snapshot().state == PLAYER_ENDED; }, 20));
    run_for(500);
    EXPECT_EQ(snapshot().state, PLAYER_ENDED);
    EXPECT_EQ(queue_state().current, 0);
    EXPECT_EQ(logged("/api/stream/mp3/" + id_of(list.get(), 1)).size(), 0u);
    EXPECT_EQ(g_messages.back(), "Minuterie : fin du titre, lecture arrêtée");

    // Previous on a finished track starts it again (it can no longer seek).
    int32_t generation = queue_state().generation;
    queue_previous();
    ASSERT_TRUE(run_until(playing_current)) << snapshot().error;
    // A new generation means the track was loaded again, unlike previous during playback, which
    // seeks and keeps the generation.
    EXPECT_NE(queue_state().generation, generation);
    EXPECT_EQ(queue_state().current, 0);
    EXPECT_LT(snapshot().position, 2);
}

TEST_F(QueueServiceTest, ASkipBetweenTurnsCountsTheTimeHeardUpToIt)
{
    // The loop waits for input between turns while the track plays on; a skip arrives in
    // that wait. Turns until 2.6 s are counted, then the skip comes at about 3.3 s heard:
    // the play is reported, with the time heard up to the skip.
    JsonPtr list = list_of({2, 0});
    queue_play_list(list.get(), 0, "x");
    ASSERT_TRUE(run_until(playing_current)) << snapshot().error;
    ASSERT_TRUE(run_until([] { return report_listen_state().ticket[0] != '\0'; }));
    ASSERT_TRUE(run_until([] { return report_listen_state().listened_ms >= 2600; }));
    int64_t counted = report_listen_state().listened_ms;
    // If the turns had already reached 3000 ms, the report would be due without the time between
    // the last turn and the skip, and the test would prove nothing.
    ASSERT_LT(counted, 3000) << "the turns alone must stay below the threshold";
    auto last_turn = Clock::now();
    // No turn runs during this sleep. With 2620 ms counted it lasts 680 ms, which brings the time
    // heard to about 3300 ms. As counted is below 3000, the sleep is longer than 300 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(3300 - counted));
    ASSERT_TRUE(playing_current()) << "still heard when skipped";
    auto since_turn = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_turn).count();
    queue_next(true);
    ASSERT_TRUE(run_until([] { return !logged("/api/stats/play").empty(); }, 3))
        << "the play skipped at about 3.3 s heard was not reported";
    std::vector<Logged> reports = logged("/api/stats/play");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(text_at(reports[0].body.get(), "track", "id"), id_of(list.get(), 0));
    int64_t listened = json_get_int(reports[0].body.get(), "listenedMs");
    // With 2620 ms counted and 685 ms since the last turn, the report must lie between 3305 and
    // 3605 ms. Counting the turns alone would give 2620.
    EXPECT_GE(listened, counted + since_turn);
    EXPECT_LE(listened, counted + since_turn + 300) << "one turn of slack";
}

TEST_F(QueueServiceTest, FinalReportsAtExitAreSentBeforeReturning)
{
    JsonPtr list = list_of({3});
    queue_play_list(list.get(), 0, "x");
    ASSERT_TRUE(run_until(playing_current)) << snapshot().error;
    ASSERT_TRUE(run_until([] { return report_listen_state().ticket[0] != '\0'; }));
    run_for(3500);
    // The number of heartbeats so far is not fixed by this test, so the exit is checked as exactly
    // one more than this count.
    size_t beats = logged("/api/now-playing").size();
    playback_exit_reports(true);
    // No turn runs after this: both calls were made and answered already.
    std::vector<Logged> now_playing = logged("/api/now-playing");
    ASSERT_EQ(now_playing.size(), beats + 1);
    EXPECT_TRUE(json_is_false(json_object_get(now_playing.back().body.get(), "playing")));
    EXPECT_EQ(now_playing.back().status, 200);
    std::vector<Logged> reports = logged("/api/stats/play");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, 200);
    EXPECT_GE(json_get_int(reports[0].body.get(), "listenedMs"), 3000);
    EXPECT_FALSE(report_listen_state().open);
}

TEST_F(QueueServiceTest, SignOutReportsInTheBackgroundAndStops)
{
    JsonPtr list = list_of({3, 0});
    queue_play_list(list.get(), 0, "x");
    ASSERT_TRUE(run_until(playing_current)) << snapshot().error;
    ASSERT_TRUE(run_until([] { return report_listen_state().ticket[0] != '\0'; }));
    run_for(3500);
    playback_sign_out_local();
    // Checked without a turn in between: the player, the current track and the open listen must be
    // settled when the sign-out call returns. Only the report needs further turns.
    EXPECT_EQ(snapshot().state, PLAYER_IDLE);
    EXPECT_FALSE(queue_state().has_track);
    EXPECT_FALSE(report_listen_state().open);
    ASSERT_TRUE(run_until([] { return !logged("/api/stats/play").empty(); }));
    std::vector<Logged> reports = logged("/api/stats/play");
    EXPECT_EQ(text_at(reports[0].body.get(), "track", "id"), id_of(list.get(), 0));
    EXPECT_GE(json_get_int(reports[0].body.get(), "listenedMs"), 3000);
    // The queue stays until an explicit sign-out releases it.
    EXPECT_EQ(queue_length(), 2);
    queue_release();
    EXPECT_EQ(queue_length(), 0);
}

} // namespace
