// options: the command line of the desktop application.
//
// Arguments are read from the first to the last: "--safe-mode", "--no-audio-fx" and
// "tunora" links; anything else is ignored without a message.
#pragma once

#include <string>
#include <string_view>

struct Options {
    bool safe_mode = false;     // boot no plug-ins during this run
    bool no_audio_fx = false;   // leave the Web Audio chain out
    std::string startup_target; // page of the first accepted link; empty when none
};

// Reads argv[1..argc-1]; links are turned into pages of origin.
Options options_parse(int argc, const char *const *argv, std::string_view origin);
