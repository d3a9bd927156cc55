// pages: the page table. A page's row points at its own source in tui/pages/ once that
// page exists; until then the row holds the title-only page below.
#include "tui/shell/pages.h"
#include "tui/pages/liked.h"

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
    /* PAGE_HOME */ TITLE_PAGE,
    /* PAGE_SEARCH */ TITLE_PAGE,
    /* PAGE_RADIO */ TITLE_PAGE,
    /* PAGE_PODCASTS */ TITLE_PAGE,
    /* PAGE_SHOP */ TITLE_PAGE,
    /* PAGE_LIKED */ LIKED_PAGE,
    /* PAGE_PLAYLIST */ TITLE_PAGE,
    /* PAGE_ALBUM */ TITLE_PAGE,
    /* PAGE_ARTIST */ TITLE_PAGE,
    /* PAGE_PODCAST */ TITLE_PAGE,
    /* PAGE_PROFILE */ TITLE_PAGE,
    /* PAGE_STATS */ TITLE_PAGE,
    /* PAGE_SETTINGS */ TITLE_PAGE,
};
