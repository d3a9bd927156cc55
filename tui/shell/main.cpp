// tunora-tui: the full-screen terminal client. Takes no arguments; see tui/shell/app.h.
#include <malloc.h>

#include "tui/shell/app.h"

int main()
{
    // Two allocation arenas for every thread, set before any thread starts: the helper
    // threads are idle most of the time, and each one holding an arena of its own kept
    // about 0.8 MiB of freed memory resident.
    mallopt(M_ARENA_MAX, 2);
    return app_main();
}
