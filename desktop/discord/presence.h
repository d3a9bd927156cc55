// presence: what the Discord status shows, built from what the page reports.
//
// The page reaches this module through five bound functions (updatePresence,
// playbackState, clearPresence, setParty, clearParty) and the observer script, which
// watches the page's player and calls the first two. Each call updates the track or the
// party record and asks for an update; the activity built from them is queued as
// compact JSON and sent through the discord module at most once per 1,500 ms, always
// the newest state. While a track with a known duration plays, a 15 s refresh sends it
// again. The activity builder, the text clamp and the send pacing are pure functions
// over these records and a clock value; the rest runs on the main thread.
#pragma once

#include "desktop/webview/webview.h"

#include <cstdint>
#include <string>
#include <string_view>

#include <jansson.h>

// Least time between two SET_ACTIVITY commands.
constexpr int64_t PRESENCE_SEND_INTERVAL_MS = 1500;
// Period of the refresh while a track with a known duration plays.
constexpr unsigned PRESENCE_REFRESH_MS = 15000;
// Longest text sent for a title or an artist.
constexpr size_t PRESENCE_TEXT_MAX = 128;

// The track the page reported. main thread only
struct PresenceTrack {
    bool known = false;        // a title is stored (possibly empty)
    std::string title;
    std::string artist;
    std::string thumbnail;
    bool playing = false;
    double duration = 0;       // seconds
    int64_t start = 0;         // Unix time in ms at which the track would have started
};

// The listening party the page opened. main thread only
struct PresenceParty {
    bool set = false;          // id and secret are both stored
    std::string id;
    std::string secret;
    int32_t size = 0;          // 0 when unset
    int32_t max = 0;
};

// Called on the main thread after every update the page reports (the track, its state,
// a clear), with the track as it now stands.
using PresenceTrackListener = void (*)(const PresenceTrack &track);
void presence_set_track_listener(PresenceTrackListener listener);

// Pacing of SET_ACTIVITY. main thread only
struct PresenceSender {
    std::string pending;       // newest activity not sent yet (compact JSON), "" when none
    bool timer_pending = false; // a send is scheduled
    bool has_sent = false;
    int64_t last_sent = 0;     // monotonic ms of the last send
};

// text for a status line: "  " when empty, one byte padded with a space, at most
// PRESENCE_TEXT_MAX bytes (longer text is cut at a character boundary and ends in "...").
std::string presence_clamp_text(std::string_view text);
// Image of a cover: "tunora_logo" without a thumbnail; the video platform's thumbnail
// (thumbnail_origin + "/vi/ID/hqdefault.jpg") when the address names a video; else the
// address itself.
std::string presence_cover_image(std::string_view thumbnail, std::string_view thumbnail_origin);
// Start of a track in Unix ms, for the real-time now_ms and the position in seconds.
int64_t presence_start_ms(int64_t now_ms, double current_time);
// The activity object for the state (the idle form without a known track); a new
// reference.
json_t *presence_activity(const PresenceTrack &track, const PresenceParty &party, std::string_view thumbnail_origin);

// Stores activity as the newest pending text at monotonic time now. Returns the delay in
// ms after which a new send timer must fire, or -1 when one is already pending (it will
// send this newest text).
int64_t presence_sender_queue(PresenceSender &sender, std::string activity, int64_t now);
// The send timer fired at monotonic time now. When ready and a text waits, moves it to
// out, notes the send and returns true; when not ready the text stays pending.
bool presence_sender_fire(PresenceSender &sender, bool ready, int64_t now, std::string &out);

// Binds the five presence functions into the page.
void presence_bind(webview_t w);
// Adds the observer script to every page.
void presence_add_observer(webview_t w);
// Called on every READY: sends the current state.
void presence_on_ready();
// Stops the timers and forgets the state; called before discord_shutdown.
void presence_shutdown();

// The observer script, with the image hosts it looks for covers on.
std::string presence_observer_script();

// Arguments of a presence function, read from element 0 of its argument array.
struct PresenceArgs {
    bool valid = false;         // the text was an array with at least one element
    std::string title;          // "" when absent or not a string
    std::string artist;
    std::string thumbnail;
    bool playing = true;        // true when absent or JSON true
    double current_time = 0;    // 0 when absent or not a number
    double duration = 0;
    std::string party_id;
    std::string join_secret;
    bool party_complete = false; // "partyId" and "joinSecret" are both strings
    long long party_max = 0;     // 0 when absent or not an integer
    long long party_size = 0;
};

// Decodes the argument text of updatePresence, playbackState, clearPresence, setParty or
// clearParty.
PresenceArgs presence_args_decode(const char *req);
