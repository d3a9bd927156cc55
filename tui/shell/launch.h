// launch: starts the desktop application, detached, for a sign-in in its window.
//
// The session file is deleted first, so that only a token written after this moment
// signs the terminal in. The program next to our own executable is tried first, then
// "tunora" on PATH. A double fork leaves the desktop application without us as its
// parent; it runs in its own session with /dev/null as standard input and outputs. The
// terminal does not track it: the session restore picks up the file it writes.
#pragma once

#include <cstddef>

// "<directory of exe_path>tunora" into out when exe_path contains a "/"; false (out
// empty) otherwise or when it does not fit.
bool launch_program_path(const char *exe_path, char *out, size_t size);
// Deletes the session file and starts the desktop application. False when the process
// could not be started at all (no fork); a missing program only ends the detached child.
bool launch_desktop_app();
