// playback_hooks: the table of functions through which the playback modules reach the
// shell above them, and the one clock they read.
//
// The queue (queue.h), the listening reports (report.h) and the sleep timer
// (sleep_timer.h) each keep their own state record, owned by the UI thread. They show
// status messages, update the coin balance and rename the terminal through
// PlaybackHooks, which the shell installs at start-up; a hook left empty does nothing,
// and the clock hook (the monotonic clock unless replaced) is the one clock all three
// read, so tests can drive their timing rules by hand. This module includes no other
// playback module: everything in playback may call it.
#pragma once

#include <cstdint>

// Kinds of status message.
enum PlaybackMessageKind {
    PLAYBACK_INFO = 0,   // shown 3,000 ms
    PLAYBACK_ERROR = 1,  // shown 5,000 ms
};

// Installed once by the shell (UI thread); every member may be nullptr.
struct PlaybackHooks {
    // Shows a one-line status message.
    void (*show_message)(const char *text, PlaybackMessageKind kind);
    // The account's coin balance changed (answer of a play report).
    void (*set_balance)(int64_t balance);
    // The current track changed: the terminal title follows it.
    void (*track_changed)();
    // Milliseconds of the monotonic clock; nullptr means the real one.
    int64_t (*now_ms)();
};

// Replaces the hooks (UI thread).
void playback_set_hooks(const PlaybackHooks &hooks);
// The hooks' clock.
int64_t playback_now_ms();
// Shows text through the hooks (nothing when no message hook is installed).
void playback_message(const char *text, PlaybackMessageKind kind);
// Formats a message into a bounded buffer and shows it.
void playback_messagef(PlaybackMessageKind kind, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Tells the shell about a new balance / a new current track.
void playback_set_balance(int64_t balance);
void playback_track_changed();
