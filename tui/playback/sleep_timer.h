// sleep_timer: pauses playback after a chosen number of minutes, or stops it at the end
// of the current track instead of moving on.
//
// The player bar's moon button opens a menu of SLEEP_TIMER_ENTRY_COUNT entries; the
// chosen one goes to sleep_timer_choose. The main loop checks the deadline every turn
// (sleep_timer_check) and the queue asks sleep_timer_take_end_of_track when a track
// ends. Times come from the playback clock (playback_now_ms).
#pragma once

#include <cstdint>

// The timer (UI thread only). At most one of the two is set.
struct SleepTimer {
    int64_t pause_deadline_ms; // monotonic ms; 0 when no timed pause is set
    bool stop_at_end;          // stop when the current track ends
};

// Menu entries, in the menu's order.
enum SleepTimerEntry {
    SLEEP_TIMER_15_MIN = 0,
    SLEEP_TIMER_30_MIN = 1,
    SLEEP_TIMER_45_MIN = 2,
    SLEEP_TIMER_1_H = 3,
    SLEEP_TIMER_END_OF_TRACK = 4,
    SLEEP_TIMER_CANCEL = 5,
    SLEEP_TIMER_ENTRY_COUNT = 6,
};

// Title and entry labels of the menu.
extern const char SLEEP_TIMER_MENU_TITLE[];
extern const char *const SLEEP_TIMER_LABELS[SLEEP_TIMER_ENTRY_COUNT];

// Clears the timer, applies the entry and shows its message. Out-of-range entries do
// nothing.
void sleep_timer_choose(int entry);
// When the deadline has come (at or before now): clears it, pauses the player and says
// so. Returns true when it fired.
bool sleep_timer_check(int64_t now_ms);
// When the stop-at-end flag is set: clears it, says so and returns true (the caller
// then does not advance the queue).
bool sleep_timer_take_end_of_track();
// True while a deadline or the stop-at-end flag is set (the moon button's colour).
bool sleep_timer_active();
// The timer as it is now.
const SleepTimer &sleep_timer_state();
