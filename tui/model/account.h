// account: the signed-in account, the session restore, the password sign-in, the account
// bootstrap and signing out.
//
// Signed out -> signed in: account_session_restore (at start, then every 1,500 ms while signed
// out, from the shared session file) or the password sign-in; both end in
// account_bootstrap, which submits the nine loading calls. Signed in -> signed out:
// account_sign_out (the file is marked logged out) or account_sign_out_local after a 401 (the file is
// deleted).
//
// Every sign-in and sign-out starts a new account generation. A loading call carries the
// generation it was sent for in its context (account_context), and its
// completion drops an answer that belongs to an earlier generation: a list that arrives
// after a sign-out, or after signing in as someone else, is never shown.
//
// AccountState is owned by the UI thread; its JSON values are references held here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tui/net/api.h"
#include "tui/net/json.h"

struct AccountState {
    uint32_t generation;           // bumped at every sign-in and sign-out
    char username[128];            // display name
    char user_id[128];
    JsonPtr settings;              // last EP_SETTINGS object
    JsonPtr playlists;             // arrays, as the service sent them
    JsonPtr liked;                 // replaced through account_set_liked
    uint64_t liked_revision;       // bumped by whoever replaces or edits liked
    bool liked_fetching;           // a GET of the liked list is in flight
    JsonPtr pinned_artists;
    JsonPtr liked_albums;
    JsonPtr friends;               // friends activity
    bool playlists_loaded;         // answered at least once (whatever the answer)
    bool liked_loaded;
    JsonPtr releases;              // "items" of the EP_RELEASES answer
    int64_t unread;                // unread releases
    int64_t balance;               // coins
    bool daily_available;          // daily reward can be claimed
    int64_t level;
    bool keep_volume;              // the volume came back from saved state: the
                                   // account settings' volume does not replace it
};

extern AccountState g_account;

// True while signed in.
bool account_signed_in();

// Signs in from the session file: a usable file, for this origin when TUNORA_URL names
// one, whose token the service accepts. A 401 deletes the file; a network failure keeps
// it for the next attempt. Blocks while the check runs. The caller runs the bootstrap.
bool account_session_restore();
// True when there is a session file that account_session_restore would try (read locally, no
// call to the service).
bool account_session_waiting();
// What the last look at the session file found wrong with the file or its folder (another
// user's, writable by others, not a regular file), as a short French text; "" when
// nothing.
const char *account_session_note();
// Sign-in with a password (the blocking call): on success the token is in effect and
// saved to the session file (a failed save is not reported). On failure error holds the
// service's text. The caller runs the bootstrap.
bool account_password_sign_in(const char *identifier, const char *password, char *error, size_t error_size);
// Marks the client signed in, resets the history, submits the nine loading calls in
// order, opens Home and greets the user.
void account_bootstrap();
// Reloads the library lists (playlists, pinned artists, liked albums) and fetches the
// liked tracks when no list of them is held nor on its way: likes and unlikes keep the
// held one up to date.
void account_library_refresh();
// Reloads every library list, the liked tracks included (the user's explicit reload).
void account_library_reload();
// Fetches the liked tracks unless a fetch is already on its way; the answer replaces the
// held list.
void account_liked_fetch();
// Replaces the liked list (an array, or empty) and bumps liked_revision; the old list is
// freed off the UI thread when it is large (json_release_later).
void account_set_liked(JsonPtr list);
// Reloads the economy values.
void account_economy_refresh();
// Reloads the settings (theme and volume are applied again).
void account_settings_refresh();
// Reloads the friends activity.
void account_friends_refresh();
// Marks every release read on the service; the unread count drops to 0 when it answers.
void account_releases_mark_read();
// Back to the sign-in screen with message: the player stops, the session file is
// deleted, the account is forgotten and the default theme returns.
void account_sign_out_local(const char *message);
// The explicit sign-out: tells the service, signs out locally with "Déconnecté." and
// marks the session file logged out.
void account_sign_out();

// What the shell does around signing in and out, installed at start-up (entries may be
// nullptr): the sign-in screen clears or shows its message, modals close, the terminal
// title is reset.
struct AccountHooks {
    void (*signed_in)();                       // after the client is marked signed in
    void (*signed_out)(const char *message);   // after the local sign-out
    void (*signing_out)();                     // an explicit sign-out, before anything
                                               // is forgotten
    api_prepare liked_prepare;                 // on the worker, for each fetched liked list
    void (*liked_adopt)(ApiContext &context);  // after account_set_liked with that list
};
void account_set_hooks(const AccountHooks &hooks);

// The context of a call whose answer belongs to the account shown now: its generation.
ApiContext account_context();
// True when a call made with account_context answers for the account shown now.
bool account_answer_current(const ApiResponse &response);
