// artist: the artist page (see artist.h).
#include "tui/pages/artist.h"

#include <string>

#include "common/str.h"
#include "tui/net/api.h"
#include "tui/net/endpoint.h"
#include "tui/net/http.h"
#include "tui/net/json.h"
#include "tui/pages/actions.h"
#include "tui/pages/collection.h"
#include "tui/playback/queue.h"
#include "tui/term/screen.h"
#include "tui/ui/draw.h"
#include "tui/ui/list.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"
#include "tui/ui/tile.h"
#include "tui/ui/track_table.h"

namespace {

constexpr int PART_COUNT = 4;
// Indexed by part number, like PART_HEADINGS and the page's lists and tops; a new part needs an
// entry in both tables and a formatter and opener chosen in artist_draw and artist_key.
constexpr const char *PART_MEMBERS[PART_COUNT] = {"songs", "albums", "singles", "similarArtists"};
constexpr const char *PART_HEADINGS[PART_COUNT] = {"Populaires", "Albums", "Singles et EP",
                                                   "Les fans aiment aussi"};

// The page's own record; kept while the same artist is opened again.
struct ArtistPage {
    char id[200];
    // Null until the answer arrives, which is what the drawing, the keys and the buttons test for.
    JsonPtr artist;
    JsonPtr popular;           // first ARTIST_POPULAR_MAX of "songs"
    char error[200];
    char label[200];
    ListState lists[PART_COUNT];
    int focused;               // 0..3
    int scroll;                // first content line shown
    TrackTableOptions options;
    int table_x, table_y, table_width, table_height;  // last draw
};

ArtistPage g_artist;

// Part 0 is the shortened popular list, not the full "songs" array, so heights, drawing and keys
// all count the same rows. The pointer is borrowed from the page's record.
json_t *part_items(int part)
{
    if (part == 0)
        return g_artist.popular.get();
    return json_object_get(g_artist.artist.get(), PART_MEMBERS[part]);
}

int part_height(int part)
{
    size_t n = json_array_size(part_items(part));
    if (n == 0)
        return 0;
    // Part 0 takes a heading, a blank line, the table header, two lines per track and a closing
    // blank line: 10 tracks make 24 lines. A carousel part has a fixed 16. An empty part takes
    // none, which is how the drawing and next_part know to skip it.
    return part == 0 ? 2 * static_cast<int>(n) + 4 : 16;
}

void on_artist(const ApiResponse &response)
{
    // An answer for an artist the user has since left is ignored.
    if (response.context.tag == g_artist.id) {
        if (json_is_object(response.answer)) {
            g_artist.artist = json_hold(response.answer);
            str_copy(g_artist.label, json_get_text(response.answer, "name"));
            // A new array holds the first tracks; json_array_append takes its own reference to
            // each, so the track objects are shared with the answer rather than copied. A missing
            // "songs" gives size 0 and an empty list.
            JsonPtr popular = json_adopt(json_array());
            json_t *songs = json_object_get(response.answer, "songs");
            for (size_t i = 0; i < json_array_size(songs) && i < ARTIST_POPULAR_MAX; ++i)
                json_array_append(popular.get(), json_array_get(songs, i));
            g_artist.popular = std::move(popular);
        } else if (const char *text = api_failure_text(response, "Artiste introuvable")) {
            str_copy(g_artist.error, text);
        }
    }
}

void artist_open(const PageRef *page)
{
    // Coming back to the loaded artist keeps the focus, scroll and selections. If the fetch
    // failed, artist is null and the request is sent again.
    if (g_artist.artist && std::string_view(page->id) == g_artist.id)
        return;
    str_copy(g_artist.id, page->id);
    g_artist.artist.reset();
    g_artist.popular.reset();
    for (ListState &list : g_artist.lists)
        list = ListState{};
    g_artist.focused = 0;
    g_artist.scroll = 0;
    g_artist.error[0] = '\0';
    g_artist.label[0] = '\0';
    g_artist.options = TrackTableOptions{};
    g_artist.options.show_album = true;
    // Two lines per track is what part_height, table_height and the row arithmetic in artist_draw
    // count on; changing it means changing those too.
    g_artist.options.two_line = true;
    g_artist.options.source_label = g_artist.label;
    endpoint_submit(EP_ARTIST, {page->id}, JsonPtr(), on_artist, api_tag(g_artist.id));
}

// The index is a position in the array the carousel was drawn from. The last argument is ignored:
// a tile opens its page however it was activated.
void open_album(json_t *items, int index, bool)
{
    json_t *album = json_array_get(items, static_cast<size_t>(index));
    nav_open(PAGE_ALBUM, json_get_text(album, "albumId"), json_get_text(album, "name"));
}

void open_artist(json_t *items, int index, bool)
{
    json_t *artist = json_array_get(items, static_cast<size_t>(index));
    nav_open(PAGE_ARTIST, json_get_text(artist, "artistId"), json_get_text(artist, "name"));
}

void play_clicked(int, int, int)
{
    if (json_array_size(g_artist.popular.get()) > 0)
        queue_play_list(g_artist.popular.get(), 0, g_artist.label);
}

void radio_clicked(int, int, int)
{
    if (g_artist.artist)
        actions_start_artist_radio(g_artist.id, json_get_text(g_artist.artist.get(), "name"));
}

void pin_clicked(int, int, int)
{
    if (g_artist.artist)
        actions_toggle_artist_pinned(g_artist.artist.get());
}

void wheel(const ClickRegion &, int step)
{
    // May leave the content's range here; artist_draw brings it back within bounds before using
    // it.
    g_artist.scroll += 3 * step;
}

void artist_draw(int x, int y, int width, int height)
{
    const Palette &p = theme_palette();
    json_t *artist = g_artist.artist.get();
    if (!artist) {
        collection_draw_loading_block(x, y, width, g_nav.current.title, g_artist.error);
        return;
    }
    // The same test as in collection_draw_header, needed because the parts are laid out before the
    // header is drawn. If the two differ, the parts overlap the header or leave a gap.
    bool large = width >= 70 && height >= 30;
    int tops[PART_COUNT];
    // The header's 11 or 8 lines, plus a blank line, the buttons and another blank line.
    int total = large ? 14 : 11;
    for (int part = 0; part < PART_COUNT; ++part) {
        // Tops are content lines counted from the top of the page's content, before scrolling.
        // With the small header and 10 tracks, part 0 starts at 11 and part 1 at 35.
        tops[part] = total;
        total += part_height(part);
    }
    // The focused part comes into view (part 0 with the header above it). When the header
    // and the popular table do not fit in the page together, the selected row comes into
    // view instead (with the header while the first row is selected): bringing the whole
    // part's bottom into view would keep the header, its buttons and the first rows out
    // of reach on a short terminal.
    if (part_height(g_artist.focused) > 0) {
        int top = g_artist.focused == 0 ? 0 : tops[g_artist.focused];
        int bottom = tops[g_artist.focused] + part_height(g_artist.focused);
        if (g_artist.focused == 0 && bottom - top > height) {
            int selected = g_artist.lists[0].selected;
            int row = tops[0] + 3 + 2 * selected;  // heading, blank line, table header
            top = selected == 0 ? 0 : row;
            bottom = row + 2;
        }
        if (top < g_artist.scroll)
            g_artist.scroll = top;
        if (bottom > g_artist.scroll + height)
            g_artist.scroll = bottom - height;
    }
    // The upper limit is applied before the lower one: when the content is shorter than the page,
    // total - height is negative and the second test restores 0.
    if (g_artist.scroll > total - height)
        g_artist.scroll = total - height;
    if (g_artist.scroll < 0)
        g_artist.scroll = 0;
    region_add_wheel(x, y, width, height, wheel, 0, nullptr);
    int clip_left, clip_top, clip_right, clip_bottom;
    screen_get_clip(&clip_left, &clip_top, &clip_right, &clip_bottom);
    // The clip is wider than the page by two columns on the left and one on the right, matching
    // the band that collection_draw_header fills.
    screen_set_clip(x - 2, y, width + 3, height);
    int y0 = y - g_artist.scroll;
    size_t albums = json_array_size(json_object_get(artist, "albums"));
    size_t singles = json_array_size(json_object_get(artist, "singles"));
    char details[400];
    // The plural starts at 2: "1 album · 3 singles", and "0 album" for none.
    str_format(details, sizeof details, "%zu album%s · %zu single%s", albums, albums > 1 ? "s" : "",
               singles, singles > 1 ? "s" : "");
    CollectionHeader header{collection_kind_label("ARTISTE", "Artiste"), json_get_text(artist, "name"), "",
                            details, json_get_text(artist, "thumbnail"), true, false};
    // Gets the page's full height, not what is left after scrolling, so the size chosen agrees
    // with the tops computed above.
    int h = collection_draw_header(x, y0, width, height, header);
    int line = y0 + h + 1;
    collection_draw_play_button(x, line, play_clicked, 0);
    int radio_width = collection_draw_plain_button(x + 7, line, "≋ Radio", radio_clicked, 0);
    bool pinned = actions_is_artist_pinned(g_artist.id);
    collection_draw_toggle_button(x + 7 + radio_width + 2, line, pinned ? "✓ Épinglé" : "+ Épingler", pinned,
                                  pin_clicked, 0);
    bool page_focus = g_nav.focus == FOCUS_CONTENT;
    for (int part = 0; part < PART_COUNT; ++part) {
        if (part_height(part) == 0)
            continue;
        int top = y0 + tops[part];
        draw_heading(x, top, width, PART_HEADINGS[part], p.bg);
        bool focused = page_focus && g_artist.focused == part;
        if (part == 0) {
            g_artist.table_x = x;
            g_artist.table_y = top + 2;
            g_artist.table_width = width;
            // One header line and two lines per track, so the table has room for all its rows and
            // the page does the scrolling.
            g_artist.table_height = 1 + 2 * static_cast<int>(json_array_size(g_artist.popular.get()));
            track_table_draw(x, g_artist.table_y, width, g_artist.table_height, g_artist.popular.get(),
                             &g_artist.lists[0], focused, &g_artist.options);
        } else {
            tile_draw_carousel(x, top + 2, width, part_items(part),
                          part == 3 ? tile_format_artist : tile_format_album, &g_artist.lists[part], focused,
                          part == 3 ? open_artist : open_album, p.bg);
        }
    }
    // screen_get_clip gives the right and bottom edges while screen_set_clip takes a width and a
    // height, hence the subtractions. The scrollbar is drawn after the page's own clip is lifted.
    screen_set_clip(clip_left, clip_top, clip_right - clip_left, clip_bottom - clip_top);
    if (total > height)
        draw_vscrollbar(x + width - 1, y, height, total, height, g_artist.scroll, p.bg);
}

// The nearest part with content from `from` in direction step, or -1.
int next_part(int from, int step)
{
    for (int part = from + step; part >= 0 && part < PART_COUNT; part += step) {
        if (part_height(part) > 0)
            return part;
    }
    return -1;
}

// Returns 1 for a handled key and 0 to leave it to the caller. Up and Down move through the
// popular rows and then between parts; other keys go to the table or to the focused carousel.
int artist_key(const InputEvent &event)
{
    if (!g_artist.artist || event.kind != EVENT_KEY)
        return 0;
    if (g_artist.focused == 0) {
        ListState &list = g_artist.lists[0];
        int count = static_cast<int>(json_array_size(g_artist.popular.get()));
        if (event.key == KEY_UP) {
            if (list.selected > 0)
                --list.selected;
            return 1;
        }
        if (event.key == KEY_DOWN) {
            // Past the last track, Down moves on to the next part with content. With no tracks, 0
            // < -1 is false and Down leaves part 0 at once.
            if (list.selected < count - 1) {
                ++list.selected;
            } else {
                int next = next_part(0, 1);
                if (next > 0)
                    g_artist.focused = next;
            }
            return 1;
        }
        // Just these keys are passed on to the table; the rest are reported as not handled, Left
        // and Right included.
        bool table_key = event.key == KEY_ENTER ||
                         (event.key == KEY_CHAR && (std::string_view(event.text) == "l" ||
                                                    std::string_view(event.text) == "a" ||
                                                    std::string_view(event.text) == "m"));
        if (!table_key)
            return 0;
        return track_table_key(g_artist.popular.get(), &list, g_artist.table_x, g_artist.table_y, g_artist.table_width,
                               g_artist.table_height, &g_artist.options, event)
                       .handled
                   ? 1
                   : 0;
    }
    if (event.key == KEY_UP || event.key == KEY_DOWN) {
        // With nothing further in that direction the focus stays put and the key still counts as
        // handled. Going up to part 0 finds the row that was selected there before.
        int next = next_part(g_artist.focused, event.key == KEY_UP ? -1 : 1);
        if (next >= 0)
            g_artist.focused = next;
        return 1;
    }
    ListState &list = g_artist.lists[g_artist.focused];
    // Left on the first tile is refused so that the caller can use it; a Left with Shift or Alt is
    // left for tile_carousel_key to judge.
    if (event.key == KEY_LEFT && !event.shift && !event.alt && list.selected <= 0)
        return 0;
    return tile_carousel_key(part_items(g_artist.focused), &list, g_artist.focused == 3 ? open_artist : open_album,
                             event)
               ? 1
               : 0;
}

} // namespace

const PageOps ARTIST_PAGE = {artist_open, artist_draw, artist_key};
