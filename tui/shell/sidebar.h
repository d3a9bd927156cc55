// sidebar: the left column of the frame: the five navigation entries, then the library
// box with its filter chips and the list of the user's library.
//
// The library items are rebuilt from the account's lists on every frame (the liked
// tracks, the playlists, the pinned artists, the liked albums, filtered by the chips);
// the key code of the same turn reads them through sidebar_library_*. The records are
// borrowed from the account's arrays, which only change in completions, before the next
// frame rebuilds the list. UI thread only.
#pragma once

#include <jansson.h>

#include "tui/term/terminal.h"

constexpr int SIDEBAR_LIBRARY_MAX = 600;

enum LibraryKind : int {
    LIBRARY_LIKED = 0,
    LIBRARY_PLAYLIST = 1,
    LIBRARY_ARTIST = 2,
    LIBRARY_ALBUM = 3,
};

struct LibraryItem {
    int kind;          // LibraryKind
    json_t *record;    // borrowed from the account's array (nullptr for the liked tracks)
};

// Draws the sidebar (width S, height rows, compact when S is 6) and its regions.
void sidebar_draw(int width, int height, bool compact);
// Library item index of the last frame, or nullptr past the end.
const LibraryItem *sidebar_library_item(int index);
// Rebuilds the library items from the account (done by sidebar_draw; exposed for keys
// that run before any frame).
void sidebar_library_rebuild();
// Sidebar keys: Up, Down, Home, End, Enter and Right (whatever the modifiers). True when
// the key was one of them.
bool sidebar_key(const InputEvent &event);
// Opens the library item as its page.
void sidebar_open_item(int index);
