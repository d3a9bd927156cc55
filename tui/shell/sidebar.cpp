// sidebar: navigation entries, the library box, its chips and its list.
#include "tui/shell/sidebar.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/str.h"
#include "tui/artwork/artwork.h"
#include "tui/net/json.h"
#include "tui/pages/actions.h"
#include "tui/model/account.h"
#include "tui/model/nav.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/ui/draw.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"
#include "tui/ui/tile.h"

namespace {
// Library items the last frame showed at once (UI thread only): a page for Page Up and
// Page Down.
int g_library_visible = 1;

// Filter chips, in drawing order.
const struct {
    const char *label;
    // The number kept in g_nav.library_filter while this chip is on; it has to match the filter of
    // a row in LIBRARY_PARTS. 0 is kept for "no filter", so no chip may use it.
    int filter;
} LIBRARY_CHIPS[] = {
    {"Playlists", 1},
    {"Titres likés", 2},
    {"Artistes", 3},
    {"Albums", 4},
};

// The gradient of the liked-tracks entry.
constexpr uint32_t LIKED_FROM = 0x450AF5;
constexpr uint32_t LIKED_TO = 0x8E8EE5;

// The parts of the library list, in order: the liked-tracks entry (one item), then the
// playlists, the pinned artists and the liked albums, each shown with no filter or with
// its own chip.
constexpr struct {
    // This order is also the index order of the list: counting, look-up, drawing and the cursor
    // all walk this table, so reordering it moves the items everywhere at once.
    int kind;
    int filter;
} LIBRARY_PARTS[] = {
    {LIBRARY_LIKED, 2},
    {LIBRARY_PLAYLIST, 1},
    {LIBRARY_ARTIST, 3},
    {LIBRARY_ALBUM, 4},
};

// The account's array behind a part (nullptr for the liked-tracks entry).
json_t *library_part_array(int kind)
{
    switch (kind) {
    case LIBRARY_PLAYLIST: return g_account.playlists.get();
    case LIBRARY_ARTIST: return g_account.pinned_artists.get();
    case LIBRARY_ALBUM: return g_account.liked_albums.get();
    default: return nullptr;
    }
}

// Items a part adds to the list under the current filter.
int library_part_count(int kind, int filter)
{
    // A part hidden by the filter counts zero items, which is all the look-up needs to skip it;
    // the indices then run over the visible items alone.
    if (g_nav.library_filter != 0 && g_nav.library_filter != filter)
        return 0;
    if (kind == LIBRARY_LIKED)
        return 1;
    // The cap keeps the narrowing to int and the sum over the parts in range: three arrays at
    // 268435455 plus the liked-tracks entry make 805306366, well below the int limit. A missing
    // array counts as zero.
    return static_cast<int>(std::min<size_t>(json_array_size(library_part_array(kind)), INT32_MAX / 8));
}
} // namespace

int sidebar_library_count()
{
    int count = 0;
    for (const auto &part : LIBRARY_PARTS)
        count += library_part_count(part.kind, part.filter);
    return count;
}

// Walks the parts and takes each count off the index until it falls inside one. With one liked
// entry, 5 playlists and 2 artists, index 7 becomes 6, then 1, which is the second artist. Past
// the end it returns false and leaves *item untouched. The record is borrowed from the account's
// array, so use it at once and do not keep it.
bool sidebar_library_item(int index, LibraryItem *item)
{
    if (index < 0)
        return false;
    for (const auto &part : LIBRARY_PARTS) {
        int count = library_part_count(part.kind, part.filter);
        if (index < count) {
            json_t *array = library_part_array(part.kind);
            *item = LibraryItem{part.kind, array != nullptr ? json_array_get(array, static_cast<size_t>(index)) : nullptr};
            return true;
        }
        index -= count;
    }
    return false;
}

namespace {
// An id member, or the fallback member when it is empty ("albumId" or "id").
const char *record_id(const json_t *record, const char *key)
{
    // The first character is read without a null check, so this relies on json_get_text giving an
    // empty text for a missing member.
    const char *id = json_get_text(record, key);
    return id[0] != '\0' ? id : json_get_text(record, "id");
}
} // namespace

void sidebar_open_item(int index)
{
    LibraryItem found{};
    // The cursor can point past the end, for instance after a chip shortened the list, since
    // changing the filter does not move it. Such an index opens nothing.
    if (!sidebar_library_item(index, &found))
        return;
    const LibraryItem *item = &found;
    switch (item->kind) {
    case LIBRARY_LIKED:
        nav_open(PAGE_LIKED, "", "Titres likés");
        break;
    case LIBRARY_PLAYLIST:
        nav_open(PAGE_PLAYLIST, json_get_text(item->record, "id"), json_get_text(item->record, "name"));
        break;
    case LIBRARY_ARTIST:
        // The same id rule is used by item_is_current; if the two differed, an opened item would
        // not be highlighted as the current page.
        nav_open(PAGE_ARTIST, record_id(item->record, "artistId"), json_get_text(item->record, "name"));
        break;
    case LIBRARY_ALBUM:
        nav_open(PAGE_ALBUM, record_id(item->record, "albumId"), json_get_text(item->record, "name"));
        break;
    }
}

namespace {
// Activates the entry under the cursor: a navigation entry or a library item.
void sidebar_activate()
{
    // One cursor covers both areas: 0 to NAV_ENTRY_COUNT - 1 are the navigation entries, and
    // library item n sits at NAV_ENTRY_COUNT + n.
    int cursor = g_nav.sidebar_cursor;
    if (cursor < NAV_ENTRY_COUNT)
        nav_open_root(NAV_ENTRIES[cursor].kind);
    else
        sidebar_open_item(cursor - NAV_ENTRY_COUNT);
}
} // namespace

bool sidebar_key(const InputEvent &event)
{
    // Counted afresh at each key, because the filter and the account's lists change the length.
    // With an empty filtered list it is the last navigation entry.
    int last = sidebar_library_count() + NAV_ENTRY_COUNT - 1;
    switch (event.key) {
    case KEY_HOME:
        g_nav.sidebar_cursor = 0;
        return true;
    case KEY_END:
        g_nav.sidebar_cursor = last;
        return true;
    case KEY_UP:
        // At either end the key is still reported as used, so it does not go on to another
        // handler.
        if (g_nav.sidebar_cursor > 0)
            g_nav.sidebar_cursor--;
        return true;
    case KEY_DOWN:
        if (g_nav.sidebar_cursor < last)
            g_nav.sidebar_cursor++;
        return true;
    case KEY_PAGE_UP:
        // A page is one item less than what is visible, so one item stays in view as a landmark: 6
        // visible items give steps of 5. The inner max keeps the step at 1 when a single item
        // fits.
        g_nav.sidebar_cursor = std::max(g_nav.sidebar_cursor - std::max(g_library_visible - 1, 1), 0);
        return true;
    case KEY_PAGE_DOWN:
        g_nav.sidebar_cursor = std::min(g_nav.sidebar_cursor + std::max(g_library_visible - 1, 1), last);
        return true;
    case KEY_ENTER:
        sidebar_activate();
        // Set after the activation so that it decides the final focus, whatever opening the page
        // did. Enter stays in the sidebar to go on browsing; Right goes into the page it opened.
        g_nav.focus = FOCUS_SIDEBAR;
        return true;
    case KEY_RIGHT:
        sidebar_activate();
        g_nav.focus = FOCUS_CONTENT;
        return true;
    default:
        return false;
    }
}

// --- Regions ---

namespace {
void sidebar_entry_clicked(const ClickRegion &region, const InputEvent &, bool)
{
    g_nav.sidebar_cursor = region.index;
    nav_open_root(NAV_ENTRIES[region.index].kind);
    g_nav.focus = FOCUS_CONTENT;
}

void sidebar_toggle_clicked(const ClickRegion &, const InputEvent &, bool)
{
    g_nav.sidebar_collapsed = !g_nav.sidebar_collapsed;
    screen_invalidate();
}

void sidebar_new_playlist_clicked(const ClickRegion &, const InputEvent &, bool)
{
    actions_open_new_playlist_prompt(nullptr);
}

void sidebar_chip_clicked(const ClickRegion &region, const InputEvent &, bool)
{
    // Clicking the chip that is already on turns the filter off. The scroll is an item index in
    // the old list and means nothing in the new one, hence the return to the top.
    g_nav.library_filter = g_nav.library_filter == region.index ? 0 : region.index;
    g_nav.library_scroll = 0;
}

void sidebar_item_clicked(const ClickRegion &region, const InputEvent &event, bool)
{
    g_nav.focus = FOCUS_SIDEBAR;
    // Cursor and focus move for any button that reaches this handler, but only the left one opens
    // the item.
    g_nav.sidebar_cursor = NAV_ENTRY_COUNT + region.index;
    if (event.button == MOUSE_LEFT)
        sidebar_open_item(region.index);
}

void sidebar_list_wheel(const ClickRegion &, int step)
{
    int scroll = g_nav.library_scroll + 2 * step;
    // A loose limit, as the visible count is not used here; the next drawing tightens it to count
    // - visible. The max keeps the upper bound from dropping to -1 on an empty list, where
    // std::clamp would be undefined.
    g_nav.library_scroll = std::clamp(scroll, 0, std::max(sidebar_library_count() - 1, 0));
}

// --- Drawing ---

bool entry_has_cursor(int cursor)
{
    return g_nav.focus == FOCUS_SIDEBAR && g_nav.sidebar_cursor == cursor;
}

void sidebar_draw_compact(int height)
{
    const Palette &palette = theme_palette();
    screen_put_text(1, 1, 3, " ♫ ", palette.primary, palette.sidebar_bg, ATTR_BOLD);
    for (int i = 0; i < NAV_ENTRY_COUNT; i++) {
        int row = 3 + 2 * i;
        uint32_t bg = entry_has_cursor(i) ? palette.surface_hover : palette.sidebar_bg;
        screen_fill(0, row, 6, 1, palette.text, bg, 0);
        // The current page is looked at only when count says there is one.
        bool current = g_nav.count > 0 && g_nav.current.kind == NAV_ENTRIES[i].kind;
        screen_put_text(2, row, 2, NAV_ENTRIES[i].icon, current ? palette.primary : palette.text_secondary, bg,
                        current ? ATTR_BOLD : 0);
        region_add_click(0, row, 6, 1, sidebar_entry_clicked, i, 0, nullptr);
    }
    // The button sits on row 14, so a shorter sidebar leaves out both the button and its region.
    if (height > 14) {
        screen_put_text(1, 14, 3, " » ", palette.text_secondary, palette.sidebar_bg, 0);
        region_add_click(1, 14, 3, 1, sidebar_toggle_clicked, 0, 0, nullptr);
    }
}

// Title, subtitle and cover of a library item.
struct ItemText {
    // The texts are copied into the struct, so it can be returned by value; placeholder points to
    // a string literal.
    char title[200];
    char subtitle[200];
    char cover[2048];
    const char *placeholder;
    bool round;
};

ItemText item_text(const LibraryItem &item)
{
    // Zeroed first, so the liked-tracks entry can leave cover, placeholder and round unset:
    // sidebar_draw_item paints a gradient for it and does not read them.
    ItemText text{};
    const json_t *record = item.record;
    switch (item.kind) {
    case LIBRARY_LIKED: {
        size_t count = json_array_size(g_account.liked.get());
        str_copy(text.title, "Titres likés");
        str_format(text.subtitle, sizeof text.subtitle, "Playlist · %zu titre%s", count, count > 1 ? "s" : "");
        break;
    }
    case LIBRARY_PLAYLIST: {
        // Same title, subtitle and cover as the playlist's tile.
        TileInfo tile{};
        tile_format_playlist(record, &tile);
        str_copy(text.title, tile.title);
        str_copy(text.subtitle, tile.subtitle);
        str_copy(text.cover, tile.image_url);
        text.placeholder = "♫";
        break;
    }
    case LIBRARY_ARTIST:
        str_copy(text.title, json_get_text(record, "name"));
        str_copy(text.subtitle, "Artiste");
        str_copy(text.cover, json_get_text(record, "thumbnail"));
        text.placeholder = "☺";
        text.round = true;
        break;
    case LIBRARY_ALBUM:
        str_copy(text.title, json_get_text(record, "name"));
        str_format(text.subtitle, sizeof text.subtitle, "Album · %s", json_get_text(record, "artist"));
        str_copy(text.cover, json_get_text(record, "thumbnail"));
        text.placeholder = "◉";
        break;
    }
    return text;
}

// True when the item is the page being shown.
bool item_is_current(const LibraryItem &item)
{
    if (g_nav.count == 0)
        return false;
    const PageRef &page = g_nav.current;
    switch (item.kind) {
    case LIBRARY_PLAYLIST:
        return page.kind == PAGE_PLAYLIST && strcmp(page.id, json_get_text(item.record, "id")) == 0;
    case LIBRARY_ALBUM:
        return page.kind == PAGE_ALBUM && strcmp(page.id, record_id(item.record, "albumId")) == 0;
    case LIBRARY_ARTIST:
        return page.kind == PAGE_ARTIST && strcmp(page.id, record_id(item.record, "artistId")) == 0;
    default:
        return false;
    }
}

void sidebar_draw_item(const LibraryItem &item, int index, int row, int width, uint32_t tint)
{
    const Palette &palette = theme_palette();
    bool cursor = entry_has_cursor(NAV_ENTRY_COUNT + index);
    uint32_t bg = cursor ? palette.surface_hover : tint;
    screen_fill(2, row, width - 4, 2, palette.text, bg, 0);
    ItemText text = item_text(item);
    if (item.kind == LIBRARY_LIKED) {
        draw_gradient(3, row, 4, 2, LIKED_FROM, LIKED_TO);
        // A cell has one background colour, so the heart's cell takes the midpoint of the gradient
        // to blend in with its neighbours.
        screen_put_text(4, row + 1, 1, "♥", 0xFFFFFF, screen_color_mix(LIKED_FROM, LIKED_TO, 0.5), 0);
    } else {
        artwork_draw(text.cover, 3, row, 4, 2, palette.text_muted, palette.surface, text.placeholder, text.round,
                     bg);
    }
    // The cover takes columns 3 to 6, and the text starts at 8 after a gap. Its width ends it one
    // column inside the filled area, which itself stops short of the scrollbar at width - 2.
    screen_put_text_fit(8, row, width - 11, text.title, item_is_current(item) ? palette.primary : palette.text, bg,
                        ATTR_BOLD);
    screen_put_text_fit(8, row + 1, width - 11, text.subtitle, palette.text_secondary, bg, 0);
    region_add_click(2, row, width - 4, 2, sidebar_item_clicked, index, 0, nullptr);
}

void sidebar_draw_full(int width, int height)
{
    const Palette &palette = theme_palette();
    screen_put_text(2, 1, width - 6, "♫ Tunora", palette.primary, palette.sidebar_bg, ATTR_BOLD);
    screen_put_text(width - 4, 1, 3, " « ", palette.text_secondary, palette.sidebar_bg, 0);
    region_add_click(width - 4, 1, 3, 1, sidebar_toggle_clicked, 0, 0, nullptr);

    for (int i = 0; i < NAV_ENTRY_COUNT; i++) {
        int row = 3 + 2 * i;
        uint32_t bg = entry_has_cursor(i) ? palette.surface_hover : palette.sidebar_bg;
        screen_fill(1, row, width - 2, 1, palette.text, bg, 0);
        bool current = g_nav.count > 0 && g_nav.current.kind == NAV_ENTRIES[i].kind;
        if (current) {
            screen_put_text(2, row, 1, palette.spt ? ">" : "▌", palette.primary, bg, ATTR_BOLD);
            screen_put_text(4, row, 2, NAV_ENTRIES[i].icon, palette.primary, bg, 0);
            screen_put_text_fit(7, row, width - 9, NAV_ENTRIES[i].label, palette.text, bg, ATTR_BOLD);
        } else {
            screen_put_text(4, row, 2, NAV_ENTRIES[i].icon, palette.text_secondary, bg, 0);
            screen_put_text_fit(7, row, width - 9, NAV_ENTRIES[i].label, palette.text_secondary, bg, 0);
        }
        region_add_click(1, row, width - 2, 1, sidebar_entry_clicked, i, 0, nullptr);
    }

    // Library box.
    uint32_t tint = screen_color_mix(palette.sidebar_bg, palette.text, 0.04);
    // The box starts at a fixed row, so the navigation entries, two rows apart from row 3, have to
    // end above 13.
    screen_fill(1, 13, width - 2, height - 13, palette.text, tint, 0);
    screen_put_text(3, 14, width - 10, "▤ Bibliothèque", palette.text, tint, ATTR_BOLD);
    screen_put_text(width - 5, 14, 3, " + ", palette.text_secondary, tint, ATTR_BOLD);
    region_add_click(width - 5, 14, 3, 1, sidebar_new_playlist_clicked, 0, 0, nullptr);

    int x = 3;
    int y = 16;
    for (const auto &chip : LIBRARY_CHIPS) {
        // Wraps before the chip is drawn, counting two columns beyond its label. In a sidebar 30
        // wide with x at 15, "Titres likés" (12 columns) gives 29 >= 29 and moves to the next
        // line. The x > 3 test keeps a chip that is too wide even at the start of a line from
        // leaving an empty line above it.
        if (x > 3 && x + text_width(chip.label) + 2 >= width - 1) {
            x = 3;
            y += 2;
        }
        x += draw_tab(x, y, chip.label, g_nav.library_filter == chip.filter, tint, sidebar_chip_clicked, chip.filter,
                      0, nullptr) +
             1;
    }

    // Library list.
    int top = y + 2;
    int rows = height - top;
    if (rows <= 0)
        return;
    int count = sidebar_library_count();
    // An item takes two rows and a gap: 20 rows show 6 items. At least 1 is assumed, which keeps
    // the scroll arithmetic and the page keys meaningful in a very low box.
    int visible = std::max(rows / 3, 1);
    g_library_visible = visible;
    int cursor_item = g_nav.sidebar_cursor - NAV_ENTRY_COUNT;
    // Scrolls just far enough to show the cursor's item: with 6 visible from 0, item 8 makes the
    // scroll 3, showing 3 to 8. Without the focus the wheel's position stands.
    if (g_nav.focus == FOCUS_SIDEBAR && cursor_item >= 0 && cursor_item < count) {
        if (cursor_item < g_nav.library_scroll)
            g_nav.library_scroll = cursor_item;
        else if (cursor_item >= g_nav.library_scroll + visible)
            g_nav.library_scroll = cursor_item - visible + 1;
    }
    // Runs after the cursor step and at each frame, so it also catches a list that got shorter.
    // With 4 items and 6 visible, count - visible is -2 and the scroll becomes 0.
    g_nav.library_scroll = std::max(std::min(g_nav.library_scroll, count - visible), 0);
    region_add_wheel(1, top, width - 2, rows, sidebar_list_wheel, count, nullptr);
    for (int i = 0; i < visible && g_nav.library_scroll + i < count; i++) {
        int index = g_nav.library_scroll + i;
        LibraryItem item{};
        if (sidebar_library_item(index, &item))
            sidebar_draw_item(item, index, top + 3 * i, width, tint);
    }
    draw_vscrollbar(width - 2, top, rows, count, visible, g_nav.library_scroll, tint);
}
} // namespace

void sidebar_draw(int width, int height, bool compact)
{
    const Palette &palette = theme_palette();
    // Painted first over the whole column, so nothing of the previous layout remains when the
    // sidebar is collapsed or expanded.
    screen_fill(0, 0, width, height, palette.text, palette.sidebar_bg, 0);
    if (compact)
        sidebar_draw_compact(height);
    else
        sidebar_draw_full(width, height);
}
