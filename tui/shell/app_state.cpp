// app_state: the shared application record (see app_state.h).
#include "tui/shell/app_state.h"

AppState g_app; // UI thread only
