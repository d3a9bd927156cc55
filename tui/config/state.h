// state: what the terminal client brings back after a restart, per account and service.
//
// One file per account and service origin in $XDG_STATE_HOME/tunora/ (an absolute
// XDG_STATE_HOME, else ~/.local/state/tunora/), named after a hash of the two, holding
// the volume (and the level a mute keeps), shuffle, repeat, the side panel's mode, and
// the queue with its current entry, the position in it and its label:
//
//   {"version": 1, "origin": "...", "userId": "...", "volume": 80, "muteLevel": 0,
//    "shuffle": false, "repeat": 0, "panel": 3, "queue": [track objects...],
//    "current": 2, "position": 41.5, "label": "Ma playlist"}
//
// The file is written whole through common/file (unique temporary, fsync, rename,
// mode 0600) and read back as untrusted input: size limit, owner and mode checked, the
// origin and user id must be the ones asked for, every field is optional and a field of
// the wrong type or out of range is left unset. state_encode and state_decode are pure.
#pragma once

#include <cstddef>
#include <string>

#include "tui/net/json.h"

// The file is not read past this size (bytes).
constexpr size_t STATE_FILE_MAX = 4 * 1024 * 1024;
// At most this many queue entries are saved (the ones around the current entry).
constexpr int STATE_QUEUE_MAX = 500;

// Saved state; -1 (or an empty queue) marks a field that is not set.
struct SavedState {
    int volume = -1;        // 0..100
    int mute_level = 0;     // 1..100 while muted, else 0
    int shuffle = -1;       // 0 or 1
    int repeat = -1;        // 0 off, 1 queue, 2 track
    int panel = -1;         // side-panel mode 0..4
    JsonPtr queue;          // array of track objects
    int current = -1;       // index in queue
    double position = 0;    // seconds into the current entry
    std::string label;      // where the queue came from
};

enum StateLoad : int {
    STATE_NONE = 0,    // no file for this account: nothing to restore
    STATE_LOADED = 1,
    STATE_IGNORED = 2, // a file that was damaged, foreign or untrusted; error says why
};

// The JSON text of a state for this origin and user. Pure.
std::string state_encode(const SavedState &state, const char *origin, const char *user_id);
// Reads text into out (cleared first) when it is a state of this origin and user; false
// with a French reason otherwise. Fields that do not check out are left unset. Pure.
bool state_decode(const std::string &text, const char *origin, const char *user_id, SavedState &out,
                  char *error, size_t size);

// The directory and the file of an account into out; false without a home.
bool state_dir_path(char *out, size_t size);
bool state_file_path(const char *origin, const char *user_id, char *out, size_t size);

// Writes the state of this account (creating the directories 0700); false on failure.
bool state_save(const SavedState &state, const char *origin, const char *user_id);
// Reads the state of this account.
StateLoad state_load(const char *origin, const char *user_id, SavedState &out, char *error, size_t size);
// Deletes the state of this account (sign-out).
void state_remove(const char *origin, const char *user_id);
