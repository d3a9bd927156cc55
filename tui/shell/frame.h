// frame: the whole picture of one loop turn, composed on the Screen and flushed.
//
// Too small a terminal shows only a message; signed out, the sign-in screen; signed in,
// the sidebar, the header, the current page in the content area, the status message and
// the open modal on top. Click regions are registered anew on every frame.
#pragma once

#include "tui/term/picture.h"

// Text shown alone when the terminal is smaller than 60 x 18.
extern const char FRAME_TOO_SMALL[];

// Composes the frame for the current terminal size and flushes the changed cells; true
// when a cell changed.
bool frame_draw();
// Composes the frame without writing it out (the flush is left to the caller).
void frame_compose();

// Pictures for covers: asks the terminal what it can draw (not inside a multiplexer,
// unless the setting forces a protocol). Call once, after the terminal is taken over.
void frame_start_pictures();
// The user's choice of cover drawing (from the configuration file; automatic by default).
void frame_set_picture_setting(PictureSetting setting);
// Decides again how covers are drawn when the terminal answered something new, after a
// resize (resized set) or a setting change; true when that changed, so the next frame must
// be composed.
bool frame_update_pictures(bool resized);
