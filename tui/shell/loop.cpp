// loop: the turn of the main loop. Steps run in a fixed order every turn:
//   1. results of helper threads (finished service calls, newly loaded covers)
//   2. work driven by the player and the clock (signed in: the player-driven tasks on
//      one snapshot, the friends' activity; signed out: the session file)
//   3. the frame, composed whole and flushed as a difference
//   4. one input event, waited for with the turn's time-out, then routed
// so that what the helpers finished shows in the frame of the same turn. Periodic work
// driven by the clock sits between them, for the same reason.
#include "tui/shell/loop.h"

#include <cstring>

#include "tui/artwork/artwork.h"
#include "tui/net/api.h"
#include "tui/playback/playback.h"
#include "tui/playback/player.h"
#include "tui/shell/account.h"
#include "tui/shell/app.h"
#include "tui/shell/clock.h"
#include "tui/shell/frame.h"
#include "tui/shell/input.h"
#include "tui/shell/player_bar.h"
#include "tui/term/screen.h"

// How long this turn waits for input (ms): shorter while audio loads or plays, so that
// progress moves smoothly.
int loop_input_wait_ms()
{
    PlayerStatus status{};
    player_snapshot(&status);
    if (status.state == PLAYER_LOADING || status.state == PLAYER_PLAYING || player_bar_seeking())
        return LOOP_PLAYING_WAIT_MS;
    return LOOP_IDLE_WAIT_MS;
}

// True for Ctrl+C, which quits whatever has the focus.
static bool is_ctrl_c(const InputEvent &event)
{
    return event.kind == EVENT_KEY && event.key == KEY_CHAR && event.ctrl != 0 &&
           strcmp(event.text, "c") == 0;
}

void loop_route_event(const InputEvent &event)
{
    switch (event.kind) {
    case EVENT_QUIT:
        g_app.running = 0;
        break;
    case EVENT_RESIZE:
        screen_invalidate();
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
    loop_turn_waiting(loop_input_wait_ms());
}

void loop_turn_waiting(int wait_ms)
{
    // Completions of finished service calls, in the order they finished.
    api_pump();
    // Covers loaded since the last turn; the frame below draws them either way.
    artwork_take_ready();
    // Signed in: the player-driven tasks on one player snapshot (listened time, heartbeat,
    // sleep deadline, the queue's reaction to the end or failure of a track), then the
    // friends' activity kept fresh. Signed out: a token the desktop application wrote is
    // picked up within 1.5 s.
    int64_t now = clock_now_ms();
    if (account_signed_in()) {
        PlayerStatus status{};
        player_snapshot(&status);
        playback_tick(status);
        if (now - g_app.last_friends_refresh > LOOP_FRIENDS_REFRESH_MS) {
            g_app.last_friends_refresh = now;
            account_friends_refresh();
        }
    } else {
        if (now - g_app.last_session_check > LOOP_SESSION_CHECK_MS) {
            g_app.last_session_check = now;
            if (session_restore())
                account_bootstrap();
        }
    }
    // The frame.
    frame_draw();
    // One input event.
    InputEvent event{};
    if (terminal_next_event(&event, wait_ms) == 1)
        loop_route_event(event);
}

void loop_run()
{
    g_app.running = 1;
    while (g_app.running != 0)
        loop_turn();
}
