// loop: one turn of the terminal client's main loop, repeated while g_app.running.
//
// A turn takes in what helper threads finished, composes and flushes the frame when
// anything it shows may have changed, then waits for one input event (with a time-out,
// or until a helper thread wakes the wait) and routes it. Everything runs on the UI
// thread.
//
// A frame is composed when the last turn routed an input event or the terminal was
// resized, a service call or a cover finished, the player's status changed other than by
// playing on (the position is drawn anew when a drawing asks for it), the toast
// appeared or ran out, the session or the friends' activity was asked for, the wall-clock
// minute turned, a time a drawing asked for (clock_redraw_at) came, or the last frame
// still changed cells (one more frame shows that drawing has settled). Otherwise the turn
// only waits. The wait lasts until the next of those timed events, within the bounds
// loop_input_wait_ms gives, instead of a fixed time-out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tui/term/terminal.h"

// Input wait of a turn while paused, or while the last frame still changed cells (ms).
constexpr int LOOP_IDLE_WAIT_MS = 250;
// Input wait of a turn while audio is loading, while the position is dragged, and in the
// last second of a track (ms).
constexpr int LOOP_PLAYING_WAIT_MS = 120;
// Longest input wait of a turn while playing (ms): how late a change of the player's
// state that nothing announces (a failed stream) can be shown.
constexpr int LOOP_PLAYING_LONGEST_WAIT_MS = 1000;
// While playing, a position further than this from where playing on since the last
// frame would have brought it (a seek, a stall) brings a frame (s).
constexpr double LOOP_POSITION_SLACK_S = 0.25;
// Longest input wait of a turn when nothing is due sooner (ms).
constexpr int LOOP_LONGEST_WAIT_MS = 60000;
// While signed out, the session file is tried again after this long (ms).
constexpr int LOOP_SESSION_CHECK_MS = 1500;
// While signed in, the friends' activity is asked again after this long (ms).
constexpr int LOOP_FRIENDS_REFRESH_MS = 30000;

// Sets running and turns the loop until it is cleared.
void loop_run();
// One turn of the loop, waiting loop_input_wait_ms() once its frame is out.
void loop_turn();
// One turn whose input wait is wait_ms instead of loop_input_wait_ms() (tests give a
// wait long enough that only the awaited input or wake can end it).
void loop_turn_waiting(int wait_ms);
// The input wait of a turn now: LOOP_PLAYING_WAIT_MS while audio loads, while the
// position is dragged and in the last second of a track; otherwise the time left until
// the next timed event (a frame asked for by the drawings included), between 0 and
// LOOP_PLAYING_LONGEST_WAIT_MS while playing, LOOP_IDLE_WAIT_MS while paused or while
// the last frame still changed cells, LOOP_LONGEST_WAIT_MS otherwise.
int loop_input_wait_ms();
// The next turn composes a frame whatever else happened.
void loop_want_frame();
// Acts on one input event: quit, resize, and the keys and mouse of what is shown. Every
// event asks for a frame.
void loop_route_event(const InputEvent &event);

// Turn timing, for the benchmarks of large libraries: the UI thread must never stay away
// from its input wait for longer than a frame (LOOP_TURN_BUDGET_US) while it loads,
// opens, sorts, filters or draws a list. Off unless TUNORA_TURN_STATS names a file when
// the client starts (app_start opens it; off, a branch per step is all it costs). When
// on, every busy stretch (from the end of one input wait to the start of the next:
// routing the event, then the next turn's results, ticks and frame) is timed by step on
// the monotonic clock, and as a whole on the thread's CPU clock (on a loaded machine a
// stretch can last long without working long: the CPU time tells the two apart); the
// figures since the last report are written to that file on SIGUSR1 and when the loop
// ends.

// A busy stretch longer than this counts as a stall (one frame at 60 Hz).
constexpr int64_t LOOP_TURN_BUDGET_US = 16000;

// The steps of a busy stretch, in the order they run.
enum LoopStep : int {
    LOOP_STEP_INPUT = 0,    // routing the input event that ended the wait
    LOOP_STEP_RESULTS,      // completions of service calls, covers, pictures
    LOOP_STEP_TICK,         // the player, the page's tick, the saved state, the friends, the bus
    LOOP_STEP_FRAME,        // composing and flushing the frame
    LOOP_STEP_COUNT
};

// What the measured stretches came to (UI thread only).
struct LoopTurnStats {
    int64_t turns;                              // stretches measured
    int64_t over_budget;                        // of them longer than LOOP_TURN_BUDGET_US
    int64_t total_us;                           // their sum
    int64_t longest_us;                         // the longest one...
    int64_t longest_step_us[LOOP_STEP_COUNT];   // ...step by step
    int64_t longest_cpu_us;                     // the most CPU time one stretch used
    int64_t over_budget_cpu;                    // stretches that used more CPU time than
                                                // LOOP_TURN_BUDGET_US
};

// Counts one stretch whose steps took step_us and which used cpu_us of CPU time.
void loop_turn_stats_add(LoopTurnStats *stats, const int64_t step_us[LOOP_STEP_COUNT], int64_t cpu_us);
// The figures as "name value" lines (turns, over_16ms, longest_us, longest_input_us,
// longest_results_us, longest_tick_us, longest_frame_us, total_us, longest_cpu_us,
// over_16ms_cpu); the length written, or 0 when it does not fit.
size_t loop_turn_stats_format(const LoopTurnStats &stats, char *out, size_t size);
// Starts timing the turns, reported to path (a new file written beside it, then renamed
// over it; a link there is not followed), and takes SIGUSR1 as the demand for a report.
// False, and nothing timed, when path is null or empty or too long.
bool loop_turn_stats_open(const char *path);
// Writes the figures since the last report and starts counting again; false when timing
// is off or the file cannot be written.
bool loop_turn_stats_report();
