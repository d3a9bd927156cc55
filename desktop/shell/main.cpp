// main: the desktop application's start-up sequence and its shutdown.
//
// The order matters, since later steps use what earlier ones set: options, environment,
// single instance, cookie storage, the window, signal handling, deep-link receipt, window
// geometry, the first page, then the bound functions and page scripts in their injection
// order, and the GTK main loop. After the loop everything is taken down in reverse.
#include "common/version.h"
#include "desktop/discord/discord.h"
#include "desktop/discord/presence.h"
#include "desktop/shell/environment.h"
#include "desktop/shell/host.h"
#include "desktop/shell/mpris.h"
#include "desktop/shell/instance.h"
#include "desktop/shell/link.h"
#include "desktop/shell/options.h"
#include "desktop/shell/scripts.h"
#include "desktop/shell/tray.h"
#include "desktop/shell/updater.h"
#include "desktop/plugins/plugin.h"
#include "desktop/webview/webview.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <glib.h>

#include <csignal>
#include <cstdio>

// Origin of the service whose web application the window shows (a build setting).
extern const char *const SERVICE_ORIGIN;
const char *const SERVICE_ORIGIN = TUNORA_SERVICE_ORIGIN;
namespace {
// Public key that signs updates (a build setting); empty: updates are never installed.
const char *const UPDATE_PUBLIC_KEY = TUNORA_UPDATE_PUBLIC_KEY;
// Origin of the web font stylesheet service used by the page scripts (a build setting).
const char *const FONT_ORIGIN = TUNORA_FONT_ORIGIN;
} // namespace

#ifdef TUNORA_TEST_HOOKS
#include "tests/desktop/hooks.h"
#endif

namespace {
// SIGINT or SIGTERM: leave the main loop so that the normal shutdown runs.
gboolean on_stop_signal(gpointer data)
{
    webview_terminate(static_cast<webview_t>(data));
    return G_SOURCE_REMOVE;
}

// The presence observer's track, as the media-player interface shows it.
void on_presence_track(const PresenceTrack &track)
{
    MprisTrack t;
    t.known = track.known;
    t.title = track.title;
    t.artist = track.artist;
    if (!track.thumbnail.empty())
        t.art_url = track.thumbnail[0] == '/' ? std::string(SERVICE_ORIGIN) + track.thumbnail : track.thumbnail;
    t.playing = track.playing;
    t.duration = track.duration;
    t.start_ms = track.start;
    int64_t elapsed = g_get_real_time() / 1000 - track.start;
    t.position = track.start > 0 && elapsed > 0 ? elapsed / 1000.0 : 0;
    mpris_set_track(t);
}

// The window's whole life, from its creation to its destruction. False when the window
// could not be created (no display).
bool run(const Options &options)
{
    // WebKit's default context needs the toolkit and aborts the process without a
    // display, so the toolkit is started first: a start without a display ends like a
    // window that cannot be created.
    if (!gtk_init_check(nullptr, nullptr)) {
        instance_release();
        return false;
    }
    host_configure_storage();
    environment_restore_program_class();
    webview_t w = webview_create(0, nullptr);
    if (w == nullptr) {
        instance_release();
        return false;
    }

    // Only the app's own pages reach native code: every bound function, whenever bound,
    // is checked against the page that calls it.
    link_protect_pages(w, SERVICE_ORIGIN);

    signal(SIGPIPE, SIG_IGN);
    g_unix_signal_add(SIGINT, on_stop_signal, w);
    g_unix_signal_add(SIGTERM, on_stop_signal, w);
    instance_watch(w);

    webview_set_title(w, "Tunora");
    webview_set_size(w, 1200, 800, WEBVIEW_HINT_NONE);
    webview_set_size(w, 400, 300, WEBVIEW_HINT_MIN);

    // The small splash checks for updates; the updater then turns it into the main
    // window on the page to show (the service's home page unless a link asked for
    // another one).
    tray_show_splash(w);
    instance_open_target_hold(true);
    webview_set_html(w, SCRIPT_UPDATE_SPLASH);
    instance_pending_set(options.startup_target.empty() ? SERVICE_ORIGIN : options.startup_target);
    updater_check_start(w, SERVICE_ORIGIN, UPDATE_PUBLIC_KEY);

#ifdef TUNORA_TEST_HOOKS
    test_hooks_install(w, SERVICE_ORIGIN, FONT_ORIGIN);
#endif
    host_install_links_and_audio(w, SERVICE_ORIGIN);
    // The presence functions, then the plug-in functions (options.safe_mode: boot no
    // plug-ins this run) and the terminal link, before the page scripts.
    presence_bind(w);
    discord_attach(w, presence_on_ready);
    {
        char *config = g_build_filename(g_get_user_config_dir(), "tunora", nullptr);
        plugin_bridge_install(w, plugin_store_at(config), options.safe_mode);
        g_free(config);
    }
    link_install(w);
    host_add_boot_splash(w, FONT_ORIGIN);
    presence_add_observer(w);
    host_add_player_bar(w, FONT_ORIGIN);
    tray_create(w);
    // Media keys and controllers on the session bus act as the tray's media entries do.
    presence_set_track_listener(on_presence_track);
    mpris_start(w);

    webview_run(w);

    // Shutdown: tray icon, presence client, then the single instance and the window.
    mpris_stop();
    tray_release();
    presence_shutdown();
    discord_shutdown();
    instance_release();
    webview_destroy(w);
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    Options options = options_parse(argc, argv, SERVICE_ORIGIN);
    // Answered before anything else: no environment change, no lock, no message to a
    // running instance.
    switch (options.action) {
    case OptionsAction::Help:
        fputs(options_help_text(SERVICE_ORIGIN).c_str(), stdout);
        return 0;
    case OptionsAction::Version:
        printf("tunora %s\n", TUNORA_VERSION);
        return 0;
    case OptionsAction::Usage:
        fprintf(stderr, "tunora: unknown option %s\n%sTry 'tunora --help' for more.\n",
                options.bad_option.c_str(), OPTIONS_USAGE);
        return 2;
    case OptionsAction::Run:
        break;
    }
    if (options.no_audio_fx)
        g_setenv("TUNORA_NO_AUDIO_FX", "1", TRUE);
    if (!options.startup_target.empty())
        g_message("[DeepLink] Startup target %s", options.startup_target.c_str());

    environment_prepare();

    if (instance_start(g_get_user_runtime_dir(), options.startup_target, SERVICE_ORIGIN) ==
        SINGLE_INSTANCE_FORWARDED)
        return 0;

    // A window that cannot be opened is a failed start: the terminal client that
    // launched the program tells its user from this status.
    return run(options) ? 0 : 1;
}
