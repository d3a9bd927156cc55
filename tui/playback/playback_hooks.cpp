// playback_hooks: the installed table (UI thread only) and the calls through it.
#include "tui/playback/playback_hooks.h"

#include <cstdarg>
#include <time.h>

#include "common/str.h"

namespace {
// Value-initialised, so each hook is null and the calls below work before anything is installed.
PlaybackHooks g_hooks{}; // UI thread only
} // namespace

void playback_set_hooks(const PlaybackHooks &hooks)
{
    // Replaces the whole table: a member left null in the new one drops the earlier hook.
    g_hooks = hooks;
}

int64_t playback_now_ms()
{
    if (g_hooks.now_ms != nullptr)
        return g_hooks.now_ms();
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying so a 32-bit tv_sec cannot overflow; 12 s and 345,678,901 ns give
    // 12,345, the rest of the millisecond dropped.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void playback_message(const char *text, PlaybackMessageKind kind)
{
    if (g_hooks.show_message != nullptr)
        g_hooks.show_message(text, kind);
}

void playback_messagef(PlaybackMessageKind kind, const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    str_vformat(text, sizeof text, format, args);
    va_end(args);
    // The text lives on this stack frame, so a hook that keeps it must copy it.
    playback_message(text, kind);
}

void playback_set_balance(int64_t balance)
{
    if (g_hooks.set_balance != nullptr)
        g_hooks.set_balance(balance);
}

void playback_track_changed()
{
    if (g_hooks.track_changed != nullptr)
        g_hooks.track_changed();
}
