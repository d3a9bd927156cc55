// settings: the settings page: signing out, the privacy switch and the colour theme.
//
// The theme is an account setting: applying one goes through the service and the
// account's settings reload, so it takes effect everywhere the account is used.
#pragma once

#include <jansson.h>

#include "tui/model/nav.h"

extern const PageOps SETTINGS_PAGE;

// True when the theme id cannot be applied yet: only "theme-" themes can be locked, and
// such a theme is locked until the owned items (the "owned" array of the wallet, entries
// as strings or as objects with an "id") name it. owned == nullptr means not loaded yet.
bool settings_theme_locked(const char *id, const json_t *owned);

// Switches the profile between visible to others and private (PUT /api/settings).
void settings_toggle_privacy();

// Columns of the theme grid for a width: 3 from 90, 2 from 60, else 1.
int settings_theme_columns(int width);
