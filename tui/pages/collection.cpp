// collection: the header, buttons and loading block of the collection pages.
#include "tui/pages/collection.h"

#include "common/str.h"
#include "tui/artwork/artwork.h"
#include "tui/net/json.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/ui/draw.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"

namespace {

// The liked gradient's two ends. home.cpp has its own copy for the quick-access tile; change both
// to keep them alike.
constexpr uint32_t LIKED_FROM = 0x450AF5;
constexpr uint32_t LIKED_TO = 0x8E8EE5;

// Turns a region click into a CollectionButtonFn call with the button's index and the clicked
// cell. The handler travels in the region's context as a void pointer and must be cast back to the
// very type draw_button stored.
void button_clicked(const ClickRegion &region, const InputEvent &event, bool)
{
    auto on_click = reinterpret_cast<CollectionButtonFn>(region.context);
    if (on_click)
        on_click(region.index, event.column, event.row);
}

int draw_button(int x, int y, const char *text, uint32_t fg, uint32_t bg, int attributes,
                CollectionButtonFn on_click, int index)
{
    int width = text_width(text);
    screen_put_text(x, y, width, text, fg, bg, attributes);
    // Without a handler the button is drawn but gets no click region. The region covers exactly
    // the text's width, on one line.
    if (on_click)
        region_add_click(x, y, width, 1, button_clicked, index, 0, reinterpret_cast<void *>(on_click));
    return width;
}

uint32_t button_background()
{
    const Palette &p = theme_palette();
    return screen_color_mix(p.bg, p.text, 0.08);
}

} // namespace

CollectionTotals collection_totals(const json_t *tracks)
{
    CollectionTotals totals{};
    // Anything that is not an array counts as 0 tracks, so the loop does not run.
    totals.count = json_is_array(tracks) ? static_cast<int>(json_array_size(tracks)) : 0;
    for (int i = 0; i < totals.count; ++i)
        totals.duration_ms += json_get_int(json_array_get(tracks, static_cast<size_t>(i)), "durationMs");
    return totals;
}

void collection_details(const json_t *tracks, const char *lead, char *out, size_t size)
{
    collection_details_text(collection_totals(tracks), lead, out, size);
}

// Builds the line from whole minutes, rounded down: 3 tracks totalling 3,900,000 ms are 65
// minutes, so "3 titres, 1 h 05 min". Below one minute the duration and its comma are left out.
// The separator after lead appears when lead has text, and a null lead counts as empty.
void collection_details_text(const CollectionTotals &totals, const char *lead, char *out, size_t size)
{
    int count = totals.count;
    long long total = totals.duration_ms;
    long long minutes = total / 60000;
    char duration[64] = "";
    if (total >= 3600000)
        str_format(duration, sizeof duration, "%lld h %02lld min", minutes / 60, minutes % 60);
    else if (total >= 60000)
        str_format(duration, sizeof duration, "%lld min", minutes);
    if (lead == nullptr)
        lead = "";
    str_format(out, size, "%s%s%d titre%s%s%s", lead, lead[0] ? " · " : "", count,
               count > 1 ? "s" : "", duration[0] ? ", " : "", duration);
}

const char *collection_kind_label(const char *upper, const char *normal)
{
    return theme_palette().spt ? upper : normal;
}

int collection_draw_header(int x, int y, int width, int height, const CollectionHeader &header)
{
    const Palette &p = theme_palette();
    // artist_draw repeats this test and the resulting heights in its own layout; keep them in
    // step.
    bool large = width >= 70 && height >= 30;
    int header_height = large ? 11 : 8;
    int cover_w = large ? 18 : 12;
    int cover_h = large ? 9 : 6;
    int offset = large ? 4 : 1;
    uint32_t bg = p.bg;
    if (header.liked) {
        bg = screen_color_mix(LIKED_FROM, p.bg, 0.72);
    } else if (header.image_url && header.image_url[0]) {
        // The average colour may not be available, in which case the band keeps the theme's plain
        // background for this draw.
        if (auto average = artwork_average_colour(header.image_url))
            bg = screen_color_mix(*average, p.bg, 0.68);
    }
    // The band runs from two columns left of x to one column past the width, so a caller that
    // clips must allow for it.
    screen_fill(x - 2, y, width + 3, header_height, p.text, bg, 0);
    if (header.liked) {
        draw_gradient(x, y + 1, cover_w, cover_h, LIKED_FROM, LIKED_TO);
        // Centres the heart, relying on the cover being twice as wide as it is high: for 18 by 9
        // it lands at column x + 8 and line y + 5.
        screen_put_text(x + cover_h - 1, y + 1 + cover_w / 4, 2, "♥", 0xFFFFFF,
                        screen_color_mix(LIKED_FROM, LIKED_TO, 0.5), ATTR_BOLD);
    } else {
        artwork_draw_large(header.image_url ? header.image_url : "", x, y + 1, cover_w, cover_h,
                     p.text_muted, p.surface, header.round ? "☺" : "♫", header.round, bg);
    }
    int tx = x + cover_w + 3;
    // Leaves three columns between cover and text and the last column of the width free.
    int tw = width - cover_w - 4;
    int line = y + 1 + offset;
    screen_put_text_fit(tx, line, tw, header.kind_label, p.text, bg, ATTR_BOLD);
    screen_put_text_fit(tx, line + 1, tw, header.title, p.text, bg, ATTR_BOLD);
    // The details sit on the cover's last line, y + cover_h; the description is drawn only above
    // it. For the large header that is y + 7 against y + 9.
    if (header.description && header.description[0] && line + 2 < y + cover_h)
        screen_put_text_fit(tx, line + 2, tw, header.description, p.text_secondary, bg, 0);
    screen_put_text_fit(tx, y + cover_h, tw, header.details, p.text_secondary, bg, 0);
    return header_height;
}

int collection_draw_play_button(int x, int y, CollectionButtonFn on_click, int index)
{
    const Palette &p = theme_palette();
    return draw_button(x, y, "  ▶  ", p.bg, p.primary, ATTR_BOLD, on_click, index);
}

int collection_draw_plain_button(int x, int y, const char *label, CollectionButtonFn on_click, int index)
{
    char text[128];
    str_format(text, sizeof text, " %s ", label);
    return draw_button(x, y, text, theme_palette().text_secondary, button_background(), 0, on_click, index);
}

int collection_draw_toggle_button(int x, int y, const char *label, bool on, CollectionButtonFn on_click, int index)
{
    const Palette &p = theme_palette();
    char text[128];
    str_format(text, sizeof text, " %s ", label);
    return draw_button(x, y, text, on ? p.primary : p.text_secondary, button_background(),
                       on ? ATTR_BOLD : 0, on_click, index);
}

// The error, once there is one, takes the place of the loading text on the same line.
void collection_draw_loading_block(int x, int y, int width, const char *title, const char *error)
{
    const Palette &p = theme_palette();
    screen_put_text_fit(x, y + 1, width, title, p.text, p.bg, ATTR_BOLD);
    if (error && error[0])
        screen_put_text_fit(x, y + 3, width, error, p.text_secondary, p.bg, 0);
    else
        screen_put_text_fit(x, y + 3, width, "Chargement…", p.text_muted, p.bg, 0);
}
