// options: the command line of the desktop application.
//
// Arguments are read from the first to the last: "--safe-mode", "--no-audio-fx" and
// "tunora" links; other arguments that are not options are ignored without a message.
// "-h"/"--help" and "-V"/"--version" answer at once, and any other argument that begins
// with "-" is a usage mistake; the first of these three, in argument order, decides.
#pragma once

#include <string>
#include <string_view>

// What this start does once the command line is read.
enum class OptionsAction {
    Run,     // open the window (or hand the request to the running instance)
    Help,    // print the usage on standard output, exit 0
    Version, // print the name and version on standard output, exit 0
    Usage,   // unknown option: print the usage on standard error, exit 2
};

struct Options {
    bool safe_mode = false;     // boot no plug-ins during this run
    bool no_audio_fx = false;   // leave the Web Audio chain out
    std::string startup_target; // page of the first accepted link; empty when none
    OptionsAction action = OptionsAction::Run;
    std::string bad_option;     // the unknown option when action is Usage
};

// Reads argv[1..argc-1]; links are turned into pages of origin.
Options options_parse(int argc, const char *const *argv, std::string_view origin);

// The usage lines, which begin the --help text and follow a usage mistake.
constexpr char OPTIONS_USAGE[] =
    "Usage: tunora [--safe-mode] [--no-audio-fx] [LINK]...\n"
    "       tunora --help | --version\n";

// The --help text: usage, options, links, environment and files (origin: the service).
std::string options_help_text(std::string_view origin);
