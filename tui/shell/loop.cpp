// loop: the turn of the main loop. Steps run in a fixed order every turn:
//   1. results of helper threads (finished service calls, newly loaded covers)
//   1b. while signed in, the player-driven tasks on one player snapshot
//   2. the frame, composed whole and flushed as a difference
//   3. one input event, waited for with the turn's time-out, then routed
// so that what the helpers finished shows in the frame of the same turn. Periodic work
// driven by the clock belongs between 1 and 2, for the same reason.
#include "tui/shell/loop.h"

#include <cstring>

#include "tui/artwork/artwork.h"
#include "tui/net/api.h"
#include "tui/playback/playback.h"
#include "tui/playback/player.h"
#include "tui/shell/app.h"
#include "tui/shell/frame.h"
#include "tui/term/screen.h"

// How long this turn waits for input (ms): shorter while audio loads or plays, so that
// progress moves smoothly.
int loop_input_wait_ms()
{
    PlayerStatus status{};
    player_snapshot(&status);
    if (status.state == PLAYER_LOADING || status.state == PLAYER_PLAYING)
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
    // Player-driven tasks while signed in: listened time, heartbeat, sleep deadline, the
    // queue's reaction to the end or failure of a track.
    if (g_app.signed_in != 0) {
        PlayerStatus status{};
        player_snapshot(&status);
        playback_tick(status);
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
