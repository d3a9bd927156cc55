// playback: the hooks table and the player-driven tasks of a main-loop turn. The tasks
// themselves live in their modules; this file only fixes their order.
#include "tui/playback/playback.h"

#include <cstdarg>
#include <time.h>

#include "common/str.h"
#include "tui/playback/queue.h"
#include "tui/playback/report.h"
#include "tui/playback/sleep_timer.h"

static PlaybackHooks g_hooks{}; // UI thread only

void playback_set_hooks(const PlaybackHooks &hooks)
{
    g_hooks = hooks;
}

int64_t playback_now_ms()
{
    if (g_hooks.now_ms != nullptr)
        return g_hooks.now_ms();
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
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

void playback_tick(const PlayerStatus &status)
{
    int64_t now = playback_now_ms();
    report_count_listened(status, now);
    report_heartbeat(status, now);
    sleep_timer_check(now);
    queue_on_player(status);
}

void playback_sign_out_local()
{
    report_play_finish(false);
    player_stop();
    queue_clear_current();
}

void playback_exit_reports(bool signed_in)
{
    if (signed_in && report_mark().playing) {
        PlayerStatus status{};
        player_snapshot(&status);
        report_now_playing(status, false, true);
    }
    report_play_finish(true);
}
