// report: two records, the open play (g_listen) and the last now-playing mark (g_mark),
// both owned by the UI thread. Asynchronous calls go through the request pool; their
// completions run in api_pump and check that the play they belong to is still open.
#include "tui/playback/report.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "common/str.h"
#include "tui/net/api.h"
#include "tui/net/endpoint.h"
#include "tui/net/track.h"
#include "tui/playback/playback_hooks.h"

namespace {
// Drift between the expected and the published position that counts as a jump (s).
constexpr double HEARTBEAT_DRIFT_S = 4.0;
// Longest silence of the heartbeat during playback (ms).
constexpr int64_t HEARTBEAT_PERIOD_MS = 60000;
// Error buffer of the synchronous reports (the text is not used).
constexpr size_t REPORT_ERROR_SIZE = 100;

ListenReport g_listen{};  // UI thread only
NowPlayingMark g_mark{};  // UI thread only

// The queue's current track and its play, as the queue last set them (UI thread only).
struct CurrentTrack {
    JsonPtr track;        // nullptr when the queue has none
    int32_t generation;   // the player's generation of the queue's current play
};
CurrentTrack g_current{};

// Completion of EP_STATS_PLAY_START: the ticket of the play still open.
void report_ticket_done(const ApiResponse &response)
{
    if (!g_listen.open || static_cast<uint64_t>(g_listen.generation) != response.context.generation ||
        !json_is_object(response.answer))
        return;
    json_t *ticket = json_object_get(response.answer, "ticket");
    if (json_is_string(ticket))
        str_copy(g_listen.ticket, json_string_value(ticket));
}
} // namespace

void report_play_start(json_t *track, int32_t generation)
{
    g_listen = ListenReport{};
    g_listen.open = true;
    g_listen.track = json_hold(track);
    g_listen.generation = generation;
    g_listen.last_tick_ms = playback_now_ms();
    JsonPtr body = json_adopt(json_pack("{s:{s:s}}", "track", "id", json_get_text(track, "id")));
    ApiContext context;
    context.generation = static_cast<uint64_t>(generation);
    endpoint_submit(EP_STATS_PLAY_START, {}, std::move(body), report_ticket_done, std::move(context));
}

namespace {
// Completion of EP_STATS_PLAY: the new balance and the coins earned.
void report_play_done(const ApiResponse &response)
{
    if (!json_is_object(response.answer))
        return;
    if (json_is_number(json_object_get(response.answer, "balance")))
        playback_set_balance(json_get_int(response.answer, "balance"));
    long long earned = json_get_int(response.answer, "earned");
    if (earned > 0)
        playback_messagef(PLAYBACK_INFO, "+%lld TN'Coins", earned);
}

// The "track" member of both reports. An empty "thumbnail" is sent as null to the play
// report and as "" to now-playing.
json_t *report_track_body(const json_t *track, int64_t duration_ms, bool null_thumbnail)
{
    const char *thumbnail = json_get_text(track, "thumbnail");
    json_t *body = json_pack("{s:s, s:s, s:s, s:I}", "id", json_get_text(track, "id"), "title",
                             json_get_text(track, "title"), "artist", json_get_text(track, "artist"),
                             "durationMs", static_cast<json_int_t>(duration_ms));
    bool none = thumbnail[0] == '\0' && null_thumbnail;
    json_object_set_new(body, "thumbnail", none ? json_null() : json_string(thumbnail));
    return body;
}

// Sends one report, blocking or through the pool.
void report_send(EndpointId id, JsonPtr body, bool synchronous, api_completion done)
{
    if (synchronous) {
        int status = 0;
        char error[REPORT_ERROR_SIZE];
        endpoint_call_sync(id, {}, body.get(), status, error, sizeof error);
    } else {
        endpoint_submit(id, {}, std::move(body), done);
    }
}
} // namespace

void report_play_finish(bool synchronous)
{
    if (!g_listen.open)
        return;
    if (g_listen.playing)
        g_listen.listened_ms += playback_now_ms() - g_listen.last_tick_ms;
    if (g_listen.listened_ms >= REPORT_MIN_LISTENED_MS && g_listen.ticket[0] != '\0') {
        const json_t *track = g_listen.track.get();
        int64_t duration_ms = g_listen.duration_s > 0 ? static_cast<int64_t>(g_listen.duration_s * 1000)
                                                      : json_get_int(track, "durationMs");
        JsonPtr body = json_adopt(json_object());
        json_object_set_new(body.get(), "track", report_track_body(track, duration_ms, true));
        json_object_set_new(body.get(), "listenedMs", json_integer(g_listen.listened_ms));
        json_object_set_new(body.get(), "ticket", json_string(g_listen.ticket));
        report_send(EP_STATS_PLAY, std::move(body), synchronous, report_play_done);
    }
    g_listen = ListenReport{};
}

void report_set_current(json_t *track, int32_t generation)
{
    g_current.track = json_hold(track);
    g_current.generation = generation;
}

void report_now_playing(const PlayerStatus &status, bool playing, bool synchronous)
{
    const json_t *track = g_current.track.get();
    if (track == nullptr || !track_is_catalogue(track))
        return;
    int64_t duration_ms = status.duration > 0 ? static_cast<int64_t>(status.duration * 1000)
                                              : json_get_int(track, "durationMs");
    JsonPtr body = json_adopt(json_object());
    json_object_set_new(body.get(), "track", report_track_body(track, duration_ms, false));
    json_object_set_new(body.get(), "positionMs", json_integer(static_cast<json_int_t>(status.position * 1000)));
    json_object_set_new(body.get(), "playing", json_boolean(playing));
    report_send(EP_NOW_PLAYING, std::move(body), synchronous, nullptr);
    g_mark.playing = playing;
    g_mark.generation = status.generation;
    g_mark.position = status.position;
    g_mark.sent_ms = playback_now_ms();
}

void report_count_listened(const PlayerStatus &status, int64_t now_ms)
{
    bool ours = g_listen.open && g_listen.generation == status.generation;
    if (ours && status.state == PLAYER_PLAYING)
        g_listen.listened_ms += now_ms - g_listen.last_tick_ms;
    g_listen.last_tick_ms = now_ms;
    g_listen.playing = ours && status.state == PLAYER_PLAYING;
    if (ours && status.duration > 0)
        g_listen.duration_s = status.duration;
}

void report_heartbeat(const PlayerStatus &status, int64_t now_ms)
{
    if (status.generation != g_current.generation ||
        (status.state != PLAYER_PLAYING && status.state != PLAYER_PAUSED))
        return;
    bool playing = status.state == PLAYER_PLAYING;
    double expected = g_mark.position;
    if (g_mark.playing)
        expected += static_cast<double>(now_ms - g_mark.sent_ms) / 1000.0;
    if (std::fabs(status.position - expected) > HEARTBEAT_DRIFT_S || status.generation != g_mark.generation ||
        playing != g_mark.playing || (playing && now_ms - g_mark.sent_ms > HEARTBEAT_PERIOD_MS))
        report_now_playing(status, playing, false);
}

const ListenReport &report_listen_state()
{
    return g_listen;
}

const NowPlayingMark &report_mark()
{
    return g_mark;
}
