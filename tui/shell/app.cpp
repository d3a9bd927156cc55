// app: start-up, the loop, shutdown. The order matters: the sign-in screen is drawn as
// soon as the terminal is taken over, before the HTTP library is opened and the helper
// threads start; a failure after the terminal was taken over gives it back before the
// message is printed, so that the terminal is left as it was found.
#include "tui/shell/app.h"
#include "tui/shell/app_state.h"
#include "tui/model/account.h"
#include "tui/model/clock.h"
#include "tui/shell/frame.h"
#include "tui/shell/input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/str.h"
#include "tui/artwork/artwork.h"
#include "tui/config/config.h"
#include "tui/net/api.h"
#include "tui/net/http.h"
#include "tui/playback/playback.h"
#include "tui/playback/playback_hooks.h"
#include "tui/playback/player.h"
#include "tui/shell/bus_link.h"
#include "tui/shell/loop.h"
#include "tui/shell/persist.h"
#include "tui/shell/signin.h"
#include "tui/model/toast.h"
#include "tui/model/title.h"
#include "tui/term/screen.h"
#include "tui/term/terminal.h"
#include "common/wake.h"
#include "tui/ui/theme.h"

namespace {
// The service origin for this run: TUNORA_URL when set and not empty.
const char *app_service_origin()
{
    const char *url = getenv("TUNORA_URL");
    return url != nullptr && url[0] != '\0' ? url : TUNORA_DEFAULT_ORIGIN;
}

// What tui.conf says of the bus's notifications and of the covers (read by input_install).
void app_apply_config()
{
    const Config &config = persist_config();
    bus_link_set_notifications(config.notifications);
    static constexpr struct { int covers; PictureSetting setting; } COVERS[] = {
        {CONFIG_COVERS_AUTO, PICTURE_SETTING_AUTO}, {CONFIG_COVERS_BLOCKS, PICTURE_SETTING_BLOCKS},
        {CONFIG_COVERS_SIXEL, PICTURE_SETTING_SIXEL}, {CONFIG_COVERS_KITTY, PICTURE_SETTING_KITTY},
    };
    for (const auto &c : COVERS) {
        if (c.covers == config.covers)
            frame_set_picture_setting(c.setting);
    }
}

// A 401 ended the session (UI thread, from a completion or a player event).
void app_session_expired(const char *message, void *)
{
    account_sign_out_local(message);
}
} // namespace

void app_install_session_hook()
{
    api_set_session_expired_hook(app_session_expired, nullptr);
}

namespace {
void app_playback_message(const char *text, PlaybackMessageKind kind)
{
    toast_show(text, kind == PLAYBACK_ERROR ? TOAST_ERROR : TOAST_INFO);
}

void app_set_balance(int64_t balance)
{
    g_account.balance = balance;
}

// What the playback modules reach above them: status messages, the coin balance after a
// play report, and the terminal title that follows the track.
void app_install_playback_hooks()
{
    PlaybackHooks hooks{};
    hooks.show_message = app_playback_message;
    hooks.set_balance = app_set_balance;
    hooks.track_changed = title_set;
    hooks.now_ms = clock_now_ms;
    playback_set_hooks(hooks);
}

// Everything before the loop; false (message already printed) when the client cannot run.
bool app_start()
{
    g_app = AppState{};
    srand(static_cast<unsigned>(clock_now_ms()));
    theme_apply("dark", nullptr);
    api_set_origin(app_service_origin());
    // Root-relative cover paths are fetched from the same origin (trailing "/" stripped).
    artwork_set_origin(api_origin().c_str());
    api_set_token("");
    app_install_session_hook();
    app_install_playback_hooks();
    bus_link_install();
    char error[200];
    if (!terminal_open(error, sizeof error)) {
        fprintf(stderr, "Tunora : %s\n", error);
        return false;
    }
    // Without the descriptor helper threads cannot cut the wait short; the loop still
    // turns on its time-out.
    wake_open();
    title_set();
    // Turn timing for the benchmarks, when asked for: its signal is taken before the
    // first frame shows, so that a report asked for once anything is seen never finds
    // the signal's default action (the end of the process).
    loop_turn_stats_open(getenv("TUNORA_TURN_STATS"));
    input_install();
    signin_set_show(frame_draw);
    app_apply_config();
    frame_start_pictures();
    // With no session to try, the sign-in screen needs nothing more: it goes out before
    // the HTTP library is opened and the helper threads start, which take longer than
    // everything above. A session is checked with the service before anything is shown.
    if (!account_session_waiting())
        frame_draw();
    if (!http_global_init()) {
        wake_close();
        terminal_restore();
        fputs("Tunora : réseau indisponible\n", stderr);
        return false;
    }
    // Helper threads: a thread that cannot be started is skipped by its owner and the
    // loop runs regardless.
    api_pool_start(4);
    artwork_init();
    player_init();
    // A session left by an earlier run or by the desktop application.
    if (account_session_restore())
        account_bootstrap();
    g_app.last_session_check = clock_now_ms();
    g_app.last_friends_refresh = g_app.last_session_check;
    loop_want_frame();
    return true;
}

// Everything after the loop. The final listening reports are the only calls that block
// here. The player is joined before the terminal is given back; the transfers still under
// way are ended and the request workers and cover loaders joined before the HTTP library
// is released, so quitting never waits on the network otherwise.
void app_shutdown()
{
    // The last word to the service about what was playing, before the player stops.
    persist_exit();
    playback_exit_reports(account_signed_in());
    bus_link_stop();
    player_shutdown();
    screen_release_pictures();
    terminal_restore();
    http_abort_transfers(true);
    api_pool_stop();
    artwork_stop();
    wake_close();
    http_global_cleanup();
}
} // namespace

int app_main()
{
    if (!app_start())
        return 1;
    loop_run();
    app_shutdown();
    return 0;
}
