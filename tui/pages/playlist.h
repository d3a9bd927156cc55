// playlist: the playlist page (PAGE_PLAYLIST): the user's own playlists from the library,
// another user's ("u/<user>/<playlist>") and collaborative or followed ones, looked up
// in that order. UI thread only.
#pragma once
#include <jansson.h>
#include "tui/model/nav.h"

extern const PageOps PLAYLIST_PAGE;

// The playlist shown, or nullptr while none is.
const json_t *playlist_page_current();
// The shown playlist's "⋯" menu (shuffle, rename, delete), centred; nothing while none
// is shown.
void playlist_page_open_menu();
// A rename was accepted: the shown playlist with this id takes the name.
void playlist_page_set_name(const char *id, const char *name);
// Splits "u/<user>/<playlist>" (each part at most 99 bytes); false for other ids.
bool playlist_split_user_id(const char *id, char *user, char *playlist);
