// app: the terminal client's application record and its life from start-up to exit.
//
// app_main runs the whole program on the UI thread: start-up (random seed, theme,
// service origin, terminal, wake descriptor, terminal title, the sign-in screen when no
// session is to be tried, HTTP library, request pool, cover loaders, player, session),
// the main loop (tui/shell/loop.h) until something clears
// `running`, then shutdown (player stopped, terminal restored, helper threads ended,
// HTTP library released). AppState is one statically allocated record, zero at start-up
// and owned by the UI thread; each module of the shell
// keeps its own state record (account, navigation, frame geometry, toast...).
#pragma once

#include <cstdint>

struct AppState {
    // Loop and frame bookkeeping (UI thread only).
    int running;        // the loop runs while non-zero; cleared to quit after this turn
    int term_columns;   // size used by the last frame
    int term_rows;
    int64_t last_session_check; // signed out: when the session file was last tried (ms)
    int64_t last_friends_refresh; // signed in: when the friends activity was last asked (ms)
};

extern AppState g_app;

// Runs the program; returns the process exit status (0 after a quit, 1 when start-up
// failed, with one line on standard error).
int app_main();
// Registers what a 401 on a signed-in session does: the local sign-out, back to the
// sign-in screen with the reason.
void app_install_session_hook();
