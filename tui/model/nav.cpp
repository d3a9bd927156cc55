// nav: the page table lookup, opening pages and the history.
#include "tui/model/nav.h"

#include <cstring>

#include "common/str.h"

// Keeps a linear history with a cursor and turns each move into a call of the target page's open.
// Opening, back and forward all put the target in g_nav.current and then go through nav_reopen,
// which runs the leave hook, focuses the content and calls the page. History and index are written
// before that call, so an open that navigates starts from the finished move.
NavState g_nav; // UI thread only

namespace {
const PageOps *g_page_table = nullptr;  // immutable after start-up
void (*g_leave_hook)() = nullptr;       // immutable after start-up
} // namespace

const NavEntry NAV_ENTRIES[NAV_ENTRY_COUNT] = {
    {"\u2302", "Accueil", PAGE_HOME},
    {"\u2315", "Rechercher", PAGE_SEARCH},
    {"\u224b", "Radio", PAGE_RADIO},
    {"\u25ce", "Podcasts", PAGE_PODCASTS},
    {"\u25a3", "Boutique", PAGE_SHOP},
};

namespace {
const char *const PAGE_KIND_NAMES[PAGE_KIND_COUNT] = {
    "Accueil", "Rechercher", "Radio", "Podcasts", "Boutique", "Titres likés", "Playlist",
    "Album", "Artiste", "Podcast", "Profil", "Statistiques", "Paramètres",
};

void page_nothing_open(const PageRef *) {}
void page_nothing_draw(int, int, int, int) {}
int page_nothing_key(const InputEvent &) { return 0; }
const PageOps PAGE_NOTHING = {page_nothing_open, page_nothing_draw, page_nothing_key};
} // namespace

void nav_set_page_table(const PageOps *table)
{
    g_page_table = table;
}

void nav_set_leave_hook(void (*on_leave)())
{
    g_leave_hook = on_leave;
}

namespace {
bool page_kind_valid(int kind)
{
    return kind >= 0 && kind < PAGE_KIND_COUNT;
}
} // namespace

const PageOps &nav_page_ops(int kind)
{
    // Before a table is installed the do-nothing operations stand in, so callers can invoke open,
    // draw and key unchecked.
    if (g_page_table == nullptr)
        return PAGE_NOTHING;
    return g_page_table[page_kind_valid(kind) ? kind : PAGE_HOME];
}

const char *nav_kind_name(int kind)
{
    return PAGE_KIND_NAMES[page_kind_valid(kind) ? kind : PAGE_HOME];
}

PageRef nav_page_ref(int kind, const char *id, const char *title)
{
    PageRef ref{};
    ref.kind = kind;
    str_copy(ref.id, id != nullptr ? id : "");
    str_copy(ref.title, title != nullptr ? title : "");
    return ref;
}

void nav_reopen()
{
    if (g_leave_hook != nullptr)
        g_leave_hook();
    // Set after the hook, so the content has the focus whatever the hook did with it.
    g_nav.focus = FOCUS_CONTENT;
    // The page gets its own copy: an open that navigates cannot pull it from under it.
    PageRef page = g_nav.current;
    nav_page_ops(page.kind).open(&page);
}

void nav_open(int kind, const char *id, const char *title)
{
    PageRef ref = nav_page_ref(kind, id, title);
    // Compares the already cut id in ref, so an overlong id still matches its stored entry. The
    // title is not compared; a reload takes the new one.
    if (g_nav.count > 0 && g_nav.current.kind == ref.kind && strcmp(g_nav.current.id, ref.id) == 0) {
        g_nav.current = ref;
        g_nav.history[g_nav.index] = ref;
        nav_reopen();
        return;
    }
    int slot = g_nav.count;
    // With count 5 and index 2, slot is 3 and count becomes 4, which drops the old entries 3 and
    // 4. At index 4 the slot stays 5, an append.
    if (g_nav.count > 0 && g_nav.index < g_nav.count - 1)
        slot = g_nav.index + 1;
    // Reached only when appending to a full history: slot 64 becomes 63 after the shift.
    if (slot >= NAV_HISTORY_MAX) {
        memmove(&g_nav.history[0], &g_nav.history[1], sizeof(PageRef) * (NAV_HISTORY_MAX - 1));
        slot = NAV_HISTORY_MAX - 1;
    }
    g_nav.history[slot] = ref;
    g_nav.count = slot + 1;
    g_nav.index = slot;
    g_nav.current = ref;
    nav_reopen();
}

void nav_open_root(int kind)
{
    nav_open(kind, "", "");
}

namespace {
// True while back or forward runs a page's open (UI thread only).
bool g_history_move = false;

// Shows the history entry at index, telling the page it is a return.
void page_show_entry(int index)
{
    g_nav.index = index;
    g_nav.current = g_nav.history[index];
    g_history_move = true;
    nav_reopen();
    g_history_move = false;
}
} // namespace

void nav_back()
{
    if (nav_can_back())
        page_show_entry(g_nav.index - 1);
}

void nav_forward()
{
    if (nav_can_forward())
        page_show_entry(g_nav.index + 1);
}

bool nav_history_move()
{
    return g_history_move;
}

bool nav_can_back()
{
    return g_nav.index > 0;
}

bool nav_can_forward()
{
    // An empty history compares 0 < -1, so this is false there too.
    return g_nav.index < g_nav.count - 1;
}

void nav_reset_history()
{
    // current keeps its old value, but with count 0 nav_open skips the same-page test and fills
    // slot 0.
    g_nav.count = 0;
    g_nav.index = 0;
}
