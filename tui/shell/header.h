// header: the frame's two top rows over the content: back and forward arrows, the coin,
// friends and releases counters, settings and the account button with its menu; and the
// releases menu of the counter.
#pragma once

#include <cstddef>

#include "tui/model/layout.h"

// Draws the header for the layout and registers its regions; stores the coin counter's
// column in g_layout.
void header_draw(const FrameLayout &layout);
// The releases counter's click: a toast when there is nothing, else the menu of the
// first 30 releases at (column - 30, row), and the service is told they were read.
void header_open_releases_menu(int column, int row);
// The account button's text " X ": the name's first character with a to z in upper case
// (other characters as they are), "?" for an empty name.
void header_avatar_text(const char *name, char *out, size_t size);
// The account button's click: the account menu at (column - 24, row).
void header_open_account_menu(int column, int row);
