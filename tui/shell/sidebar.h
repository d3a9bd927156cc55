// sidebar: the left column of the frame: the five navigation entries, then the library
// box with its filter chips and the list of the user's library.
//
// The library items are the account's lists read in place (the liked tracks, the
// playlists, the pinned artists, the liked albums, filtered by the chips): an item is
// found from its index without walking or copying the lists, so a frame costs what its
// visible rows cost, and there is no limit to how many there are. The records are
// borrowed from the account's arrays. UI thread only.
#pragma once

#include <jansson.h>

#include "tui/term/terminal.h"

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
// Items in the library list under the current filter.
int sidebar_library_count();
// The library item at index under the current filter; false past either end.
bool sidebar_library_item(int index, LibraryItem *item);
// Sidebar keys: Up, Down, Home, End, Page Up and Page Down (a page is the items the last
// frame showed, less one), Enter and Right (whatever the modifiers). True when the key
// was one of them.
bool sidebar_key(const InputEvent &event);
// Opens the library item as its page.
void sidebar_open_item(int index);
