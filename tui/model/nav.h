// nav: which page the content area shows, the back/forward history and the focus zones.
//
// A page is a PageRef {kind, id, title}; each kind has a PageOps {open, draw, key}. The
// shell installs the table of operations at start-up (nav_set_page_table), so this module
// never names a page itself:
//
//   nav_open(kind, id, title) -> history slot -> ops.open(&current)
//   nav_back / nav_forward   -> history entry -> current -> ops.open(&current)
//
// Opening the page already shown (same kind and id) reloads it in place; anything else
// drops the forward entries and appends, the oldest entry giving way past 64. Every move
// runs the page's open, which reloads from the service what it does not already hold for
// that id (an album, an artist or a podcast opened again keeps its answer).
//
// NavState is one record owned by the UI thread.
#pragma once

#include <cstdint>

#include <cstddef>

#include "tui/term/terminal.h"

enum PageKind : int {
    PAGE_HOME = 0,
    PAGE_SEARCH = 1,
    PAGE_RADIO = 2,
    PAGE_PODCASTS = 3,
    PAGE_SHOP = 4,
    PAGE_LIKED = 5,
    PAGE_PLAYLIST = 6,
    PAGE_ALBUM = 7,
    PAGE_ARTIST = 8,
    PAGE_PODCAST = 9,
    PAGE_PROFILE = 10,
    PAGE_STATS = 11,
    PAGE_SETTINGS = 12,
};
constexpr int PAGE_KIND_COUNT = 13;

constexpr size_t PAGE_TEXT_SIZE = 200; // id and title: at most 199 bytes
constexpr int NAV_HISTORY_MAX = 64;

// A page reference; plain value, copied freely.
struct PageRef {
    int kind;
    char id[PAGE_TEXT_SIZE];
    char title[PAGE_TEXT_SIZE];
};

// The operations of one page kind. All three are present for every kind.
struct PageOps {
    // Starts loading the page's data and resets its own state.
    void (*open)(const PageRef *page);
    // Draws the page into the content area and registers its click regions.
    void (*draw)(int left, int top, int width, int height);
    // 1 when the page used the key, 0 to pass it on.
    int (*key)(const InputEvent &event);
    // Once per loop turn, before drawing: what moves with time alone (a typing pause that
    // runs out and starts a search). True when the page changed; due_ms is left 0 or set
    // to when the page next needs a turn. nullptr for most pages; drawing never sends
    // requests.
    bool (*tick)(int64_t now_ms, int64_t &due_ms) = nullptr;
    // Draws into the header's free slot, the part of the top row between the history
    // arrows and the counters that the frame hands the page (left, top, width; one row,
    // already the clip), and registers its click regions there. nullptr for most pages.
    void (*draw_header)(int left, int top, int width) = nullptr;
};

// Focus zones.
enum NavFocus : int {
    FOCUS_SIDEBAR = 0,
    FOCUS_CONTENT = 1,
    FOCUS_PANEL = 2,
};

// Navigation state (UI thread only).
struct NavState {
    PageRef current;                       // the page shown (valid once count > 0)
    PageRef history[NAV_HISTORY_MAX];      // oldest first
    int count;                             // entries in history
    int index;                             // current entry
    int focus;                             // NavFocus
    int sidebar_cursor;                    // 0..4 navigation entries, 5.. library items
    bool sidebar_collapsed;                // "b"
    int library_filter;                    // 0 everything, 1 playlists, 2 liked, 3 artists, 4 albums
    int library_scroll;                    // first visible library item
};

extern NavState g_nav;

// One sidebar navigation entry.
struct NavEntry {
    const char *icon;
    const char *label;
    int kind;
};
constexpr int NAV_ENTRY_COUNT = 5;
extern const NavEntry NAV_ENTRIES[NAV_ENTRY_COUNT];

// Installs the table of operations, indexed by PageKind (PAGE_KIND_COUNT rows).
void nav_set_page_table(const PageOps *table);
// Called whenever a page is opened or reloaded, before its open: the shell takes the
// text focus away there. May be nullptr.
void nav_set_leave_hook(void (*on_leave)());
// The operations of a kind; PAGE_HOME's for kinds outside 0..12.
const PageOps &nav_page_ops(int kind);
// French name of a kind ("Accueil" ...), for pages shown without a title.
const char *nav_kind_name(int kind);

// Builds a PageRef (id and title cut to 199 bytes, nullptr read as "").
PageRef nav_page_ref(int kind, const char *id, const char *title);

void nav_open(int kind, const char *id, const char *title);
void nav_open_root(int kind);
void nav_reopen();
void nav_back();
void nav_forward();
// True while a page's open runs because of back or forward (a return to the page, which
// keeps the keyboard where the user left it), false for every other open.
bool nav_history_move();
// True when back or forward would move.
bool nav_can_back();
bool nav_can_forward();
// Empties the history (no page open until the next nav_open).
void nav_reset_history();
