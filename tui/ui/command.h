// command: the one table of what a user can do, and the keys that reach it.
//
// Every action of the client (pause, next, open Settings, the sleep timer, mute …) is
// one Command row: a stable name, a French label, its default keys and the function it
// calls. The shell installs its table once at start-up; from then on the global keys,
// the command palette, the key remapping of the configuration file and the session bus
// all go through it, so none of them can disagree with another:
//
//   shell start-up --command_install(rows)--> table --+--> command_for_key (keys)
//                                                     +--> command_open_palette
//                                                     +--> command_bind (tui.conf)
//                                                     +--> command_run(name) (bus)
//
// Keys are written as text: one character ("n", "K", ":", "?"), or a name ("space",
// "enter", "escape", "tab", "backspace", "delete", "up", "down", "left", "right",
// "home", "end", "pageup", "pagedown"), each optionally after "ctrl+", "alt+" or
// "shift+"; a row lists up to COMMAND_KEYS_MAX of them separated by spaces. The parsing
// and matching functions are pure. The table and the bindings belong to the UI thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tui/term/terminal.h"

// Where a row's keys act.
enum CommandScope : int {
    COMMAND_GLOBAL = 0,      // the common keys, after the field, the page and the zone
    COMMAND_QUEUE_PANEL = 1, // only while the queue panel has the focus
};

// One action. The rows are constant data of the shell.
struct Command {
    const char *name;   // stable name for the configuration file and the bus ("play-pause")
    const char *label;  // French label shown in the palette
    const char *keys;   // default keys, space-separated ("space", ", shift+left"); "" for none
    int scope;          // CommandScope
    void (*run)();      // what it does
};

constexpr int COMMAND_KEYS_MAX = 3;

// One key with its modifiers.
struct KeySpec {
    int key;       // KEY_*
    char text[8];  // KEY_CHAR: the character (the lower-case letter with ctrl)
    bool ctrl, alt, shift;
};

// Parses one key name; false (out untouched) for anything else.
bool command_parse_key(const char *name, KeySpec *out);
// Parses space-separated key names into out (at most COMMAND_KEYS_MAX); false when the
// text is empty, holds too many keys or a key that does not parse.
bool command_parse_keys(const char *text, KeySpec *out, int *count);
// True when the event is that key. Characters compare their text (Shift is in the
// character itself); other keys compare Shift too. Ctrl and Alt always compare.
bool command_key_matches(const KeySpec &combo, const InputEvent &event);
// The key as a user reads it ("Espace", "Ctrl+P", "Maj+↑", "K").
void command_key_label(const KeySpec &combo, char *out, size_t size);

// Installs the table (kept by pointer: it must outlive the program) and gives every row
// its default keys.
void command_install(const Command *table, int count);
int command_count();
// The row at index (nullptr out of range).
const Command *command_at(int index);
// Index of the row named name, -1 when there is none.
int command_find(const char *name);
// Gives the named row the keys of text instead of its defaults; the same keys leave any
// other row of the same scope. False, with a French reason in error, for an unknown name
// or keys that do not parse.
bool command_bind(const char *name, const char *keys, char *error, size_t size);
// The row of scope whose keys match the event, -1 when none does.
int command_for_key(const InputEvent &event, int scope);
// The row's keys as the user reads them ("Espace", ", / Maj+←"); "" without keys.
void command_keys_label(int index, char *out, size_t size);
// Runs the named row; false when there is no such row.
bool command_run(const char *name);
// Runs the row at index (nothing out of range).
void command_run_at(int index);

// Rows matching a typed filter, best first: every character of the query appears in
// order in the label (case, accents and spaces ignored). A match at the start of a
// word and characters in a row score better; equal scores keep the table order. An
// empty query lists every row in table order. Pure.
std::vector<int> command_filter(const char *query, const std::vector<std::string> &labels);

// The command palette: a filter field over every row with its keys; Enter runs the
// selected row, Escape closes.
void command_open_palette();
