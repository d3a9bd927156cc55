// bus_link: the shell's side of the session bus (tui/bus/bus.h).
//
// It installs the bus hooks, which are the same functions the playback keys and the
// player bar's buttons call (queue_play_pause, queue_next, player_bar_seek_by ...), so a
// media key, a status-bar widget and a key press leave the same reports, messages and
// screen. It builds the view the bus publishes from the queue and one player snapshot,
// and writes the current cover, once decoded, to the user's cache folder
// ("$XDG_CACHE_HOME/tunora/covers/<hash>.png") for the bus and the notifications.
//
// The loop calls bus_link_tick before each frame and bus_link_start after the first
// one; failures turn the feature off with one status message. UI thread only.
#pragma once

#include <cstddef>

// Installs the hooks (start-up, before the loop).
void bus_link_install();
// Connects once, after the first frame; later calls do nothing.
// True when the next turn must compose a frame, as for bus_link_tick.
bool bus_link_start();
// One loop turn: what the bus asked for, and the changes it announces. True when that
// changed what the frame shows (the loop then composes a frame).
bool bus_link_tick();
// Milliseconds until the bus has timed work (-1 when none).
int bus_link_wait_ms();
// Focus reports of the terminal.
void bus_link_focus(bool focused);
// Track notifications on or off (off until switched on).
void bus_link_set_notifications(bool on);
// At exit.
void bus_link_stop();

// The file the cover of url is written to: "<cache>/tunora/covers/<8 hex digits>.png",
// where <cache> is XDG_CACHE_HOME when it is an absolute path, else "$HOME/.cache".
// False when neither is usable.
bool bus_link_cover_path(const char *url, char *out, size_t size);
// A file:// URI of an absolute path, with every byte outside [A-Za-z0-9/._~-] written
// as %XX.
void bus_link_file_uri(const char *path, char *out, size_t size);
