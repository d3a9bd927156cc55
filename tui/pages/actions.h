// actions: what the user can do to a track and to the library, from any page: the track
// menu, likes, adding to and removing from playlists, new playlists, radios, saving
// albums and pinning artists. Renaming and deleting a playlist are the playlist page's.
//
// Each action sends one service call; its answer shows the outcome as a status message
// and reloads the library lists (g_account). Likes change the local liked list at once;
// a refusal undoes the change and fetches the list again. Menus, prompts and calls hold
// their own references to the tracks they act on. UI thread only, but for
// actions_liked_prepare, which runs on a request worker.
#pragma once
#include <jansson.h>

struct ApiContext;
struct WidgetHooks;

// The worker's share of a fetch of the liked list (an api_prepare): the set of the
// answer's ids for actions_is_liked and the liked page's totals, built where the answer was
// parsed so that the UI thread never walks a list of 100,000 tracks.
void actions_liked_prepare(const json_t *answer, ApiContext &context);
// Takes over what actions_liked_prepare left in context, for the liked list just made from the
// same answer (call right after account_set_liked). Does nothing without it.
void actions_liked_adopt_prepared(ApiContext &context);

bool actions_is_liked(const char *id);
bool actions_is_artist_pinned(const char *id);
bool actions_is_album_saved(const char *id);

void actions_like_toggle(json_t *track);
// Anchors: a cell, or -1 to centre on that axis. playlist_id: the user's playlist the
// track may be removed from (nullptr or "" for none).
void actions_open_track_menu(json_t *track, int x, int y, const char *playlist_id);
void actions_open_add_to_playlist_menu(json_t *track, int x, int y);
// The track (may be nullptr) is added to the playlist once it exists.
void actions_open_new_playlist_prompt(json_t *track);
void actions_add_to_playlist(const char *playlist_id, const char *playlist_name, json_t *track);
void actions_remove_from_playlist(const char *playlist_id, const json_t *track);
void actions_start_track_radio(json_t *track);
void actions_start_artist_radio(const char *artist_id, const char *artist_name);
void actions_toggle_album_saved(const json_t *album);
void actions_toggle_artist_pinned(const json_t *artist);

// The menu entries offered for a track, in order (texts as shown), for tests and the menu.
int actions_track_menu_entries(const json_t *track, const char *playlist_id, const char **labels,
                               int *codes, int capacity);

// Fills the track-action entries of the widgets' hook table.
void actions_install_hooks(WidgetHooks *hooks);
