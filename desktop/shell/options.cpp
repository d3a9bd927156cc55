// options: command-line reading; the first accepted link is the start-up target.
#include "desktop/shell/options.h"

#include "desktop/shell/deeplink.h"

#include <cstring>

Options options_parse(int argc, const char *const *argv, std::string_view origin)
{
    Options options;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (arg == nullptr)
            continue;
        if (strcmp(arg, "--safe-mode") == 0) {
            options.safe_mode = true;
        } else if (strcmp(arg, "--no-audio-fx") == 0) {
            options.no_audio_fx = true;
        } else if (options.startup_target.empty()) {
            options.startup_target = parse_deep_link(arg, origin);
        }
    }
    return options;
}
