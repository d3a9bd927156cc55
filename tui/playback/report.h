// report: listening reports to the service, for catalogue tracks only.
//
// A play is opened when an eligible track starts (EP_STATS_PLAY_START, which
// answers a ticket), the time actually heard is counted on every main-loop turn from the
// player snapshot, and the play is closed when the next track starts, at sign-out and at
// exit (EP_STATS_PLAY, only after at least 3 s heard; the answer carries the
// coin balance and the coins earned). Separately, EP_NOW_PLAYING is told the track,
// the position and whether it plays, when that changes in a way the service cannot
// guess, and every minute. Reports are best effort: failures are neither shown nor
// retried. UI thread only.
#pragma once

#include <cstdint>

#include "tui/net/json.h"
#include "tui/playback/player.h"

// Size of the ticket buffer.
constexpr size_t REPORT_TICKET_SIZE = 512;
// Least listened time that makes a play worth reporting (ms).
constexpr int64_t REPORT_MIN_LISTENED_MS = 3000;

// The play being reported (UI thread only); at most one is open.
struct ListenReport {
    bool open;
    JsonPtr track;                  // the track object reported
    int32_t generation;             // the player's generation of that play
    char ticket[REPORT_TICKET_SIZE]; // "" until the service hands one out
    int64_t listened_ms;            // time actually heard
    int64_t last_tick_ms;           // monotonic time of the last accounting step
    bool playing;                   // that step found this play playing
    double duration_s;              // duration the player published for that play, 0 unknown
};

// What the last now-playing report said (UI thread only); lives for the whole run.
struct NowPlayingMark {
    int32_t generation;
    double position;  // seconds
    bool playing;
    int64_t sent_ms;  // monotonic time it was sent
};

// Opens the report of a play and asks the service for its ticket.
void report_play_start(json_t *track, int32_t generation);
// Closes the open report, sending it when it was heard long enough and has a ticket;
// synchronous blocks the calling (UI) thread and ignores the answer. A play still
// playing at the last accounting step counts as heard up to this moment (a skip or a
// stop between two turns of the loop).
void report_play_finish(bool synchronous);
// The queue's current track (nullptr when it has none) and the player's generation of
// its play: what the now-playing reports are about. The queue calls it whenever its
// current track changes.
void report_set_current(json_t *track, int32_t generation);
// Tells the service what the queue's current track is doing (nothing for tracks that
// are not eligible), and remembers it as the mark.
void report_now_playing(const PlayerStatus &status, bool playing, bool synchronous);
// Listened-time accounting of one main-loop turn.
void report_count_listened(const PlayerStatus &status, int64_t now_ms);
// The now-playing heartbeat of one main-loop turn: a report on a seek, a stall, a new
// track, a pause or a resume, and every 60 s of playback.
void report_heartbeat(const PlayerStatus &status, int64_t now_ms);

// The open report and the last mark, as they are now.
const ListenReport &report_listen_state();
const NowPlayingMark &report_mark();
