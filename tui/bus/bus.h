// bus: the terminal client on the user's session bus.
//
// Media keys, status-bar widgets and command-line controllers find the player under
// "org.mpris.MediaPlayer2.tunora" (".instance<pid>" appended when another client holds
// that name), object "/org/mpris/MediaPlayer2", with the media-player root and player
// interfaces. Desktop notifications of a new track go to
// "org.freedesktop.Notifications" when switched on.
//
//   shell ---BusHooks---> bus: what plays (BusPlayerView) and what to do (play_pause ...)
//   loop turn: bus_tick -> sd_bus_process (method calls, property reads and writes run
//              the hooks) -> one view compared with the last published -> one
//              PropertiesChanged for what differs, Seeked when the position jumped,
//              a notification when the track changed
//
// The bus reaches the shell only through the hooks; everything here runs on the UI
// thread. The connection is opened once the first frame is out (bus_open) and its
// descriptor waits beside the terminal's (bus_fd, bus_poll_events). Without a session
// bus, or once the bus went away, every call does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the text fields of a view.
constexpr size_t BUS_TEXT_SIZE = 256;
constexpr size_t BUS_URL_SIZE = 2048;

enum BusPlayback {
    BUS_STOPPED = 0,
    BUS_PLAYING = 1,
    BUS_PAUSED = 2,
};

// What the player shows now, as the shell sees it.
struct BusPlayerView {
    bool signed_in;
    bool has_track;
    bool live;                       // a station without an end: nothing to seek
    BusPlayback playback;
    char track_id[BUS_TEXT_SIZE];    // the service's id, "" without a track
    char title[BUS_TEXT_SIZE];
    char artist[BUS_TEXT_SIZE];
    char album[BUS_TEXT_SIZE];
    char art_url[BUS_URL_SIZE];      // "file://..." of the decoded cover, else its address
    char art_path[BUS_URL_SIZE];     // the cover's local file, "" until it is written
    int64_t length_us;               // 0 when unknown or live
    int64_t position_us;
    int volume;                      // 0 to 100
    int repeat;                      // 0 off, 1 the queue, 2 the track
    bool shuffle;
};

// Installed once by the shell before bus_open; the same functions the keys call.
struct BusHooks {
    void (*view)(BusPlayerView *out);
    void (*play_pause)();
    void (*next)();
    void (*previous)();
    void (*seek_by)(double seconds);       // relative, as the seek keys
    void (*set_position)(double seconds);  // absolute, as a click on the progress bar
    void (*set_volume)(int volume);        // 0 to 100
    void (*set_repeat)(int mode);          // 0 off, 1 the queue, 2 the track
    void (*set_shuffle)(bool on);
    void (*quit)();
    int64_t (*now_ms)();                   // monotonic milliseconds
};

void bus_set_hooks(const BusHooks &hooks);

// Connects to the session bus, publishes the player and asks for its name (the answer
// comes through bus_tick; a refusal is reported there). False, with the
// French reason in error, when there is no bus or it refused; error is left empty when
// no session bus is configured at all (nothing to say to the user).
bool bus_open(char *error, size_t error_size);
// Closes the connection (at exit, or after it failed).
void bus_close();
// True while connected.
bool bus_active();
// The well-known name taken ("" when not connected, or until the bus answered).
const char *bus_name();

// The descriptor to wait on and the poll events it needs now (-1 and 0 when not
// connected).
int bus_fd();
short bus_poll_events();
// Milliseconds until bus_tick has work without input (a notification held back by the
// one-per-second rule or waiting for its cover, a call timing out); -1 when none.
int bus_wait_ms();

// One main-loop turn: handles what arrived, then publishes what changed. False, with
// the French reason in error, when the bus went away: the connection is closed and the
// feature stays off.
bool bus_tick(char *error, size_t error_size);

// Notifications of a new track: off until switched on.
void bus_set_notifications(bool on);
// The terminal said it has (or lost) the focus: no notification while it has it.
void bus_set_focused(bool focused);

// --- the rules, without a connection ---

// The object path of a track id: "/com/tunora/Tunora/track/" and the id with every byte
// outside [A-Za-z0-9] written as "_" and two lower-case hex digits; the "no track" path
// for an empty id.
void bus_track_path(const char *id, char *out, size_t size);
// "None", "Playlist", "Track" for repeat modes 0, 1, 2 and back (-1 for anything else).
const char *bus_loop_status(int repeat);
int bus_repeat_of(const char *loop_status);
// "Playing", "Paused", "Stopped".
const char *bus_playback_status(BusPlayback playback);
// The player-interface properties whose value differs between two views, in
// introspection order; returns how many were written into names (at most max).
size_t bus_changed_properties(const BusPlayerView &before, const BusPlayerView &after, const char **names,
                              size_t max);
// True when the position of after is not where playing on from before would have
// brought it in elapsed_ms (a seek): same track, more than a second away.
bool bus_position_jumped(const BusPlayerView &before, const BusPlayerView &after, int64_t elapsed_ms);
// The well-known name for an instance: the plain name, or with ".instance<pid>".
void bus_instance_name(int pid, bool suffixed, char *out, size_t size);
