// artist: the artist page (PAGE_ARTIST): popular tracks, then albums, singles and
// similar artists in carousels. UI thread only.
#pragma once
#include "tui/model/nav.h"

extern const PageOps ARTIST_PAGE;

// Most popular tracks shown.
constexpr int ARTIST_POPULAR_MAX = 10;
