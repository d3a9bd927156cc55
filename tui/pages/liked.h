// liked: the page of the user's liked tracks (the library's liked list as a track
// table, with play and shuffle buttons).
#pragma once

#include "tui/model/nav.h"

extern const PageOps LIKED_PAGE;
