// options: command-line reading; the first accepted link is the start-up target.
#include "desktop/shell/options.h"

#include "desktop/shell/deeplink.h"

#include <cstring>

namespace {
// Records the first of --help, --version and an unknown option.
void options_decide(Options *options, OptionsAction action, const char *arg)
{
    // A choice already made is kept: with "--help --bogus" the action stays Help and bad_option
    // stays empty, because the second call returns here.
    if (options->action != OptionsAction::Run)
        return;
    options->action = action;
    // Help and Version leave bad_option empty; for Usage the text is copied out of argv.
    if (action == OptionsAction::Usage)
        options->bad_option = arg;
}
} // namespace

Options options_parse(int argc, const char *const *argv, std::string_view origin)
{
    Options options;
    // The loop runs to the end even after an action is decided, so flags that follow --help are
    // still recorded.
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (arg == nullptr)
            continue;
        if (strcmp(arg, "--safe-mode") == 0) {
            options.safe_mode = true;
        } else if (strcmp(arg, "--no-audio-fx") == 0) {
            options.no_audio_fx = true;
        } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            options_decide(&options, OptionsAction::Help, arg);
        } else if (strcmp(arg, "--version") == 0 || strcmp(arg, "-V") == 0) {
            options_decide(&options, OptionsAction::Version, arg);
        } else if (arg[0] == '-' && arg[1] != '\0') {
            // This test must stay below the known options, or it would report them as unknown. A
            // lone "-" fails it and goes on as a link candidate, as does an empty argument.
            options_decide(&options, OptionsAction::Usage, arg);
        } else if (options.startup_target.empty()) {
            // The field doubles as the mark that a link was accepted: an empty result leaves it
            // open, so the next plain argument is tried; once it is filled, later ones are not
            // parsed at all.
            options.startup_target = deeplink_parse(arg, origin);
        }
    }
    return options;
}

std::string options_help_text(std::string_view origin)
{
    // Starting from OPTIONS_USAGE keeps the help and the answer to a usage mistake from drifting
    // apart.
    std::string text = OPTIONS_USAGE;
    text +=
        "The desktop window of the Tunora music service: its web application, with\n"
        "tunora:// links, plug-ins, a tray icon and the hand-over of the sign-in to\n"
        "tunora-tui. Only one window runs per user: a later start hands its link (or a\n"
        "request to show the window) to the running one and exits.\n"
        "\n"
        "Options:\n"
        "  --safe-mode     boot no plug-in during this run\n"
        "  --no-audio-fx   leave the page's audio mastering chain out\n"
        "                  (sets TUNORA_NO_AUDIO_FX=1)\n"
        "  -h, --help      print this help and exit\n"
        "  -V, --version   print the version and exit\n"
        "\n"
        "Links (the first one accepted is opened):\n"
        "  tunora://track/ID      play a track\n"
        "  tunora://playlist/ID   open a shared playlist\n"
        "\n"
        "Environment:\n"
        "  TUNORA_NO_AUDIO_FX     not empty and not 0: no audio mastering chain\n"
        "  TUNORA_NATIVE_WAYLAND  not empty and not 0: stay on native Wayland with an\n"
        "                         NVIDIA driver (instead of XWayland)\n"
        "  XDG_CONFIG_HOME        tunora/plugins/, tunora/plugins.json and\n"
        "                         tunora/tui-session.json (default ~/.config)\n"
        "  XDG_DATA_HOME          tunora/cookies.sqlite (default ~/.local/share)\n"
        "  XDG_RUNTIME_DIR        tunora.lock and tunora-deep-link.sock\n"
        "  TMPDIR                 where an update is downloaded (default /tmp)\n"
        "\n"
        "Service: ";
    text += origin;
    text += "\nSee tunora(1).\n";
    return text;
}
