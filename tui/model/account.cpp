// account: restore, password sign-in, bootstrap, the loading completions and sign-out.
#include "tui/model/account.h"

#include <cstdlib>
#include <cstring>

#include "common/session.h"
#include "common/str.h"
#include "tui/artwork/artwork.h"
#include "tui/net/api.h"
#include "tui/net/auth.h"
#include "tui/net/endpoint.h"
#include "tui/playback/playback.h"
#include "tui/playback/player.h"
#include "tui/playback/queue.h"
#include "tui/playback/report.h"
#include "tui/model/nav.h"
#include "tui/model/title.h"
#include "tui/model/toast.h"
#include "tui/term/screen.h"
#include "tui/ui/theme.h"

// Moves the client between signed out and signed in and fills g_account from the service's
// answers. A restored session or a password sign-in only checks the credentials and puts the token
// in effect; account_bootstrap must follow, because it marks the client signed in and submits the
// loading calls. Their completions test the answer against the current generation and the
// signed-in flag before they store anything in g_account. Sign-out clears the token and the flag,
// then blanks g_account under a new generation, so answers still on their way find no match.
AccountState g_account; // UI thread only

namespace {
AccountHooks g_account_hooks{}; // immutable after start-up
} // namespace

void account_set_hooks(const AccountHooks &hooks)
{
    g_account_hooks = hooks;
}

bool account_signed_in()
{
    return api_signed_in();
}

ApiContext account_context()
{
    ApiContext context;
    context.generation = g_account.generation;
    return context;
}

// Compares generations only: a call sent under generation 4 and answered after a sign-out has
// moved the counter to 5 is refused. account_current adds the signed-in test.
bool account_answer_current(const ApiResponse &response)
{
    return response.context.generation == g_account.generation;
}

namespace {
// True when the answer belongs to the account shown now and it is still signed in.
bool account_current(const ApiResponse &response)
{
    return account_answer_current(response) && api_signed_in();
}

// Replaces a kept value when the answer is an array.
void account_keep_array(JsonPtr &slot, const ApiResponse &response)
{
    // An answer that is not an array, such as an error object, leaves the slot as it was, so a
    // failed reload does not empty a list already on screen.
    if (json_is_array(response.answer))
        slot = json_hold(response.answer);
}

void account_settings_done(const ApiResponse &response)
{
    if (!account_current(response) || !json_is_object(response.answer))
        return;
    g_account.settings = json_hold(response.answer);
    ThemeSettings applied = theme_apply_settings(response.answer);
    if (applied.has_volume && !g_account.keep_volume)
        player_set_volume(applied.volume);
}

void account_me_done(const ApiResponse &response)
{
    if (!account_current(response))
        return;
    const json_t *user = json_object_get(response.answer, "user");
    if (!json_is_object(user))
        return;
    str_copy(g_account.username, json_get_text(user, "username"));
    // A missing or non-string id keeps the one the sign-in stored.
    if (json_is_string(json_object_get(user, "id")))
        str_copy(g_account.user_id, json_get_text(user, "id"));
}

void account_playlists_done(const ApiResponse &response)
{
    if (!account_current(response))
        return;
    account_keep_array(g_account.playlists, response);
    g_account.playlists_loaded = true;
}
} // namespace

void account_set_liked(JsonPtr list)
{
    // Handed over before the assignment below, which would otherwise drop the old list's reference
    // right here.
    json_release_later(std::move(g_account.liked));
    g_account.liked = std::move(list);
    g_account.liked_revision++;
}

namespace {
void account_liked_done(const ApiResponse &response)
{
    if (!account_answer_current(response))
        return;
    // Cleared only after the generation test. A late answer from an earlier account must not lower
    // the flag, which may by then stand for the new account's own fetch.
    g_account.liked_fetching = false;
    if (!api_signed_in())
        return;
    // Without an array the held list stays, but the revision still moves and liked_loaded is still
    // set, so code watching them sees that the fetch has ended.
    if (json_is_array(response.answer)) {
        account_set_liked(json_hold(response.answer));
        if (g_account_hooks.liked_adopt != nullptr)
            g_account_hooks.liked_adopt(response.context);
    } else
        g_account.liked_revision++;
    g_account.liked_loaded = true;
}

void account_pinned_done(const ApiResponse &response)
{
    if (account_current(response))
        account_keep_array(g_account.pinned_artists, response);
}

void account_albums_done(const ApiResponse &response)
{
    if (account_current(response))
        account_keep_array(g_account.liked_albums, response);
}

void account_friends_done(const ApiResponse &response)
{
    if (account_current(response))
        account_keep_array(g_account.friends, response);
}

void account_economy_done(const ApiResponse &response)
{
    if (!account_current(response) || !json_is_object(response.answer))
        return;
    g_account.balance = json_get_int(response.answer, "balance");
    g_account.daily_available = json_is_true(json_object_get(response.answer, "dailyAvailable"));
    g_account.level = json_get_int(response.answer, "level");
}

void account_releases_done(const ApiResponse &response)
{
    if (!account_current(response) || !json_is_object(response.answer))
        return;
    g_account.unread = json_get_int(response.answer, "unread");
    g_account.releases = json_hold(json_object_get(response.answer, "items"));
}

void account_releases_read_done(const ApiResponse &response)
{
    if (account_current(response))
        g_account.unread = 0;
}

void account_get(EndpointId id, api_completion done)
{
    endpoint_submit(id, {}, JsonPtr(), done, account_context());
}
} // namespace

void account_liked_fetch()
{
    if (g_account.liked_fetching)
        return;
    // The flag takes the result of the submit: when that is false no fetch counts as in flight,
    // and the next call tries again.
    g_account.liked_fetching =
        endpoint_submit(EP_LIKED, {}, JsonPtr(), account_liked_done, account_context(),
                        g_account_hooks.liked_prepare);
}

void account_library_refresh()
{
    account_get(EP_PLAYLISTS, account_playlists_done);
    if (!json_is_array(g_account.liked.get()))
        account_liked_fetch();
    account_get(EP_PINNED_ARTISTS, account_pinned_done);
    account_get(EP_LIKED_ALBUMS, account_albums_done);
}

void account_library_reload()
{
    account_get(EP_PLAYLISTS, account_playlists_done);
    account_liked_fetch();
    account_get(EP_PINNED_ARTISTS, account_pinned_done);
    account_get(EP_LIKED_ALBUMS, account_albums_done);
}

void account_economy_refresh()
{
    account_get(EP_ECONOMY_ME, account_economy_done);
}

void account_settings_refresh()
{
    account_get(EP_SETTINGS, account_settings_done);
}

void account_friends_refresh()
{
    account_get(EP_FRIENDS_ACTIVITY, account_friends_done);
}

void account_releases_mark_read()
{
    endpoint_submit(EP_RELEASES_READ, {}, JsonPtr(), account_releases_read_done, account_context());
}

namespace {
// Forgets everything the account loaded.
void account_forget()
{
    // Saved because the reset zeroes the counter. From generation 7 the account goes to 8;
    // restarting at 1 could let an old answer match again.
    uint32_t generation = g_account.generation;
    json_release_later(std::move(g_account.liked));
    // Also lowers liked_fetching, so a fetch still running for the old account does not block the
    // next one, and clears keep_volume.
    g_account = AccountState{};
    g_account.generation = generation + 1;
}

// What the last look at the session file found wrong with it or its folder.
SessionNote g_session_note = SESSION_NOTE_NONE;
} // namespace

const char *account_session_note()
{
    switch (g_session_note) {
    case SESSION_NOTE_DIR_REPAIRED:
        return "Dossier de config ouvert à tous : droits corrigés.";
    case SESSION_NOTE_DIR_REFUSED:
        return "Dossier de config d'un autre compte : session ignorée.";
    case SESSION_NOTE_FILE_REFUSED:
        return "Fichier de session pas à toi seul : ignoré.";
    default:
        return "";
    }
}

namespace {
// Loads the stored session; true when it may sign in here. A token is only ever sent to
// the server that issued it.
bool session_for_here(Session &session)
{
    SessionNote note = SESSION_NOTE_NONE;
    bool loaded = session_load(session, &note);
    // Stored before the result is tested, so the reason for a refused file is kept when the load
    // fails. Each look overwrites the previous note.
    g_session_note = note;
    if (!loaded || !session_usable(session))
        return false;
    const char *url = getenv("TUNORA_URL");
    // With TUNORA_URL unset or empty, the origin in the file is accepted. Otherwise the match is
    // exact text: a trailing slash on one side only makes the session unusable here.
    return url == nullptr || url[0] == '\0' || strcmp(url, session.origin) == 0;
}
} // namespace

bool account_session_waiting()
{
    Session session;
    bool here = session_for_here(session);
    session_wipe(session);
    return here;
}

bool account_session_restore()
{
    Session session;
    if (!session_for_here(session)) {
        session_wipe(session);
        return false;
    }
    // Origin and token go in before the check, since auth_current_user is passed neither.
    api_set_origin(session.origin);
    api_set_token(session.token);
    session_wipe(session);

    UserRecord user;
    char error[200];
    if (!auth_current_user(user, error, sizeof error)) {
        if (auth_last_status() == 401)
            session_remove();
        // Any failure takes the token out of effect again; after one other than a 401 the file
        // remains, and the next attempt reads it from there.
        api_set_token("");
        return false;
    }
    str_copy(g_account.username, user.username);
    str_copy(g_account.user_id, user.id);
    return true;
}

bool account_password_sign_in(const char *identifier, const char *password, char *error, size_t error_size)
{
    char token[API_TOKEN_MAX + 1];
    UserRecord user;
    if (!auth_sign_in(identifier, password, token, sizeof token, user, error, error_size)) {
        // explicit_bzero is used because a plain memset on a buffer about to go out of scope may
        // be optimised away.
        explicit_bzero(token, sizeof token);
        return false;
    }
    Session session;
    // Saved with the token because session_for_here compares it with TUNORA_URL at a later
    // restore.
    str_copy(session.origin, api_origin());
    str_copy(session.token, token);
    str_copy(session.user_id, user.id);
    str_copy(session.username, user.username);
    session_save(session);
    api_set_token(token);
    explicit_bzero(token, sizeof token);
    session_wipe(session);
    str_copy(g_account.username, user.username);
    str_copy(g_account.user_id, user.id);
    return true;
}

void account_bootstrap()
{
    // Keep the name and id the sign-in found; drop anything from an earlier account.
    char username[sizeof g_account.username];
    char user_id[sizeof g_account.user_id];
    str_copy(username, g_account.username);
    str_copy(user_id, g_account.user_id);
    // Must come before the hook and the loading calls: state set earlier would be wiped, and calls
    // sent earlier would carry the old generation and have their answers dropped.
    account_forget();
    str_copy(g_account.username, username);
    str_copy(g_account.user_id, user_id);

    api_set_signed_in(true);
    nav_reset_history();
    artwork_set_origin(api_origin().c_str());
    if (g_account_hooks.signed_in != nullptr)
        g_account_hooks.signed_in();

    account_get(EP_SETTINGS, account_settings_done);
    account_get(EP_AUTH_ME, account_me_done);
    account_get(EP_PLAYLISTS, account_playlists_done);
    account_liked_fetch();
    account_get(EP_PINNED_ARTISTS, account_pinned_done);
    account_get(EP_LIKED_ALBUMS, account_albums_done);
    account_get(EP_ECONOMY_ME, account_economy_done);
    account_get(EP_RELEASES, account_releases_done);
    account_get(EP_FRIENDS_ACTIVITY, account_friends_done);

    screen_invalidate();
    nav_open_root(PAGE_HOME);
    char greeting[256];
    // The name is at most 127 bytes and the fixed text 22, so the greeting fits in 256.
    str_format(greeting, sizeof greeting, "Connecté en tant que %s", g_account.username);
    toast_show(greeting, TOAST_INFO);
}

void account_sign_out_local(const char *message)
{
    playback_sign_out_local();
    session_remove();
    // Token and flag are cleared before the account is forgotten, and the signed_out hook runs
    // last, so it finds the signed-out state complete.
    api_set_token("");
    api_set_signed_in(false);
    account_forget();
    theme_apply("dark", nullptr);
    screen_invalidate();
    if (g_account_hooks.signed_out != nullptr)
        g_account_hooks.signed_out(message != nullptr ? message : "");
}

void account_sign_out()
{
    if (g_account_hooks.signing_out != nullptr)
        g_account_hooks.signing_out();
    // The open play report goes first, while the token is still good.
    report_play_finish(true);
    auth_sign_out();
    account_sign_out_local("Déconnecté.");
    queue_release();
    // Comes after the local sign-out, whose session_remove would otherwise delete the file
    // carrying the mark.
    session_mark_logged_out(api_origin());
    title_set();
}
