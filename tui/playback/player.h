// player: the stream player engine.
//
// One player thread turns a URL into sound: it downloads the MP3 stream (http_stream),
// skips a leading ID3v2 tag, decodes frame by frame and writes to the sound server,
// all inside the stream's chunk consumer, so the blocking audio writes pace the
// download. The UI thread only sets requests under the player mutex (cancelling the
// running transfer) and copies the published PlayerStatus once per main-loop turn.
#pragma once

#include <cstdint>

enum PlayerState {
    PLAYER_IDLE = 0,
    PLAYER_LOADING = 1,
    PLAYER_PLAYING = 2,
    PLAYER_PAUSED = 3,
    PLAYER_ENDED = 4,
    PLAYER_ERROR = 5,
};

// The published state of the player, copied whole by player_snapshot.
struct PlayerStatus {
    PlayerState state;
    double position;       // seconds, follows what is heard
    double duration;       // seconds, 0 when unknown
    int32_t generation;    // the player_play call this status belongs to
    int32_t http_status;   // of the last transfer of that play, 0 before the first answer
    char error[160];       // French text, set with PLAYER_ERROR
};

// Starts the player thread (volume 80, Idle). Call once at start-up; false when the
// thread could not be started (the player then stays inert).
bool player_init();
// Stops the current transfer, joins the thread and frees everything.
void player_shutdown();

// Plays url (bearer token may be nullptr or empty; duration hint in ms, 0 when
// unknown). Publishes Loading at once and returns the new generation.
int32_t player_play(const char *url, const char *token, int64_t duration_hint_ms);
// Stops playing and publishes Idle.
void player_stop();
// Pauses or resumes; Playing becomes Paused and back, other states stay.
void player_set_paused(bool paused);
void player_toggle_pause();
// Seeks to seconds (at least 0) while Loading, Playing or Paused; publishes the
// target position at once.
void player_seek(double seconds);
// Volume 0 to 100 (clamped), applied from the next decoded frame.
void player_set_volume(int volume);
int player_get_volume();
// Copies the published status.
void player_snapshot(PlayerStatus *out);

// Lower-case name of a state ("idle", "loading", ...), for tools and logs.
const char *player_state_name(PlayerState state);
