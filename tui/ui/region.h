// region: the click regions through which the mouse reaches what the last frame drew.
//
// While a frame is drawn, widgets register the rectangles they occupy together with a
// click handler and/or a wheel handler. Each rectangle is cut to the screen's clip
// rectangle when it is registered; at most REGION_MAX are kept per frame, in drawing
// order, so a region registered later lies on top of an earlier one:
//
//   region_reset()                  start of the frame, before anything is drawn
//   region_add*(...)                 during drawing
//   region_route_mouse(event, ...)   main loop, after the flush: the topmost region
//                                    under the pointer gets the press or the wheel turn
//
// Everything here belongs to the UI thread.
#pragma once

#include <cstdint>

#include "tui/term/terminal.h"

// Regions honoured per frame; later registrations are ignored.
constexpr int REGION_MAX = 1500;

// A left press at most this long after the previous left press on the same cell is a
// double click.
constexpr int64_t REGION_DOUBLE_CLICK_MS = 449;

struct ClickRegion;

// Called with a copy of the region, the mouse event and whether it was a double click.
using RegionClickFn = void (*)(const ClickRegion &region, const InputEvent &event,
                               bool double_click);
// Called with a copy of the region and the step: -1 for wheel up, +1 for wheel down.
using RegionWheelFn = void (*)(const ClickRegion &region, int step);

// One registered rectangle (cells, already cut to the clip).
struct ClickRegion {
    int x, y, width, height;
    RegionClickFn on_click;  // or nullptr
    RegionWheelFn on_wheel;  // or nullptr
    int32_t index;           // row or item index, or a count, as the widget needs
    int32_t flag;            // widget-specific (item regions: activate at once)
    void *context;           // the widget's list context
    void *data;              // usually the list's ListState; a text field's TextField
};

// Empties the table (start of every frame).
void region_reset();
// Cuts the rectangle to the clip and stores it; nothing when the table is full or
// nothing of the rectangle lies inside the clip.
void region_add(int x, int y, int width, int height, RegionClickFn on_click,
                RegionWheelFn on_wheel, int32_t index, int32_t flag, void *context,
                void *data);
// region_add with only a click handler (no data).
void region_add_click(int x, int y, int width, int height, RegionClickFn on_click,
                      int32_t index, int32_t flag, void *context);
// region_add with only a wheel handler (no flag, no data).
void region_add_wheel(int x, int y, int width, int height, RegionWheelFn on_wheel,
                      int32_t index, void *context);
// Topmost region containing the cell, or nullptr. Valid until the next registration or
// reset.
const ClickRegion *region_at(int x, int y);
// Topmost region containing the cell that has a wheel handler, or nullptr.
const ClickRegion *region_wheel_at(int x, int y);
// Regions registered in this frame.
int region_count();

// The keyboard focus: the data of the region whose widget takes the typing (a text
// field's TextField), or nullptr. A press that misses it takes the focus away (see
// region_route_mouse); the widget owning the data gives it meaning.
void *region_focus();
void region_set_focus(void *data);

// The previous left press, kept by the main loop between events.
struct ClickMemory {
    int64_t time_ms;  // when it happened (monotonic clock)
    int column, row;
    bool armed;       // false once a double click has used it (or before any press)
};

// Records a press and says whether it is a double click: a left press on the same cell
// as the remembered left press, at most REGION_DOUBLE_CLICK_MS later. A double click
// disarms the memory, so that a third click starts a new pair. Other buttons neither
// count nor are remembered.
bool region_double_click(ClickMemory *memory, const InputEvent &event, int64_t now_ms);

// Routes a mouse event through the regions of the last frame:
//   wheel - the on_wheel handler of region_wheel_at(pointer) gets -1 (up) or +1 (down);
//   press - middle presses are ignored; otherwise the double-click rule above runs and
//           the on_click handler of region_at(pointer) gets the event. A press that
//           finds no region or a region without a click handler takes the focus
//           away when deactivate_on_miss is set; a press on a region whose data is not
//           the focus (the active text field) takes it away before the handler runs.
// Releases and drags are the caller's (seek and volume drags). Returns true when a
// handler ran.
bool region_route_mouse(const InputEvent &event, ClickMemory *memory, int64_t now_ms,
                        bool deactivate_on_miss);
