// Track table: column layout by width, keys, wheel, the stacking of its regions and what
// a click or a key asks of the queue and the track actions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tui/term/screen.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"
#include "tui/ui/track_table.h"
#include "ui_fixture.h"

namespace {

// The fixture tests put generated tracks through the table and check the results in up to three
// places: the cells of a 120 by 40 screen, the caller's ListState, and the hook calls collected by
// the HookRecorder. Mouse tests have to draw first, because drawing registers the regions that
// region_route_mouse searches. Key tests skip that step and pass position and size straight to
// track_table_key. The recorder and the click memory are fixture members, so they start fresh with
// every test. The duration texts at the end need no screen, theme or hooks and run without the
// fixture.
class TrackTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Theme, screen and regions live outside the fixture object, so they are put into a known
        // state here instead of being inherited from the previous test.
        theme_apply("dark", nullptr);
        screen_begin_frame_size(120, 40);
        region_reset();
    }
    // HeaderWordsFollowTheTheme ends on another theme; restoring "dark" keeps that from reaching
    // tests that do not use this fixture.
    void TearDown() override { theme_apply("dark", nullptr); }

    // A new frame with the table drawn at (0, 0).
    void draw(int width, int height, json_t *rows, ListState *state, bool focused = true,
              const TrackTableOptions *options = nullptr)
    {
        // Dropping the old regions along with the old frame matters when a test draws repeatedly:
        // a press must meet only the regions of the latest draw.
        screen_begin_frame_size(120, 40);
        region_reset();
        track_table_draw(0, 0, width, height, rows, state, focused, options);
    }

    // GoogleTest builds the fixture object before SetUp and destroys it after TearDown, so the
    // recording hooks are installed for the whole test body.
    HookRecorder hooks;
    // Carries the previous press from one region_route_mouse call to the next, which is how two
    // presses can become a double click.
    ClickMemory memory{};
};

// The widths sit on both sides of two thresholds: the artist column appears at 60 and the album
// column at 90, the latter only when the options ask for it. A width of 0 means the column is
// absent. The columns leave no gap: at 90 with an album, 7 + 29 + 22 + 24 = 82, exactly where the
// duration starts. Two-line rows have no artist column at any of these widths and their title
// starts at 13 instead of 7.
TEST_F(TrackTableTest, ColumnsByWidth)
{
    // In order, the values are the album column, two-line rows, queue mode, the playlist id given
    // to the menu and the label given to a play.
    TrackTableOptions album{true, false, false, nullptr, nullptr};
    TrackTableOptions two_line_album{true, true, false, nullptr, nullptr};
    struct Case {
        int width;
        const TrackTableOptions *options;
        TrackTableLayout want;  // lines, title x, title, artist, album, duration x
    } cases[] = {
        {59, &album, {1, 7, 44, 0, 0, 51}},
        {60, &album, {1, 7, 32, 13, 0, 52}},
        {89, &album, {1, 7, 52, 22, 0, 81}},
        {90, &album, {1, 7, 29, 22, 24, 82}},
        {90, nullptr, {1, 7, 53, 22, 0, 82}},
        {89, &two_line_album, {2, 13, 68, 0, 0, 81}},
        {90, &two_line_album, {2, 13, 47, 0, 22, 82}},
    };
    Json rows(make_tracks(3));
    for (const Case &c : cases) {
        TrackTableLayout got = track_table_layout(c.width, c.options);
        EXPECT_EQ(got.lines_per_track, c.want.lines_per_track) << c.width;
        EXPECT_EQ(got.title_x, c.want.title_x) << c.width;
        EXPECT_EQ(got.title, c.want.title) << c.width;
        EXPECT_EQ(got.artist, c.want.artist) << c.width;
        EXPECT_EQ(got.album, c.want.album) << c.width;
        EXPECT_EQ(got.duration_x, c.want.duration_x) << c.width;
        // The columns end at the next-to-last column, before the scroll bar.
        EXPECT_EQ(got.duration_x + 7, c.width - 1) << c.width;

        // The header names exactly the columns that exist, where they start.
        ListState state{};
        draw(c.width, 10, rows.get(), &state, true, c.options);
        std::string header = screen_row(0, 0, c.width);
        // The count is in cells, not bytes, so the accented "Durée" below is also read with 5.
        EXPECT_EQ(screen_row(0, got.title_x, 5), "Titre") << c.width;
        // Checked in both directions: a heading without its column fails just like a column
        // without its heading.
        EXPECT_EQ(header.find("Artiste") != std::string::npos, got.artist > 0) << c.width;
        if (got.artist > 0) {
            EXPECT_EQ(screen_row(0, got.title_x + got.title, 7), "Artiste") << c.width;
        }
        EXPECT_EQ(header.find("Album") != std::string::npos, got.album > 0) << c.width;
        if (got.album > 0) {
            EXPECT_EQ(screen_row(0, got.title_x + got.title + got.artist, 5), "Album") << c.width;
        }
        EXPECT_EQ(screen_row(0, got.duration_x, 5), "Durée") << c.width;
    }
}

// The words change with the theme while their positions do not. Width 100 with the album option is
// above both thresholds, so all four headings are there to compare.
TEST_F(TrackTableTest, HeaderWordsFollowTheTheme)
{
    struct Case {
        const char *theme;
        const char *title, *artist, *album, *duration;
    } cases[] = {
        {"dark", "Titre", "Artiste", "Album", "Durée"},
        {"spt-gruvbox", "TITRE", "ARTISTE", "ALBUM", "DURÉE"},
        {"theme-neon", "Titre", "Artiste", "Album", "Durée"},
    };
    TrackTableOptions album{true, false, false, nullptr, nullptr};
    Json rows(make_tracks(1));
    for (const Case &c : cases) {
        theme_apply(c.theme, nullptr);
        ListState state{};
        draw(100, 5, rows.get(), &state, true, &album);
        TrackTableLayout l = track_table_layout(100, &album);
        EXPECT_EQ(screen_row(0, 2, 2), " #");
        EXPECT_EQ(screen_row(0, l.title_x, 5), c.title) << c.theme;
        EXPECT_EQ(screen_row(0, l.title_x + l.title, 7), c.artist) << c.theme;
        EXPECT_EQ(screen_row(0, l.title_x + l.title + l.artist, 5), c.album) << c.theme;
        EXPECT_EQ(screen_row(0, l.duration_x, 5), c.duration) << c.theme;
        EXPECT_EQ(screen_cell(l.title_x, 0)->foreground, theme_palette().text_secondary);
    }
}

// A page is nine rows, one less than the ten visible: 5 + 9 = 14, and the scroll becomes 5, the
// smallest offset that shows row 14 (14 - 10 + 1). Near the end, 95 + 9 = 104 is capped at 99, and
// the scroll at 100 - 10 = 90.
TEST_F(TrackTableTest, KeysOnAHundredTracks)
{
    // Height 11: a header and 10 visible rows.
    struct Case {
        const char *name;
        ListState from;
        InputEvent key;
        ListState want;
    } cases[] = {
        {"page down from 5", {5, 0}, key_event(KEY_PAGE_DOWN), {14, 5}},
        {"page up from 14", {14, 5}, key_event(KEY_PAGE_UP), {5, 5}},
        {"end", {5, 0}, key_event(KEY_END), {99, 90}},
        {"home", {99, 90}, key_event(KEY_HOME), {0, 0}},
        {"up at the top", {0, 0}, key_event(KEY_UP), {0, 0}},
        {"down at the end", {99, 90}, key_event(KEY_DOWN), {99, 90}},
        {"page down near the end", {95, 90}, key_event(KEY_PAGE_DOWN), {99, 90}},
        {"down below the view", {9, 0}, key_event(KEY_DOWN), {10, 1}},
    };
    Json rows(make_tracks(100));
    for (const Case &c : cases) {
        ListState state = c.from;
        TrackTableKey r = track_table_key(rows.get(), &state, 0, 0, 80, 11, nullptr, c.key);
        // A movement key counts as handled even when it changes nothing, as with up on the first
        // row.
        EXPECT_TRUE(r.handled) << c.name;
        EXPECT_EQ(state.selected, c.want.selected) << c.name;
        EXPECT_EQ(state.scroll, c.want.scroll) << c.name;
    }
    // Moving the selection must not play, queue or open anything.
    EXPECT_TRUE(hooks.calls.empty());
}

// One turn is three rows, and the selection has to stay in view. Going down, it is pushed ahead of
// the top edge: from {89, 89} it reaches 92 while the scroll stops at 90. Going up, the selection
// stays and holds the scroll back: from {14, 5} an offset of 2 would show rows 2 to 11 only, so
// the next draw returns to 5.
TEST_F(TrackTableTest, WheelAtBothEnds)
{
    struct Case {
        const char *name;
        ListState from;
        bool up;
        int turns;
        ListState want;  // after the turns and the next draw
    } cases[] = {
        {"down drags the selection along", {0, 0}, false, 1, {3, 3}},
        {"down twice", {0, 0}, false, 2, {6, 6}},
        {"down at the end", {99, 90}, false, 1, {99, 90}},
        {"down close to the end", {89, 89}, false, 1, {92, 90}},
        {"up at the top", {0, 0}, true, 1, {0, 0}},
        {"up stops at the selected row", {14, 5}, true, 1, {14, 5}},
        {"up until the selection reaches the bottom", {10, 5}, true, 2, {10, 1}},
    };
    Json rows(make_tracks(100));
    for (const Case &c : cases) {
        ListState state = c.from;
        for (int i = 0; i < c.turns; i++) {
            // Every turn needs its own draw, as the wheel acts through a region, and the draw also
            // brings the scroll back to an offset that shows the selection.
            draw(80, 11, rows.get(), &state);
            EXPECT_TRUE(region_route_mouse(wheel_event(40, 5, c.up), &memory, 0, true)) << c.name;
        }
        draw(80, 11, rows.get(), &state);
        EXPECT_EQ(state.selected, c.want.selected) << c.name;
        EXPECT_EQ(state.scroll, c.want.scroll) << c.name;
    }
}

// Each press lands on one cell, and the case lists the hook calls and the selection it must give.
// The heart (columns 5 and 6) and the number cell act on the track under the pointer and leave the
// selection at 7; the rest of the row selects it. The second press of a double click still gives
// its own focus call before the play. The limit is exclusive: 1449 - 1000 = 449 ms plays, 450 ms
// does not.
TEST_F(TrackTableTest, RegionsOfARowAndWhatTheyDo)
{
    Json rows(make_tracks(100));
    TrackTableOptions options{false, false, false, "pl-9", "Ma playlist"};
    struct Case {
        const char *name;
        int column, row;  // row 3 shows track 2 while the scroll is 0
        int button;
        int64_t at;       // time of the press; a press at 1,000 ms on the same cell precedes it when set
        bool after_first_click;
        const char *calls;
        int selected;
        const char *track;
    } cases[] = {
        {"heart: like, selection kept", 5, 3, MOUSE_LEFT, 0, false, "like", 7, "t2"},
        {"heart, right button", 6, 3, MOUSE_RIGHT, 0, false, "like", 7, "t2"},
        {"number: play from the row", 1, 3, MOUSE_LEFT, 0, false, "play", 7, "t2"},
        {"number cell, last column", 4, 3, MOUSE_LEFT, 0, false, "play", 7, "t2"},
        {"title: select only", 20, 3, MOUSE_LEFT, 0, false, "focus_content", 2, ""},
        {"double click 449 ms: plays", 20, 3, MOUSE_LEFT, 1449, true,
         "focus_content focus_content play", 2, "t2"},
        {"double click 450 ms: selects only", 20, 3, MOUSE_LEFT, 1450, true,
         "focus_content focus_content", 2, ""},
        {"right click: menu at the pointer", 30, 3, MOUSE_RIGHT, 0, false, "focus_content menu", 2, "t2"},
        {"duration column is the row", 75, 3, MOUSE_LEFT, 0, false, "focus_content", 2, ""},
        {"scroll bar column is not", 79, 3, MOUSE_LEFT, 0, false, "", 7, ""},
        {"header is not a row", 20, 0, MOUSE_LEFT, 0, false, "", 7, ""},
    };
    for (const Case &c : cases) {
        hooks.calls.clear();
        // Without a fresh memory, a press from the previous case could count as the first half of
        // a double click.
        memory = ClickMemory{};
        ListState state{7, 0};
        draw(80, 11, rows.get(), &state, true, &options);
        if (c.after_first_click)
            region_route_mouse(press_event(c.column, c.row, c.button), &memory, 1000, true);
        region_route_mouse(press_event(c.column, c.row, c.button), &memory, c.at, true);
        EXPECT_EQ(hooks.names(), c.calls) << c.name;
        EXPECT_EQ(state.selected, c.selected) << c.name;
        // An empty id in the case means that the last call carries no track worth checking, as
        // with focus_content.
        if (!hooks.calls.empty() && c.track[0] != '\0') {
            EXPECT_EQ(hooks.calls.back().track, c.track) << c.name;
        }
    }
    // What the last calls carried: the play its index and label, the menu its cell and
    // the playlist.
    hooks.calls.clear();
    ListState state{};
    draw(80, 11, rows.get(), &state, true, &options);
    region_route_mouse(press_event(2, 4), &memory, 90000, true);
    region_route_mouse(press_event(30, 5, MOUSE_RIGHT), &memory, 91000, true);
    ASSERT_EQ(hooks.names(), "play focus_content menu");
    EXPECT_EQ(hooks.calls[0].index, 3);
    EXPECT_EQ(hooks.calls[0].text, "Ma playlist");
    EXPECT_EQ(hooks.calls[2].index, 30);
    EXPECT_EQ(hooks.calls[2].row, 5);
    EXPECT_EQ(hooks.calls[2].text, "pl-9");
}

// A click arrives after the draw has returned, when the caller's label buffer may hold something
// else. The table therefore has to keep its own copy of the text, not the pointer.
TEST_F(TrackTableTest, TheContextOutlivesTheCallersOptions)
{
    Json rows(make_tracks(5));
    char label[32] = "Écoutés récemment";
    TrackTableOptions options{false, false, false, nullptr, label};
    ListState state{};
    draw(80, 8, rows.get(), &state, true, &options);
    // Overwrites the buffer in place, so a kept pointer would deliver the new text and fail the
    // last check.
    strcpy(label, "écrasé");
    // Other tables drawn in the same frame take other slots.
    ListState other{};
    for (int i = 0; i < 10; i++)
        track_table_draw(0, 20, 80, 8, rows.get(), &other, false, nullptr);
    region_route_mouse(press_event(1, 1), &memory, 0, true);
    ASSERT_EQ(hooks.names(), "play");
    EXPECT_EQ(hooks.calls[0].text, "Écoutés récemment");
}

// The menu opens beside the selected row, computed from the table's origin (10, 1). Row 12 with
// scroll 5 is 7 rows down, so y = 1 + 1 for the header + 7 = 9; with two-line rows it is 1 + 1 + 7
// * 2 = 16. The x is 10 + 8 = 18. A letter that the table does not use, or one held with ctrl or
// alt, comes back in the result's character for the caller to handle.
TEST_F(TrackTableTest, KeysThatActOnTheSelectedTrack)
{
    TrackTableOptions playlist{false, false, false, "pl-1", "Liste"};
    TrackTableOptions queue{false, false, true, nullptr, nullptr};
    TrackTableOptions two_line{false, true, false, nullptr, nullptr};
    struct Case {
        const char *name;
        InputEvent key;
        const TrackTableOptions *options;
        bool handled;
        const char *character;
        const char *calls;
        int menu_x, menu_y;
        const char *text;  // label of a play, playlist of a menu
    } cases[] = {
        {"l likes", char_event("l"), &playlist, true, "", "like", 0, 0, ""},
        {"a queues", char_event("a"), &playlist, true, "", "add", 0, 0, ""},
        {"m opens the menu by the row", char_event("m"), &playlist, true, "", "menu", 18, 9, "pl-1"},
        {"m on two-line rows", char_event("m"), &two_line, true, "", "menu", 18, 16, ""},
        {"enter plays under the source label", key_event(KEY_ENTER), &playlist, true, "", "play", 0, 0, "Liste"},
        {"enter in the queue keeps its label", key_event(KEY_ENTER), &queue, true, "", "play", 0, 0, "File du test"},
        {"another letter goes back", char_event("z"), &playlist, false, "z", "", 0, 0, ""},
        {"ctrl+l is not a like", char_event("l", true), &playlist, false, "l", "", 0, 0, ""},
        {"alt+a is not an add", char_event("a", false, true), &playlist, false, "a", "", 0, 0, ""},
        {"escape is not the table's", key_event(KEY_ESCAPE), &playlist, false, "", "", 0, 0, ""},
    };
    Json rows(make_tracks(30));
    for (const Case &c : cases) {
        hooks.calls.clear();
        ListState state{12, 5};  // the selected track is the 8th row shown
        TrackTableKey r = track_table_key(rows.get(), &state, 10, 1, 80, 20, c.options, c.key);
        EXPECT_EQ(r.handled, c.handled) << c.name;
        EXPECT_STREQ(r.character, c.character) << c.name;
        EXPECT_EQ(hooks.names(), c.calls) << c.name;
        // Cases that expect no call have no arguments to compare.
        if (hooks.calls.empty())
            continue;
        const HookCall &call = hooks.calls[0];
        EXPECT_EQ(call.track, "t12") << c.name;
        EXPECT_EQ(call.text, c.text) << c.name;
        if (call.name == "play") {
            EXPECT_EQ(call.index, 12) << c.name;
        }
        if (call.name == "menu") {
            EXPECT_EQ(call.index, c.menu_x) << c.name;
            EXPECT_EQ(call.row, c.menu_y) << c.name;
        }
    }
}

// With no track to act on, even keys the table normally uses are reported as not handled. An empty
// array still gives the letter back, but a value that is not an array gives an empty character.
TEST_F(TrackTableTest, KeysWithoutTracks)
{
    Json empty(json_array());
    Json not_array(json_object());
    ListState state{4, 2};
    TrackTableKey r = track_table_key(empty.get(), &state, 0, 0, 80, 10, nullptr, char_event("l"));
    EXPECT_FALSE(r.handled);
    EXPECT_STREQ(r.character, "l");
    EXPECT_FALSE(track_table_key(empty.get(), &state, 0, 0, 80, 10, nullptr, key_event(KEY_ENTER)).handled);
    EXPECT_FALSE(track_table_key(empty.get(), &state, 0, 0, 80, 10, nullptr, key_event(KEY_DOWN)).handled);
    r = track_table_key(not_array.get(), &state, 0, 0, 80, 10, nullptr, char_event("x"));
    EXPECT_FALSE(r.handled);
    EXPECT_STREQ(r.character, "");
    EXPECT_TRUE(hooks.calls.empty());
}

// A null list is treated like an empty array: the stale selection and scroll {3, 2} return to 0,
// and no row regions are registered.
TEST_F(TrackTableTest, EmptyTableShowsItsHeaderOnly)
{
    Json empty(json_array());
    json_t *values[] = {empty.get(), nullptr};
    for (json_t *rows : values) {
        ListState state{3, 2};
        draw(80, 10, rows, &state);
        EXPECT_EQ(state.selected, 0);
        EXPECT_EQ(state.scroll, 0);
        EXPECT_EQ(screen_row(0, 7, 5), "Titre");
        EXPECT_EQ(screen_row(1, 0, 80), std::string(80, ' '));
        EXPECT_EQ(region_count(), 1);  // the wheel region
    }
}

// A normal list finds the playing row by track id, the queue by index. The queue case has id "t0"
// but index 3 and must mark row 3, since one track can stand in a queue more than once. In the
// last case index 1 would match a row, yet the unknown id must mark none.
TEST_F(TrackTableTest, RowsShowWhatIsPlayingLikedAndSelected)
{
    Json rows(make_tracks(4));
    hooks.liked = {"t1"};
    const Palette &p = theme_palette();
    struct Case {
        const char *name;
        bool has_current;
        const char *current_id;
        int current_index;
        bool queue;
        int playing_row;  // -1: none
    } cases[] = {
        {"by id", true, "t2", 0, false, 2},
        {"no current track", false, "t2", 2, false, -1},
        {"queue by index", true, "t0", 3, true, 3},
        {"unknown id", true, "zz", 1, false, -1},
    };
    for (const Case &c : cases) {
        hooks.has_current = c.has_current;
        hooks.current_id = c.current_id;
        hooks.current_index = c.current_index;
        TrackTableOptions options{false, false, c.queue, nullptr, nullptr};
        ListState state{1, 0};
        draw(80, 6, rows.get(), &state, true, &options);
        for (int n = 0; n < 4; n++) {
            int line = 1 + n;
            bool playing = n == c.playing_row;
            // Both texts fill the same five cells, so the marker replaces the number without
            // shifting the heart. The padding is right for one-digit numbers only.
            EXPECT_EQ(screen_row(line, 0, 5), playing ? std::string("   \u25b6 ") : "   " + std::to_string(n + 1) + " ")
                << c.name << " row " << n;
            EXPECT_EQ(screen_cell(7, line)->foreground, playing ? p.primary : p.text) << c.name << " row " << n;
            EXPECT_EQ(screen_cell(7, line)->attributes, playing ? ATTR_BOLD : 0) << c.name << " row " << n;
            EXPECT_EQ(screen_row(line, 5, 1), n == 1 ? "\u2665" : "\u2661") << c.name << " row " << n;
            // The focused selection is a 12% mix of the primary colour into the hover surface; the
            // other rows keep the plain background.
            uint32_t bg = n == 1 ? screen_color_mix(p.surface_hover, p.primary, 0.12) : p.bg;
            EXPECT_EQ(screen_cell(40, line)->background, bg) << c.name << " row " << n;
        }
    }
    // Without the focus the selected row is on "--surface".
    ListState state{1, 0};
    draw(80, 6, rows.get(), &state, false);
    EXPECT_EQ(screen_cell(40, 2)->background, p.surface);
}

TEST_F(TrackTableTest, QueueRowsKeepTheFocusInThePanel)
{
    Json rows(make_tracks(5));
    TrackTableOptions queue{false, false, true, nullptr, nullptr};
    ListState state{};
    draw(40, 8, rows.get(), &state, true, &queue);
    region_route_mouse(press_event(20, 2), &memory, 0, true);
    region_route_mouse(press_event(20, 2), &memory, 100, true);
    ASSERT_EQ(hooks.names(), "focus_panel focus_panel play");
    EXPECT_EQ(hooks.calls[2].index, 1);
    EXPECT_EQ(hooks.calls[2].text, "File du test");
}

// The milliseconds win if they are a positive number, also as a string that is numeric to its end;
// otherwise the "duration" text is tried. Whole seconds are cut, not rounded: 59999.9 gives 0:59.
// For 3725000, 3725 s = 3600 + 2 * 60 + 5, so 1:02:05. A zero, missing or unusable duration gives
// an empty text.
TEST(TrackDuration, Texts)
{
    struct Case {
        const char *json;
        const char *text;
    } cases[] = {
        {R"({"durationMs": 3725000})", "1:02:05"},
        {R"({"durationMs": 185000})", "3:05"},
        {R"({"durationMs": 59999.9})", "0:59"},
        {R"({"durationMs": "240000"})", "4:00"},
        {R"({"durationMs": "240000abc", "duration": "2:01"})", "2:01"},
        {R"({"durationMs": 0, "duration": "3:05.123"})", "3:05"},
        {R"({"durationMs": -5, "duration": "1:00:00"})", "1:00:00"},
        {R"({"duration": "0:00"})", ""},
        {R"({"duration": ""})", ""},
        {R"({"duration": 12})", ""},
        {R"({"durationMs": 1e300})", ""},
        {R"({})", ""},
        {R"([1, 2])", ""},
    };
    for (const Case &c : cases) {
        Json track(json_loads(c.json, JSON_DECODE_ANY, nullptr));
        ASSERT_NE(track.get(), nullptr) << c.json;
        // Starts with other text, so the cases expecting "" prove that the function writes the
        // buffer even when there is nothing to show.
        char out[32] = "garbage";
        track_table_duration_text(track.get(), out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.json;
    }
    // Four bytes hold three characters and the terminator, so "1:02:05" must be cut to "1:0" and
    // still be terminated.
    char small[4];
    Json track(json_loads(R"({"durationMs": 3725000})", 0, nullptr));
    track_table_duration_text(track.get(), small, sizeof small);
    EXPECT_STREQ(small, "1:0");
}

} // namespace
