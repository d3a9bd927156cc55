// launch: starts the desktop application, detached, for a sign-in in its window.
//
// The session file is deleted first, so that only a token written after this moment
// signs the terminal in. The program next to our own executable is tried first, then
// "tunora" on PATH. A double fork leaves the desktop application without us as its
// parent; it runs in its own session with /dev/null as standard input and outputs. The
// first child watches it for a few seconds and reports through a pipe whether it ended
// at once with an error (no display, program missing); after that the terminal no
// longer tracks it: the session restore picks up the file it writes. UI thread only.
#pragma once

#include <cstddef>

// "<directory of exe_path>tunora" into out when exe_path contains a "/"; false (out
// empty) otherwise or when it does not fit.
bool launch_program_path(const char *exe_path, char *out, size_t size);
// Deletes the session file and starts the desktop application. False when the process
// could not be started at all (no fork).
bool launch_desktop_app();

// What is known of the last launch.
enum LaunchOutcome {
    LAUNCH_IDLE,      // nothing launched, or its outcome was already returned
    LAUNCH_WATCHING,  // started, still watched
    LAUNCH_STARTED,   // still running after the watch (or handed over and ended well)
    LAUNCH_NOT_FOUND, // no program to run (exit status 127)
    LAUNCH_FAILED,    // ended with an error or a signal soon after its start
};
// Polls the watch of the last launch without blocking; each outcome past
// LAUNCH_WATCHING is returned once.
LaunchOutcome launch_poll();
