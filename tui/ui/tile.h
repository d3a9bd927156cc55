// tile: covers with a title and a subtitle, in horizontal carousels and vertical grids.
//
// A tile is TILE_WIDTH x TILE_HEIGHT cells: a 16 x 8 cover (tui/artwork), the title and
// the subtitle. A formatter turns one service item into a TileInfo; the carousel shows
// one row of tiles, the grid scrolls rows of them. Like the track table, each drawn
// carousel or grid takes a slot of a ring of TILE_LIST_RING contexts (a reference to the
// items, the page's ListState and its activate handler) and its regions point at it:
//
//   click on a tile   -> select it, focus the content, then activate(items, i, play)
//                        (play on a double click or on the play badge); a right click
//                        on a track item opens its menu instead
//   Enter / "P"       -> activate(items, selected, open / play)
//
// Track items (items with both "title" and "id") reach the queue and the track actions
// through the widget hooks (tui/ui/hooks.h). UI thread only.
#pragma once

#include <cstdint>

#include <jansson.h>

#include "tui/term/terminal.h"
#include "tui/ui/list.h"

constexpr int TILE_WIDTH = 18;
constexpr int TILE_HEIGHT = 12;
constexpr int TILE_LIST_RING = 64;

// What a tile shows of one item.
struct TileInfo {
    char title[200];
    char subtitle[200];
    char image_url[2048];  // "" for none: the placeholder glyph is shown
    char glyph[8];         // placeholder glyph
    bool round;            // cover drawn as a circle (artists)
};

// Fills info (cleared first) from one item; missing strings read as "".
using TileFormatter = void (*)(const json_t *item, TileInfo *info);
// Opens (play false) or plays (play true) items[index].
using TileActivateFn = void (*)(json_t *items, int index, bool play);

void tile_format_track(const json_t *item, TileInfo *info);
void tile_format_album(const json_t *item, TileInfo *info);
void tile_format_artist(const json_t *item, TileInfo *info);
void tile_format_playlist(const json_t *item, TileInfo *info);
void tile_format_podcast(const json_t *item, TileInfo *info);

// One tile at (x, y). context is the tile-list slot of the carousel or grid drawing it
// (its regions point there); with nullptr the tile registers no regions.
void tile_draw(int x, int y, const json_t *item, TileFormatter formatter, bool selected,
               bool focused, void *context, int index, uint32_t page_background);

// One row of as many tiles as fit in width, from the state's scroll, with a horizontal
// scroll bar under it when not all fit. Nothing unless items is a non-empty array.
void tile_draw_carousel(int x, int y, int width, json_t *items, TileFormatter formatter,
                        ListState *state, bool focused, TileActivateFn activate,
                        uint32_t page_background);
// Enter, "P", Left, Right, Home, End, and "a", "l", "m" on track items.
bool tile_carousel_key(json_t *items, ListState *state, TileActivateFn activate,
                       const InputEvent &event);

// Rows of tiles filling width, scrolling by rows (the state's scroll is the first row
// shown), with a wheel region and a vertical scroll bar. Nothing unless items is a
// non-empty array.
void tile_draw_grid(int x, int y, int width, int height, json_t *items,
                    TileFormatter formatter, ListState *state, bool focused,
                    TileActivateFn activate);
// Enter, Up, Down, Left, Right, Home, End, with the columns that width gives.
bool tile_grid_key(json_t *items, ListState *state, int width, TileActivateFn activate,
                   const InputEvent &event);

// Tiles that fit side by side in width (at least 1).
int tile_columns(int width);
