// frame: the whole picture of one loop turn, composed on the Screen and flushed.
//
// Too small a terminal shows only a message; signed out, the sign-in screen; signed in,
// the sidebar, the header, the current page in the content area, the status message and
// the open modal on top. Click regions are registered anew on every frame.
#pragma once

// Text shown alone when the terminal is smaller than 60 x 18.
extern const char FRAME_TOO_SMALL[];

// Composes the frame for the current terminal size and flushes the changed cells; true
// when a cell changed.
bool frame_draw();
// Composes the frame without writing it out (the flush is left to the caller).
void frame_compose();
