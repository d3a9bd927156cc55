// toast: the one-line status message just above the player bar.
//
// One message at a time: a new one replaces the shown one at once and restarts its time
// (3 s for information, 5 s for errors). An expired toast is no longer drawn; its text
// stays until the next toast_show. ToastState is owned by the UI thread.
#pragma once

#include <cstdint>

#include "tui/net/api.h"

enum ToastKind : int {
    TOAST_INFO = 0,
    TOAST_ERROR = 1,
};

constexpr int64_t TOAST_INFO_MS = 3000;
constexpr int64_t TOAST_ERROR_MS = 5000;

struct ToastState {
    char text[256];     // cut to 255 bytes
    int kind;           // ToastKind
    int64_t expiry_ms;  // monotonic clock
};

extern ToastState g_toast;

// Shows text (nullptr counts as "") for 3 s (TOAST_INFO) or 5 s (TOAST_ERROR).
void toast_show(const char *text, int kind);
// Same, with the time of showing given (tests, and callers that already read the clock).
void toast_show_at(const char *text, int kind, int64_t now_ms);
// Shows the failure of a call as an error toast: its error text, or fallback when that is
// empty; nothing when the answer ended the session (the sign-in screen says so).
void toast_call_failed(const ApiResponse &response, const char *fallback = nullptr);
// True while the toast is to be drawn at now_ms.
bool toast_visible(int64_t now_ms);
// Draws the toast on row rows - 6 of a cols x rows screen when it is visible.
void toast_draw(int cols, int rows);
// toast_draw with the time given.
void toast_draw_at(int cols, int rows, int64_t now_ms);
