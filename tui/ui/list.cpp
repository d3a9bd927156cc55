// list: the ensure-visible rule and the keys of a plain list.
#include "tui/ui/list.h"
#include "tui/ui/text_field.h"

#include <algorithm>

#include "tui/ui/region.h"

// Keeps a selected index and a scroll offset consistent with a list's length and its window. Keys
// pass through list_motion, which only names the movement; list_key applies it to the selection
// and lets list_clamp bring the scroll along. list_wheel works the other way round, moving the
// scroll and pulling the selection after it. All of them change the caller's ListState in place.
void list_clamp(ListState *state, int count, int visible)
{
    if (count <= 0) {
        state->selected = 0;
        state->scroll = 0;
        return;
    }
    visible = std::max(visible, 1);
    state->selected = std::clamp(state->selected, 0, count - 1);
    if (state->selected < state->scroll)
        state->scroll = state->selected;
    // With 10 items, 4 visible and selection 9, a scroll of 0 becomes 6, the smallest that shows
    // the item.
    if (state->selected >= state->scroll + visible)
        state->scroll = state->selected - visible + 1;
    // The order matters: a list shorter than its window gives a negative limit here, which the
    // next line lifts to 0.
    state->scroll = std::min(state->scroll, count - visible);
    state->scroll = std::max(state->scroll, 0);
}

ListMotion list_motion(const InputEvent &event)
{
    if (event.kind != EVENT_KEY)
        return LIST_MOVE_NONE;
    switch (event.key) {
    case KEY_UP: return LIST_MOVE_UP;
    case KEY_DOWN: return LIST_MOVE_DOWN;
    case KEY_HOME: return LIST_MOVE_FIRST;
    case KEY_END: return LIST_MOVE_LAST;
    case KEY_PAGE_UP: return LIST_MOVE_PAGE_UP;
    case KEY_PAGE_DOWN: return LIST_MOVE_PAGE_DOWN;
    case KEY_CHAR: break;
    default: return LIST_MOVE_NONE;
    }
    // The letters belong to a text field while one is typing.
    if (event.alt || text_field_active() != nullptr || event.text[1] != '\0')
        return LIST_MOVE_NONE;
    if (event.ctrl)
        return event.text[0] == 'd' ? LIST_MOVE_HALF_DOWN : event.text[0] == 'u' ? LIST_MOVE_HALF_UP : LIST_MOVE_NONE;
    switch (event.text[0]) {
    case 'j': return LIST_MOVE_DOWN;
    case 'k': return LIST_MOVE_UP;
    case 'g': return LIST_MOVE_FIRST;
    case 'G': return LIST_MOVE_LAST;
    default: return LIST_MOVE_NONE;
    }
}

bool list_key(ListState *state, int count, int visible, const InputEvent &event)
{
    if (event.kind != EVENT_KEY || count <= 0)
        return false;
    // A page leaves one item of the previous view visible, and is still 1 when a single item fits.
    int step = std::max(visible, 2) - 1;
    // 64 bits: a state left far out of range must not overflow on the way back.
    int64_t target = state->selected;
    switch (list_motion(event)) {
    case LIST_MOVE_UP: target -= 1; break;
    case LIST_MOVE_DOWN: target += 1; break;
    case LIST_MOVE_FIRST: target = 0; break;
    case LIST_MOVE_LAST: target = count - 1; break;
    case LIST_MOVE_PAGE_UP: target -= step; break;
    case LIST_MOVE_PAGE_DOWN: target += step; break;
    case LIST_MOVE_HALF_UP: target -= std::max(visible / 2, 1); break;
    case LIST_MOVE_HALF_DOWN: target += std::max(visible / 2, 1); break;
    default: return false;
    }
    state->selected = static_cast<int32_t>(std::clamp<int64_t>(target, 0, count - 1));
    list_clamp(state, count, std::max(visible, 1));
    return true;
}

void list_wheel(const ClickRegion &region, int step)
{
    auto *state = static_cast<ListState *>(region.data);
    int count = region.index;
    if (state == nullptr || count <= 0)
        return;
    state->scroll = std::clamp(state->scroll + 3 * step, 0, count - 1);
    // Left above the window, the selection would make list_clamp pull the scroll back. From scroll
    // 0 and selection 1, one step down gives 3 for both.
    if (state->selected < state->scroll)
        state->selected = state->scroll;
}
