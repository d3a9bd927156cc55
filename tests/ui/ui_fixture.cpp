// Shared pieces of the widget tests (see ui_fixture.h).
#include "ui_fixture.h"

#include <cstring>

#include "common/str.h"
#include "tui/net/json.h"
#include "tui/term/screen.h"

// Builds the inputs of the widget tests and catches what the widgets do with them. The track and
// event builders hold no state, while HookRecorder installs hooks that append to its own list
// through one file-wide pointer. That pointer allows one recorder at a time, and it must outlive
// any widget call that can reach a hook. The builder here returns a new reference that the caller
// has to release, usually by wrapping it in Json.
json_t *make_tracks(int n)
{
    json_t *array = json_array();
    for (int i = 0; i < n; i++) {
        char text[64];
        json_t *track = json_object();
        str_format(text, sizeof text, "t%d", i);
        json_object_set_new(track, "id", json_string(text));
        str_format(text, sizeof text, "Titre %d", i + 1);
        json_object_set_new(track, "title", json_string(text));
        str_format(text, sizeof text, "Artiste %d", i + 1);
        json_object_set_new(track, "artist", json_string(text));
        str_format(text, sizeof text, "Album %d", i + 1);
        json_object_set_new(track, "album", json_string(text));
        json_object_set_new(track, "durationMs", json_integer((i + 1) * 61000));
        // The "_new" calls take over the reference they are given, so releasing the array frees
        // the tracks and their fields too.
        json_array_append_new(array, track);
    }
    return array;
}

InputEvent key_event(int key)
{
    // Zeroing the event leaves ctrl and alt off unless a builder sets them.
    InputEvent e{};
    e.kind = EVENT_KEY;
    e.key = key;
    return e;
}

InputEvent char_event(const char *text, bool ctrl, bool alt)
{
    InputEvent e = key_event(KEY_CHAR);
    str_copy(e.text, text);
    e.ctrl = ctrl;
    e.alt = alt;
    return e;
}

InputEvent press_event(int column, int row, int button)
{
    InputEvent e{};
    e.kind = EVENT_MOUSE;
    e.action = MOUSE_PRESS;
    e.button = button;
    e.column = column;
    e.row = row;
    return e;
}

InputEvent wheel_event(int column, int row, bool up)
{
    InputEvent e{};
    e.kind = EVENT_MOUSE;
    // The direction is carried by the action; the button keeps its zero value.
    e.action = up ? MOUSE_WHEEL_UP : MOUSE_WHEEL_DOWN;
    e.column = column;
    e.row = row;
    return e;
}

namespace {
// The hook lambdas capture nothing, so this pointer is their only way to the recorder.
HookRecorder *g_recorder = nullptr;

void record(const char *name, json_t *track, int index, int row, const char *text)
{
    g_recorder->calls.push_back({name, json_get_text(track, "id"), index, row, text ? text : ""});
}
} // namespace

HookRecorder::HookRecorder()
{
    g_recorder = this;
    WidgetHooks hooks{};
    hooks.queue_play_list = [](json_t *list, int index, const char *label) {
        record("play", json_array_get(list, static_cast<size_t>(index)), index, 0, label);
    };
    hooks.queue_add = [](json_t *track) { record("add", track, 0, 0, nullptr); };
    // The returned pointer stays valid only until the recorder's label is changed or destroyed.
    hooks.queue_label = [] { return g_recorder->queue_label.c_str(); };
    hooks.now_playing = [](char *id, size_t size, int *queue_index) {
        // The id and index are filled in even when has_current is false, so a test can check that
        // a widget obeys the return value and not leftover data.
        str_copy(id, size, g_recorder->current_id);
        *queue_index = g_recorder->current_index;
        return g_recorder->has_current;
    };
    hooks.like_toggle = [](json_t *track) { record("like", track, 0, 0, nullptr); };
    hooks.is_liked = [](const char *id) {
        for (const std::string &liked : g_recorder->liked) {
            if (liked == id)
                return true;
        }
        return false;
    };
    hooks.open_track_menu = [](json_t *track, int x, int y, const char *playlist_id) {
        record("menu", track, x, y, playlist_id);
    };
    hooks.focus_content = [] { record("focus_content", nullptr, 0, 0, nullptr); };
    hooks.focus_panel = [] { record("focus_panel", nullptr, 0, 0, nullptr); };
    hooks_install(&hooks);
}

HookRecorder::~HookRecorder()
{
    // The hooks go first, so that none is still installed once the pointer they use is null.
    hooks_install(nullptr);
    g_recorder = nullptr;
}

// One string lets a test compare the kind, number and order of calls at once; it is empty when
// nothing was called.
std::string HookRecorder::names() const
{
    std::string out;
    for (const HookCall &call : calls) {
        if (!out.empty())
            out += ' ';
        out += call.name;
    }
    return out;
}

std::string screen_row(int row, int from, int count)
{
    std::string s;
    int end = count < 0 ? screen_width() : from + count;
    // The second bound clips a range that runs past the right edge of the screen.
    for (int c = from; c < end && c < screen_width(); c++)
        s += screen_cell(c, row)->text;
    return s;
}
