// tunora-tui: the full-screen terminal client. Its only arguments are --help and
// --version, answered before the terminal is touched; see tui/shell/app.h.
#include <malloc.h>

#include <cstdio>
#include <cstring>

#include "common/version.h"
#include "tui/shell/app.h"

namespace {
const char USAGE[] = "Usage: tunora-tui [--help | --version]\n";

const char HELP[] =
    "The full-screen terminal client of the Tunora music service (its interface is in\n"
    "French). It needs a terminal with 24-bit colour and mouse reporting, at least\n"
    "60 x 18 cells, and a PulseAudio (or PipeWire) sound server.\n"
    "\n"
    "Options:\n"
    "  -h, --help      print this help and exit\n"
    "  -V, --version   print the version and exit\n"
    "\n"
    "Keys: press ? in the client for the main ones; tunora-tui(1) lists them all.\n"
    "\n"
    "Environment:\n"
    "  TUNORA_URL        service origin for this run (default " TUNORA_DEFAULT_ORIGIN ")\n"
    "  XDG_CONFIG_HOME   the session file is $XDG_CONFIG_HOME/tunora/tui-session.json\n"
    "                    when it is an absolute path\n"
    "  HOME              else ~/.config/tunora/tui-session.json\n"
    "\n"
    "Exit status: 0 after a normal quit, 1 when the network library or the terminal\n"
    "cannot be set up, 2 on a usage mistake.\n"
    "See tunora-tui(1).\n";

// True for the two spellings of the help option.
bool is_help(const char *arg)
{
    return strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0;
}

// True for the two spellings of the version option.
bool is_version(const char *arg)
{
    return strcmp(arg, "--version") == 0 || strcmp(arg, "-V") == 0;
}
} // namespace

// The command line first, then the client.
int main(int argc, char **argv)
{
    if (argc == 2 && is_help(argv[1])) {
        fputs(USAGE, stdout);
        fputs(HELP, stdout);
        return 0;
    }
    if (argc == 2 && is_version(argv[1])) {
        printf("tunora-tui %s\n", TUNORA_VERSION);
        return 0;
    }
    if (argc > 1) {
        // The client takes no operands; the first argument that is not --help or
        // --version, or the second one of them, is the mistake.
        const char *bad = is_help(argv[1]) || is_version(argv[1]) ? argv[2] : argv[1];
        fprintf(stderr, "tunora-tui: unexpected argument %s\n%sTry 'tunora-tui --help' for more.\n", bad,
                USAGE);
        return 2;
    }
    // Two allocation arenas for every thread, set before any thread starts: the helper
    // threads are idle most of the time, and each one holding an arena of its own kept
    // about 0.8 MiB of freed memory resident.
    mallopt(M_ARENA_MAX, 2);
    return app_main();
}
