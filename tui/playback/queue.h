// queue: what plays. The play queue holds the tracks the user started from a page (or
// added with the track actions), the current index, the shuffle order and the repeat
// mode; it starts tracks on the player, reacts once to the end or failure of each play,
// and when it runs out asks the service for similar tracks (autoplay).
//
// Everything here runs on the UI thread. The queue keeps its own array of references to
// the page's track objects, so a page may drop its list while the queue plays from it.
// Autoplay answers arrive through api_submit and are used only while the queue they were
// asked for is still the one playing.
#pragma once

#include <cstdint>
#include <vector>

#include "tui/net/json.h"
#include "tui/net/track.h"
#include "tui/playback/player.h"

enum RepeatMode {
    REPEAT_OFF = 0,
    REPEAT_QUEUE = 1,
    REPEAT_TRACK = 2,
};

// Longest source label kept (bytes, without the terminator).
constexpr size_t QUEUE_LABEL_MAX = 199;

// The play queue (UI thread only).
struct PlayQueue {
    JsonPtr tracks;              // JSON array of track objects; none before the first play
    int32_t current;             // index of the current track, -1 when nothing was started
    char label[QUEUE_LABEL_MAX + 1]; // where the queue came from
    bool shuffle;                // survives new queues for the whole run
    RepeatMode repeat;           // survives new queues for the whole run
    std::vector<int32_t> order;  // shuffle order; valid only while its size is the queue's
    size_t order_pos;            // position of the current track in order
    TrackRecord track;           // the track started last
    bool has_track;
    bool live;                   // the current track's "live" is true
    bool autoplay_pending;       // an autoplay request is in flight
    uint32_t serial;             // changes whenever the queue array is replaced or released
    // Play bookkeeping.
    int32_t generation;          // the player's generation of the current play
    int32_t handled_generation;  // last generation whose end or error was handled
    int32_t playing_index;       // index being played (for highlighting)
    int error_count;             // failures in a row; 0 when a list starts
    // A queue brought back from saved state: the next start of this index resumes at
    // this position (seconds) instead of the beginning.
    int32_t resume_index;        // -1 when nothing is to be resumed
    double resume_position;
};

// The queue as it is now.
const PlayQueue &queue_state();
// Number of tracks in the queue (0 without one).
int queue_length();

// Plays list (a JSON array) from index, labelled label. A list that is not the queue
// itself replaces the queue. A non-array, a negative index or one past the end does
// nothing.
void queue_play_list(json_t *list, int index, const char *label);
// Turns shuffle on and plays list from a random index (nothing for an empty list).
void queue_shuffle_play(json_t *list, const char *label);
// Plays one track as a queue of its own, labelled with its title.
void queue_play_track(json_t *track);
// Plays a copy of a stream item (station, episode) whose "streamUrl" is path; live
// marks a station without an end.
void queue_play_stream(const json_t *item, const char *path, bool live);
// Plays what a friend entry is listening to ("nowPlaying", else "lastTrack") when it
// has a non-empty "id".
void queue_play_friend(const json_t *entry);
// Appends track (starting it when nothing is current) and says so.
void queue_add(json_t *track);
// Inserts track right after the current one and says so; queue_add without a current
// track.
void queue_play_next(json_t *track);

// Moves on. by_user: the user asked (repeat Track then moves on too).
void queue_next(bool by_user);
// Back one track, or to the start of this one after 3 seconds of it.
void queue_previous();
// Space and the middle button: pause or resume, or start the current track again once
// it has ended or failed.
void queue_play_pause();
// Shuffle on or off (with a new order) and repeat cycling, each with its message.
void queue_toggle_shuffle();
void queue_cycle_repeat();
// Quiet setters of the same two settings.
void queue_set_shuffle(bool on);
void queue_set_repeat(RepeatMode mode);
// Builds a new shuffle order with the current track first (drops it when shuffle is
// off). Draws from rand(), which the program seeds once at start-up.
void queue_reshuffle();
// Asks the service for tracks like the recent ones of the queue.
void queue_autoplay();
// The reaction to one player snapshot: each end or failure of the current play is
// handled once.
void queue_on_player(const PlayerStatus &status);

// The tracks in the order they will really play: the queue itself without shuffle, else
// a view array in shuffle order (rebuilt when the queue or the order changes). The queue
// panel shows it; queue_play_list on it plays that position of the order.
json_t *queue_play_order_view();
// The queue index shown at a row of that view (-1 out of range), and the row of the
// current track (-1 without one).
int queue_row_index(int row);
int queue_current_row();

// Editing by row of the play-order view; each says what it did.
// Removes the entry at row; the current track cannot be removed (false).
bool queue_remove_row(int row);
// Moves the entry at row by delta rows (in the play order); returns its new row, or row
// when it cannot move.
int queue_move_row(int row, int delta);
// Removes every entry after the current one in the play order; returns how many.
int queue_clear_upcoming();
// Entries after the current one in the play order.
int queue_upcoming_count();

// Puts a saved queue back without playing: tracks (an array of track objects, adopted),
// the current index (made current, not started) and its label; the next start of that
// track resumes at position seconds. Nothing happens for an empty array or an index out
// of range.
void queue_restore(JsonPtr tracks, int current, const char *label, double position);

// Forgets the current track (sign-out): the queue itself stays; the terminal title goes
// back to the product name.
void queue_clear_current();
// Releases the queue and the current track (sign-out); shuffle and repeat stay.
void queue_release();
