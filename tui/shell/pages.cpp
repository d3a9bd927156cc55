// pages: the page table. A page's row points at its own source in tui/pages/ once that
// page exists; until then the row holds the title-only page below.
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

#include "tui/ui/draw.h"
#include "tui/ui/theme.h"

// Nothing to load.
static void title_page_open(const PageRef *) {}

// The page's title (or its kind's name) as a heading.
static void title_page_draw(int left, int top, int width, int height)
{
    const PageRef &page = g_nav.current;
    const char *title = page.title[0] != '\0' ? page.title : page_kind_name(page.kind);
    draw_heading(left + 1, top + 1, width - 2, title, theme_palette().bg);
}

static int title_page_key(const InputEvent &)
{
    return 0;
}

static constexpr PageOps TITLE_PAGE = {title_page_open, title_page_draw, title_page_key};

const PageOps PAGE_TABLE[PAGE_KIND_COUNT] = {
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
