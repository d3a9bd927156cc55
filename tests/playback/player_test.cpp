// The player engine driven through its API against the local service, without a sound
// server (PULSE_SERVER points nowhere): requests, generations, cancellation and every
// refusal up to the point where sound would start.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <jansson.h>

#include "common/owned.h"
#include "common/str.h"
#include "tests/support/local_service.h"
#include "tui/net/http.h"
#include "tui/playback/audio.h"
#include "tui/playback/player.h"

namespace {

using Clock = std::chrono::steady_clock;

LocalService *g_service = nullptr;

bool final_state(const PlayerStatus &s)
{
    return s.state == PLAYER_ERROR || s.state == PLAYER_ENDED;
}

class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("PULSE_SERVER", "unix:/nonexistent/tunora-test-no-sound", 1);
        http_global_init();
        g_service = new LocalService();
    }
    static void TearDownTestSuite()
    {
        delete g_service;
        g_service = nullptr;
        http_global_cleanup();
    }
    void SetUp() override
    {
        ASSERT_TRUE(g_service->ok()) << g_service->error();
        ASSERT_TRUE(g_service->reset());
        token_ = g_service->token();
        ASSERT_FALSE(token_.empty());
        ASSERT_TRUE(player_init());
    }
    void TearDown() override { player_shutdown(); }

    std::string url(const char *fixture) const { return g_service->url() + "/api/stream/mp3/" + fixture; }

    // Polls cond until it holds or the time-out passes (a hang becomes a failure; no
    // check rests on how long it took); returns its last value.
    template <typename Cond>
    static bool wait_for(Cond cond, double seconds = 10)
    {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (cond())
                return true;
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Polls snapshots until pred holds or the time-out passes; returns the last one.
    template <typename Pred>
    static PlayerStatus wait_until(Pred pred, double seconds = 10)
    {
        PlayerStatus s;
        wait_for([&] {
            player_snapshot(&s);
            return pred(s);
        }, seconds);
        return s;
    }

    // The logged requests for fixture's stream, in order: the status each was answered
    // with, -1 while its answer has not been sent yet.
    std::vector<int> stream_answers(const char *fixture) const
    {
        std::vector<int> answers;
        json_error_t error;
        OwnedPtr<json_t, json_decref> log(json_loads(g_service->requests_json().c_str(), 0, &error));
        std::string path = std::string("/api/stream/mp3/") + fixture;
        size_t i;
        json_t *entry;
        json_array_foreach(log.get(), i, entry) {
            const char *logged = json_string_value(json_object_get(entry, "path"));
            if (logged == nullptr || path != logged)
                continue;
            json_t *status = json_object_get(entry, "status");
            answers.push_back(json_is_integer(status) ? static_cast<int>(json_integer_value(status)) : -1);
        }
        return answers;
    }

    // Number of logged requests whose path is that of fixture.
    int stream_requests(const char *fixture) const
    {
        return static_cast<int>(stream_answers(fixture).size());
    }

    // Waits until the service has received a request for fixture's stream.
    bool wait_requested(const char *fixture) const
    {
        return wait_for([&] { return stream_requests(fixture) > 0; });
    }

    // Plays a track the service does not have and waits for its refusal. The player
    // thread takes plays one after the other, so it has then left every earlier play
    // behind: whatever an earlier play would still have done, it would have done by now.
    void pass_the_player_thread()
    {
        int32_t g = player_play(url("fx-not-there").c_str(), token_.c_str(), 0);
        PlayerStatus s = wait_until([g](const PlayerStatus &st) { return st.generation == g && final_state(st); });
        ASSERT_EQ(s.generation, g);
        ASSERT_EQ(s.state, PLAYER_ERROR);
        ASSERT_EQ(s.http_status, 404);
    }

    std::string token_;
};

TEST_F(PlayerTest, PlayPublishesLoadingAtOnce)
{
    int32_t g = player_play(url("fx-tone").c_str(), token_.c_str(), 6000);
    PlayerStatus s;
    player_snapshot(&s);
    EXPECT_EQ(s.generation, g);
    EXPECT_EQ(s.state, PLAYER_LOADING);
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(s.duration, 6.0);
    EXPECT_EQ(s.http_status, 0);
    EXPECT_STREQ(s.error, "");
    int32_t g2 = player_play(url("fx-tone").c_str(), token_.c_str(), 0);
    EXPECT_EQ(g2, g + 1);
}

TEST_F(PlayerTest, RefusalsEndInErrorWithTheirText)
{
    struct Case {
        const char *name;
        const char *fixture;
        const char *faults;
        bool with_token;
        int http;
        const char *text;
    } cases[] = {
        {"not found", "fx-tone", R"([{"path": "/api/stream/mp3/fx-tone", "status": 404}])", true, 404, "Titre indisponible"},
        {"bad request", "fx-tone", R"([{"path": "/api/stream/mp3/fx-tone", "status": 400}])", true, 400, "Titre indisponible"},
        {"no token", "fx-tone", "[]", false, 401, "Session expirée, reconnecte-toi"},
        {"server error", "fx-tone", R"([{"path": "/api/stream/mp3/fx-tone", "status": 503}])", true, 503, "Le serveur a refusé la lecture"},
        {"junk", "fx-junk", "[]", true, 200, "Format audio non pris en charge par le terminal"},
        {"more than 96 KiB of junk", "fx-tone", R"([{"path": "/api/stream/mp3/fx-tone", "body_bytes": 300000}])", true, 200, "Format audio non pris en charge par le terminal"},
        {"no sound server", "fx-tone", "[]", true, 200, "Sortie audio indisponible (PulseAudio : "},
        {"mono MPEG-2, no sound server", "fx-mono-mpeg2", "[]", true, 200, "Sortie audio indisponible (PulseAudio : "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(g_service->reset());
        ASSERT_TRUE(g_service->faults(c.faults));
        int32_t g = player_play(url(c.fixture).c_str(), c.with_token ? token_.c_str() : "", 0);
        PlayerStatus s = wait_until(final_state);
        EXPECT_EQ(s.generation, g);
        EXPECT_EQ(s.state, PLAYER_ERROR);
        EXPECT_EQ(s.http_status, c.http);
        EXPECT_EQ(std::string(s.error).rfind(c.text, 0), 0u) << s.error;
        // Final at once: the status stays until the next play, and the play never asks
        // again for as long as it lives, which ends when the thread takes the next play.
        PlayerStatus later;
        player_snapshot(&later);
        EXPECT_EQ(later.generation, g);
        EXPECT_EQ(later.state, PLAYER_ERROR);
        EXPECT_STREQ(later.error, s.error);
        pass_the_player_thread();
        EXPECT_EQ(stream_requests(c.fixture), 1);
    }
}

TEST_F(PlayerTest, UnreachableServerGivesTheTransportText)
{
    player_play("http://127.0.0.1:1/api/stream/mp3/fx-tone", token_.c_str(), 0);
    PlayerStatus s = wait_until(final_state);
    EXPECT_EQ(s.state, PLAYER_ERROR);
    EXPECT_EQ(s.http_status, 0);
    EXPECT_STREQ(s.error, "Connexion au serveur impossible");
}

TEST_F(PlayerTest, NewPlayCancelsTheRunningTransferAndTheOldOneNeverPublishes)
{
    // The first track would fail loudly (no sound server) once its first frame is
    // decoded, which its slow body puts far away; its headers come later than any wait
    // of this test too. The new play must end while the first transfer is still pending.
    ASSERT_TRUE(g_service->faults(R"([
        {"path": "/api/stream/mp3/fx-tone", "delay_headers_ms": 120000},
        {"path": "/api/stream/mp3/fx-48k", "slow_body_bps": 1000},
        {"path": "/api/stream/mp3/fx-mono-mpeg2", "status": 404}])"));
    struct Case {
        const char *name;
        const char *first;
        bool answered;  // the first transfer is in its body when the new play comes
    } cases[] = {{"waiting for headers", "fx-tone", false}, {"receiving the body", "fx-48k", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t first = player_play(url(c.first).c_str(), token_.c_str(), 0);
        ASSERT_TRUE(wait_requested(c.first));
        if (c.answered) {
            PlayerStatus answered = wait_until([first](const PlayerStatus &st) {
                return st.generation == first && st.http_status == 200;
            });
            ASSERT_EQ(answered.http_status, 200);
        }
        int32_t g = player_play(url("fx-mono-mpeg2").c_str(), token_.c_str(), 0);
        PlayerStatus s = wait_until(final_state);
        EXPECT_EQ(s.generation, g);
        EXPECT_STREQ(s.error, "Titre indisponible");
        EXPECT_EQ(s.http_status, 404);
        // The old transfer was cancelled, not waited for: its headers had not even been
        // sent when the new play ended.
        if (!c.answered) {
            EXPECT_EQ(stream_answers(c.first), std::vector<int>{-1});
        }
        // The old play never publishes: the new play's refusal stands until the thread
        // has moved on to a later play.
        player_snapshot(&s);
        EXPECT_EQ(s.generation, g);
        EXPECT_EQ(s.state, PLAYER_ERROR);
        EXPECT_STREQ(s.error, "Titre indisponible");
        EXPECT_EQ(s.http_status, 404);
        pass_the_player_thread();
        EXPECT_EQ(stream_requests(c.first), 1);
    }
}

TEST_F(PlayerTest, StopCancelsAndShowsIdle)
{
    ASSERT_TRUE(g_service->faults(R"([{"path": "/api/stream/mp3/fx-tone", "delay_headers_ms": 120000}])"));
    int32_t g = player_play(url("fx-tone").c_str(), token_.c_str(), 6000);
    ASSERT_TRUE(wait_requested("fx-tone"));
    player_stop();
    PlayerStatus s;
    player_snapshot(&s);
    EXPECT_EQ(s.state, PLAYER_IDLE);
    EXPECT_EQ(s.generation, g);
    // The transfer ends before its headers come (they are not even sent when the thread
    // has been joined), and nothing follows.
    player_shutdown();
    EXPECT_EQ(stream_answers("fx-tone"), std::vector<int>{-1});
    player_snapshot(&s);
    EXPECT_EQ(s.state, PLAYER_IDLE);
    ASSERT_TRUE(player_init());
}

TEST_F(PlayerTest, SeekPauseAndVolumeFollowTheState)
{
    PlayerStatus s;
    EXPECT_EQ(player_get_volume(), 80);
    // Idle: a seek or a pause changes nothing.
    player_seek(30);
    player_set_paused(true);
    player_snapshot(&s);
    EXPECT_EQ(s.state, PLAYER_IDLE);
    EXPECT_EQ(s.position, 0);

    ASSERT_TRUE(g_service->faults(R"([{"path": "/api/stream/mp3/fx-tone", "delay_headers_ms": 8000}])"));
    player_play(url("fx-tone").c_str(), token_.c_str(), 6000);
    // Loading: the seek target shows at once, negative targets become 0; a pause keeps
    // Loading on show.
    player_seek(4.5);
    player_snapshot(&s);
    EXPECT_EQ(s.position, 4.5);
    player_seek(-3);
    player_snapshot(&s);
    EXPECT_EQ(s.position, 0);
    player_toggle_pause();
    player_snapshot(&s);
    EXPECT_EQ(s.state, PLAYER_LOADING);

    struct Case {
        int set, get;
    } volumes[] = {{80, 80}, {150, 100}, {-5, 0}, {0, 0}, {100, 100}, {55, 55}};
    for (const Case &v : volumes) {
        player_set_volume(v.set);
        EXPECT_EQ(player_get_volume(), v.get) << v.set;
    }
}

// A sound output the tests can hold back. A real PulseAudio cannot be made to block at
// a chosen moment, and these tests need the player thread held inside a write (or at a
// known point of a track); everything else about the player is real.
struct FakeOutput {
    std::mutex mu;                 // protects the fields below
    std::condition_variable cv;
    int hold_after = -1;           // writes beyond this many block until released; -1: never
    bool blocked = false;          // a write is waiting
    int writes = 0;
    int64_t bytes = 0;             // taken since the last reset
    std::vector<int16_t> samples;  // taken since the last reset
    bool mark_next = false;        // note where the next completed write ends
    size_t mark = 0;               // sample frames taken up to the write after a release
    int channels = 2;
    int64_t latency_usec = 0;      // what the output says it holds
    int64_t flushed_latency_usec = -1;   // what it says after a flush; -1: unchanged
    size_t flushed_at = 0;         // samples taken before the last flush
    std::vector<std::string> calls;   // "open 44100", "write", "flush", "drain", "close";
                                      // writes in a row count as one
};

FakeOutput g_fake;

// Notes a call to the output (caller holds g_fake.mu).
void fake_note_locked(const std::string &call)
{
    if (call != "write" || g_fake.calls.empty() || g_fake.calls.back() != "write")
        g_fake.calls.push_back(call);
    g_fake.cv.notify_all();
}

void *fake_open(int rate, int channels, char *, size_t)
{
    std::lock_guard lock(g_fake.mu);
    g_fake.channels = channels;
    fake_note_locked("open " + std::to_string(rate));
    return &g_fake;
}

bool fake_write(void *, const void *data, size_t size)
{
    std::unique_lock lock(g_fake.mu);
    while (g_fake.hold_after >= 0 && g_fake.writes >= g_fake.hold_after) {
        g_fake.blocked = true;
        g_fake.cv.notify_all();
        g_fake.cv.wait(lock);
    }
    g_fake.blocked = false;
    g_fake.writes++;
    g_fake.bytes += static_cast<int64_t>(size);
    const auto *first = static_cast<const int16_t *>(data);
    g_fake.samples.insert(g_fake.samples.end(), first, first + size / sizeof(int16_t));
    fake_note_locked("write");
    if (g_fake.mark_next) {
        g_fake.mark_next = false;
        g_fake.mark = g_fake.samples.size() / static_cast<size_t>(g_fake.channels);
    }
    return true;
}

void fake_flush(void *)
{
    std::lock_guard lock(g_fake.mu);
    if (g_fake.flushed_latency_usec >= 0)
        g_fake.latency_usec = g_fake.flushed_latency_usec;
    g_fake.flushed_at = g_fake.samples.size();
    fake_note_locked("flush");
}

void fake_drain(void *)
{
    std::lock_guard lock(g_fake.mu);
    fake_note_locked("drain");
}

void fake_close(void *)
{
    std::lock_guard lock(g_fake.mu);
    fake_note_locked("close");
}

int64_t fake_latency(void *)
{
    std::lock_guard lock(g_fake.mu);
    return g_fake.latency_usec;
}

constexpr AudioBackend kFakeBackend = {fake_open, fake_write, fake_flush, fake_drain, fake_latency, fake_close};

// Sets the write count after which writes block, and resets the counters.
void fake_hold(int after)
{
    std::lock_guard lock(g_fake.mu);
    g_fake.hold_after = after;
    g_fake.writes = 0;
    g_fake.bytes = 0;
    g_fake.samples.clear();
    g_fake.mark = 0;
    g_fake.mark_next = false;
    g_fake.latency_usec = 0;
    g_fake.flushed_latency_usec = -1;
    g_fake.calls.clear();
    g_fake.cv.notify_all();
}

// Lets every write through; the first write to complete is marked when one was held.
void fake_release()
{
    std::lock_guard lock(g_fake.mu);
    g_fake.mark_next = g_fake.blocked;
    g_fake.hold_after = -1;
    g_fake.cv.notify_all();
}

// Waits until a write is held back.
bool fake_wait_blocked()
{
    std::unique_lock lock(g_fake.mu);
    return g_fake.cv.wait_for(lock, std::chrono::seconds(10), [] { return g_fake.blocked; });
}

// Writes completed since the last fake_hold.
int fake_writes()
{
    std::lock_guard lock(g_fake.mu);
    return g_fake.writes;
}

// Sample frames taken up to the end of the write that was held when fake_release ran.
size_t fake_mark()
{
    std::lock_guard lock(g_fake.mu);
    return g_fake.mark;
}

// Seconds of 44.1 kHz audio taken by the output since the last fake_hold.
double fake_seconds()
{
    std::lock_guard lock(g_fake.mu);
    return static_cast<double>(g_fake.bytes) / (2.0 * g_fake.channels) / 44100.0;
}

// Frequency in Hz of the left channel over seconds of stereo 44.1 kHz audio from sample
// frame `from` on (zero crossings); 0 when there is not that much audio.
double fake_frequency(size_t from, double seconds)
{
    std::lock_guard lock(g_fake.mu);
    size_t frames = static_cast<size_t>(seconds * 44100);
    if ((from + frames) * 2 > g_fake.samples.size())
        return 0;
    int crossings = 0;
    for (size_t i = from + 1; i < from + frames; i++)
        if ((g_fake.samples[2 * (i - 1)] < 0) != (g_fake.samples[2 * i] < 0))
            crossings++;
    return crossings / 2.0 / seconds;
}

class PlayerFakeOutputTest : public PlayerTest {
protected:
    void SetUp() override
    {
        fake_hold(-1);
        audio_set_backend(&kFakeBackend);
        PlayerTest::SetUp();
    }
    void TearDown() override
    {
        fake_release();
        PlayerTest::TearDown();
        audio_set_backend(nullptr);
    }

    // Logged requests for fixture that asked for a byte range.
    int ranged_requests(const char *fixture) const
    {
        std::string log = g_service->requests_json();
        std::string needle = std::string("\"/api/stream/mp3/") + fixture + "\"";
        int count = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
            size_t end = log.find('}', log.find("\"headers\"", at));
            if (log.substr(at, end - at).find("\"range\": \"bytes=") != std::string::npos)
                count++;
        }
        return count;
    }
};

TEST_F(PlayerFakeOutputTest, SeekAskedWhileLoadingIsCarriedOut)
{
    // fx-steps-cbr lasts 20 s; a seek to 12 s leaves 8 s to hear, from the target.
    struct Case {
        const char *name;
        const char *faults;
        bool asked;    // player_seek waits until the service has the request
    } cases[] = {
        {"before the thread takes the track", "[]", false},
        {"while the answer is awaited",
         R"([{"path": "/api/stream/mp3/fx-steps-cbr", "delay_headers_ms": 2000, "times": 1}])", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(g_service->reset());
        ASSERT_TRUE(g_service->faults(c.faults));
        fake_hold(-1);
        int32_t g = player_play(url("fx-steps-cbr").c_str(), token_.c_str(), 20000);
        if (c.asked) {
            ASSERT_TRUE(wait_requested("fx-steps-cbr"));
        }
        player_seek(12);
        PlayerStatus s = wait_until(final_state, 20);
        EXPECT_EQ(s.generation, g);
        ASSERT_EQ(s.state, PLAYER_ENDED) << s.error;
        EXPECT_NEAR(fake_seconds(), 8.0, 0.3);
        EXPECT_NEAR(s.position, 20.0, 0.3);
        EXPECT_EQ(ranged_requests("fx-steps-cbr"), 1);
    }
}

TEST_F(PlayerFakeOutputTest, StopIsFinalForItsPlay)
{
    // The first frame's write is held until after the stop: whatever the thread does
    // with that frame, the stopped play shows Idle at 0 from the stop on.
    for (int round = 0; round < 10; round++) {
        SCOPED_TRACE(round);
        fake_hold(0);
        int32_t g = player_play(url("fx-tone").c_str(), token_.c_str(), 6000);
        ASSERT_TRUE(fake_wait_blocked());
        player_stop();
        fake_release();
        // From the stop until the held write has returned, then until the thread has
        // taken a later play (which ends the stopped one for good), nothing is shown
        // but Idle at 0.
        PlayerStatus s;
        auto still_stopped = [&] {
            player_snapshot(&s);
            return s.state == PLAYER_IDLE && s.position == 0 && s.generation == g;
        };
        ASSERT_TRUE(wait_for([&] { return !still_stopped() || fake_writes() > 0; }));
        ASSERT_TRUE(still_stopped()) << player_state_name(s.state) << " at " << s.position;
        pass_the_player_thread();
    }
}

TEST_F(PlayerFakeOutputTest, TogglePauseIsOneStep)
{
    fake_hold(2);
    player_play(url("fx-tone").c_str(), token_.c_str(), 6000);
    ASSERT_TRUE(fake_wait_blocked());
    ASSERT_EQ(wait_until([](const PlayerStatus &s) { return s.state == PLAYER_PLAYING; }).state, PLAYER_PLAYING);
    // An even number of toggles from several threads at once leaves the play as it was:
    // each toggle must read and flip the flag in one step, or two of them become one.
    PlayerStatus s;
    for (int round = 0; round < 10; round++) {
        std::atomic<int> ready{0};
        std::vector<std::thread> togglers;
        for (int t = 0; t < 6; t++)
            togglers.emplace_back([&ready] {
                ready++;
                while (ready.load() < 6) {
                }
                for (int i = 0; i < 5000; i++)
                    player_toggle_pause();
            });
        for (std::thread &t : togglers)
            t.join();
        player_snapshot(&s);
        ASSERT_EQ(s.state, PLAYER_PLAYING) << "round " << round;
    }
    player_toggle_pause();
    player_snapshot(&s);
    EXPECT_EQ(s.state, PLAYER_PAUSED);
}

// The output holds a second ahead of what is heard: a pause takes back what it has not
// played and the resume writes it again first, so nothing is lost or heard twice; a new
// volume is applied to what the output holds in the same way, not a second later.
TEST_F(PlayerFakeOutputTest, PauseAndVolumeReachWhatTheOutputHolds)
{
    auto flushes = [] {
        std::lock_guard lock(g_fake.mu);
        return std::count(g_fake.calls.begin(), g_fake.calls.end(), "flush");
    };
    auto taken = [] {
        std::lock_guard lock(g_fake.mu);
        return std::make_pair(g_fake.samples, g_fake.flushed_at);
    };
    // Writes block after `more` further ones (the test keeps the track from running
    // to its end), the output says it holds half a second that a flush drops.
    auto hold_half_a_second = [](int more) {
        std::lock_guard lock(g_fake.mu);
        g_fake.hold_after = g_fake.writes + more;
        g_fake.latency_usec = 500000;
        g_fake.flushed_latency_usec = 0;
        g_fake.cv.notify_all();
    };
    const size_t held = 22050 * 2;   // half a second of stereo samples
    player_set_volume(100);
    fake_hold(5);
    player_play(url("fx-tone").c_str(), token_.c_str(), 6000);
    ASSERT_TRUE(fake_wait_blocked());
    long before = flushes();
    player_set_paused(true);
    // The held write goes through, then the pause; the resume's pieces and two more
    // writes of the track fit in the next 30.
    hold_half_a_second(30);
    ASSERT_EQ(wait_until([](const PlayerStatus &s) { return s.state == PLAYER_PAUSED; }).state, PLAYER_PAUSED);
    ASSERT_TRUE(wait_for([&] { return flushes() == before + 1; }));
    size_t mark = taken().second;
    ASSERT_GT(mark, held);
    player_set_paused(false);
    ASSERT_TRUE(wait_for([&] { return taken().first.size() >= mark + held + 4608 * 2; }));
    std::vector<int16_t> heard = taken().first;
    EXPECT_TRUE(std::equal(heard.begin() + (mark - held), heard.begin() + mark, heard.begin() + mark))
        << "the resume writes again what the pause took back";
    // The track goes on behind it: what follows is not a third copy.
    EXPECT_FALSE(std::equal(heard.begin() + (mark - 4608 * 2), heard.begin() + mark, heard.begin() + mark + held));

    // A new volume: what the output holds (half a second again) is written again at once,
    // at a quarter of the amplitude (volume 50).
    ASSERT_TRUE(fake_wait_blocked());
    hold_half_a_second(0);
    before = flushes();
    player_set_volume(50);
    fake_release();
    ASSERT_TRUE(wait_for([&] { return flushes() == before + 1 && taken().first.size() >= taken().second + held; }));
    auto [soft, at] = taken();
    ASSERT_GT(at, held);
    for (size_t i = 0; i < held; i += 97)
        ASSERT_EQ(soft[at + i], std::lrint(soft[at - held + i] * 0.25)) << i;
    player_stop();
}

// Voluntary and forced context switches of the player thread (named "tunora-player"), or
// -1 when it cannot be found. Other threads are left out: the sound server's client and a
// sanitizer's runtime wake on their own schedules.
long player_thread_switches()
{
    long total = -1;
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return -1;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(task + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name != "tunora-player")
            continue;
        std::ifstream status(task + "/status");
        std::string line;
        total = 0;
        while (std::getline(status, line))
            if (line.find("ctxt_switches:") != std::string::npos)
                total += std::atol(line.substr(line.find(':') + 1).c_str());
    }
    closedir(dir);
    return total;
}

TEST_F(PlayerFakeOutputTest, IdlePlayerThreadSleeps)
{
    struct Case {
        const char *name;
        bool play_first;
    } cases[] = {{"never played", false}, {"after a track ended", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.play_first) {
            player_play(url("fx-tone").c_str(), token_.c_str(), 6000);
            ASSERT_EQ(wait_until(final_state).state, PLAYER_ENDED);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        long before = player_thread_switches();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        long after = player_thread_switches();
        ASSERT_GE(before, 0);
        // A thread that polled every 20 ms would switch about 30 times here.
        EXPECT_LE(after - before, 2);
    }
    // And it still wakes for a request.
    int32_t g = player_play(url("fx-tone").c_str(), token_.c_str(), 6000);
    PlayerStatus s = wait_until(final_state);
    EXPECT_EQ(s.generation, g);
    EXPECT_EQ(s.state, PLAYER_ENDED);
}

// The calls the output has seen since the last fake_hold, once pred holds of them (or
// after 20 s).
template <typename Pred>
std::vector<std::string> fake_calls_once(Pred pred)
{
    std::unique_lock lock(g_fake.mu);
    g_fake.cv.wait_for(lock, std::chrono::seconds(20), [&] { return pred(g_fake.calls); });
    return g_fake.calls;
}

bool ends_with_drain(const std::vector<std::string> &calls)
{
    return !calls.empty() && calls.back() == "drain";
}

TEST_F(PlayerFakeOutputTest, NextTrackAfterTheEndFollowsInTheSameStream)
{
    // The output says it holds 3 s: an ended track's tail is still playing when the
    // test, like the queue, asks for the next track on seeing Ended.
    fake_hold(-1);
    {
        std::lock_guard lock(g_fake.mu);
        g_fake.latency_usec = 3000000;
    }
    // With held: the new track's second write is held, and the position it shows then
    // is checked.
    auto play_to_the_end = [this](const char *fixture, bool held = false) {
        if (held) {
            std::lock_guard lock(g_fake.mu);
            g_fake.hold_after = g_fake.writes + 1;
        }
        int32_t g = player_play(url(fixture).c_str(), token_.c_str(), 0);
        if (held) {
            EXPECT_TRUE(fake_wait_blocked());
            // Its first samples are written behind the tail: it shows Playing from 0.
            PlayerStatus early;
            player_snapshot(&early);
            EXPECT_EQ(early.generation, g);
            EXPECT_EQ(early.state, PLAYER_PLAYING);
            EXPECT_EQ(early.position, 0);
            fake_release();
        }
        PlayerStatus s = wait_until([g](const PlayerStatus &st) { return st.generation == g && final_state(st); }, 20);
        EXPECT_EQ(s.generation, g);
        EXPECT_EQ(s.state, PLAYER_ENDED) << s.error;
        // Ended shows the end of the track, not what is heard of it yet.
        EXPECT_GT(s.duration, 3.5);
        EXPECT_NEAR(s.position, s.duration, 0.001);
        return s;
    };
    PlayerStatus first = play_to_the_end("fx-tone");
    {
        std::lock_guard lock(g_fake.mu);
        EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"open 44100", "write"}));
    }
    // Same format: written behind the first, nothing flushed, drained or reopened, and
    // not a sample lost.
    play_to_the_end("fx-tone", true);
    {
        std::lock_guard lock(g_fake.mu);
        EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"open 44100", "write"}));
    }
    EXPECT_NEAR(fake_seconds(), 2 * first.duration, 0.001);
    // Another format: the tail is drained before its stream is replaced.
    play_to_the_end("fx-48k");
    // The queue ends (it stops the player): the last tail still plays out, then the
    // output is drained, never flushed.
    player_stop();
    EXPECT_EQ(fake_calls_once(ends_with_drain), (std::vector<std::string>{"open 44100", "write", "drain", "close",
                                                                          "open 48000", "write", "drain"}));

    // A track the user picks while another plays cuts it short: what the output holds
    // of it is flushed, as is the idle output before a new play.
    fake_hold(2);
    {
        std::lock_guard lock(g_fake.mu);
        g_fake.latency_usec = 3000000;
    }
    player_play(url("fx-48k").c_str(), token_.c_str(), 0);
    ASSERT_TRUE(fake_wait_blocked());
    player_play(url("fx-48k").c_str(), token_.c_str(), 0);
    fake_release();
    EXPECT_EQ(fake_calls_once(ends_with_drain),
              (std::vector<std::string>{"flush", "write", "flush", "write", "drain"}));
}

TEST_F(PlayerFakeOutputTest, PartialAnswerStartingElsewhereIsABrokenTransfer)
{
    // fx-steps-cbr plays 300 + 100 × k Hz during second k. After a seek to 10 s the
    // service answers 206 from 40,000 bytes (2.5 s) further on, labelled so: those are
    // not the bytes asked for, so nothing of them is played and the transfer counts as
    // broken (the reconnection rules apply).
    struct Case {
        const char *name;
        const char *faults;
        PlayerState state;
        const char *error;
        double first_hz;     // heard right after the seek; 0: nothing heard after it
    } cases[] = {
        {"once, then the right bytes",
         R"([{"path": "/api/stream/mp3/fx-steps-cbr", "range_start_shift": 40000, "times": 1}])",
         PLAYER_ENDED, "", 1300},
        {"every time", R"([{"path": "/api/stream/mp3/fx-steps-cbr", "range_start_shift": 40000}])",
         PLAYER_ERROR, "Flux interrompu", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(g_service->reset());
        fake_hold(10);
        player_play(url("fx-steps-cbr").c_str(), token_.c_str(), 20000);
        ASSERT_TRUE(fake_wait_blocked());
        ASSERT_TRUE(g_service->faults(c.faults));
        player_seek(10);
        fake_release();
        PlayerStatus s = wait_until(final_state, 20);
        EXPECT_EQ(s.state, c.state);
        EXPECT_STREQ(s.error, c.error);
        EXPECT_EQ(s.http_status, 206);
        // The write that was held came before the seek. The first frames after a jump
        // carry no sound yet (no bit reservoir).
        EXPECT_NEAR(fake_frequency(fake_mark() + 4410, 0.2), c.first_hz, 30);
        if (c.state == PLAYER_ENDED) {
            EXPECT_EQ(ranged_requests("fx-steps-cbr"), 2);
            EXPECT_NEAR(s.position, 20.0, 0.3);
        } else {
            EXPECT_EQ(ranged_requests("fx-steps-cbr"), 4);
        }
    }
}

// Copies of needle in this process's readable memory, leaving out [skip, skip + skip_size)
// and the copies right after "Bearer " (or its tail "earer ": a freed block's first bytes
// are the allocator's): those are libcurl's request header, formatted, sent and freed
// inside the library, which is not the player's to wipe.
int copies_in_memory(std::string_view needle, const void *skip, size_t skip_size)
{
    static std::vector<char> chunk(1 << 20);
    int fd = open("/proc/self/mem", O_RDONLY);
    if (fd < 0)
        return -1;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int found = 0;
    auto skip_from = reinterpret_cast<uintptr_t>(skip);
    auto chunk_from = reinterpret_cast<uintptr_t>(chunk.data());
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        if (perms.empty() || perms[0] != 'r' || line.find("[vvar]") != std::string::npos ||
            line.find("[vsyscall]") != std::string::npos)
            continue;
        uintptr_t from = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        uintptr_t to = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        for (uintptr_t at = from; at < to; at += chunk.size() - 64) {
            size_t want = std::min<uintptr_t>(chunk.size(), to - at);
            ssize_t got = pread(fd, chunk.data(), want, static_cast<off_t>(at));
            if (got <= 0)
                break;
            std::string_view view(chunk.data(), static_cast<size_t>(got));
            for (size_t hit = view.find(needle); hit != std::string_view::npos; hit = view.find(needle, hit + 1)) {
                uintptr_t where = at + hit;
                bool ours = (where >= skip_from && where < skip_from + skip_size) ||
                            (where >= chunk_from && where < chunk_from + chunk.size());
                bool header = hit >= 6 && view.substr(hit - 6, 6) == "earer ";
                if (!ours && !header)
                    found++;
            }
            if (static_cast<size_t>(got) < want)
                break;
        }
    }
    std::memset(chunk.data(), 0, chunk.size());
    close(fd);
    return found;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZER_SHADOW_MEMORY = true;
#elif defined(__has_feature)
constexpr bool SANITIZER_SHADOW_MEMORY = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool SANITIZER_SHADOW_MEMORY = false;
#endif

TEST_F(PlayerTest, StreamTokenIsWipedWhenNothingPlays)
{
    // The scan reads every readable mapping; a sanitizer's terabytes of reserved shadow
    // and allocator space cannot be read that way. The plain build runs it.
    if (SANITIZER_SHADOW_MEMORY)
        GTEST_SKIP() << "reads the whole address space, which a sanitizer build reserves in terabytes";
    // A token made here, kept in one place the scan leaves out; the copy handed to the
    // player is wiped by the test itself.
    static char secret[48];
    std::random_device random;
    str_format(secret, sizeof secret, "zq%08x%08x%08x%08x", random(), random(), random(), random());
    const std::string_view needle(secret);
    struct Case {
        const char *name;
        const char *url;
        int how;   // 0: wait for the error, 1: stop, 2: shut the player down
    } cases[] = {
        {"after an error", "http://127.0.0.1:1/api/stream/mp3/fx-tone", 0},
        {"after a stop", "fx-tone", 1},
        {"after shutdown", "fx-tone", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(g_service->reset());
        ASSERT_TRUE(g_service->faults(R"([{"path": "/api/stream/mp3/fx-tone", "delay_headers_ms": 8000}])"));
        std::string target = c.url[0] == 'h' ? std::string(c.url) : url(c.url);
        {
            char copy[48];
            str_copy(copy, needle);
            player_play(target.c_str(), copy, 6000);
            explicit_bzero(copy, sizeof copy);
        }
        if (c.how == 0) {
            ASSERT_EQ(wait_until(final_state).state, PLAYER_ERROR);
        } else {
            ASSERT_TRUE(wait_requested("fx-tone"));
            if (c.how == 1)
                player_stop();
            else
                player_shutdown();
        }
        // The thread wipes the token when it ends the play: once it has taken a later
        // play (or been joined), no copy may be left.
        if (c.how == 2) {
            ASSERT_TRUE(player_init());
        }
        pass_the_player_thread();
        EXPECT_EQ(copies_in_memory(needle, secret, sizeof secret), 0);
    }
}

}  // namespace
