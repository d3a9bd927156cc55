// liked: the page of the user's liked tracks (the library's liked list as a track
// table, with play and shuffle buttons).
#pragma once

#include <cstddef>

#include <jansson.h>

#include "tui/shell/nav.h"

extern const PageOps LIKED_PAGE;

// The details line of a collection: "<lead> · <n> titre(s), <duration>" from the
// tracks' "durationMs" (the lead and its separator only when lead is not empty).
void collection_details(const json_t *tracks, const char *lead, char *out, size_t size);
