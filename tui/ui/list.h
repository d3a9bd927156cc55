// list: the selection and scroll of a list, and the keys that move them.
//
// A page owns one ListState per list it shows and resets it to (0, 0) when it loads new
// data; the widgets bring it back into range on every draw (list_clamp), so an
// out-of-range state is corrected instead of rejected. UI thread only.
#pragma once

#include <cstdint>

#include "tui/term/terminal.h"

struct ListState {
    int32_t selected;  // index of the selected item
    int32_t scroll;    // first visible item (tile grids: first visible row)
};

// Keeps the selection inside 0 .. count - 1 and visible among `visible` items from the
// scroll; the scroll never leaves 0 .. count - visible. A count of 0 or less gives (0, 0).
void list_clamp(ListState *state, int count, int visible);

// Up, Down, Home, End, Page Up and Page Down (a page is max(visible, 2) - 1 items) on a
// plain list of count items; true when the key was one of them and count > 0.
bool list_key(ListState *state, int count, int visible, const InputEvent &event);

// The wheel handler of a list region (region.data is the ListState, region.index the item
// count): the scroll moves three items per step within 0 .. count - 1 and the selection
// follows it down when it would be left above.
struct ClickRegion;
void list_wheel(const ClickRegion &region, int step);
