// app_state: the application record the parts of the shell share, apart from the
// program's life (app.h), so that the loop, the keys and the header can end the run
// without including what starts it.
//
// AppState is one statically allocated record, zero at start-up and owned by the UI
// thread; each module keeps its own state record (account, navigation, frame geometry,
// toast...).
#pragma once

#include <cstdint>

struct AppState {
    // Loop bookkeeping (UI thread only).
    int running;        // the loop runs while non-zero; cleared to quit after this turn
    int64_t last_session_check; // signed out: when the session file was last tried (ms)
    int64_t last_friends_refresh; // signed in: when the friends activity was last asked (ms)
};

extern AppState g_app;
