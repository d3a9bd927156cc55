// frame: the whole picture of one loop turn, composed on the Screen and flushed.
#pragma once

// Composes the frame for the current terminal size and flushes the changed cells.
void frame_draw();
// Composes the frame without writing it out (the flush is left to the caller).
void frame_compose();
