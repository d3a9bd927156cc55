// The player bar's geometry and volume meter, and the rules of the lyrics view, on an
// off-screen frame (no terminal, no sound); the lyrics calls against the local service.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/local_service.h"
#include "tui/net/api.h"
#include "tui/net/http.h"

#include "tui/playback/player.h"
#include "tui/playback/queue.h"
#include "tui/net/json.h"
#include "tui/shell/input.h"
#include "tui/model/nav.h"
#include "tui/shell/player_bar.h"
#include "tui/shell/side_panel.h"
#include "tests/ui/ui_fixture.h"
#include "tui/term/screen.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"

namespace {

void draw_bar(int cols, int rows)
{
    region_reset();
    screen_begin_frame_size(cols, rows);
    player_bar_draw(cols, rows);
}

TEST(PlayerBar, TrackAreaWidth)
{
    struct Case {
        int cols, width;
    } cases[] = {{60, 20}, {70, 20}, {79, 20}, {80, 20}, {120, 30}, {163, 40}, {164, 40}, {200, 40}};
    for (const Case &c : cases)
        EXPECT_EQ(player_bar_track_width(c.cols), c.width) << c.cols;
}

TEST(PlayerBar, VolumeMeterCellsAndSpeaker)
{
    theme_apply("dark", nullptr);
    const int cols = 120, rows = 40;
    struct Case {
        int volume;
        const char *cells;
        const char *speaker;
    } cases[] = {{0, "▯▯▯▯▯▯▯▯", "◌"}, {6, "▯▯▯▯▯▯▯▯", "◀"}, {7, "▮▯▯▯▯▯▯▯", "◀"},
                 {50, "▮▮▮▮▯▯▯▯", "◀"}, {100, "▮▮▮▮▮▮▮▮", "◀"}};
    for (const Case &c : cases) {
        player_set_volume(c.volume);
        draw_bar(cols, rows);
        EXPECT_EQ(screen_row(rows - 1, cols - 15, 8), c.cells) << c.volume;
        EXPECT_STREQ(screen_cell(cols - 18, rows - 1)->text, c.speaker) << c.volume;
    }
    // A press on the first cell gives 12, on the last 100; the geometry is kept for drags.
    draw_bar(cols, rows);
    EXPECT_EQ(g_player_bar.volume_left, cols - 15);
    EXPECT_EQ(g_player_bar.volume_width, 8);
    for (int cell : {0, 7}) {
        const ClickRegion *region = region_at(cols - 15 + cell, rows - 1);
        ASSERT_NE(region, nullptr);
        InputEvent press{};
        press.kind = EVENT_MOUSE;
        press.action = MOUSE_PRESS;
        press.column = cols - 15 + cell;
        press.row = rows - 1;
        region->on_click(*region, press, false);
        EXPECT_EQ(player_get_volume(), cell == 0 ? 12 : 100);
        player_bar_release();
        EXPECT_FALSE(g_player_bar.volume_drag);
    }
    // The wheel moves it by 5 per step, within 0..100.
    player_set_volume(97);
    const ClickRegion *wheel = region_wheel_at(cols - 12, rows - 1);
    ASSERT_NE(wheel, nullptr);
    wheel->on_wheel(*wheel, -1);
    EXPECT_EQ(player_get_volume(), 100);
    wheel->on_wheel(*wheel, 1);
    EXPECT_EQ(player_get_volume(), 95);
}

TEST(PlayerBar, ProgressWithoutTrackIgnoresPresses)
{
    theme_apply("dark", nullptr);
    const int cols = 120, rows = 40;
    draw_bar(cols, rows);
    int width = cols / 2 - 14;
    int left = (cols - width) / 2;
    EXPECT_EQ(g_player_bar.progress_left, left);
    EXPECT_EQ(g_player_bar.progress_width, width);
    EXPECT_EQ(screen_row(rows - 1, left, 3), "───");
    const ClickRegion *region = region_at(left + width / 2, rows - 1);
    ASSERT_NE(region, nullptr);
    InputEvent press{};
    press.kind = EVENT_MOUSE;
    press.column = left + width / 2;
    press.row = rows - 1;
    region->on_click(*region, press, false);
    EXPECT_FALSE(player_bar_seeking());
}

TEST(PlayerBar, WithoutATrackItsLineUsesTheRoomItHas)
{
    theme_apply("dark", nullptr);
    struct Case {
        int cols;
        const char *shown;
    } cases[] = {{60, "Aucun titre en co…"}, {80, "Aucun titre en cours"}, {120, "Aucun titre en cours"}};
    for (const Case &c : cases) {
        const int rows = 24;
        draw_bar(c.cols, rows);
        std::string line = screen_row(rows - 2, 2, c.cols / 2 - 2);
        EXPECT_EQ(line.substr(0, line.find_last_not_of(' ') + 1), c.shown) << c.cols;
    }
}

TEST(PlayerBar, NarrowBarKeepsItsTextsApart)
{
    // At 60 columns the elapsed time reaches into the track area and the total time into
    // the speaker's column. The player thread is not started: the station stays queued.
    theme_apply("dark", nullptr);
    const int cols = 60, rows = 24;
    JsonPtr station = json_adopt(json_pack("{s:s, s:s}", "id", "st-1", "title", "Radio Lune"));
    queue_play_stream(station.get(), "/api/radio-stations/stream/st-1?format=mp3", true);
    ASSERT_TRUE(queue_state().live);
    draw_bar(cols, rows);
    int width = cols / 2 - 14;
    int left = (cols - width) / 2;
    // Without its thread the player stays loading: the status line (the same width for
    // "● EN DIRECT") stops a blank column before the elapsed time.
    PlayerStatus status{};
    player_snapshot(&status);
    ASSERT_EQ(status.state, PLAYER_LOADING);
    EXPECT_EQ(screen_row(rows - 1, 8, left - 1 - 8), "Chargem… 0:00");
    EXPECT_EQ(screen_row(rows - 1, left + width + 1, 6), "direct");
    // From 68 columns the speaker has its own column again.
    draw_bar(80, rows);
    EXPECT_EQ(screen_row(rows - 1, 80 - 18, 1), "◀");
    queue_release();
}

TEST(Lyrics, CurrentLineLightsUpAQuarterSecondEarly)
{
    LyricsRecord lyrics;
    for (double time : {0.2, 3.0, 3.0, 7.5})
        lyrics.lines.push_back({time, "x"});
    struct Case {
        double position;
        int line;
    } cases[] = {{0.0, 0}, {2.74, 0}, {2.75, 2}, {7.24, 2}, {7.25, 3}, {500, 3}};
    for (const Case &c : cases)
        EXPECT_EQ(side_panel_lyrics_line(lyrics, c.position), c.line) << c.position;
    LyricsRecord late;
    late.lines.push_back({1.0, "x"});
    EXPECT_EQ(side_panel_lyrics_line(late, 0.5), -1);
    EXPECT_EQ(side_panel_lyrics_line(late, 0.75), 0);
    EXPECT_EQ(side_panel_lyrics_line(LyricsRecord{}, 10), -1);
}

// Lyrics calls the service logged since its last reset.
int lyrics_calls(const LocalService &service)
{
    JsonPtr log = json_adopt(json_loads(service.requests_json().c_str(), 0, nullptr));
    int calls = 0;
    for (size_t i = 0; i < json_array_size(log.get()); i++)
        calls += std::string(json_get_text(json_array_get(log.get(), i), "path")).rfind("/api/lyrics/", 0) == 0;
    return calls;
}

// The lyrics view asks once per track whatever the length of its id: a friend's track
// or a service answer may carry an id far longer than a page id.
TEST(Lyrics, AskedForOncePerTrackWhateverTheIdLength)
{
    ASSERT_TRUE(http_global_init());
    {
        LocalService service;
        ASSERT_TRUE(service.ok()) << service.error();
        api_set_origin(service.url());
        api_set_token(service.token());
        api_set_signed_in(true);
        ASSERT_EQ(api_pool_start(2), 2);
        theme_apply("dark", nullptr);
        side_panel_reset();
        for (size_t length : {11, 199, 200, 256, 1000}) {
            ASSERT_TRUE(service.reset());
            std::string id(length, 'k');
            JsonPtr list = json_adopt(json_pack("[{s:s, s:s, s:s, s:i}]", "id", id.c_str(), "title", "Nuit", "artist",
                                                "Orage", "durationMs", 180000));
            queue_play_list(list.get(), 0, "x");
            // Frames of the lyrics view as the loop draws them, with the completions run in
            // between, until the answer is in and for a while after.
            auto frame = [] {
                screen_begin_frame_size(120, 40);
                side_panel_draw_lyrics(80, 2, 38, 30, 0, false);
                api_pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            };
            for (int i = 0; i < 500 && g_side_panel.lyrics_loading; i++)
                frame();
            EXPECT_FALSE(g_side_panel.lyrics_loading) << length;
            for (int i = 0; i < 30; i++)
                frame();
            EXPECT_EQ(lyrics_calls(service), 1) << "id of " << length << " bytes";
            EXPECT_EQ(g_side_panel.lyrics_id, id);
        }
        queue_release();
        side_panel_reset();
        api_set_signed_in(false);
        api_pool_stop();
    }
    http_global_cleanup();
}

InputEvent key_event(int key, const char *text)
{
    InputEvent event{};
    event.kind = EVENT_KEY;
    event.key = key;
    snprintf(event.text, sizeof event.text, "%s", text);
    return event;
}

TEST(SidePanel, ModeKeysAndFocusCycle)
{
    side_panel_reset();
    g_nav.focus = FOCUS_SIDEBAR;
    // Panel closed: Tab alternates sidebar and content, and leaves the panel for the sidebar.
    input_common_key(key_event(KEY_TAB));
    EXPECT_EQ(g_nav.focus, FOCUS_CONTENT);
    input_common_key(key_event(KEY_TAB));
    EXPECT_EQ(g_nav.focus, FOCUS_SIDEBAR);
    g_nav.focus = FOCUS_PANEL;
    input_common_key(key_event(KEY_TAB));
    EXPECT_EQ(g_nav.focus, FOCUS_SIDEBAR);

    // "e" opens now playing; Tab then visits sidebar, content, panel; Back-tab the reverse.
    input_common_key(key_event(KEY_CHAR, "e"));
    EXPECT_EQ(g_side_panel.mode, PANEL_NOW_PLAYING);
    int forward[] = {FOCUS_CONTENT, FOCUS_PANEL, FOCUS_SIDEBAR};
    for (int expected : forward) {
        input_common_key(key_event(KEY_TAB));
        EXPECT_EQ(g_nav.focus, expected);
    }
    int backward[] = {FOCUS_PANEL, FOCUS_CONTENT, FOCUS_SIDEBAR};
    for (int expected : backward) {
        input_common_key(key_event(KEY_BACKTAB));
        EXPECT_EQ(g_nav.focus, expected);
    }
    // Another mode key switches; the open mode's key closes and moves the focus to content.
    g_nav.focus = FOCUS_PANEL;
    input_common_key(key_event(KEY_CHAR, "y"));
    EXPECT_EQ(g_side_panel.mode, PANEL_LYRICS);
    EXPECT_EQ(g_nav.focus, FOCUS_PANEL);
    input_common_key(key_event(KEY_CHAR, "y"));
    EXPECT_EQ(g_side_panel.mode, PANEL_CLOSED);
    EXPECT_EQ(g_nav.focus, FOCUS_CONTENT);
    input_common_key(key_event(KEY_CHAR, "f"));
    EXPECT_EQ(g_side_panel.mode, PANEL_QUEUE);
    side_panel_reset();
}

} // namespace
