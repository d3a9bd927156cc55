// clock: milliseconds of the monotonic clock, the time base of every timer of the shell,
// and the times at which the frame changes by itself.
//
// The loop composes a frame only when something changed (tui/shell/loop.h). A part of the
// frame that moves with time alone, such as a typing pause that runs out while drawing,
// says when with clock_redraw_at; the loop's wait ends then and that turn composes.
// UI thread only.
#pragma once

#include <cstdint>

int64_t clock_now_ms();
// Asks for a frame to be composed at when_ms (monotonic) or soon after; the earliest of
// the times asked since the last clock_take_redraw wins.
void clock_redraw_at(int64_t when_ms);
// The earliest time asked for since the last call, or 0 when none; forgets it.
int64_t clock_take_redraw();
// clock_redraw_at for `seconds` from now (what playing on for that long changes), but
// not sooner than CLOCK_REDRAW_SOONEST_S: the player publishes its position about ten
// times a second, so a change due sooner is seen at the next publication anyway, and
// asking for it at once would only find the position not moved yet.
void clock_redraw_after(double seconds);
constexpr double CLOCK_REDRAW_SOONEST_S = 0.1;
