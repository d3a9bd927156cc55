// loop: one turn of the terminal client's main loop, repeated while g_app.running.
//
// A turn takes in what helper threads finished, draws and flushes the whole frame, then
// waits for one input event (with a time-out, or until a helper thread wakes the wait)
// and routes it. Everything runs on the UI thread.
#pragma once

#include "tui/term/terminal.h"

// Input wait of a turn when nothing is playing (ms).
constexpr int LOOP_IDLE_WAIT_MS = 250;
// Input wait of a turn while audio is loading or playing (ms).
constexpr int LOOP_PLAYING_WAIT_MS = 120;
// While signed out, the session file is tried again after this long (ms).
constexpr int LOOP_SESSION_CHECK_MS = 1500;
// While signed in, the friends' activity is asked again after this long (ms).
constexpr int LOOP_FRIENDS_REFRESH_MS = 30000;

// Sets running and turns the loop until it is cleared.
void loop_run();
// One turn of the loop.
void loop_turn();
// One turn whose input wait is wait_ms instead of loop_input_wait_ms() (tests give a
// wait long enough that only the awaited input or wake can end it).
void loop_turn_waiting(int wait_ms);
// The input wait of a turn now: LOOP_PLAYING_WAIT_MS while audio loads or plays,
// LOOP_IDLE_WAIT_MS otherwise.
int loop_input_wait_ms();
// Acts on one input event: quit, resize, and the keys and mouse of what is shown.
void loop_route_event(const InputEvent &event);
