// profile: a user's profile page (PAGE_PROFILE) with their public playlists. UI thread
// only.
#pragma once
#include "tui/model/nav.h"

extern const PageOps PROFILE_PAGE;
