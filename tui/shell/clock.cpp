// clock: the monotonic clock in milliseconds.
#include "tui/shell/clock.h"

#include <time.h>

int64_t clock_now_ms()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
