// clock: the monotonic clock in milliseconds, and the earliest frame asked for.
#include "tui/model/clock.h"

#include <cmath>
#include <time.h>

namespace {
int64_t g_redraw_at = 0; // UI thread only; 0 when nothing was asked
} // namespace

int64_t clock_now_ms()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void clock_redraw_at(int64_t when_ms)
{
    if (when_ms <= 0)
        when_ms = 1;
    if (g_redraw_at == 0 || when_ms < g_redraw_at)
        g_redraw_at = when_ms;
}

void clock_redraw_after(double seconds)
{
    if (!(seconds >= CLOCK_REDRAW_SOONEST_S))
        seconds = CLOCK_REDRAW_SOONEST_S;
    if (seconds > 86400)
        seconds = 86400;
    clock_redraw_at(clock_now_ms() + static_cast<int64_t>(std::ceil(seconds * 1000)) + 1);
}

int64_t clock_take_redraw()
{
    int64_t when = g_redraw_at;
    g_redraw_at = 0;
    return when;
}
