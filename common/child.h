// child: reading what a program we started writes on its standard output.
//
// The read ends when the program has ended and its output is drained, not when every
// copy of the pipe's write end is closed: a process started elsewhere in the program at
// the same moment (the web view launches its helper processes whenever it likes) can
// inherit a copy and keep it open for its whole life, and a reader waiting for the end
// of the pipe would wait with it.
#pragma once

#include <sys/types.h>

#include <string_view>

// Called with each block read; returns false to stop reading (the program is then sent
// SIGTERM and still waited for).
using ChildSink = bool (*)(std::string_view block, void *user);

// Reads fd (the program's standard output, owned by the caller) into sink until the
// program pid has ended and the pipe is empty, or until sink refuses a block; then
// reaps pid. Returns its wait status, or -1 when it could not be waited for.
int child_collect(pid_t pid, int fd, ChildSink sink, void *user);
