// tile: formatters, the tile itself, carousels and grids, and their ring of contexts.
//
// A ring slot holds a reference to the items array, the page's ListState and the
// activate handler of one carousel or grid drawn in a recent frame; tile regions carry
// the slot (context) and the state (data), so a click after the frame acts on what was
// drawn. A slot keeps its reference until the ring comes round to it again.
#include "tui/ui/tile.h"
#include "tui/ui/list.h"

#include <algorithm>
#include <cstring>

#include "common/str.h"
#include "tui/artwork/artwork.h"
#include "tui/net/json.h"
#include "tui/term/screen.h"
#include "tui/ui/draw.h"
#include "tui/ui/hooks.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"

namespace {

// One carousel or grid drawn in a recent frame (UI thread only).
struct TileListContext {
    // The slot's own reference keeps the array alive for late clicks; state below is a bare
    // pointer, so the ListState must outlive every region that still names this slot.
    JsonPtr items;
    ListState *state;
    TileActivateFn activate;
};

TileListContext g_ring[TILE_LIST_RING]; // UI thread only
// Slot the next ring_take hands out, from 0 to TILE_LIST_RING - 1.
int g_ring_next = 0;                    // UI thread only

// Reuses the oldest slot in place. The pointer returned stays meaningful for the next 63 takes;
// the 64th after it refills the same slot with another list, so regions must not be kept longer
// than that.
TileListContext *ring_take(json_t *items, ListState *state, TileActivateFn activate)
{
    TileListContext *slot = &g_ring[g_ring_next];
    g_ring_next = (g_ring_next + 1) % TILE_LIST_RING;
    slot->items = json_hold(items);
    slot->state = state;
    slot->activate = activate;
    return slot;
}

// Null and non-array values count as 0, which the draw and key functions take as nothing to do.
// The cap at INT32_MAX keeps the cast to int from overflowing.
int item_count(const json_t *items)
{
    return json_is_array(items) ? static_cast<int>(std::min<size_t>(json_array_size(items), INT32_MAX))
                                : 0;
}

// An item with both "title" and "id" is a track.
bool is_track(const json_t *item)
{
    // json_object_get gives null for a null or non-object item, so such items are simply not
    // tracks.
    return json_object_get(item, "title") != nullptr && json_object_get(item, "id") != nullptr;
}

// Shared handler of the tile region and the play badge; the two differ only in region.flag, 0 for
// the tile and 1 for the badge.
void tile_clicked(const ClickRegion &region, const InputEvent &event, bool double_click)
{
    auto *context = static_cast<TileListContext *>(region.context);
    // A negative index is raised to 0 before the cast, which would otherwise turn it into a huge
    // size_t. An index past the end of the array gives null, and the click is dropped before
    // selection or focus change.
    json_t *item = json_array_get(context->items.get(), static_cast<size_t>(std::max(region.index, 0)));
    if (item == nullptr)
        return;
    // Selection and focus are updated before the menu or the activate handler runs, so both see
    // the clicked tile as the current one.
    context->state->selected = region.index;
    const WidgetHooks &hooks = hooks_get();
    if (hooks.focus_content != nullptr)
        hooks.focus_content();
    // Only tracks have a menu: a right click on an album or artist falls through and activates it
    // like a left click.
    if (event.button == MOUSE_RIGHT && is_track(item)) {
        if (hooks.open_track_menu != nullptr)
            hooks.open_track_menu(item, event.column, event.row, nullptr);
        return;
    }
    if (context->activate != nullptr)
        context->activate(context->items.get(), region.index, double_click || region.flag != 0);
}

// For the wheel region, index and flag do not describe a tile: tile_draw_grid stores the number of
// rows in index and the number of columns in flag.
void grid_wheel(const ClickRegion &region, int step)
{
    auto *state = static_cast<ListState *>(region.data);
    int rows = region.index;
    int columns = std::max(region.flag, 1);
    if (rows <= 0)
        return;
    // The region does not carry how many rows are visible, so the limit here is the last row; the
    // next tile_draw_grid passes the scroll through list_clamp with that number.
    state->scroll = std::clamp(state->scroll + step, 0, rows - 1);
    // Scrolling down past the selection drags it to the first tile of the top row: with 4 columns
    // and scroll 3, selection 5 becomes 12. That index exists because scroll is at most rows - 1.
    // Scrolling up leaves the selection alone.
    if (state->selected < state->scroll * columns)
        state->selected = state->scroll * columns;
}

// The track-item keys shared by carousels: "a", "l", "m" on a track.
bool track_item_key(json_t *item, const InputEvent &event)
{
    // The key counts as used even when its hook is not set; only modified keys, other letters and
    // non-tracks are passed back.
    if (event.key != KEY_CHAR || event.ctrl || event.alt || !is_track(item))
        return false;
    const WidgetHooks &hooks = hooks_get();
    if (strcmp(event.text, "a") == 0) {
        if (hooks.queue_add != nullptr)
            hooks.queue_add(item);
        return true;
    }
    if (strcmp(event.text, "l") == 0) {
        if (hooks.like_toggle != nullptr)
            hooks.like_toggle(item);
        return true;
    }
    if (strcmp(event.text, "m") == 0) {
        // A menu opened from the keyboard has no mouse position, hence -1 for column and row.
        if (hooks.open_track_menu != nullptr)
            hooks.open_track_menu(item, -1, -1, nullptr);
        return true;
    }
    return false;
}

// Home and End of a tile list; false for any other key.
bool select_end(ListState *state, int count, int key)
{
    // count must be at least 1, or End would select -1; both key functions return early on an
    // empty list.
    if (key == KEY_HOME)
        state->selected = 0;
    else if (key == KEY_END)
        state->selected = count - 1;
    else
        return false;
    return true;
}

} // namespace

int tile_columns(int width)
{
    // n tiles with one-cell gaps need 19n - 1 cells, hence (width + 1) / 19: a width of 56 gives 3
    // tiles, 55 gives 2. The minimum of 1 lets the grid divide by the result.
    return width < TILE_WIDTH ? 1 : (width + 1) / (TILE_WIDTH + 1);
}

void tile_format_track(const json_t *item, TileInfo *info)
{
    *info = TileInfo{};
    str_copy(info->title, json_get_text(item, "title"));
    str_copy(info->subtitle, json_get_text(item, "artist"));
    str_copy(info->image_url, json_get_text(item, "thumbnail"));
    str_copy(info->glyph, "\u266a");
}

void tile_format_album(const json_t *item, TileInfo *info)
{
    *info = TileInfo{};
    str_copy(info->title, json_get_text(item, "name"));
    int64_t year = json_get_int(item, "year");
    // Without a positive year the separator is dropped too, leaving the artist alone.
    if (year > 0)
        str_format(info->subtitle, sizeof info->subtitle, "%lld \u00b7 %s", static_cast<long long>(year),
                   json_get_text(item, "artist"));
    else
        str_copy(info->subtitle, json_get_text(item, "artist"));
    str_copy(info->image_url, json_get_text(item, "thumbnail"));
    str_copy(info->glyph, "\u25c9");
}

void tile_format_artist(const json_t *item, TileInfo *info)
{
    *info = TileInfo{};
    str_copy(info->title, json_get_text(item, "name"));
    str_copy(info->subtitle, "Artiste");
    str_copy(info->image_url, json_get_text(item, "thumbnail"));
    str_copy(info->glyph, "\u263a");
    info->round = true;
}

void tile_format_playlist(const json_t *item, TileInfo *info)
{
    *info = TileInfo{};
    str_copy(info->title, json_get_text(item, "name"));
    const json_t *tracks = json_object_get(item, "tracks");
    // The length of an embedded track list wins over the "trackCount" member, which is read only
    // when there is no such array.
    int64_t count = json_is_array(tracks) ? static_cast<int64_t>(json_array_size(tracks))
                                          : json_get_int(item, "trackCount");
    // Keeps the cast to int below from changing the value.
    count = std::clamp<int64_t>(count, INT32_MIN, INT32_MAX);
    // French plural: 0 and 1 take "titre", 2 and more take "titres".
    str_format(info->subtitle, sizeof info->subtitle, "Playlist \u00b7 %d titre%s", static_cast<int>(count),
               count > 1 ? "s" : "");
    const char *cover = json_get_text(item, "coverUrl");
    // Without a cover of its own, the playlist borrows the thumbnail of its first track.
    if (cover[0] == '\0')
        cover = json_get_text(json_array_get(tracks, 0), "thumbnail");
    str_copy(info->image_url, cover);
    str_copy(info->glyph, "\u266b");
}

void tile_format_podcast(const json_t *item, TileInfo *info)
{
    *info = TileInfo{};
    str_copy(info->title, json_get_text(item, "title"));
    str_copy(info->subtitle, json_get_text(item, "author"));
    str_copy(info->image_url, json_get_text(item, "artwork"));
    str_copy(info->glyph, "\u25ce");
}

// Within the 12 rows, row 0 is a margin, rows 1 to 8 hold the cover, row 9 is blank, and rows 10
// and 11 hold title and subtitle. The 16-cell contents leave one cell free on each side.
void tile_draw(int x, int y, const json_t *item, TileFormatter formatter, bool selected,
               bool focused, void *context, int index, uint32_t page_background)
{
    const Palette &p = theme_palette();
    TileInfo info{};
    if (formatter != nullptr)
        formatter(item, &info);
    uint32_t bg = screen_color_mix(page_background, p.text, 0.05);
    if (selected)
        bg = focused ? screen_color_mix(p.surface_hover, p.primary, 0.15) : p.surface_hover;
    screen_fill(x, y, TILE_WIDTH, TILE_HEIGHT, p.text, bg, 0);
    artwork_draw(info.image_url, x + 1, y + 1, 16, 8, p.text_muted, p.surface, info.glyph, info.round, bg);
    screen_put_text_fit(x + 1, y + 10, 16, info.title, selected ? p.primary : p.text, bg, ATTR_BOLD);
    screen_put_text_fit(x + 1, y + 11, 16, info.subtitle, p.text_secondary, bg, 0);
    if (context == nullptr)
        return;
    // The cast is unchecked: a non-null context must come from ring_take.
    ListState *state = static_cast<TileListContext *>(context)->state;
    region_add(x, y, TILE_WIDTH, TILE_HEIGHT, tile_clicked, nullptr, index, 0, context, state);
    // The badge lies over the lower right of the cover, so it is drawn after the artwork. Its flag
    // of 1 makes tile_clicked play on a single click.
    if (selected && focused) {
        screen_put_text(x + 13, y + 7, 3, " \u25b6 ", p.bg, p.primary, ATTR_BOLD);
        region_add(x + 13, y + 7, 3, 1, tile_clicked, nullptr, index, 1, context, state);
    }
}

void tile_draw_carousel(int x, int y, int width, json_t *items, TileFormatter formatter,
                        ListState *state, bool focused, TileActivateFn activate,
                        uint32_t page_background)
{
    int count = item_count(items);
    if (count == 0)
        return;
    const Palette &p = theme_palette();
    int fit = tile_columns(width);
    // Must precede the loop and the scroll bar, which both read the scroll.
    list_clamp(state, count, fit);
    TileListContext *context = ring_take(items, state, activate);
    for (int k = 0; k < fit && state->scroll + k < count; k++) {
        int n = state->scroll + k;
        tile_draw(x + (TILE_WIDTH + 1) * k, y, json_array_get(items, static_cast<size_t>(n)), formatter,
                  n == state->selected, focused, context, n, page_background);
    }
    // Besides hiding a needless bar, fit < count keeps the divisor count - fit above zero.
    if (fit < count && width > 0) {
        // Width 56 and 12 items give fit 3 and a thumb of 56 * 3 / 12 = 14 cells. At scroll 3 it
        // starts at 42 * 3 / 9 = 14; at the last scroll, 9, it starts at 42 and ends flush with
        // the bar.
        int64_t thumb = std::max<int64_t>(static_cast<int64_t>(width) * fit / count, 2);
        int64_t start = (width - thumb) * state->scroll / (count - fit);
        for (int i = 0; i < width; i++) {
            bool on_thumb = i >= start && i < start + thumb;
            screen_put_text(x + i, y + TILE_HEIGHT, 1, on_thumb ? "\u2501" : "\u2500",
                            on_thumb ? p.primary : p.border, page_background, 0);
        }
    }
}

bool tile_carousel_key(json_t *items, ListState *state, TileActivateFn activate,
                       const InputEvent &event)
{
    int count = item_count(items);
    if (event.kind != EVENT_KEY || count == 0)
        return false;
    // The list may have shrunk since the selection was set, so it is brought back into range
    // before use.
    state->selected = std::clamp(state->selected, 0, count - 1);
    json_t *item = json_array_get(items, static_cast<size_t>(state->selected));
    bool plain = !event.ctrl && !event.alt;
    switch (event.key) {
    case KEY_ENTER:
        if (activate != nullptr)
            activate(items, state->selected, false);
        return true;
    case KEY_CHAR:
        if (plain && strcmp(event.text, "P") == 0) {
            if (activate != nullptr)
                activate(items, state->selected, true);
            return true;
        }
        return track_item_key(item, event);
    case KEY_LEFT:
    case KEY_RIGHT:
        // Shifted they seek, with Alt they go back and forward: not the carousel's.
        if (event.shift || event.alt)
            return false;
        // At either end the selection stays put and the key still counts as used, unlike in
        // tile_grid_key.
        state->selected = std::clamp(state->selected + (event.key == KEY_LEFT ? -1 : 1), 0, count - 1);
        return true;
    default:
        return select_end(state, count, event.key);
    }
}

void tile_draw_grid(int x, int y, int width, int height, json_t *items,
                    TileFormatter formatter, ListState *state, bool focused,
                    TileActivateFn activate)
{
    int count = item_count(items);
    if (count == 0)
        return;
    const Palette &p = theme_palette();
    int columns = tile_columns(width);
    // Rounded up so that a partial last row counts: 10 items in 4 columns make 3 rows.
    int rows = (count + columns - 1) / columns;
    int shown = height < TILE_HEIGHT ? 1 : (height + 1) / (TILE_HEIGHT + 1);
    state->selected = std::clamp(state->selected, 0, count - 1);
    // The grid scrolls by rows while state->selected is an item index, so list_clamp works on a
    // copy in row units. Only the scroll is copied back; copying the selection would replace the
    // item index with a row number.
    ListState by_row{state->selected / columns, state->scroll};
    list_clamp(&by_row, rows, shown);
    state->scroll = by_row.scroll;

    TileListContext *context = ring_take(items, state, activate);
    // Rows and columns travel in the index and flag arguments, where grid_wheel reads them.
    region_add(x, y, width, height, nullptr, grid_wheel, rows, columns, context, state);

    // The row below the last full one is drawn too, cut by the clip.
    int clip_left, clip_top, clip_right, clip_bottom;
    screen_get_clip(&clip_left, &clip_top, &clip_right, &clip_bottom);
    screen_set_clip(x, y, width, height);
    for (int r = 0; r <= shown && state->scroll + r < rows; r++) {
        for (int k = 0; k < columns; k++) {
            int n = (state->scroll + r) * columns + k;
            if (n >= count)
                break;
            tile_draw(x + (TILE_WIDTH + 1) * k, y + (TILE_HEIGHT + 1) * r,
                      json_array_get(items, static_cast<size_t>(n)), formatter, n == state->selected,
                      focused, context, n, p.bg);
        }
    }
    // Back to the caller's clip (the content area may have one of its own).
    screen_set_clip(clip_left, clip_top, clip_right - clip_left, clip_bottom - clip_top);
    // Drawn after the tiles because it takes the last column, which the rightmost tiles also reach
    // when they fill the width exactly.
    if (shown < rows && height >= 2)
        draw_vscrollbar(x + width - 1, y, height, rows, shown, state->scroll, p.bg);
}

namespace {
// The letters of list_motion as the arrows and Home/End of a grid.
InputEvent grid_letter_as_key(const InputEvent &event)
{
    if (event.kind != EVENT_KEY || event.key != KEY_CHAR)
        return event;
    InputEvent moved = event;
    switch (list_motion(event)) {
    case LIST_MOVE_UP: moved.key = KEY_UP; break;
    case LIST_MOVE_DOWN: moved.key = KEY_DOWN; break;
    case LIST_MOVE_FIRST: moved.key = KEY_HOME; break;
    case LIST_MOVE_LAST: moved.key = KEY_END; break;
    default: return event;
    }
    moved.text[0] = '\0';
    return moved;
}
} // namespace

// width must be the one given to tile_draw_grid, or Up and Down would jump by a different number
// of columns than is on screen. A false result leaves the key to the caller, as at the edges of
// the grid.
bool tile_grid_key(json_t *items, ListState *state, int width, TileActivateFn activate,
                   const InputEvent &typed)
{
    InputEvent event = grid_letter_as_key(typed);
    int count = item_count(items);
    // Relies on the numeric order of the key codes: every key handled below must not be numbered
    // above KEY_END.
    if (event.kind != EVENT_KEY || event.key > KEY_END || count == 0)
        return false;
    int columns = tile_columns(width);
    state->selected = std::clamp(state->selected, 0, count - 1);
    int selected = state->selected;
    switch (event.key) {
    case KEY_ENTER:
        if (activate != nullptr)
            activate(items, selected, false);
        return true;
    case KEY_UP:
        if (selected < columns)
            return false;
        state->selected = selected - columns;
        return true;
    case KEY_DOWN:
        // Down needs a tile directly beneath: with 10 items in 4 columns, 5 moves to 9, but 6
        // stays and the key is passed back.
        if (selected + columns >= count)
            return false;
        state->selected = selected + columns;
        return true;
    case KEY_LEFT:
    case KEY_RIGHT: {
        if (event.shift || event.alt)
            return false;
        // Left and Right run across row ends: in 4 columns, Right from 3 goes to 4, the start of
        // the next row. Only the two ends of the list refuse the move.
        int target = selected + (event.key == KEY_LEFT ? -1 : 1);
        if (target < 0 || target >= count)
            return false;
        state->selected = target;
        return true;
    }
    default:
        return select_end(state, count, event.key);
    }
}
