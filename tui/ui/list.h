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

// How a key moves a list selection.
enum ListMotion : int {
    LIST_MOVE_NONE = 0,
    LIST_MOVE_UP, LIST_MOVE_DOWN, LIST_MOVE_FIRST, LIST_MOVE_LAST,
    LIST_MOVE_PAGE_UP, LIST_MOVE_PAGE_DOWN, LIST_MOVE_HALF_UP, LIST_MOVE_HALF_DOWN,
};
// Up/Down and "k"/"j", Home/End and "g"/"G", Page Up/Down, Ctrl+U/Ctrl+D (half a page).
// The letters move nothing while a text field has the text focus (it types them).
ListMotion list_motion(const InputEvent &event);

// The motions of list_motion (a page is max(visible, 2) - 1 items, half a page
// visible / 2) on a plain list of count items; true when the key was one of them and
// count > 0.
bool list_key(ListState *state, int count, int visible, const InputEvent &event);

// The wheel handler of a list region (region.data is the ListState, region.index the item
// count): the scroll moves three items per step within 0 .. count - 1 and the selection
// follows it down when it would be left above.
struct ClickRegion;
void list_wheel(const ClickRegion &region, int step);
