// loop: the turn of the main loop. Steps run in a fixed order every turn:
//   1. results of helper threads (finished service calls, newly loaded covers)
//   2. work driven by the player and the clock (signed in: the player-driven tasks on
//      one snapshot, the friends' activity; signed out: the session file)
//   3. the frame, composed whole and flushed as a difference, when anything it shows may
//      have changed since the last one
//   4. one input event, waited for with the turn's time-out, then routed
// so that what the helpers finished shows in the frame of the same turn. Periodic work
// driven by the clock sits between them, for the same reason.
//
// Composing a 200 x 60 frame costs about 0.3 ms and each wake-up of an idle process
// about as much again on this kind of machine; an idle client that composed every 250 ms
// spent 0.4 % of a core doing nothing. Skipping unchanged turns and sleeping until the
// next timed event removes both costs.
#include "tui/shell/loop.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tui/artwork/artwork.h"
#include "tui/net/api.h"
#include "tui/playback/playback.h"
#include "tui/playback/player.h"
#include "tui/playback/sleep_timer.h"
#include "tui/model/account.h"
#include "tui/shell/app_state.h"
#include "tui/shell/bus_link.h"
#include "tui/model/clock.h"
#include "tui/shell/frame.h"
#include "tui/shell/input.h"
#include "tui/model/nav.h"
#include "tui/shell/persist.h"
#include "tui/shell/player_bar.h"
#include "tui/shell/signin.h"
#include "tui/model/toast.h"
#include "tui/term/screen.h"
#include "common/wake.h"

namespace {

// What the loop knows of the last composed frame, to tell whether a turn has anything
// new to show (UI thread only).
struct LoopFrame {
    bool wanted = true;        // an event or a caller asked for the next frame
    bool settling = false;     // the last frame changed cells: compose one more, soon
    int64_t due_ms = 0;        // a drawing asked for a frame then (monotonic; 0: none)
    int64_t page_due_ms = 0;   // the page's tick asked for a turn then (monotonic; 0: none)
    int64_t minute = -1;       // wall-clock minute of the last frame
    int64_t frame_ms = 0;      // when the last frame was composed (monotonic)
    PlayerStatus player{};     // the player's status the last frame showed
    bool toast_shown = false;  // the last frame showed the toast...
    int64_t toast_expiry = 0;  // ...that runs out then
    bool resized = false;      // a resize came since the last turn
};

LoopFrame g_loop;

// Turn timing (see loop.h): off unless loop_turn_stats_open succeeded (UI thread only,
// but for the flag the signal handler sets).
struct TurnTiming {
    bool on = false;
    char path[4096] = "";
    int64_t step_start_ns = 0;                 // when the step being timed started
    int64_t stretch_cpu_ns = 0;                // the thread's CPU clock when the stretch started
    int64_t step_ns[LOOP_STEP_COUNT] = {};     // the current stretch so far
    LoopTurnStats stats{};                     // since the last report
};

TurnTiming g_timing;
volatile sig_atomic_t g_timing_asked = 0;      // SIGUSR1 came: report at the next wait

int64_t clock_ns(clockid_t clock)
{
    struct timespec ts {};
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t monotonic_ns()
{
    return clock_ns(CLOCK_MONOTONIC);
}

// The step that just ended took the time since the last mark.
void timing_mark(LoopStep step)
{
    if (!g_timing.on)
        return;
    int64_t now = monotonic_ns();
    g_timing.step_ns[step] += now - g_timing.step_start_ns;
    g_timing.step_start_ns = now;
}

// The stretch ends (the input wait starts): it is counted, and reported when asked.
void timing_close_stretch()
{
    if (!g_timing.on)
        return;
    int64_t step_us[LOOP_STEP_COUNT];
    for (int i = 0; i < LOOP_STEP_COUNT; i++) {
        step_us[i] = g_timing.step_ns[i] / 1000;
        g_timing.step_ns[i] = 0;
    }
    loop_turn_stats_add(&g_timing.stats, step_us,
                        (clock_ns(CLOCK_THREAD_CPUTIME_ID) - g_timing.stretch_cpu_ns) / 1000);
    if (g_timing_asked != 0) {
        g_timing_asked = 0;
        loop_turn_stats_report();
    }
}

// The wait ended: a new stretch starts.
void timing_open_stretch()
{
    if (!g_timing.on)
        return;
    g_timing.step_start_ns = monotonic_ns();
    g_timing.stretch_cpu_ns = clock_ns(CLOCK_THREAD_CPUTIME_ID);
}

void on_report_signal(int)
{
    int saved_errno = errno;
    g_timing_asked = 1;
    wake_signal();
    errno = saved_errno;
}

// Minutes since the epoch on the wall clock, and the milliseconds left in this one.
int64_t wall_minute(int64_t *ms_left)
{
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    int64_t ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    if (ms_left != nullptr)
        *ms_left = 60000 - ms % 60000;
    return ms / 60000;
}

// True when the player's status differs from the one the last frame showed other than
// by playing on: while playing, the position may move with the clock (the drawings ask
// for a frame when that shows) but not jump by more than LOOP_POSITION_SLACK_S.
bool status_moved(const PlayerStatus &status, int64_t now)
{
    const PlayerStatus &shown = g_loop.player;
    if (status.state != shown.state || status.duration != shown.duration ||
        status.generation != shown.generation || status.http_status != shown.http_status ||
        strcmp(status.error, shown.error) != 0)
        return true;
    if (status.state != PLAYER_PLAYING)
        return status.position != shown.position;
    double expected = shown.position + static_cast<double>(now - g_loop.frame_ms) / 1000.0;
    return std::fabs(status.position - expected) > LOOP_POSITION_SLACK_S;
}

// Adds the times asked with clock_redraw_at since the last look to the frame's due time.
void take_asked_redraw()
{
    int64_t asked = clock_take_redraw();
    if (asked != 0 && (g_loop.due_ms == 0 || asked < g_loop.due_ms))
        g_loop.due_ms = asked;
}

// True when something the frame shows may differ from the last frame.
bool frame_needed(int64_t now, const PlayerStatus &status)
{
    take_asked_redraw();
    if (g_loop.wanted || g_loop.settling || terminal_resize_pending())
        return true;
    if (g_loop.due_ms != 0 && now >= g_loop.due_ms)
        return true;
    if (toast_visible(now) != g_loop.toast_shown || g_toast.expiry_ms != g_loop.toast_expiry)
        return true;
    return status_moved(status, now) || wall_minute(nullptr) != g_loop.minute;
}

void draw_frame(int64_t now, const PlayerStatus &status)
{
    g_loop.wanted = false;
    if (g_loop.due_ms != 0 && now >= g_loop.due_ms)
        g_loop.due_ms = 0;
    g_loop.settling = frame_draw();
    take_asked_redraw();
    g_loop.minute = wall_minute(nullptr);
    g_loop.frame_ms = now;
    g_loop.player = status;
    g_loop.toast_shown = toast_visible(now);
    g_loop.toast_expiry = g_toast.expiry_ms;
}

// The monotonic time of the next event that changes what is shown or starts work by
// itself, at most LOOP_LONGEST_WAIT_MS after now.
int64_t next_due_ms(int64_t now)
{
    take_asked_redraw();
    int64_t due = now + LOOP_LONGEST_WAIT_MS;
    auto consider = [&due](int64_t when) {
        if (when > 0 && when < due)
            due = when;
    };
    if (account_signed_in())
        consider(g_app.last_friends_refresh + LOOP_FRIENDS_REFRESH_MS + 1);
    else
        consider(g_app.last_session_check + LOOP_SESSION_CHECK_MS + 1);
    if (toast_visible(now))
        consider(g_toast.expiry_ms);
    consider(g_loop.due_ms);
    consider(g_loop.page_due_ms);
    consider(sleep_timer_state().pause_deadline_ms);
    consider(persist_due_ms());
    int64_t minute_left = 0;
    wall_minute(&minute_left);
    consider(now + minute_left);
    return due;
}

// True for Ctrl+C, which quits whatever has the focus.
bool is_ctrl_c(const InputEvent &event)
{
    return event.kind == EVENT_KEY && event.key == KEY_CHAR && event.ctrl != 0 &&
           strcmp(event.text, "c") == 0;
}

// One turn; a negative wait_ms means loop_input_wait_ms() once the frame is out.
void turn(int wait_ms)
{
    // Completions of finished service calls, in the order they finished.
    bool changed = api_pump() > 0;
    // Covers loaded since the last turn; a new way of drawing them (the terminal answered
    // what it can show, or its size changed).
    if (artwork_take_ready())
        changed = true;
    if (frame_update_pictures(g_loop.resized)) {
        screen_invalidate();
        changed = true;
    }
    g_loop.resized = false;
    timing_mark(LOOP_STEP_RESULTS);
    // Signed in: the player-driven tasks on one player snapshot (listened time, heartbeat,
    // sleep deadline, the queue's reaction to the end or failure of a track), then the
    // friends' activity kept fresh. Signed out: a token the desktop application wrote is
    // picked up within 1.5 s.
    int64_t now = clock_now_ms();
    PlayerStatus status{};
    player_snapshot(&status);
    if (account_signed_in()) {
        playback_tick(status);
        const PageOps &page = nav_page_ops(g_nav.current.kind);
        g_loop.page_due_ms = 0;
        if (page.tick != nullptr && page.tick(now, g_loop.page_due_ms))
            changed = true;
        persist_tick(now);
        if (now - g_app.last_friends_refresh > LOOP_FRIENDS_REFRESH_MS) {
            g_app.last_friends_refresh = now;
            account_friends_refresh();
            changed = true;
        }
    } else {
        if (signin_tick())
            changed = true;
        if (now - g_app.last_session_check > LOOP_SESSION_CHECK_MS) {
            g_app.last_session_check = now;
            if (account_session_restore()) {
                account_bootstrap();
                changed = true;
            }
        }
    }
    // What the session bus asked for (media keys, controllers), and what it announces.
    if (bus_link_tick())
        loop_want_frame();
    timing_mark(LOOP_STEP_TICK);
    if (g_app.running == 0)
        return; // asked to quit over the bus: no frame, no wait
    // The frame, when it may show something new.
    if (changed || frame_needed(now, status))
        draw_frame(now, status);
    // The session bus is connected once the first frame is out.
    if (bus_link_start())
        loop_want_frame();
    timing_mark(LOOP_STEP_FRAME);
    // One input event.
    int wait = wait_ms >= 0 ? wait_ms : loop_input_wait_ms();
    timing_close_stretch();
    InputEvent event{};
    int got = terminal_next_event(&event, wait);
    timing_open_stretch();
    if (got == 1)
        loop_route_event(event);
    timing_mark(LOOP_STEP_INPUT);
}

} // namespace

int loop_input_wait_ms()
{
    PlayerStatus status{};
    player_snapshot(&status);
    if (status.state == PLAYER_LOADING || player_bar_seeking())
        return LOOP_PLAYING_WAIT_MS;
    int longest = LOOP_LONGEST_WAIT_MS;
    if (status.state == PLAYER_PLAYING) {
        // Near the end the status is read often, so that the next track follows at once.
        // Otherwise the drawings ask for the frames that playing on changes, at least
        // once a second, and the frame that settles them comes with the next one.
        if (status.duration > 0 && status.duration - status.position < LOOP_PLAYING_LONGEST_WAIT_MS / 1000.0)
            return LOOP_PLAYING_WAIT_MS;
        longest = LOOP_PLAYING_LONGEST_WAIT_MS;
    } else if (status.state == PLAYER_PAUSED || g_loop.settling || g_loop.wanted) {
        return LOOP_IDLE_WAIT_MS;
    }
    int64_t now = clock_now_ms();
    int64_t left = next_due_ms(now) - now;
    int bus_left = bus_link_wait_ms();
    if (bus_left >= 0 && bus_left < left)
        left = bus_left;
    if (left < 0)
        return 0;
    return left < longest ? static_cast<int>(left) : longest;
}

void loop_want_frame()
{
    g_loop.wanted = true;
}

void loop_route_event(const InputEvent &event)
{
    if (event.kind == EVENT_FOCUS) {
        // Nothing shown depends on it: only whether a new track is announced.
        bus_link_focus(event.action == 1);
        return;
    }
    loop_want_frame();
    switch (event.kind) {
    case EVENT_QUIT:
        g_app.running = 0;
        break;
    case EVENT_RESIZE:
        screen_invalidate();
        g_loop.resized = true;
        break;
    case EVENT_KEY:
        if (is_ctrl_c(event))
            g_app.running = 0;
        else
            input_route(event);
        break;
    case EVENT_MOUSE:
        input_route(event);
        break;
    default:
        break;
    }
}

void loop_turn()
{
    turn(-1);
}

void loop_turn_waiting(int wait_ms)
{
    turn(wait_ms < 0 ? 0 : wait_ms);
}

void loop_run()
{
    g_app.running = 1;
    timing_open_stretch();
    while (g_app.running != 0)
        loop_turn();
    if (g_timing.on) {
        timing_close_stretch();
        loop_turn_stats_report();
    }
}

void loop_turn_stats_add(LoopTurnStats *stats, const int64_t step_us[LOOP_STEP_COUNT], int64_t cpu_us)
{
    if (cpu_us > stats->longest_cpu_us)
        stats->longest_cpu_us = cpu_us;
    if (cpu_us > LOOP_TURN_BUDGET_US)
        stats->over_budget_cpu++;
    int64_t total = 0;
    for (int i = 0; i < LOOP_STEP_COUNT; i++)
        total += step_us[i];
    stats->turns++;
    stats->total_us += total;
    if (total > LOOP_TURN_BUDGET_US)
        stats->over_budget++;
    if (total > stats->longest_us || stats->turns == 1) {
        stats->longest_us = total;
        for (int i = 0; i < LOOP_STEP_COUNT; i++)
            stats->longest_step_us[i] = step_us[i];
    }
}

size_t loop_turn_stats_format(const LoopTurnStats &stats, char *out, size_t size)
{
    int n = snprintf(out, size,
                     "turns %" PRId64 "\nover_16ms %" PRId64 "\nlongest_us %" PRId64 "\nlongest_input_us %" PRId64
                     "\nlongest_results_us %" PRId64 "\nlongest_tick_us %" PRId64 "\nlongest_frame_us %" PRId64
                     "\ntotal_us %" PRId64 "\nlongest_cpu_us %" PRId64 "\nover_16ms_cpu %" PRId64 "\n",
                     stats.turns, stats.over_budget, stats.longest_us, stats.longest_step_us[LOOP_STEP_INPUT],
                     stats.longest_step_us[LOOP_STEP_RESULTS], stats.longest_step_us[LOOP_STEP_TICK],
                     stats.longest_step_us[LOOP_STEP_FRAME], stats.total_us, stats.longest_cpu_us,
                     stats.over_budget_cpu);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        if (size > 0)
            out[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n);
}

bool loop_turn_stats_open(const char *path)
{
    // The name of the new file beside it must fit too.
    if (path == nullptr || path[0] == '\0' || strlen(path) + 5 > sizeof g_timing.path)
        return false;
    g_timing = TurnTiming{};
    snprintf(g_timing.path, sizeof g_timing.path, "%s", path);
    struct sigaction action {};
    action.sa_handler = on_report_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the signal ends the wait under way, so the report is not late.
    sigaction(SIGUSR1, &action, nullptr);
    g_timing.on = true;
    timing_open_stretch();
    return true;
}

bool loop_turn_stats_report()
{
    if (!g_timing.on)
        return false;
    char text[512];
    size_t length = loop_turn_stats_format(g_timing.stats, text, sizeof text);
    g_timing.stats = LoopTurnStats{};
    char fresh[sizeof g_timing.path + 8];
    snprintf(fresh, sizeof fresh, "%s.new", g_timing.path);
    int fd = open(fresh, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    bool written = write(fd, text, length) == static_cast<ssize_t>(length);
    written = close(fd) == 0 && written;
    if (!written || rename(fresh, g_timing.path) != 0) {
        unlink(fresh);
        return false;
    }
    return true;
}
