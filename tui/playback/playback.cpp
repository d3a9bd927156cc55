// playback: the player-driven tasks of a main-loop turn. The tasks themselves live in
// their modules; this file only fixes their order.
#include "tui/playback/playback.h"

#include "tui/playback/playback_hooks.h"
#include "tui/playback/queue.h"
#include "tui/playback/report.h"
#include "tui/playback/sleep_timer.h"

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
