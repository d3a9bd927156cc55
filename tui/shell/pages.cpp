// pages: the page table, one row per page kind pointing at its own source in tui/pages/.
#include "tui/shell/pages.h"

#include "tui/pages/album.h"
#include "tui/pages/artist.h"
#include "tui/pages/home.h"
#include "tui/pages/liked.h"
#include "tui/pages/playlist.h"
#include "tui/pages/podcasts.h"
#include "tui/pages/profile.h"
#include "tui/pages/radio.h"
#include "tui/pages/search.h"
#include "tui/pages/settings.h"
#include "tui/pages/shop.h"
#include "tui/pages/stats.h"

const PageOps PAGES_TABLE[PAGE_KIND_COUNT] = {
    /* PAGE_HOME */ HOME_PAGE,
    /* PAGE_SEARCH */ SEARCH_PAGE,
    /* PAGE_RADIO */ RADIO_PAGE,
    /* PAGE_PODCASTS */ PODCASTS_PAGE,
    /* PAGE_SHOP */ SHOP_PAGE,
    /* PAGE_LIKED */ LIKED_PAGE,
    /* PAGE_PLAYLIST */ PLAYLIST_PAGE,
    /* PAGE_ALBUM */ ALBUM_PAGE,
    /* PAGE_ARTIST */ ARTIST_PAGE,
    /* PAGE_PODCAST */ PODCAST_PAGE,
    /* PAGE_PROFILE */ PROFILE_PAGE,
    /* PAGE_STATS */ STATS_PAGE,
    /* PAGE_SETTINGS */ SETTINGS_PAGE,
};
