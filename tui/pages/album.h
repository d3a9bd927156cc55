// album: the album page (PAGE_ALBUM). UI thread only.
#pragma once
#include "tui/model/nav.h"

extern const PageOps ALBUM_PAGE;
