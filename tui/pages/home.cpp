// home: the home page (see home.h).
#include "tui/pages/home.h"

#include <algorithm>

#include <cstring>

#include "common/str.h"
#include "tui/artwork/artwork.h"
#include "tui/net/api.h"
#include "tui/net/endpoint.h"
#include "tui/net/json.h"
#include "tui/playback/queue.h"
#include "tui/model/account.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/ui/draw.h"
#include "tui/ui/list.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"
#include "tui/ui/tile.h"

namespace {

// Indexed by section number, the same order as the sections, lists and layout arrays. The headings
// also serve as the source label given to the queue when a section's tracks are played.
constexpr const char *HEADINGS[HOME_SECTION_COUNT] = {
    "Récemment écoutés", "Recommandé pour vous", "À redécouvrir", "Il y a un an",
    "Top 50 France", "Vos mixes du jour", "À découvrir cette semaine", "Vos playlists"};
constexpr int SECTION_MIXES = 5;
// Also the size of HomePage::sections, so it has to stay the last section: the earlier ones are
// stored by the page, this one is read from the account.
constexpr int SECTION_PLAYLISTS = 7;
// The same gradient as the liked header in collection.cpp, which has its own copy of both values.
constexpr uint32_t LIKED_FROM = 0x450AF5;
constexpr uint32_t LIKED_TO = 0x8E8EE5;

// The page's record, kept for the whole run (opening again refreshes the sections).
struct HomePage {
    JsonPtr sections[SECTION_PLAYLISTS];  // 0..6; section 7 is g_account.playlists
    ListState lists[HOME_SECTION_COUNT];
    int focused;                          // -1 quick access, 0..7 a section
    int quick_selected;                   // 0..5
    int scroll;                           // first content line shown
    bool free_scroll;                     // the wheel or Page Up/Down placed the scroll: the
                                          // focus follows the view instead of the reverse
    int pending;                          // requests not answered yet
    char subtitle[300];                   // section 1's second line
    HomeLayout layout;                    // last draw
    // False until the first draw has computed layout; quick_key assumes two columns until then.
    bool drawn;
};

// Built by a lambda because focused must start at -1, the quick access, while the rest starts at
// zero or empty.
HomePage g_home = [] {
    HomePage page{};
    page.focused = -1;
    return page;
}();

// A borrowed pointer to the section's current array, possibly null. Drawing, keys and clicks all
// go through here, so the playlists section follows the account's list without a copy that could
// go stale.
json_t *section_list(int section)
{
    if (section == SECTION_PLAYLISTS)
        return g_account.playlists.get();
    return g_home.sections[section].get();
}

bool section_filled(int section)
{
    // json_array_size gives 0 for null and for anything that is not an array, so a section not yet
    // answered counts as empty.
    return json_array_size(section_list(section)) > 0;
}

int playlist_count()
{
    return static_cast<int>(json_array_size(g_account.playlists.get()));
}

// Gathers the state home_layout needs. The calculation itself takes plain values and reads no page
// state.
HomeLayout current_layout(int width)
{
    bool filled[HOME_SECTION_COUNT];
    for (int i = 0; i < HOME_SECTION_COUNT; ++i)
        filled[i] = section_filled(i);
    return home_layout(width, playlist_count(), filled, g_home.subtitle[0] != '\0');
}

// An answer's list: the array itself, or its `member` array.
json_t *answer_list(json_t *answer, const char *member)
{
    // Both shapes are accepted. Null or an object without the member gives nullptr, since
    // json_object_get returns null there.
    if (json_is_array(answer))
        return answer;
    json_t *inner = json_object_get(answer, member);
    return json_is_array(inner) ? inner : nullptr;
}

void set_section(int section, json_t *list)
{
    g_home.sections[section] = json_hold(list);
}

void on_section(const ApiResponse &response)
{
    // Counted down before any return, so an answer without a usable list still ends the loading
    // text.
    --g_home.pending;
    int section = response.context.slot;
    // The section keeps what it had when the session has ended.
    if (response.session_ended)
        return;
    set_section(section, answer_list(response.answer, section == SECTION_MIXES ? "mixes" : "tracks"));
    // Runs after set_section because the fallback sentence depends on whether the new list has
    // tracks.
    if (section == 1)
        home_recommendation_subtitle(response.answer, section_filled(1), g_home.subtitle,
                                     sizeof g_home.subtitle);
}

// One request fills two sections, 2 and 3, so it needs no slot and takes one off pending.
void on_memories(const ApiResponse &response)
{
    --g_home.pending;
    set_section(2, answer_list(json_object_get(response.answer, "forgotten"), "tracks"));
    set_section(3, answer_list(json_object_get(response.answer, "yearAgo"), "tracks"));
}

void home_open(const PageRef *)
{
    // Must equal the number of requests sent below; each answer takes one off. The sections are
    // not cleared, so earlier content stays on screen until its replacement arrives.
    g_home.pending = 6;
    // The context's slot is the section the answer fills.
    auto section = [](int index) {
        ApiContext context;
        context.slot = index;
        return context;
    };
    endpoint_submit(EP_RECENT, {}, JsonPtr(), on_section, section(0));
    endpoint_submit(EP_RADIO_FOR_YOU, {}, JsonPtr(), on_section, section(1));
    endpoint_submit(EP_RADIO_MEMORIES, {}, JsonPtr(), on_memories);
    endpoint_submit(EP_CHARTS_TOP50, {}, JsonPtr(), on_section, section(4));
    endpoint_submit(EP_RADIO_DAILY_MIXES, {}, JsonPtr(), on_section, section(SECTION_MIXES));
    endpoint_submit(EP_RADIO_DISCOVER, {}, JsonPtr(), on_section, section(6));
}

// Finds the section by pointer identity, not by content. This works because the carousels are
// given the very array section_list returns. Passing a copy would give -1 and an empty source
// label in activate_track.
int section_of(const json_t *items)
{
    for (int i = 0; i < HOME_SECTION_COUNT; ++i) {
        if (items != nullptr && section_list(i) == items)
            return i;
    }
    return -1;
}

void activate_track(json_t *items, int index, bool)
{
    int section = section_of(items);
    queue_play_list(items, index, section >= 0 ? HEADINGS[section] : "");
}

// A mix has no page to open here, so both kinds of activation play it from its first track.
void activate_mix(json_t *items, int index, bool)
{
    json_t *mix = json_array_get(items, static_cast<size_t>(index));
    queue_play_list(json_object_get(mix, "tracks"), 0, json_get_text(mix, "name"));
}

// Plain activation opens the playlist's page; with play set its tracks start at once, and an empty
// playlist does nothing.
void activate_playlist(json_t *items, int index, bool play)
{
    json_t *playlist = json_array_get(items, static_cast<size_t>(index));
    if (!play) {
        nav_open(PAGE_PLAYLIST, json_get_text(playlist, "id"), json_get_text(playlist, "name"));
        return;
    }
    json_t *tracks = json_object_get(playlist, "tracks");
    if (json_array_size(tracks) > 0)
        queue_play_list(tracks, 0, json_get_text(playlist, "name"));
}

void format_mix(const json_t *item, TileInfo *info)
{
    *info = TileInfo{};
    // Borrowed from item, and possibly null; the size is then 0 and the subtitle fallback reads "0
    // titres".
    json_t *tracks = json_object_get(item, "tracks");
    str_copy(info->title, json_get_text(item, "name"));
    const char *description = json_get_text(item, "description");
    if (description[0])
        str_copy(info->subtitle, description);
    else
        str_format(info->subtitle, sizeof info->subtitle, "%zu titres", json_array_size(tracks));
    const char *cover = json_get_text(item, "cover");
    // Without its own cover the mix shows the first track's thumbnail.
    str_copy(info->image_url, cover[0] ? cover : json_get_text(json_array_get(tracks, 0), "thumbnail"));
    str_copy(info->glyph, "≋");
}

// This and activate_of must treat a section's items as the same kind: mixes, playlists or, for the
// rest, tracks.
TileFormatter formatter_of(int section)
{
    if (section == SECTION_MIXES)
        return format_mix;
    return section == SECTION_PLAYLISTS ? tile_format_playlist : tile_format_track;
}

TileActivateFn activate_of(int section)
{
    if (section == SECTION_MIXES)
        return activate_mix;
    return section == SECTION_PLAYLISTS ? activate_playlist : activate_track;
}

// Item 0 is the liked tracks, so playlist tiles are shifted by one: item 3 opens the playlist at
// index 2. An item beyond the list finds no playlist and does nothing.
void open_quick(int item)
{
    if (item == 0) {
        nav_open(PAGE_LIKED, "", "Titres likés");
        return;
    }
    json_t *playlist = json_array_get(g_account.playlists.get(), static_cast<size_t>(item - 1));
    if (playlist)
        nav_open(PAGE_PLAYLIST, json_get_text(playlist, "id"), json_get_text(playlist, "name"));
}

void quick_clicked(const ClickRegion &region, const InputEvent &, bool)
{
    // Focus and selection are set before the page opens, so the clicked tile is the selected one
    // when the user comes back.
    g_home.focused = -1;
    g_nav.focus = FOCUS_CONTENT;
    g_home.quick_selected = region.index;
    open_quick(region.index);
}

void arrow_clicked(const ClickRegion &region, const InputEvent &, bool)
{
    int section = region.index;
    int count = static_cast<int>(json_array_size(section_list(section)));
    ListState &list = g_home.lists[section];
    // The region's flag is -1 or 1 for the left or right arrow, giving steps of three tiles. With
    // 10 items, going right from 8 gives 11, cut to 9. For an empty list the upper limit is -1,
    // which the second test raises to 0.
    list.selected += 3 * region.flag;
    if (list.selected > count - 1)
        list.selected = count - 1;
    if (list.selected < 0)
        list.selected = 0;
    g_home.focused = section;
    g_nav.focus = FOCUS_CONTENT;
}

void play_all_clicked(const ClickRegion &region, const InputEvent &, bool)
{
    json_t *list = section_list(region.index);
    if (json_array_size(list) > 0)
        queue_play_list(list, 0, HEADINGS[region.index]);
}

void wheel(const ClickRegion &, int step)
{
    g_home.scroll += 3 * step;
    // Without this mark the next draw would pull the view back to the focused part.
    g_home.free_scroll = true;
}

// Page Up / Page Down, whichever part has the focus.
void page_scroll(int lines)
{
    g_home.scroll += lines;
    g_home.free_scroll = true;
}

// Settles the scroll before drawing, in one of two ways: after the wheel or a page key the focus
// follows the view, otherwise the view follows the focus. It reads g_home.layout, so that must
// already be this draw's.
void correct_scroll(int height)
{
    const HomeLayout &layout = g_home.layout;
    // Scrolled by the user: the scroll stays where it was put (within the content) and
    // the focus moves to what is still in view.
    if (g_home.free_scroll) {
        // The inner max keeps the upper bound from going below 0 on content shorter than the page,
        // as std::clamp requires.
        g_home.scroll = std::clamp(g_home.scroll, 0, std::max(layout.total - height, 0));
        g_home.focused = home_follow_focus(layout, g_home.focused, g_home.scroll, height);
        return;
    }
    if (g_home.focused >= 0 && layout.height[g_home.focused] > 0) {
        int top = layout.top[g_home.focused];
        int bottom = top + layout.height[g_home.focused];
        if (top < g_home.scroll)
            g_home.scroll = top;
        if (bottom > g_home.scroll + height)
            g_home.scroll = bottom - height;
    } else if (g_home.focused < 0 && g_home.scroll > 2) {
        // Back in the quick access, the view returns to the greeting; a scroll of 1 or 2 is left
        // as it is.
        g_home.scroll = 0;
    }
    // Applied before the test against 0, since the difference is negative when everything fits.
    if (g_home.scroll > layout.total - height)
        g_home.scroll = layout.total - height;
    if (g_home.scroll < 0)
        g_home.scroll = 0;
}

void draw_quick(int x, int y0, int width, bool page_focus)
{
    const Palette &p = theme_palette();
    const HomeLayout &layout = g_home.layout;
    int columns = layout.columns;
    // Shares the width after one blank column between tiles: 80 columns in 3 give (80 - 3 + 1) / 3
    // = 26 each, and 3 * 26 + 2 = 80.
    int tile = (width - columns + 1) / columns;
    for (int k = 0; k < layout.items; ++k) {
        int tx = x + (k % columns) * (tile + 1);
        // Tiles start below the greeting and a blank line, and a row takes three lines plus one
        // blank. In 3 columns, item 5 is in column 2 of the second row, at y0 + 6. The 4 matches
        // quick_height in home_layout.
        int ty = y0 + 2 + 4 * (k / columns);
        bool selected = k == g_home.quick_selected && g_home.focused < 0 && page_focus;
        uint32_t bg = selected ? screen_color_mix(p.surface_hover, p.primary, 0.15) : screen_color_mix(p.bg, p.text, 0.07);
        screen_fill(tx, ty, tile, 3, p.text, bg, 0);
        const char *label;
        if (k == 0) {
            draw_gradient(tx, ty, 6, 3, LIKED_FROM, LIKED_TO);
            screen_put_text(tx + 2, ty + 1, 2, "♥", 0xFFFFFF, screen_color_mix(LIKED_FROM, LIKED_TO, 0.5), ATTR_BOLD);
            label = "Titres likés";
        } else {
            json_t *playlist = json_array_get(g_account.playlists.get(), static_cast<size_t>(k - 1));
            TileInfo info;
            tile_format_playlist(playlist, &info);
            artwork_draw(info.image_url, tx, ty, 6, 3, p.text_muted, p.surface, "♫", false, bg);
            label = json_get_text(playlist, "name");
        }
        // The text starts after the 6-column picture and a gap of 2, and leaves one column free on
        // the right.
        screen_put_text_fit(tx + 8, ty + 1, tile - 9, label, selected ? p.primary : p.text, bg, ATTR_BOLD);
        region_add_click(tx, ty, tile, 3, quick_clicked, k, 0, nullptr);
    }
}

void draw_section(int section, int x, int t, int width, bool page_focus)
{
    const Palette &p = theme_palette();
    // The 24 columns held back leave room for the arrows and the play-all pill on the heading's
    // line.
    draw_heading(x, t, width - 24, HEADINGS[section], p.bg);
    int carousel_line = t + 2;
    if (section == 1 && g_home.subtitle[0]) {
        screen_put_text_fit(x, t + 1, width - 24, g_home.subtitle, p.text_secondary, p.bg, 0);
        // The subtitle pushes the carousel down one line; home_layout allows for it by giving
        // section 1 a height of 17 instead of 16, on the same condition.
        carousel_line = t + 3;
    }
    uint32_t arrow_bg = screen_color_mix(p.bg, p.text, 0.08);
    screen_put_text(x + width - 8, t, 3, " ‹ ", p.text_secondary, arrow_bg, 0);
    region_add_click(x + width - 8, t, 3, 1, arrow_clicked, section, -1, nullptr);
    screen_put_text(x + width - 4, t, 3, " › ", p.text_secondary, arrow_bg, 0);
    region_add_click(x + width - 4, t, 3, 1, arrow_clicked, section, 1, nullptr);
    // These sections hold tracks, so their arrays can go to the queue whole, as play_all_clicked
    // does.
    if (section == 1 || section == 4 || section == 6) {
        const char *label = p.spt ? "▶ TOUT LIRE" : "▶ Tout lire";
        draw_pill(x + width - 8 - text_width(label) - 4, t, label, false, p.bg, play_all_clicked, section, 0,
                  nullptr);
    }
    tile_draw_carousel(x, carousel_line, width, section_list(section), formatter_of(section), &g_home.lists[section],
                  page_focus && g_home.focused == section, activate_of(section), p.bg);
}

void home_draw(int x, int y, int width, int height)
{
    const Palette &p = theme_palette();
    // Computed anew on each draw because answers, playlists and the width may have changed. It
    // comes before correct_scroll, which needs the new total and section tops.
    g_home.layout = current_layout(width);
    g_home.drawn = true;
    correct_scroll(height);
    const HomeLayout &layout = g_home.layout;
    bool page_focus = g_nav.focus == FOCUS_CONTENT;
    region_add_wheel(x, y, width, height, wheel, 0, nullptr);
    int clip_left, clip_top, clip_right, clip_bottom;
    screen_get_clip(&clip_left, &clip_top, &clip_right, &clip_bottom);
    screen_set_clip(x, y, width, height);
    int y0 = y - g_home.scroll;
    draw_heading(x, y0, width, home_greeting(time(nullptr)), p.bg);
    draw_quick(x, y0, width, page_focus);
    bool any = false;
    for (int section = 0; section < HOME_SECTION_COUNT; ++section) {
        if (layout.height[section] == 0)
            continue;
        any = true;
        draw_section(section, x, y0 + layout.top[section], width, page_focus);
    }
    // With no section to show, the text tells waiting from having nothing: loading while answers
    // are due, the hint to listen to something afterwards.
    if (!any) {
        if (g_home.pending > 0)
            screen_put_text_fit(x, y0 + layout.first_top, width, "Chargement de l'accueil…", p.text_muted, p.bg, 0);
        else
            screen_put_text_fit(x, y0 + layout.first_top, width, "Écoutez de la musique pour voir vos récents ici.",
                                p.text_secondary, p.bg, 0);
    }
    // The saved clip is given as edges, but setting it takes a width and a height. It is restored
    // before the scrollbar is drawn.
    screen_set_clip(clip_left, clip_top, clip_right - clip_left, clip_bottom - clip_top);
    if (layout.total > height)
        draw_vscrollbar(x + width - 1, y, height, layout.total, height, g_home.scroll, p.bg);
}

// The nearest section with content from `from` in direction step, or -1.
int next_section(int from, int step)
{
    for (int section = from + step; section >= 0 && section < HOME_SECTION_COUNT; section += step) {
        if (section_filled(section))
            return section;
    }
    return -1;
}

int quick_key(const InputEvent &event)
{
    int columns = g_home.drawn ? g_home.layout.columns : 2;
    // The same count as layout.items in home_layout, taken from the current playlists because they
    // may have changed since the last draw.
    int items = playlist_count() + 1 < HOME_QUICK_MAX ? playlist_count() + 1 : HOME_QUICK_MAX;
    int &selected = g_home.quick_selected;
    // The selection may point past the end once playlists have gone; it is pulled back before any
    // key uses it.
    if (selected >= items)
        selected = items - 1;
    switch (event.key) {
    case KEY_ENTER: open_quick(selected); return 1;
    case KEY_UP:
        if (selected >= columns)
            selected -= columns;
        return 1;
    case KEY_DOWN:
        // With 6 items in 3 columns, Down goes from 1 to 4. From 4, 7 is past the end, so the
        // focus moves to the first section with content, or stays if there is none.
        if (selected + columns < items) {
            selected += columns;
        } else {
            int next = next_section(-1, 1);
            if (next >= 0)
                g_home.focused = next;
        }
        return 1;
    case KEY_LEFT:
        // In the first column Left is not handled, which leaves it to the caller.
        if (event.shift || event.alt || selected % columns == 0)
            return 0;
        --selected;
        return 1;
    case KEY_RIGHT:
        if (event.shift || event.alt)
            return 0;
        // Right runs on from the end of a row to the start of the next, and on the last tile does
        // nothing but still counts as handled.
        if (selected + 1 < items)
            ++selected;
        return 1;
    default: return 0;
    }
}

int home_section_key(const InputEvent &event);

// Page keys are taken first, so they scroll whichever part has the focus. The rest goes to
// quick_key or home_section_key, depending on the sign of focused.
int home_key(const InputEvent &event)
{
    if (event.kind != EVENT_KEY)
        return 0;
    if (event.key == KEY_PAGE_UP || event.key == KEY_PAGE_DOWN) {
        page_scroll(event.key == KEY_PAGE_UP ? -15 : 15);
        return 1;
    }
    // Any other key the page takes brings the focused part back into view.
    int used = g_home.focused < 0 ? quick_key(event) : home_section_key(event);
    // A key the page does not take leaves a hand-placed scroll alone, so the view does not jump.
    if (used)
        g_home.free_scroll = false;
    return used;
}

int home_section_key(const InputEvent &event)
{
    int section = g_home.focused;
    switch (event.key) {
    // The -1 next_section returns when nothing lies above is also the value for the quick access,
    // so Up from the first filled section lands there.
    case KEY_UP: g_home.focused = next_section(section, -1); return 1;
    case KEY_DOWN: {
        int next = next_section(section, 1);
        // Here -1 must not be stored: it would send the focus from the last section back to the
        // quick access.
        if (next >= 0)
            g_home.focused = next;
        return 1;
    }
    default: break;
    }
    ListState &list = g_home.lists[section];
    // Left on the first tile is given back to the caller instead of being swallowed by the
    // carousel.
    if (event.key == KEY_LEFT && !event.shift && !event.alt && list.selected <= 0)
        return 0;
    return tile_carousel_key(section_list(section), &list, activate_of(section), event) ? 1 : 0;
}

} // namespace

const PageOps HOME_PAGE = {home_open, home_draw, home_key};

// Goes by the local hour: 0 to 11 is "Bonjour", 12 to 17 "Bon après-midi", 18 to 23 "Bonsoir". If
// the time cannot be converted, the afternoon text is used.
const char *home_greeting(time_t now)
{
    struct tm local;
    if (localtime_r(&now, &local) == nullptr)
        return "Bon après-midi";
    if (local.tm_hour <= 11)
        return "Bonjour";
    return local.tm_hour <= 17 ? "Bon après-midi" : "Bonsoir";
}

// Keeps the focus while any line of its part is visible, and otherwise picks a part from the view.
// With first_top 11, section 0 at 11 to 26 and section 1 at 27 to 43, a scroll of 20 on 30 lines
// hides the quick access; section 0 is cut off, so the focus goes to section 1.
int home_follow_focus(const HomeLayout &layout, int focused, int scroll, int height)
{
    // A part covers the lines from top up to, but not including, top + lines. Parts of zero lines
    // never match, so empty sections cannot get the focus.
    auto in_view = [&](int top, int lines) { return lines > 0 && top < scroll + height && top + lines > scroll; };
    auto fully = [&](int top, int lines) { return lines > 0 && top >= scroll && top + lines <= scroll + height; };
    int quick_lines = layout.first_top;
    if (focused < 0 ? in_view(0, quick_lines)
                    : focused < HOME_SECTION_COUNT && in_view(layout.top[focused], layout.height[focused]))
        return focused;
    // The first part wholly in view, else the first one partly in view.
    if (fully(0, quick_lines))
        return -1;
    for (int section = 0; section < HOME_SECTION_COUNT; ++section) {
        if (fully(layout.top[section], layout.height[section]))
            return section;
    }
    if (in_view(0, quick_lines))
        return -1;
    for (int section = 0; section < HOME_SECTION_COUNT; ++section) {
        if (in_view(layout.top[section], layout.height[section]))
            return section;
    }
    // Nothing is in view, as with a height of 0: the focus stays where it was.
    return focused;
}

// Places everything in content lines, before scrolling. Three playlists at width 100 make 4 items,
// if HOME_QUICK_MAX allows as many, in 3 columns: 2 rows, quick_height 8 and first_top 11.
HomeLayout home_layout(int width, int playlists, const bool filled[HOME_SECTION_COUNT], bool has_subtitle)
{
    HomeLayout layout{};
    layout.columns = width >= 120 ? 4 : width >= 80 ? 3 : 2;
    layout.items = playlists + 1 < HOME_QUICK_MAX ? playlists + 1 : HOME_QUICK_MAX;
    // Division rounded up, so a partly filled last row has its lines too. There is at least one
    // row because the liked tile is always counted.
    int rows = (layout.items + layout.columns - 1) / layout.columns;
    layout.quick_height = 4 * rows;
    layout.first_top = 3 + 4 * rows;
    int line = layout.first_top;
    for (int section = 0; section < HOME_SECTION_COUNT; ++section) {
        // An empty section gets a top as well, but with height 0 it does not move the next one
        // down.
        layout.top[section] = line;
        bool present = section == SECTION_PLAYLISTS ? playlists > 0 && filled[section] : filled[section];
        layout.height[section] = present ? (section == 1 && has_subtitle ? 17 : 16) : 0;
        line += layout.height[section];
    }
    layout.total = line;
    return layout;
}

// Names up to three different artists, in the order of the answer: A, B, A, an empty name and C
// give "A, B, C". Without names, the liked-tracks sentence is used if the section has a list.
void home_recommendation_subtitle(const json_t *answer, bool has_list, char *out, size_t size)
{
    // Stays empty when there are neither names nor a list, which current_layout reads as no
    // subtitle line. The buffer therefore needs room for at least one character.
    out[0] = '\0';
    json_t *based_on = json_object_get(answer, "basedOn");
    char names[3][100];
    int count = 0;
    size_t i;
    json_t *item;
    if (json_is_array(based_on)) {
        json_array_foreach(based_on, i, item) {
            if (count == 3)
                break;
            char name[100];
            str_copy(name, json_get_text(item, "artist"));
            if (name[0] == '\0')
                continue;
            bool seen = false;
            for (int k = 0; k < count; ++k)
                seen = seen || strcmp(names[k], name) == 0;
            if (!seen)
                str_copy(names[count++], name);
        }
    }
    // A "basedOn" without a single artist name reads like no "basedOn" at all.
    if (count > 0) {
        str_copy(out, size, "D'après votre écoute de ");
        for (int k = 0; k < count; ++k) {
            if (k > 0)
                str_append(out, size, ", ");
            str_append(out, size, names[k]);
        }
    } else if (has_list) {
        str_copy(out, size, "D'après vos titres likés");
    }
}
