// search: the catalogue search in six result types, with its box in the header line,
// and the genre browser shown while the query is empty.
//
// Typing searches once the user has paused for SEARCH_PAUSE_MS; each type's results are
// kept with the query they answer, so switching tabs only fetches a type not yet fetched
// for this query. An answer is used only while it belongs to the current generation or
// carries the current query text. The state lives for the whole run (UI thread only).
#pragma once

#include <cstdint>

#include "tui/model/nav.h"

constexpr int SEARCH_TYPE_COUNT = 6;
constexpr int SEARCH_GENRE_COUNT = 57;
constexpr int64_t SEARCH_PAUSE_MS = 400;

struct SearchGenre {
    const char *name;
    uint32_t from;
    uint32_t to;
};

extern const SearchGenre SEARCH_GENRES[SEARCH_GENRE_COUNT];

extern const PageOps SEARCH_PAGE;
