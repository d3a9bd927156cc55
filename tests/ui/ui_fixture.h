// Shared pieces of the widget tests: event builders, JSON tracks, a record of the calls
// the widgets make through their hooks, and reading text back from the Screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <jansson.h>

#include "tui/term/terminal.h"
#include "tui/ui/hooks.h"

// Owns one JSON value for the length of a test.
struct Json {
    json_t *value;
    explicit Json(json_t *v) : value(v) {}
    ~Json() { json_decref(value); }
    Json(const Json &) = delete;
    Json &operator=(const Json &) = delete;
    json_t *get() const { return value; }
};

// A JSON array of n tracks with ids "t0".."t<n-1>", titles "Titre 1"..., artists,
// albums and a durationMs of (n + 1) * 61 s.
json_t *make_tracks(int n);

InputEvent key_event(int key);
InputEvent char_event(const char *text, bool ctrl = false, bool alt = false);
InputEvent press_event(int column, int row, int button = MOUSE_LEFT);
InputEvent wheel_event(int column, int row, bool up);

// One call the widgets made through the hooks, in order.
struct HookCall {
    std::string name;   // "play", "add", "like", "menu", "focus_content", "focus_panel"
    std::string track;  // the track's "id" (play: the id at the index)
    int index;          // play: index; menu: x
    int row;            // menu: y
    std::string text;   // play: label; menu: playlist id ("" for none)
};

// Installs hooks that record every call; liked ids and the current track are set by the
// test. Uninstalls them (all entries empty) when it goes away.
struct HookRecorder {
    std::vector<HookCall> calls;
    std::vector<std::string> liked;
    bool has_current = false;
    std::string current_id;
    int current_index = -1;
    std::string queue_label = "File du test";
    HookRecorder();
    ~HookRecorder();
    std::string names() const;  // the call names joined by spaces
};

// The texts of a screen row's cells from column `from`, `count` cells (a continuation
// adds nothing); the whole row by default.
std::string screen_row(int row, int from = 0, int count = -1);
