// clock: milliseconds of the monotonic clock, the time base of every timer of the shell.
#pragma once

#include <cstdint>

int64_t clock_now_ms();
