// collection: what the playlist, album, artist, profile and liked-tracks pages share:
// the header (cover, kind label, title, description, details line), the action buttons
// under it and the loading/error block. UI thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <jansson.h>

struct CollectionHeader {
    const char *kind_label;
    const char *title;
    const char *description;  // may be ""
    const char *details;
    const char *image_url;    // may be ""
    bool round;
    bool liked;               // the liked-tracks gradient instead of a cover
};

// What the details line counts of a track array: its length and total duration.
struct CollectionTotals {
    int count;
    long long duration_ms;
};
// The totals of a track array (zero for anything else): one pass over the tracks.
CollectionTotals collection_totals(const json_t *tracks);
// "lead · 3 titres, 1 h 00 min" from totals (lead may be "").
void collection_details_text(const CollectionTotals &totals, const char *lead, char *out, size_t size);
// The same from a track array.
void collection_details(const json_t *tracks, const char *lead, char *out, size_t size);
// Draws the header; returns its height (11 large, 8 small). The buttons go on line
// y + height + 1, the list from y + height + 3.
int collection_draw_header(int x, int y, int width, int height, const CollectionHeader &header);
// The kind label in the active theme's case: upper for "spt-" themes.
const char *collection_kind_label(const char *upper, const char *normal);

// Button click handler: index/flag/context as given.
using CollectionButtonFn = void (*)(int index, int x, int y);
// "  ▶  " at x; returns its width.
int collection_draw_play_button(int x, int y, CollectionButtonFn on_click, int index);
// " label " in the secondary colours at x; returns its width.
int collection_draw_plain_button(int x, int y, const char *label, CollectionButtonFn on_click, int index);
// " label " in "--primary" bold when on; returns its width.
int collection_draw_toggle_button(int x, int y, const char *label, bool on, CollectionButtonFn on_click, int index);
// The page title on line y + 1 and "Chargement…" or the error on line y + 3.
void collection_draw_loading_block(int x, int y, int width, const char *title, const char *error);
