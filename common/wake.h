// wake: the descriptor through which helper threads wake the UI thread.
//
// Request workers, cover loaders and the player thread (when a track ends) call
// wake_signal when they finish something; the terminal's event wait polls wake_fd
// beside standard input and returns at once (with no event) so that the result is
// shown in the same millisecond instead of at the next time-out. Safe to call from any
// thread and from before wake_open.
#pragma once

// Creates the descriptor (an eventfd); returns false when it cannot.
bool wake_open();
// Closes it; later signals are ignored.
void wake_close();
// Wakes the UI thread's wait. Async-signal-safe and thread-safe.
void wake_signal();
// The descriptor to poll for reading, or -1 when none is open.
int wake_fd();
// Empties the descriptor after it was seen readable (UI thread).
void wake_drain();
