// region: a fixed table of REGION_MAX rectangles, filled in drawing order during a frame
// and searched from the end (the topmost region first) when the mouse arrives.
#include "tui/ui/region.h"

#include <algorithm>
#include <cstdlib>

#include "tui/term/screen.h"

namespace {
// Only the first g_region_count slots belong to the current frame; later slots may still hold
// regions from an earlier one.
ClickRegion g_regions[REGION_MAX]; // UI thread only
int g_region_count = 0;             // UI thread only
// Compared by address and not dereferenced here, but text_field_active casts it to TextField, so
// whatever is stored must be a TextField that outlives its focus, or nullptr.
void *g_focus = nullptr;            // UI thread only: the keyboard focus's data
} // namespace

void region_reset()
{
    // Dropping the count is enough, since searches stop at it. The focus is left alone, so a field
    // keeps it from frame to frame.
    g_region_count = 0;
}

int region_count()
{
    return g_region_count;
}

void region_add(int x, int y, int width, int height, RegionClickFn on_click,
                RegionWheelFn on_wheel, int32_t index, int32_t flag, void *context,
                void *data)
{
    if (g_region_count >= REGION_MAX || width <= 0 || height <= 0)
        return;
    int clip_left, clip_top, clip_right, clip_bottom;
    screen_get_clip(&clip_left, &clip_top, &clip_right, &clip_bottom);
    // Cut in 64 bits: the unlimited clip reaches 2^20 and callers may pass large sizes.
    int64_t left = std::max<int64_t>(x, clip_left);
    int64_t top = std::max<int64_t>(y, clip_top);
    // The cast comes before the addition, so x + width cannot overflow int. With x = -3, width =
    // 10 and a clip from 0 to 80, left is 0 and right is 7, which stores a width of 7.
    int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + width, clip_right);
    int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + height, clip_bottom);
    if (right <= left || bottom <= top)
        return;
    ClickRegion &r = g_regions[g_region_count++];
    r.x = static_cast<int>(left);
    r.y = static_cast<int>(top);
    r.width = static_cast<int>(right - left);
    r.height = static_cast<int>(bottom - top);
    r.on_click = on_click;
    r.on_wheel = on_wheel;
    r.index = index;
    r.flag = flag;
    r.context = context;
    r.data = data;
}

void region_add_click(int x, int y, int width, int height, RegionClickFn on_click,
                      int32_t index, int32_t flag, void *context)
{
    region_add(x, y, width, height, on_click, nullptr, index, flag, context, nullptr);
}

void region_add_wheel(int x, int y, int width, int height, RegionWheelFn on_wheel,
                      int32_t index, void *context)
{
    region_add(x, y, width, height, nullptr, on_wheel, index, 0, context, nullptr);
}

namespace {
bool region_contains(const ClickRegion &r, int x, int y)
{
    // Right and bottom edges are exclusive: x = 5 with width 3 covers columns 5, 6 and 7.
    return x >= r.x && x - r.x < r.width && y >= r.y && y - r.y < r.height;
}
} // namespace

const ClickRegion *region_at(int x, int y)
{
    for (int i = g_region_count - 1; i >= 0; i--) {
        if (region_contains(g_regions[i], x, y))
            return &g_regions[i];
    }
    return nullptr;
}

const ClickRegion *region_wheel_at(int x, int y)
{
    for (int i = g_region_count - 1; i >= 0; i--) {
        // Regions without a wheel handler are looked through, so a clickable row drawn over a
        // scrolling area does not block its wheel.
        if (g_regions[i].on_wheel != nullptr && region_contains(g_regions[i], x, y))
            return &g_regions[i];
    }
    return nullptr;
}

bool region_double_click(ClickMemory *memory, const InputEvent &event, int64_t now_ms)
{
    // Leaves the memory untouched, so a right press between two left presses does not break the
    // pair.
    if (event.kind != EVENT_MOUSE || event.action != MOUSE_PRESS || event.button != MOUSE_LEFT)
        return false;
    // After a press at 1000 ms, one at 1449 is a double click; one at 1450 is not and becomes the
    // new first press. A time earlier than the remembered one never pairs.
    bool twice = memory->armed && memory->column == event.column && memory->row == event.row &&
                 now_ms >= memory->time_ms && now_ms - memory->time_ms <= REGION_DOUBLE_CLICK_MS;
    if (twice) {
        memory->armed = false;
        return true;
    }
    memory->time_ms = now_ms;
    memory->column = event.column;
    memory->row = event.row;
    memory->armed = true;
    return false;
}

void *region_focus()
{
    return g_focus;
}

void region_set_focus(void *data)
{
    g_focus = data;
}

bool region_route_mouse(const InputEvent &event, ClickMemory *memory, int64_t now_ms,
                        bool deactivate_on_miss)
{
    if (event.kind != EVENT_MOUSE)
        return false;
    if (event.action == MOUSE_WHEEL_UP || event.action == MOUSE_WHEEL_DOWN) {
        const ClickRegion *found = region_wheel_at(event.column, event.row);
        if (found == nullptr)
            return false;
        // The handler gets a copy: it may draw or register regions of its own.
        ClickRegion copy = *found;
        copy.on_wheel(copy, event.action == MOUSE_WHEEL_UP ? -1 : 1);
        return true;
    }
    if (event.action != MOUSE_PRESS || event.button == MOUSE_MIDDLE)
        return false;
    // Runs before the lookup, so presses that hit no region are remembered too.
    bool twice = region_double_click(memory, event, now_ms);
    const ClickRegion *found = region_at(event.column, event.row);
    // Unlike the wheel, a press does not fall through: a topmost region without a click handler
    // hides clickable ones below it.
    if (found == nullptr || found->on_click == nullptr) {
        if (deactivate_on_miss)
            region_set_focus(nullptr);
        return false;
    }
    ClickRegion copy = *found;
    // Applies whatever deactivate_on_miss says, and must precede the handler, which may set the
    // focus itself as field_clicked does. Regions from region_add_click carry null data, so
    // pressing one drops any focus.
    if (g_focus != nullptr && copy.data != g_focus)
        region_set_focus(nullptr);
    copy.on_click(copy, event, twice);
    return true;
}
