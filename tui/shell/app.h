// app: the terminal client's life from start-up to exit.
//
// app_main runs the whole program on the UI thread: start-up (random seed, theme,
// service origin, terminal, wake descriptor, terminal title, the sign-in screen when no
// session is to be tried, HTTP library, request pool, cover loaders, player, session),
// the main loop (tui/shell/loop.h) until something clears
// `running` (g_app, tui/shell/app_state.h), then shutdown (player stopped, terminal
// restored, helper threads ended, HTTP library released).
#pragma once

// Runs the program; returns the process exit status (0 after a quit, 1 when start-up
// failed, with one line on standard error).
int app_main();
// Registers what a 401 on a signed-in session does: the local sign-out, back to the
// sign-in screen with the reason.
void app_install_session_hook();
