// Tiles: formatters, carousel and grid geometry, clicks, keys and the wheel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/term/screen.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"
#include "tui/ui/tile.h"
#include "ui_fixture.h"

namespace {

// Draws tiles as a carousel or a grid on a test screen, then sends clicks, wheel turns and keys
// and checks what they select, scroll or open. Drawing comes before mouse events, because it
// registers the regions that clicks and wheel turns are routed to; keys work on the items and the
// ListState alone. The state carries the selection and the scroll between calls, and drawing
// adjusts it. Activations land in this global list as text, while calls such as the menu or the
// focus go to the hook recorder.
std::vector<std::string> g_activations;

void activated(json_t *items, int index, bool play)
{
    // The entry reads like "play 1 Album 1". The item must exist and have a name, since a null
    // string cannot be appended.
    g_activations.push_back((play ? "play " : "open ") + std::to_string(index) + " " +
                            json_string_value(json_object_get(json_array_get(items, index), "name")));
}

// n albums named "Album 0".. "Album n-1", with one track (title and id) at track_at.
json_t *make_items(int n, int track_at = -1)
{
    // The caller owns the returned array and has to release it; the tests wrap it in Json.
    json_t *items = json_array();
    for (int i = 0; i < n; i++) {
        json_t *item = json_object();
        json_object_set_new(item, "name", json_string(("Album " + std::to_string(i)).c_str()));
        // The default of -1 matches no index, so the list then holds albums only. A title and an
        // id are what set the track apart: its name stays "Album i".
        if (i == track_at) {
            json_object_set_new(item, "title", json_string("Un titre"));
            json_object_set_new(item, "id", json_string(("t" + std::to_string(i)).c_str()));
        }
        json_array_append_new(items, item);
    }
    return items;
}

class TileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theme_apply("dark", nullptr);
        frame();
        // The list is global and would otherwise keep the entries of the previous test; the
        // recorder and the click memory are members, new for each test.
        g_activations.clear();
    }
    void frame()
    {
        screen_begin_frame_size(120, 60);
        // Regions of an earlier draw would still be counted and clicked, so they are dropped with
        // the old frame.
        region_reset();
    }
    HookRecorder hooks;
    ClickMemory memory{};
};

TEST(TileFormat, ItemsToTiles)
{
    // An album drops the year when it is 0 or missing, and the separator with it. A playlist
    // counts its tracks array if there is one, so 2 wins over a trackCount of 9, and an empty
    // coverUrl gives way to the first track's thumbnail. A count may be a numeric string, 2.9 is
    // cut to 2, and 0 and 1 take the singular.
    struct Case {
        TileFormatter formatter;
        const char *json;
        const char *title, *subtitle, *url, *glyph;
        bool round;
    } cases[] = {
        {tile_format_track, R"({"title": "T", "artist": "A", "thumbnail": "/c.jpg"})", "T", "A", "/c.jpg", "\u266a", false},
        {tile_format_album, R"({"name": "N", "year": 2019, "artist": "A", "thumbnail": "u"})", "N", "2019 \u00b7 A", "u", "\u25c9", false},
        {tile_format_album, R"({"name": "N", "year": "1998", "artist": "A"})", "N", "1998 \u00b7 A", "", "\u25c9", false},
        {tile_format_album, R"({"name": "N", "year": 0, "artist": "A"})", "N", "A", "", "\u25c9", false},
        {tile_format_album, R"({"name": "N", "artist": "A"})", "N", "A", "", "\u25c9", false},
        {tile_format_artist, R"({"name": "N", "thumbnail": "u"})", "N", "Artiste", "u", "\u263a", true},
        {tile_format_playlist, R"({"name": "P", "trackCount": 1, "coverUrl": "c"})", "P", "Playlist \u00b7 1 titre", "c", "\u266b", false},
        {tile_format_playlist, R"({"name": "P", "trackCount": 2})", "P", "Playlist \u00b7 2 titres", "", "\u266b", false},
        {tile_format_playlist, R"({"name": "P", "trackCount": "12"})", "P", "Playlist \u00b7 12 titres", "", "\u266b", false},
        {tile_format_playlist, R"({"name": "P", "trackCount": 2.9})", "P", "Playlist \u00b7 2 titres", "", "\u266b", false},
        {tile_format_playlist, R"({"name": "P"})", "P", "Playlist \u00b7 0 titre", "", "\u266b", false},
        {tile_format_playlist, R"({"name": "P", "trackCount": 9, "coverUrl": "", "tracks": [{"thumbnail": "t1"}, {}]})",
         "P", "Playlist \u00b7 2 titres", "t1", "\u266b", false},
        {tile_format_podcast, R"({"title": "T", "author": "A", "artwork": "w"})", "T", "A", "w", "\u25ce", false},
        {tile_format_podcast, R"([1])", "", "", "", "\u25ce", false},
    };
    for (const Case &c : cases) {
        Json item(json_loads(c.json, JSON_DECODE_ANY, nullptr));
        TileInfo info;
        // Filling the struct with junk proves that the formatter sets each checked field and ends
        // its strings, even for an item that is not an object.
        memset(&info, 'x', sizeof info);
        c.formatter(item.get(), &info);
        EXPECT_STREQ(info.title, c.title) << c.json;
        EXPECT_STREQ(info.subtitle, c.subtitle) << c.json;
        EXPECT_STREQ(info.image_url, c.url) << c.json;
        EXPECT_STREQ(info.glyph, c.glyph) << c.json;
        EXPECT_EQ(info.round, c.round) << c.json;
    }
}

TEST_F(TileTest, CarouselShowsWhatFits)
{
    // A tile is 18 columns wide with a gap of 1, so n tiles need 19 * n - 1 columns: 37 for two,
    // 56 for three, and 55 still shows two. At least one is drawn, even in 17 columns. With three
    // of five visible the last scroll is 2, and a selection of 99 is treated as the last item.
    struct Case {
        int width;
        int selected;
        int tiles;      // tiles drawn
        int scroll;
        bool bar;       // horizontal scroll bar on line 12
    } cases[] = {
        {37, 0, 2, 0, true}, {18, 0, 1, 0, true}, {17, 0, 1, 0, true}, {55, 0, 2, 0, true},
        {56, 0, 3, 0, true}, {57, 4, 3, 2, true}, {57, 99, 3, 2, true}, {200, 0, 5, 0, false},
    };
    Json items(make_items(5));
    for (const Case &c : cases) {
        frame();
        ListState state{c.selected, 0};
        tile_draw_carousel(0, 0, c.width, items.get(), tile_format_album, &state, false, activated, 0x121212);
        // The carousel registers one region per drawn tile, so after a fresh frame the region
        // count is the tile count.
        EXPECT_EQ(region_count(), c.tiles) << c.width;
        EXPECT_EQ(state.scroll, c.scroll) << c.width;
        EXPECT_EQ(std::string(screen_cell(0, 12)->text) != " ", c.bar) << c.width;
        // The first tile shown is the item at the scroll.
        EXPECT_EQ(screen_row(10, 1, 7), "Album " + std::to_string(c.scroll)) << c.width;
    }
    // Nothing for an empty or missing list.
    frame();
    Json empty(json_array());
    ListState state{};
    // Neither an empty array nor a null one may draw or register anything.
    tile_draw_carousel(0, 0, 60, empty.get(), tile_format_album, &state, true, activated, 0);
    tile_draw_carousel(0, 0, 60, nullptr, tile_format_album, &state, true, activated, 0);
    EXPECT_EQ(region_count(), 0);
    EXPECT_EQ(screen_row(0, 0, 5), "     ");
}

TEST_F(TileTest, CarouselScrollBar)
{
    // 10 items, 2 fit in 37 columns: the thumb is 37 * 2 / 10 = 7 cells, at the far end
    // when the scroll is at its last position.
    Json items(make_items(10));
    // The selection starts on the last item with the scroll still at 0; drawing moves the scroll
    // to 10 - 2 = 8.
    ListState state{9, 0};
    tile_draw_carousel(0, 0, 37, items.get(), tile_format_album, &state, false, activated, 0x121212);
    std::string bar;
    for (int i = 0; i < 37; i++)
        bar += std::string(screen_cell(i, 12)->text) == "\u2501" ? '#' : '-';
    EXPECT_EQ(bar, std::string(30, '-') + std::string(7, '#'));
    EXPECT_EQ(screen_cell(36, 12)->foreground, theme_palette().primary);
    EXPECT_EQ(screen_cell(0, 12)->foreground, theme_palette().border);
}

TEST_F(TileTest, ClicksOpenPlayOrShowTheMenu)
{
    Json items(make_items(4, 2));
    // The four tiles start at columns 0, 19, 38 and 57, so column 20 hits item 1 and column 40 the
    // track, item 2. Column 18 is the gap, where a click does nothing at all, not even take the
    // focus. The badge of the first tile is hit at column 13 but not at 12.
    struct Case {
        const char *name;
        int column, row, button;
        bool twice;
        const char *activation;  // "" for none
        const char *calls;
        int selected;
    } cases[] = {
        {"single click opens", 20, 3, MOUSE_LEFT, false, "open 1 Album 1", "focus_content", 1},
        {"double click plays", 20, 3, MOUSE_LEFT, true, "play 1 Album 1", "focus_content focus_content", 1},
        {"the badge plays", 13, 7, MOUSE_LEFT, false, "play 0 Album 0", "focus_content", 0},
        {"beside the badge opens", 12, 7, MOUSE_LEFT, false, "open 0 Album 0", "focus_content", 0},
        {"right click on a track: menu", 40, 5, MOUSE_RIGHT, false, "", "focus_content menu", 2},
        {"right click on an album opens it", 2, 5, MOUSE_RIGHT, false, "open 0 Album 0", "focus_content", 0},
        {"the gap between tiles", 18, 5, MOUSE_LEFT, false, "", "", 0},
    };
    for (const Case &c : cases) {
        frame();
        g_activations.clear();
        hooks.calls.clear();
        // Without a new memory, a click could pair with that of the previous row and count as a
        // double click.
        memory = ClickMemory{};
        ListState state{0, 0};
        tile_draw_carousel(0, 0, 76, items.get(), tile_format_album, &state, true, activated, 0x121212);
        // The two presses come 300 ms apart on the same cell, close enough to be a double click.
        if (c.twice)
            region_route_mouse(press_event(c.column, c.row, c.button), &memory, 1000, true);
        region_route_mouse(press_event(c.column, c.row, c.button), &memory, 1300, true);
        std::vector<std::string> want;
        if (c.activation[0] != '\0')
            want.push_back(c.activation);
        // The first press cannot know that a second will follow, so a double click opens the item
        // and then plays it.
        if (c.twice)  // the first click of the pair opened it
            want.insert(want.begin(), "open 1 Album 1");
        EXPECT_EQ(g_activations, want) << c.name;
        EXPECT_EQ(hooks.names(), c.calls) << c.name;
        EXPECT_EQ(state.selected, c.selected) << c.name;
    }
    // The last row clicked in the gap and called no hook, so the recorder is empty for the check
    // below.
    ASSERT_EQ(hooks.calls.size(), 0u);
    ListState state{};
    tile_draw_carousel(0, 0, 76, items.get(), tile_format_album, &state, true, activated, 0x121212);
    region_route_mouse(press_event(41, 6, MOUSE_RIGHT), &memory, 5000, true);
    ASSERT_EQ(hooks.names(), "focus_content menu");
    EXPECT_EQ(hooks.calls[1].track, "t2");
    // For a menu the recorder's index and row hold the clicked cell, which tells the menu where to
    // open.
    EXPECT_EQ(hooks.calls[1].index, 41);
    EXPECT_EQ(hooks.calls[1].row, 6);
    EXPECT_EQ(hooks.calls[1].text, "");
}

TEST_F(TileTest, CarouselKeys)
{
    InputEvent shift_right = key_event(KEY_RIGHT);
    shift_right.shift = 1;
    InputEvent alt_left = key_event(KEY_LEFT);
    alt_left.alt = 1;
    // Left and right count as handled even at the ends, where the selection stays put. With shift
    // or alt they are refused and remain free for seeking and going back. The letters a, l and m
    // act only on a track, without ctrl, and only the capital P plays.
    struct Case {
        const char *name;
        InputEvent key;
        int from;
        bool handled;
        int selected;
        const char *activation;
        const char *calls;
    } cases[] = {
        {"enter opens", key_event(KEY_ENTER), 1, true, 1, "open 1 Album 1", ""},
        {"P plays", char_event("P"), 1, true, 1, "play 1 Album 1", ""},
        {"right", key_event(KEY_RIGHT), 1, true, 2, "", ""},
        {"right at the last", key_event(KEY_RIGHT), 4, true, 4, "", ""},
        {"left at the first", key_event(KEY_LEFT), 0, true, 0, "", ""},
        {"home", key_event(KEY_HOME), 3, true, 0, "", ""},
        {"end", key_event(KEY_END), 0, true, 4, "", ""},
        {"shift+right seeks", shift_right, 1, false, 1, "", ""},
        {"alt+left goes back", alt_left, 1, false, 1, "", ""},
        {"a on a track", char_event("a"), 2, true, 2, "", "add"},
        {"l on a track", char_event("l"), 2, true, 2, "", "like"},
        {"m on a track", char_event("m"), 2, true, 2, "", "menu"},
        {"a on an album", char_event("a"), 1, false, 1, "", ""},
        {"ctrl+a on a track", char_event("a", true), 2, false, 2, "", ""},
        {"p is not P", char_event("p"), 1, false, 1, "", ""},
        {"page down", key_event(KEY_PAGE_DOWN), 1, false, 1, "", ""},
    };
    Json items(make_items(5, 2));
    for (const Case &c : cases) {
        g_activations.clear();
        hooks.calls.clear();
        ListState state{c.from, 0};
        EXPECT_EQ(tile_carousel_key(items.get(), &state, activated, c.key), c.handled) << c.name;
        EXPECT_EQ(state.selected, c.selected) << c.name;
        // Only the first activation is compared; an empty string stands for none.
        EXPECT_EQ(g_activations.empty() ? std::string() : g_activations[0], c.activation) << c.name;
        EXPECT_EQ(hooks.names(), c.calls) << c.name;
    }
    // The track menu from a carousel is centred.
    hooks.calls.clear();
    ListState state{2, 0};
    tile_carousel_key(items.get(), &state, activated, char_event("m"));
    ASSERT_EQ(hooks.calls.size(), 1u);
    // A key press has no position, so the menu gets -1 for both coordinates.
    EXPECT_EQ(hooks.calls[0].index, -1);
    EXPECT_EQ(hooks.calls[0].row, -1);
    Json empty(json_array());
    // With no items even Enter is refused, although the selection still says 2.
    EXPECT_FALSE(tile_carousel_key(empty.get(), &state, activated, key_event(KEY_ENTER)));
}

TEST_F(TileTest, GridKeys)
{
    // 57 columns hold 3 tiles a row; 8 items make rows of 3, 3 and 2.
    struct Case {
        const char *name;
        int key;
        int from;
        bool handled;
        int selected;
    } cases[] = {
        {"up from the second row", KEY_UP, 4, true, 1},
        {"up from the first row", KEY_UP, 1, false, 1},
        {"down", KEY_DOWN, 1, true, 4},
        {"down into a short row", KEY_DOWN, 4, true, 7},
        {"down below the last item", KEY_DOWN, 5, false, 5},
        {"left", KEY_LEFT, 3, true, 2},
        {"left at the first", KEY_LEFT, 0, false, 0},
        {"right", KEY_RIGHT, 2, true, 3},
        {"right at the last", KEY_RIGHT, 7, false, 7},
        {"home", KEY_HOME, 6, true, 0},
        {"end", KEY_END, 0, true, 7},
        {"page down", KEY_PAGE_DOWN, 0, false, 0},
        {"delete", KEY_DELETE, 0, false, 0},
        {"out-of-range selection comes back first", KEY_UP, 40, true, 4},
    };
    Json items(make_items(8));
    for (const Case &c : cases) {
        ListState state{c.from, 0};
        // The width decides the number of columns, so it must be the one the grid is drawn with,
        // or up and down would land in the wrong column.
        EXPECT_EQ(tile_grid_key(items.get(), &state, 57, activated, key_event(c.key)), c.handled) << c.name;
        EXPECT_EQ(state.selected, c.selected) << c.name;
    }
    ListState state{5, 0};
    EXPECT_TRUE(tile_grid_key(items.get(), &state, 57, activated, key_event(KEY_ENTER)));
    EXPECT_FALSE(tile_grid_key(items.get(), &state, 57, activated, char_event("a")));
    // A single entry also shows that none of the movement keys above activated an item.
    EXPECT_EQ(g_activations, std::vector<std::string>{"open 5 Album 5"});

    // The list letters move the grid like the arrows and Home/End.
    struct {
        const char *letter;
        int from;
        bool handled;
        int selected;
    } letters[] = {{"j", 1, true, 4}, {"k", 4, true, 1}, {"k", 1, false, 1}, {"G", 0, true, 7}, {"g", 6, true, 0}};
    for (const auto &c : letters) {
        ListState moved{c.from, 0};
        EXPECT_EQ(tile_grid_key(items.get(), &moved, 57, activated, char_event(c.letter)), c.handled) << c.letter;
        EXPECT_EQ(moved.selected, c.selected) << c.letter;
    }
}

TEST_F(TileTest, GridDrawsOneRowMoreCutByTheClip)
{
    // 10 items in 3 columns: 4 rows. Height 30 shows 2 rows and the top 4 lines of a third.
    Json items(make_items(10));
    // A clip larger than the grid is set first, so that the grid has something to restore after
    // narrowing it.
    screen_set_clip(0, 0, 100, 50);
    ListState state{0, 0};
    tile_draw_grid(5, 2, 57, 30, items.get(), tile_format_album, &state, false, activated);
    int left, top, right, bottom;
    screen_get_clip(&left, &top, &right, &bottom);
    EXPECT_EQ(right, 100);  // the caller's clip is back
    EXPECT_EQ(bottom, 50);

    const ClickRegion *third_row = region_at(6, 2 + 26 + 3);
    ASSERT_NE(third_row, nullptr);
    EXPECT_EQ(third_row->index, 6);
    EXPECT_EQ(third_row->height, 4);
    EXPECT_EQ(region_at(6, 32), nullptr);
    EXPECT_EQ(screen_cell(6, 32)->background, COLOR_DEFAULT);  // nothing drawn below
    // The scroll bar in the last column: 4 rows, 2 visible.
    EXPECT_STREQ(screen_cell(5 + 56, 2)->text, "\u2503");
    EXPECT_STREQ(screen_cell(5 + 56, 31)->text, "\u2502");
    // The wheel region covers the grid and carries its rows and columns.
    const ClickRegion *wheel = region_wheel_at(5 + 56, 31);
    ASSERT_NE(wheel, nullptr);
    // On the wheel region the index holds the number of rows and the flag the number of columns.
    EXPECT_EQ(wheel->index, 4);
    EXPECT_EQ(wheel->flag, 3);
}

TEST_F(TileTest, GridScrollsWithTheSelectionAndTheWheel)
{
    Json items(make_items(10));
    // The scroll counts rows here, not items. Height 25 shows two of the four rows, so it ends at
    // 2. A wheel turn down from scroll 0 makes row 1 the first, and a selection left above it
    // moves to that row's first item, 3. In the last case item 7 is in row 2, so the scroll ends
    // at 1 to keep it visible.
    struct Case {
        const char *name;
        ListState from;
        int wheel;  // turns: negative up, positive down
        ListState want;
    } cases[] = {
        {"selection in the last row scrolls to it", {9, 0}, 0, {9, 2}},
        {"selection above the view scrolls up", {1, 2}, 0, {1, 0}},
        {"wheel down drags the selection to the new first row", {1, 0}, 1, {3, 1}},
        {"wheel down twice", {1, 0}, 2, {6, 2}},
        {"wheel down at the end", {9, 2}, 1, {9, 2}},
        {"wheel up at the top", {0, 0}, -1, {0, 0}},
        {"wheel up keeps the selection on screen", {7, 1}, -1, {7, 1}},
    };
    for (const Case &c : cases) {
        ListState state = c.from;
        // Each turn needs a fresh draw, since the wheel is routed through the regions of the
        // current frame.
        for (int i = 0; i < std::abs(c.wheel); i++) {
            frame();
            tile_draw_grid(0, 0, 57, 25, items.get(), tile_format_album, &state, true, activated);
            region_route_mouse(wheel_event(10, 10, c.wheel < 0), &memory, 0, true);
        }
        frame();
        // The last draw brings selection and scroll into agreement before they are compared; with
        // no wheel turns it is the only step that changes the state.
        tile_draw_grid(0, 0, 57, 25, items.get(), tile_format_album, &state, true, activated);
        EXPECT_EQ(state.selected, c.want.selected) << c.name;
        EXPECT_EQ(state.scroll, c.want.scroll) << c.name;
    }
}

} // namespace
