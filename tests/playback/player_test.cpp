// The player engine driven through its API against the local service, without a sound
// server (PULSE_SERVER points nowhere): requests, generations, cancellation and every
// refusal up to the point where sound would start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/local_service.h"
#include "tui/net/http.h"
#include "tui/playback/player.h"

namespace {

using Clock = std::chrono::steady_clock;

LocalService *g_service = nullptr;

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

    // Polls snapshots until pred holds or the time-out passes; returns the last one.
    template <typename Pred>
    PlayerStatus wait_until(Pred pred, double seconds = 10)
    {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        PlayerStatus s;
        for (;;) {
            player_snapshot(&s);
            if (pred(s) || Clock::now() > end)
                return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Number of logged requests whose path is that of fixture.
    int stream_requests(const char *fixture) const
    {
        std::string log = g_service->requests_json();
        std::string needle = std::string("\"/api/stream/mp3/") + fixture + "\"";
        int count = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
            count++;
        return count;
    }

    std::string token_;
};

bool final_state(const PlayerStatus &s)
{
    return s.state == PLAYER_ERROR || s.state == PLAYER_ENDED;
}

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
        // Final at once: no reconnection, and the status stays.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(stream_requests(c.fixture), 1);
        PlayerStatus later;
        player_snapshot(&later);
        EXPECT_EQ(later.state, PLAYER_ERROR);
        EXPECT_STREQ(later.error, s.error);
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
    // decoded, which its slow body puts a few seconds away; its headers come late too.
    ASSERT_TRUE(g_service->faults(R"([
        {"path": "/api/stream/mp3/fx-tone", "delay_headers_ms": 8000},
        {"path": "/api/stream/mp3/fx-48k", "slow_body_bps": 6000},
        {"path": "/api/stream/mp3/fx-mono-mpeg2", "status": 404}])"));
    struct Case {
        const char *name;
        const char *first;
    } cases[] = {{"waiting for headers", "fx-tone"}, {"receiving the body", "fx-48k"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        player_play(url(c.first).c_str(), token_.c_str(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        auto asked = Clock::now();
        int32_t g = player_play(url("fx-mono-mpeg2").c_str(), token_.c_str(), 0);
        PlayerStatus s = wait_until(final_state);
        double took = std::chrono::duration<double>(Clock::now() - asked).count();
        EXPECT_LT(took, 2.5);
        EXPECT_EQ(s.generation, g);
        EXPECT_STREQ(s.error, "Titre indisponible");
        EXPECT_EQ(s.http_status, 404);
        for (int i = 0; i < 40; i++) {
            player_snapshot(&s);
            ASSERT_EQ(s.generation, g);
            ASSERT_EQ(s.state, PLAYER_ERROR);
            ASSERT_STREQ(s.error, "Titre indisponible");
            ASSERT_EQ(s.http_status, 404);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

TEST_F(PlayerTest, StopCancelsAndShowsIdle)
{
    ASSERT_TRUE(g_service->faults(R"([{"path": "/api/stream/mp3/fx-tone", "delay_headers_ms": 8000}])"));
    int32_t g = player_play(url("fx-tone").c_str(), token_.c_str(), 6000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    player_stop();
    PlayerStatus s;
    player_snapshot(&s);
    EXPECT_EQ(s.state, PLAYER_IDLE);
    EXPECT_EQ(s.generation, g);
    // The transfer ends well before its headers would have come, and nothing follows.
    auto asked = Clock::now();
    player_shutdown();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - asked).count(), 2.5);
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

}  // namespace
