// sleep_timer: one record and a table of menu entries; the minutes of each entry sit
// next to its label so that the menu and the effect cannot drift apart.
#include "tui/playback/sleep_timer.h"

#include "tui/playback/playback_hooks.h"
#include "tui/playback/player.h"

namespace {
SleepTimer g_sleep{}; // UI thread only
} // namespace

const char SLEEP_TIMER_MENU_TITLE[] = "Minuterie de sommeil";

namespace {
// Minutes of a timed pause per entry; 0 for the two entries that set no deadline.
constexpr int SLEEP_ENTRY_MINUTES[SLEEP_TIMER_ENTRY_COUNT] = {15, 30, 45, 60, 0, 0};
} // namespace

const char *const SLEEP_TIMER_LABELS[SLEEP_TIMER_ENTRY_COUNT] = {
    "15 min", "30 min", "45 min", "1 h", "Fin du titre", "Annuler la minuterie",
};

void sleep_timer_choose(int entry)
{
    if (entry < 0 || entry >= SLEEP_TIMER_ENTRY_COUNT)
        return;
    g_sleep = SleepTimer{};
    if (entry == SLEEP_TIMER_END_OF_TRACK) {
        g_sleep.stop_at_end = true;
        playback_message("Minuterie : arrêt à la fin du titre", PLAYBACK_INFO);
    } else if (entry == SLEEP_TIMER_CANCEL) {
        playback_message("Minuterie désactivée", PLAYBACK_INFO);
    } else {
        int minutes = SLEEP_ENTRY_MINUTES[entry];
        g_sleep.pause_deadline_ms = playback_now_ms() + static_cast<int64_t>(minutes) * 60000;
        playback_messagef(PLAYBACK_INFO, "Minuterie : pause dans %d min", minutes);
    }
}

bool sleep_timer_check(int64_t now_ms)
{
    if (g_sleep.pause_deadline_ms == 0 || g_sleep.pause_deadline_ms > now_ms)
        return false;
    g_sleep.pause_deadline_ms = 0;
    player_set_paused(true);
    playback_message("Minuterie : lecture en pause", PLAYBACK_INFO);
    return true;
}

bool sleep_timer_take_end_of_track()
{
    if (!g_sleep.stop_at_end)
        return false;
    g_sleep.stop_at_end = false;
    playback_message("Minuterie : fin du titre, lecture arrêtée", PLAYBACK_INFO);
    return true;
}

bool sleep_timer_active()
{
    return g_sleep.pause_deadline_ms != 0 || g_sleep.stop_at_end;
}

const SleepTimer &sleep_timer_state()
{
    return g_sleep;
}
