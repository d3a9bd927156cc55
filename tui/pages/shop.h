// shop: the shop page with its three tabs (items, battle pass, leaderboard) and the
// daily bonus, and applying a theme through the account settings.
//
// Prices, ownership and rewards are the service's: the page shows the states it answers
// ("owned", "affordable", "claimable", ...) and sends the user's choices; after every
// action it reloads its four parts and the account's economy values, so the header's
// coin counter follows.
#pragma once

#include <jansson.h>

#include "tui/model/nav.h"

extern const PageOps SHOP_PAGE;

// Header label of an item type ("theme" -> "Thèmes" ...; unknown types as they are).
const char *shop_type_label(const char *type);

// The item list of a shop's "items": for each type in order of first appearance a
// {"header": label} row followed by that type's items (references, in their order); at
// most 32 types, items of further types are left out. Always returns an array.
json_t *shop_build_item_list(const json_t *items);

// Collects the daily bonus (the service says whether there is one to collect).
void shop_collect_daily();
// Asks to confirm the battle pass unlock at the price the shop last showed.
void shop_unlock_pass();

// PUT /api/settings {"theme": id}; on success the account settings are reloaded (which
// makes the theme active) and "Thème appliqué" is shown.
void shop_apply_theme(const char *id);
