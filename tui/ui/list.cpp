// list: the ensure-visible rule and the keys of a plain list.
#include "tui/ui/list.h"

#include <algorithm>

#include "tui/ui/region.h"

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
    if (state->selected >= state->scroll + visible)
        state->scroll = state->selected - visible + 1;
    state->scroll = std::min(state->scroll, count - visible);
    state->scroll = std::max(state->scroll, 0);
}

bool list_key(ListState *state, int count, int visible, const InputEvent &event)
{
    if (event.kind != EVENT_KEY || count <= 0)
        return false;
    int step = std::max(visible, 2) - 1;
    // 64 bits: a state left far out of range must not overflow on the way back.
    int64_t target = state->selected;
    switch (event.key) {
    case KEY_UP: target -= 1; break;
    case KEY_DOWN: target += 1; break;
    case KEY_HOME: target = 0; break;
    case KEY_END: target = count - 1; break;
    case KEY_PAGE_UP: target -= step; break;
    case KEY_PAGE_DOWN: target += step; break;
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
    if (state->selected < state->scroll)
        state->selected = state->scroll;
}
