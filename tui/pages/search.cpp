// search: the search page and the genre browser.
#include "tui/pages/search.h"

#include <cstring>
#include <string>

#include "common/str.h"
#include "tui/net/api.h"
#include "tui/net/endpoint.h"
#include "tui/net/http.h"
#include "tui/net/json.h"
#include "tui/pages/field_focus.h"
#include "tui/model/clock.h"
#include "tui/model/toast.h"
#include "tui/term/screen.h"
#include "tui/ui/draw.h"
#include "tui/ui/list.h"
#include "tui/ui/region.h"
#include "tui/ui/text_field.h"
#include "tui/ui/theme.h"
#include "tui/ui/tile.h"
#include "tui/ui/track_table.h"

// Searches by text in six result types and draws either the genre tiles, while the query is empty,
// or the results of the current tab. A pause in typing, Enter in the box or a chosen genre sets
// the query; search_submit sends it with its text, generation and tab as context, and search_done
// files the answer in that tab's slot. search_draw and search_key both fetch their list through
// shown_results, so keys act on what is on screen. Everything shares g_search, where drawing also
// records the column count and result area that later key presses depend on.
const SearchGenre SEARCH_GENRES[SEARCH_GENRE_COUNT] = {
    {"Pop", 0xE07A10, 0xF5A623},
    {"Rock", 0x6A2FD0, 0x8E44AD},
    {"Rap", 0xC0392B, 0xE74C3C},
    {"Hip-Hop", 0x5B2C9A, 0x8E44AD},
    {"R&B", 0x138D75, 0x1ABC9C},
    {"Indie", 0xB3143F, 0xE0245E},
    {"Pop Rock", 0x4B19A8, 0x8331E6},
    {"French Pop", 0x1F6F8B, 0x2A9BB5},
    {"Variété Française", 0x1E8449, 0x27AE60},
    {"Chanson", 0x7D3C98, 0xA569BD},
    {"French House", 0xC2447D, 0xE478B2},
    {"Folk", 0xCA6F1E, 0xE67E22},
    {"Alternative Rock", 0xB9770E, 0xF39C12},
    {"Electronic", 0x117A8B, 0x17A2B8},
    {"Psychedelic Pop", 0x1F4FD0, 0x2E86DE},
    {"Singer-Songwriter", 0xC0296F, 0xE8438F},
    {"EDM", 0x148F77, 0x1ABC9C},
    {"Dubstep", 0x1B6B8A, 0x2E93B5},
    {"Big Room", 0x154B8C, 0x2D6CC8},
    {"Indie Pop", 0x1A7F8E, 0x22A6B8},
    {"Indie Rock", 0xB7860B, 0xE0A800},
    {"Neoclassical", 0x6C2D8A, 0x9B59B6},
    {"Pop Urbaine", 0x1B7A86, 0x22A3B3},
    {"Electro", 0x1E3FA8, 0x3A5FE0},
    {"Lo-Fi", 0x4E1EA8, 0x7A3DE0},
    {"Art Rock", 0xB0286A, 0xE0468F},
    {"Dark Trap", 0xA6396B, 0xD45A94},
    {"Techno", 0x1F2F6E, 0x34509E},
    {"House", 0xC2185B, 0xEC407A},
    {"Trance", 0x0F7A7A, 0x1FA6A6},
    {"Drum & Bass", 0x2C5A2E, 0x3E8A42},
    {"Ambient", 0x3A5A8A, 0x5D86BF},
    {"Synthwave", 0x8E1C7A, 0xC72CB0},
    {"Phonk", 0x5A1C1C, 0x8F2F2F},
    {"Drill", 0x2A2A5A, 0x474790},
    {"Trap", 0x7A1F4A, 0xB0306F},
    {"Jazz", 0x8A4B1F, 0xC0722F},
    {"Blues", 0x1F3F7A, 0x2F5FB0},
    {"Soul", 0x7A2F1F, 0xB0472F},
    {"Funk", 0xA06B00, 0xD99A00},
    {"Disco", 0xA0207A, 0xD83AA8},
    {"Reggae", 0x1F7A3A, 0x2FB056},
    {"Metal", 0x2B2B2B, 0x555555},
    {"Punk", 0x8A1F1F, 0xC02F2F},
    {"Hard Rock", 0x5A2B1F, 0x8A4530},
    {"Country", 0xA0651F, 0xD48C2F},
    {"Latino", 0xC0471F, 0xE8652F},
    {"Reggaeton", 0xB01F5A, 0xE03A80},
    {"Afrobeats", 0x1F8A5A, 0x2FBD7E},
    {"K-Pop", 0xC01F8A, 0xE83AB0},
    {"J-Pop", 0x1F6FC0, 0x3A90E8},
    {"Classique", 0x4A4A7A, 0x6D6DA8},
    {"Bande originale", 0x3A5A5A, 0x567F7F},
    {"Gospel", 0x7A5A1F, 0xB0862F},
    {"Musique du monde", 0x1F7A7A, 0x2FB0B0},
    {"Enfants", 0xD0691F, 0xF08C3A},
    {"Noël", 0xA01F2F, 0xD83A4A},
};

namespace {

struct SearchType {
    const char *tab;
    // First argument of EP_SEARCH. The profiles entry's key is not sent, because search_submit
    // routes that type to EP_USER_SEARCH.
    const char *key;
};

constexpr SearchType SEARCH_TYPES[SEARCH_TYPE_COUNT] = {
    {"♪ Titres", "songs"},   {"▶ Vidéos", "videos"},         {"☺ Artistes", "artists"},
    {"◉ Albums", "albums"},  {"☁ SoundCloud", "soundcloud"}, {"☻ Profils", "profiles"},
};
// These are positions in SEARCH_TYPES, so they must move with the table. The positions without a
// constant (0, 1 and 4) fall into the default branches and use the track table; choose_genre also
// relies on 0 being the songs tab.
constexpr int TYPE_ARTISTS = 2;
constexpr int TYPE_ALBUMS = 3;
constexpr int TYPE_PROFILES = 5;

// Room for the text and its terminating zero. search_tick compares the box with the query by
// strcmp, so a copy cut short would look like a new query on every turn.
constexpr size_t QUERY_SIZE = TEXT_FIELD_MAX + 1;

// Results of one type and the query they answer.
struct SearchSlot {
    // An empty array means the query was answered with nothing, which is drawn differently from no
    // array at all.
    JsonPtr results;  // JSON array, or none before the first answer
    char query[QUERY_SIZE];
    bool pending;
};

// The page's state (UI thread only; lives for the whole run).
struct SearchState {
    TextField box;
    TypingPause pause;         // the box's typing pause
    char query[QUERY_SIZE];    // "" shows the genre browser
    int64_t generation;        // + 1 whenever the query is set
    int type;                  // current result type
    SearchSlot slots[SEARCH_TYPE_COUNT];
    ListState list;            // track table or profile list
    ListState grid;            // tile grid
    // Index into SEARCH_GENRES. reset_lists leaves it alone, so the browser comes back on the same
    // tile after a search.
    int genre_selected;
    // Counted in rows of tiles, not in tiles.
    int genre_scroll;
    char label[300];           // "Recherche « query »"
    TrackTableOptions options;
    // search_key needs these because a key event carries no geometry; search_draw refreshes them
    // whenever a query is shown.
    int area_x, area_y, area_width, area_height;  // result area of the last draw
    // Zero until the browser has been drawn, so the key code reads any value below 1 as 1 before
    // it divides or steps by it.
    int genre_columns;         // columns of the last genre browser drawn
};

SearchState g_search{};

// Compares addresses: the active field is this box only if it is the very object inside g_search.
bool box_focused()
{
    return text_field_active() == &g_search.box;
}

// The box also lives in the content area, so content focus alone is not enough. Without the second
// test a row would be highlighted while typing goes to the box.
bool lists_focused()
{
    return g_nav.focus == FOCUS_CONTENT && !box_focused();
}

// Called when the query or the tab changes, since several tabs share the same two list states and
// an old position would mean nothing in the new rows.
void reset_lists()
{
    g_search.list = ListState{0, 0};
    g_search.grid = ListState{0, 0};
}

// Builds the label from g_search.query, so it has to run after the new query has been copied.
void set_label()
{
    str_format(g_search.label, sizeof g_search.label, "Recherche « %s »", g_search.query);
    g_search.options.source_label = g_search.label;
}

// Runs when a search call ends, whether it worked or not. An answer that fits neither the current
// generation nor the current text is dropped whole and leaves its slot untouched.
void search_done(const ApiResponse &response)
{
    // The context: the query asked, the query's generation, and the result type as slot.
    const ApiContext &request = response.context;
    // Either match is enough. If "jazz" is asked, cleared and typed again, the generation has
    // moved on but the first answer still carries the right text and can be used.
    bool current = request.generation == static_cast<uint64_t>(g_search.generation) || request.tag == g_search.query;
    if (current && request.slot >= 0 && request.slot < SEARCH_TYPE_COUNT) {
        SearchSlot &slot = g_search.slots[request.slot];
        slot.pending = false;
        json_t *answer = response.answer;
        // The answer is either a bare array or an object with a "users" array. json_object_get
        // returns null for anything that is not an object, so a bare array or a missing answer
        // passes through here without harm.
        json_t *users = json_object_get(answer, "users");
        // The array belongs to the response, so the slot holds its own reference. In the last
        // branch json_array() already returns a new reference, which is adopted instead.
        if (json_is_array(answer))
            slot.results = json_hold(answer);
        else if (json_is_array(users))
            slot.results = json_hold(users);
        else
            slot.results = json_adopt(json_array());
        // Stored for failures too: together with the empty array it makes search_submit treat the
        // query as answered, so search_tick does not repeat a failing call on every turn.
        str_copy(slot.query, request.tag);
        if (answer == nullptr && response.error[0] != '\0')
            toast_call_failed(response);
    }
}

// Asks for one type's results for the current query. Does nothing when the query is empty or the
// slot already holds the answer to this exact text, which is what lets callers use it freely on
// each tab change.
void search_submit(int type)
{
    SearchSlot &slot = g_search.slots[type];
    if (g_search.query[0] == '\0' || (slot.results && strcmp(slot.query, g_search.query) == 0))
        return;
    slot.pending = true;
    ApiContext request;
    // The context carries the query text as well as the generation because search_done accepts
    // either, and it labels the slot with this text rather than with whatever the query has become
    // by then.
    request.tag = g_search.query;
    request.generation = static_cast<uint64_t>(g_search.generation);
    request.slot = type;
    // User search takes the text alone, while the other types share one endpoint and tell
    // themselves apart by key.
    if (type == TYPE_PROFILES)
        endpoint_submit(EP_USER_SEARCH, {g_search.query}, JsonPtr(), search_done, std::move(request));
    else
        endpoint_submit(EP_SEARCH, {SEARCH_TYPES[type].key, g_search.query}, JsonPtr(), search_done,
                        std::move(request));
}

// Makes the text the current query and asks for the shown type only; other tabs are fetched when
// they are selected. The query and the generation must be updated before search_submit, which
// copies both into the request.
void set_query(const char *text)
{
    str_copy(g_search.query, text);
    g_search.generation++;
    reset_lists();
    set_label();
    if (text[0] != '\0')
        search_submit(g_search.type);
}

// Searches for the genre's name as plain text, so the names in SEARCH_GENRES are also the queries
// sent. The box, the pause and the query all receive the same name; otherwise search_tick would
// find a difference and replace the query with the old box text.
void choose_genre(int index)
{
    const char *name = SEARCH_GENRES[index].name;
    text_field_set(&g_search.box, name);
    text_field_pause_reset(g_search.pause, name, clock_now_ms());
    str_copy(g_search.query, name);
    // Set before submitting, since shown_results and search_draw look at the slot of the current
    // type.
    g_search.type = 0;
    g_search.generation++;
    reset_lists();
    set_label();
    search_submit(0);
    // Takes the keys away from the box so that they reach the results.
    if (box_focused())
        text_field_deactivate();
}

void focus_box()
{
    text_field_set(&g_search.box, g_search.box.text);  // cursor at the end
    text_field_activate(&g_search.box);
}

// Moves to a tab. When its slot already answers the current query nothing is sent, and the kept
// results appear at the next draw.
void select_type(int type)
{
    reset_lists();
    g_search.type = type;
    search_submit(type);
}

// --- Regions ---

void clear_clicked(const ClickRegion &, const InputEvent &, bool)
{
    // Box, pause and query are emptied together, so search_tick sees no difference and the genre
    // browser returns at the next draw without waiting for the typing pause.
    text_field_set(&g_search.box, "");
    text_field_pause_reset(g_search.pause, "", clock_now_ms());
    g_search.query[0] = '\0';
    text_field_activate(&g_search.box);
}

void tab_clicked(const ClickRegion &region, const InputEvent &, bool)
{
    select_type(region.index);
}

void genre_clicked(const ClickRegion &region, const InputEvent &, bool)
{
    choose_genre(region.index);
}

// Opens the profile of one row. An index outside the rows gives null from json_array_get and is
// ignored, as is a slot without results.
void profile_open(int index)
{
    json_t *rows = g_search.slots[TYPE_PROFILES].results.get();
    const json_t *user = json_array_get(rows, index);
    if (user == nullptr)
        return;
    // An id that is not a JSON string is passed on as empty text, with the user name still given.
    const json_t *id = json_object_get(user, "id");
    nav_open(PAGE_PROFILE, json_is_string(id) ? json_string_value(id) : "", json_get_text(user, "username"));
}

void profile_clicked(const ClickRegion &region, const InputEvent &, bool)
{
    g_search.list.selected = region.index;
    profile_open(region.index);
}

// Shared by clicks and keys on the tile grid, which only the artist and album tabs use, so
// anything that is not an artist here is an album.
void tile_activate(json_t *items, int index, bool)
{
    const json_t *item = json_array_get(items, index);
    if (item == nullptr)
        return;
    if (g_search.type == TYPE_ARTISTS)
        nav_open(PAGE_ARTIST, json_get_text(item, "artistId"), json_get_text(item, "name"));
    else
        nav_open(PAGE_ALBUM, json_get_text(item, "albumId"), json_get_text(item, "name"));
}

// The results shown for the current type: those of the current query once its answer is
// in; none while it loads ("Recherche…"), so that nothing acts on a list no longer shown.
json_t *shown_results()
{
    const SearchSlot &slot = g_search.slots[g_search.type];
    // The text test matters after a query change: only the visible tab is asked again, so the
    // other slots may still hold rows for the former query.
    if (!slot.results || slot.pending || strcmp(slot.query, g_search.query) != 0)
        return nullptr;
    return slot.results.get();
}

// --- Drawing ---

// One loop turn: the box's typing pause sets the query once it runs out, and the shown
// type's results are asked for when they are missing.
bool search_tick(int64_t now_ms, int64_t &due_ms)
{
    // The box text and the query differ only while typing has not yet been taken over. Until the
    // pause ends the caller gets its end time through due_ms, and the old query stays on screen.
    const char *text = g_search.box.text;
    int64_t pause_end_ms = 0;
    bool paused = text_field_pause_step(g_search.pause, text, now_ms, SEARCH_PAUSE_MS, pause_end_ms);
    bool changed = false;
    if (strcmp(text, g_search.query) != 0) {
        if (paused) {
            set_query(text);
            changed = true;
        } else {
            due_ms = pause_end_ms;
        }
    }
    // Without the pending test the same request would go out on each loop turn until its answer
    // arrived.
    if (g_search.query[0] != '\0' && !g_search.slots[g_search.type].pending)
        search_submit(g_search.type);
    return changed;
}

// The search box, at most 60 columns from the left of the header slot the frame hands
// the page; nothing when the slot is 10 columns or less.
void search_draw_header(int x0, int y, int width)
{
    const Palette &palette = theme_palette();
    if (width > 60)
        width = 60;
    if (width <= 10)
        return;
    screen_put_text(x0, y, 2, "⌕", palette.text_secondary, palette.bg, 0);
    // Two columns go to the icon on the left and two to the clear mark on the right. At width 60
    // the field covers offsets 2 to 57 and the mark sits at 58.
    text_field_draw(&g_search.box, x0 + 2, y, width - 4, "Que souhaitez-vous écouter ?", palette.bg);
    if (g_search.box.text[0] != '\0') {
        screen_put_text(x0 + width - 2, y, 1, "✕", palette.text_secondary, palette.bg, 0);
        region_add_click(x0 + width - 2, y, 2, 1, clear_clicked, 0, 0, nullptr);
    }
}

void draw_genres(int x, int y, int width, int height)
{
    const Palette &palette = theme_palette();
    draw_heading(x, y, width, "Parcourir tous les genres", palette.bg);
    // A tile is 20 columns wide with a gap of 1, and the last tile needs no gap, hence the + 1: a
    // width of 41 gives 42 / 21 = 2 columns, and 40 gives 1.
    int columns = width < 20 ? 1 : (width + 1) / 21;
    int rows = height < 6 ? 1 : (height - 1) / 5;
    g_search.genre_columns = columns;
    // Scrolls just far enough to show the selected tile. With 3 columns and 4 rows, tile 20 is in
    // row 6, so a scroll of 0 becomes 6 - 4 + 1 = 3.
    int selected_row = g_search.genre_selected / columns;
    if (selected_row < g_search.genre_scroll)
        g_search.genre_scroll = selected_row;
    else if (selected_row >= g_search.genre_scroll + rows)
        g_search.genre_scroll = selected_row - rows + 1;
    bool focused = lists_focused();
    for (int i = g_search.genre_scroll * columns; i < SEARCH_GENRE_COUNT; i++) {
        const SearchGenre &genre = SEARCH_GENRES[i];
        int column = x + (i % columns) * 21;
        int line = y + 2 + (i / columns - g_search.genre_scroll) * 5;
        if (line >= y + height)
            break;
        draw_gradient(column, line, 20, 4, genre.from, genre.to);
        bool selected = focused && i == g_search.genre_selected;
        int attributes = ATTR_BOLD | (selected ? ATTR_UNDERLINE : 0);
        // The text background is mixed from the tile's two colours at about the point of the
        // gradient where the text sits, so the letters blend into the tile.
        screen_put_text_fit(column + 1, line + 1, 18, genre.name, 0xFFFFFF, screen_color_mix(genre.from, genre.to, 0.25),
                            attributes);
        if (selected)
            screen_put_text(column + 17, line + 3, 1, "▶", 0xFFFFFF, screen_color_mix(genre.from, genre.to, 0.9), 0);
        region_add_click(column, line, 20, 4, genre_clicked, i, 0, nullptr);
    }
}

// Must agree with the two lines per row used by draw_profiles, as list_key receives it as the
// number of visible rows.
int profile_rows()
{
    return g_search.area_height / 2;
}

void draw_profiles(json_t *rows, int x, int y, int width, int height)
{
    const Palette &palette = theme_palette();
    if (height <= 1)
        return;
    int visible = height / 2;
    int count = static_cast<int>(json_array_size(rows));
    // Done before the rows are read, because the selection may come from a longer list.
    list_clamp(&g_search.list, count, visible);
    bool focused = lists_focused();
    // Each user takes two lines, of which only the first is painted and clickable.
    for (int i = 0; i < visible && g_search.list.scroll + i < count; i++) {
        int index = g_search.list.scroll + i;
        const json_t *user = json_array_get(rows, index);
        int line = y + 2 * i;
        uint32_t background = focused && index == g_search.list.selected ? palette.surface_hover : palette.bg;
        screen_fill(x, line, width, 1, palette.text, background, 0);
        screen_put_text(x + 1, line, 2, "☻", palette.primary, background, 0);
        screen_put_text_fit(x + 4, line, width - 5, json_get_text(user, "username"), palette.text, background,
                            ATTR_BOLD);
        region_add_click(x, line, width, 1, profile_clicked, index, 0, nullptr);
    }
}

void search_open(const PageRef *)
{
    g_search.options.show_album = true;
    g_search.options.two_line = true;
    g_search.options.source_label = g_search.label;
    // Back at the page through the history, the keys stay with the results (Space
    // pauses); opening it anew gives the box the focus.
    if (!nav_history_move())
        focus_box();
}

void search_draw(int x, int y, int width, int height)
{
    const Palette &palette = theme_palette();
    if (g_search.query[0] == '\0') {
        draw_genres(x, y, width, height);
        return;
    }
    int tab_x = x;
    // draw_tab returns the width it used, and one column is added as the gap before the next tab.
    for (int t = 0; t < SEARCH_TYPE_COUNT; t++)
        tab_x += draw_tab(tab_x, y, SEARCH_TYPES[t].tab, t == g_search.type, palette.bg, tab_clicked, t, 0, nullptr) +
                 1;
    // The tab line and one blank line come off the top, so the area is two lines shorter than the
    // page.
    int top = y + 2;
    int area = height - 2;
    g_search.area_x = x;
    g_search.area_y = top;
    g_search.area_width = width;
    g_search.area_height = area;
    // Null means still loading and falls through to the last line; an empty array means answered
    // without a match.
    if (json_t *rows = shown_results()) {
        if (json_array_size(rows) == 0) {
            char text[400];
            str_format(text, sizeof text, "Aucun résultat pour « %s ».", g_search.query);
            screen_put_text_fit(x, y + 5, width, text, palette.text_secondary, palette.bg, 0);
            return;
        }
        bool focused = lists_focused();
        switch (g_search.type) {
        case TYPE_ARTISTS:
        case TYPE_ALBUMS:
            tile_draw_grid(x, top, width, area, rows,
                           g_search.type == TYPE_ARTISTS ? tile_format_artist : tile_format_album, &g_search.grid,
                           focused, tile_activate);
            break;
        case TYPE_PROFILES:
            draw_profiles(rows, x, top, width, area);
            break;
        default:
            track_table_draw(x, top, width, area, rows, &g_search.list, focused, &g_search.options);
            break;
        }
        return;
    }
    screen_put_text(x, y + 5, width, "Recherche…", palette.text_muted, palette.bg, 0);
}

// Ignores Ctrl and Alt combinations, so that only the bare character counts.
bool plain_char(const InputEvent &event, const char *text)
{
    return event.key == KEY_CHAR && !event.ctrl && !event.alt && strcmp(event.text, text) == 0;
}

// True when Up leaves what is shown for the box: the first row of genres, of tiles or of
// tracks (the profile list keeps Up for itself).
bool results_at_top()
{
    if (g_search.query[0] == '\0')
        return g_search.genre_selected < (g_search.genre_columns > 0 ? g_search.genre_columns : 1);
    switch (g_search.type) {
    case TYPE_ARTISTS:
    case TYPE_ALBUMS:
        return g_search.grid.selected <= 2;
    case TYPE_PROFILES:
        return false;
    default:
        return g_search.list.selected == 0;
    }
}

// Returns 1 when the key was used and 0 to leave it to the caller.
int genre_key(const InputEvent &event)
{
    int columns = g_search.genre_columns > 0 ? g_search.genre_columns : 1;
    int &selected = g_search.genre_selected;
    switch (event.key) {
    case KEY_ENTER:
        choose_genre(selected);
        return 1;
    case KEY_UP:  // the first row's Up goes to the box (field_focus_key)
        if (selected >= columns)
            selected -= columns;
        return 1;
    case KEY_DOWN:
        // Stays put when there is no tile below: with 4 columns, 52 moves to 56, the last genre,
        // but 53 would need 57.
        if (selected + columns <= SEARCH_GENRE_COUNT - 1)
            selected += columns;
        return 1;
    case KEY_LEFT:
        // Left in the first column is handed back unused, while Right runs on into the next row.
        if (event.shift || event.alt || selected % columns == 0)
            return 0;
        selected--;
        return 1;
    case KEY_RIGHT:
        if (event.shift || event.alt)
            return 0;
        if (selected < SEARCH_GENRE_COUNT - 1)
            selected++;
        return 1;
    default:
        return 0;
    }
}

// The order decides who gets a key: Enter in the box, then the field, then the tab brackets, then
// the genre tiles or the current result list.
int search_key(const InputEvent &event)
{
    if (event.kind != EVENT_KEY)
        return 0;
    if (box_focused() && event.key == KEY_ENTER) {
        // Enter searches at once, without waiting for the pause.
        text_field_pause_reset(g_search.pause, g_search.box.text, clock_now_ms());
        set_query(g_search.box.text);
    }
    FieldFocusKey field = field_focus_key(&g_search.box, event, results_at_top());
    if (field == FIELD_FOCUS_MOVED && box_focused())
        focus_box();  // the cursor goes after the text
    if (field != FIELD_FOCUS_NONE)
        return field;
    // Checked after the field, so a bracket taken by the box as text does not switch tabs.
    if (plain_char(event, "]") || plain_char(event, "[")) {
        // Stepping back is written as adding 5 modulo 6, which avoids a negative remainder: from
        // tab 0 it gives 5.
        int step = event.text[0] == ']' ? 1 : SEARCH_TYPE_COUNT - 1;
        select_type((g_search.type + step) % SEARCH_TYPE_COUNT);
        return 1;
    }
    if (g_search.query[0] == '\0')
        return genre_key(event);
    // While a query loads, its list is not shown: the keys find nothing to act on.
    json_t *rows = shown_results();
    switch (g_search.type) {
    case TYPE_ARTISTS:
    case TYPE_ALBUMS:
        return tile_grid_key(rows, &g_search.grid, g_search.area_width, tile_activate, event) ? 1 : 0;
    case TYPE_PROFILES: {
        // json_array_size of null is 0, so Enter does nothing while the profiles load.
        int count = static_cast<int>(json_array_size(rows));
        if (list_key(&g_search.list, count, profile_rows(), event))
            return 1;
        if (event.key == KEY_ENTER && count > 0) {
            profile_open(g_search.list.selected);
            return 1;
        }
        return 0;
    }
    default: {
        TrackTableKey result = track_table_key(rows, &g_search.list, g_search.area_x, g_search.area_y,
                                               g_search.area_width, g_search.area_height, &g_search.options, event);
        return result.handled ? 1 : 0;
    }
    }
}

} // namespace

const PageOps SEARCH_PAGE = {search_open, search_draw, search_key, search_tick, search_draw_header};
