// Click regions: clipping, the 1,500 limit, stacking, the double-click rule and the
// routing of presses and wheel turns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/term/screen.h"
#include "tui/ui/list.h"
#include "tui/ui/region.h"
#include "tui/ui/text_field.h"
#include "ui_fixture.h"

namespace {

// Checks where click regions are kept, which one answers a cell, and what a press or wheel turn
// sets off. The tests add regions to a global table, look them up by cell or send mouse events
// through the router, and the two logging handlers write what they receive to g_log, which is then
// compared. The table, the clip, the text focus and g_log are shared between tests, so the fixture
// resets them before each of its own. Two further groups cover list scrolling and list keys; they
// work on local ListState values and need no fixture.
std::vector<std::string> g_log;

// The index given when the region was added tells which region answered; " double" is added when
// the router judged the press to be the second of a pair.
void log_click(const ClickRegion &r, const InputEvent &, bool twice)
{
    g_log.push_back("click " + std::to_string(r.index) + (twice ? " double" : ""));
}

void log_wheel(const ClickRegion &r, int step)
{
    g_log.push_back("wheel " + std::to_string(r.index) + " " + std::to_string(step));
}

class RegionTest : public ::testing::Test {
protected:
    // The frame has to exist before regions are added, because adding one cuts it to the current
    // clip. Clearing the focus matters too, since an earlier test may have left it on a TextField
    // that was local to it.
    void SetUp() override
    {
        screen_begin_frame_size(100, 30);
        region_reset();
        g_log.clear();
        text_field_deactivate();
    }
};

// Each case adds one region under a clip and checks the rectangle that was kept. With the clip at
// 10,10 and size 20x5, a region at 4,8 of size 10x4 spans columns 4 to 13 and rows 8 to 11; what
// lies inside starts at 10,10 and is 4x2. A region with no cell left is not stored, so the count
// stays 0.
TEST_F(RegionTest, StoredAfterClipping)
{
    struct Case {
        const char *name;
        int clip_x, clip_y, clip_w, clip_h;  // clip_w < 0: unlimited clip
        int x, y, w, h;
        bool stored;
        int sx, sy, sw, sh;
    } cases[] = {
        {"unlimited", 0, 0, -1, -1, 5, 6, 7, 8, true, 5, 6, 7, 8},
        {"inside the clip", 10, 10, 20, 5, 12, 11, 3, 2, true, 12, 11, 3, 2},
        {"left and top raised", 10, 10, 20, 5, 4, 8, 10, 4, true, 10, 10, 4, 2},
        {"right and bottom cut", 10, 10, 20, 5, 25, 13, 10, 10, true, 25, 13, 5, 2},
        {"left of the clip", 10, 10, 20, 5, 0, 10, 10, 1, false, 0, 0, 0, 0},
        {"below the clip", 10, 10, 20, 5, 10, 15, 5, 5, false, 0, 0, 0, 0},
        {"zero width", 0, 0, -1, -1, 3, 3, 0, 4, false, 0, 0, 0, 0},
        {"negative height", 0, 0, -1, -1, 3, 3, 4, -2, false, 0, 0, 0, 0},
        {"empty clip", 10, 10, 0, 5, 0, 0, 50, 20, false, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        region_reset();
        // A negative width cannot mean an empty clip here, because the "empty clip" case uses
        // width 0 for that.
        if (c.clip_w < 0)
            screen_reset_clip();
        else
            screen_set_clip(c.clip_x, c.clip_y, c.clip_w, c.clip_h);
        region_add_click(c.x, c.y, c.w, c.h, log_click, 1, 0, nullptr);
        // Lifting the clip before the checks shows that the cut was made when the region was
        // added, not when it is looked up.
        screen_reset_clip();
        // ASSERT rather than EXPECT, because the lookups below make no sense when the count is
        // wrong.
        ASSERT_EQ(region_count(), c.stored ? 1 : 0) << c.name;
        if (!c.stored)
            continue;
        const ClickRegion *r = region_at(c.sx, c.sy);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(r->x, c.sx) << c.name;
        EXPECT_EQ(r->y, c.sy) << c.name;
        EXPECT_EQ(r->width, c.sw) << c.name;
        EXPECT_EQ(r->height, c.sh) << c.name;
        // Nothing answers just outside what was kept.
        EXPECT_EQ(region_at(c.sx - 1, c.sy), nullptr) << c.name;
        // The right and bottom edges are exclusive: a region kept at column 10 with width 4
        // answers for columns 10 to 13, and column 14 must find nothing.
        EXPECT_EQ(region_at(c.sx + c.sw, c.sy), nullptr) << c.name;
        EXPECT_EQ(region_at(c.sx, c.sy + c.sh), nullptr) << c.name;
    }
}

TEST_F(RegionTest, TheRegionPastTheLimitIsDropped)
{
    // One-cell regions are laid out 100 to a row, so no two overlap and each cell identifies its
    // region. With the limit at 1,500 they fill rows 0 to 14, and the extra one would sit at
    // column 0 of row 15, still inside the 30-row frame.
    for (int i = 0; i < REGION_MAX + 1; i++)
        region_add_click(i % 100, i / 100, 1, 1, log_click, i, 0, nullptr);
    EXPECT_EQ(region_count(), REGION_MAX);
    // The last region that fits is number 1,499, at column 99 of row 14. Finding it with its own
    // index proves that the overflow did not replace an older entry.
    const ClickRegion *last = region_at((REGION_MAX - 1) % 100, (REGION_MAX - 1) / 100);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->index, REGION_MAX - 1);
    EXPECT_EQ(region_at(REGION_MAX % 100, REGION_MAX / 100), nullptr);

    region_reset();
    EXPECT_EQ(region_count(), 0);
    EXPECT_EQ(region_at(0, 0), nullptr);
}

// Click and wheel lookups are separate: a press goes to the latest region over the cell, while a
// wheel turn passes through regions that have no wheel handler. At 15,3 all three regions overlap,
// so the click finds 3 and the wheel still finds 1. Region 3 is two columns wide, so at 17,3 the
// click falls back to 2.
TEST_F(RegionTest, LaterRegionsLieOnTop)
{
    region_add(0, 0, 50, 10, log_click, log_wheel, 1, 0, nullptr, nullptr);  // wheel + click
    region_add_click(10, 2, 10, 3, log_click, 2, 0, nullptr);                 // click only
    region_add_click(15, 3, 2, 1, log_click, 3, 0, nullptr);                  // on top of 2

    struct Case {
        int x, y;
        // Zero can stand for "none" because the regions added above use indexes from 1 up.
        int click, wheel;  // expected indexes, 0 for none
    } cases[] = {
        {0, 0, 1, 1}, {10, 2, 2, 1}, {15, 3, 3, 1}, {16, 3, 3, 1}, {17, 3, 2, 1},
        {19, 4, 2, 1}, {20, 4, 1, 1}, {49, 9, 1, 1}, {50, 9, 0, 0}, {0, 10, 0, 0},
    };
    for (const Case &c : cases) {
        const ClickRegion *click = region_at(c.x, c.y);
        const ClickRegion *wheel = region_wheel_at(c.x, c.y);
        EXPECT_EQ(click != nullptr ? click->index : 0, c.click) << c.x << "," << c.y;
        EXPECT_EQ(wheel != nullptr ? wheel->index : 0, c.wheel) << c.x << "," << c.y;
    }
}

// A pair needs two left presses on the same cell less than 450 ms apart. A completed pair is used
// up: of presses at 1000, 1100, 1200 and 1300 the second and the fourth are double, not the third.
// A right press neither completes a pair nor disturbs a waiting one, so left presses at 1100 and
// 1300 still pair across a right press at 1200.
TEST_F(RegionTest, DoubleClickRule)
{
    struct Press {
        int64_t at;
        int column, row, button;
        bool twice;
    };
    struct Case {
        const char *name;
        std::vector<Press> presses;
    } cases[] = {
        {"449 ms apart", {{1000, 4, 4, MOUSE_LEFT, false}, {1449, 4, 4, MOUSE_LEFT, true}}},
        {"450 ms apart", {{1000, 4, 4, MOUSE_LEFT, false}, {1450, 4, 4, MOUSE_LEFT, false}}},
        {"one cell apart", {{1000, 4, 4, MOUSE_LEFT, false}, {1100, 5, 4, MOUSE_LEFT, false}}},
        {"one line apart", {{1000, 4, 4, MOUSE_LEFT, false}, {1100, 4, 5, MOUSE_LEFT, false}}},
        {"third click starts a new pair",
         {{1000, 4, 4, MOUSE_LEFT, false}, {1100, 4, 4, MOUSE_LEFT, true},
          {1200, 4, 4, MOUSE_LEFT, false}, {1300, 4, 4, MOUSE_LEFT, true}}},
        {"a right press is no half of a pair",
         {{1000, 4, 4, MOUSE_RIGHT, false}, {1100, 4, 4, MOUSE_LEFT, false},
          {1200, 4, 4, MOUSE_RIGHT, false}, {1300, 4, 4, MOUSE_LEFT, true}}},
        {"the later press of a miss pairs with the next",
         {{1000, 4, 4, MOUSE_LEFT, false}, {1600, 4, 4, MOUSE_LEFT, false},
          {2000, 4, 4, MOUSE_LEFT, true}}},
        {"a clock going back never pairs", {{5000, 4, 4, MOUSE_LEFT, false}, {4900, 4, 4, MOUSE_LEFT, false}}},
    };
    for (const Case &c : cases) {
        // Fresh memory for each case, since the times restart near 1000 and a press left from the
        // previous case could pair with the first one here.
        ClickMemory memory{};
        int n = 0;
        for (const Press &p : c.presses) {
            InputEvent e = press_event(p.column, p.row, p.button);
            EXPECT_EQ(region_double_click(&memory, e, p.at), p.twice) << c.name << ", press " << n;
            n++;
        }
    }
}

// The return value tells whether the event was consumed, and g_log tells which handler ran; both
// are checked because an ignored event must leave no trace in the log.
TEST_F(RegionTest, RoutingPressesAndWheelTurns)
{
    region_add(0, 0, 20, 5, log_click, log_wheel, 7, 0, nullptr, nullptr);
    region_add_click(30, 0, 5, 1, nullptr, 8, 0, nullptr);  // no handler
    ClickMemory memory{};

    EXPECT_TRUE(region_route_mouse(wheel_event(3, 3, true), &memory, 0, true));
    EXPECT_TRUE(region_route_mouse(wheel_event(3, 3, false), &memory, 0, true));
    EXPECT_FALSE(region_route_mouse(wheel_event(30, 0, false), &memory, 0, true));
    EXPECT_FALSE(region_route_mouse(press_event(3, 3, MOUSE_MIDDLE), &memory, 0, true));
    // A right press reaches the click handler as a single click. The left press at 1000 is single
    // as well, and the one at 1200 completes the pair.
    EXPECT_TRUE(region_route_mouse(press_event(3, 3, MOUSE_RIGHT), &memory, 100, true));
    EXPECT_TRUE(region_route_mouse(press_event(3, 3), &memory, 1000, true));
    EXPECT_TRUE(region_route_mouse(press_event(3, 3), &memory, 1200, true));
    InputEvent release = press_event(3, 3);
    release.action = MOUSE_RELEASE;
    EXPECT_FALSE(region_route_mouse(release, &memory, 1300, true));
    EXPECT_FALSE(region_route_mouse(press_event(31, 0), &memory, 1400, true));

    // Five entries for nine events: the wheel turn off the region, the middle press, the release
    // and the press on the region without a handler add nothing. The flag true in wheel_event
    // arrives as step -1, false as 1.
    std::vector<std::string> expected = {"wheel 7 -1", "wheel 7 1", "click 7", "click 7",
                                         "click 7 double"};
    EXPECT_EQ(g_log, expected);
}

// The row is laid out as field on columns 0 to 9, plain region on 10 to 19, other field on 20 to
// 29 and nothing at 40. The last argument of the router decides whether a press that hits nothing
// clears the focus.
TEST_F(RegionTest, PressesTakeTheTextFocusAwayFromFieldsTheyMiss)
{
    TextField field{};
    TextField other{};
    struct Case {
        const char *name;
        int column;
        bool deactivate_on_miss;
        bool field_keeps_focus;
    } cases[] = {
        {"on the field itself", 2, true, true},
        {"on another region", 12, true, false},
        {"on the other field", 22, true, false},
        {"on nothing", 40, true, false},
        {"on nothing, signed out", 40, false, true},
    };
    for (const Case &c : cases) {
        region_reset();
        text_field_draw(&field, 0, 0, 10, "", 0);
        region_add_click(10, 0, 10, 1, log_click, 1, 0, nullptr);
        text_field_draw(&other, 20, 0, 10, "", 0);
        // The focus is set again for each case because the previous one may have moved or cleared
        // it.
        text_field_activate(&field);
        ClickMemory memory{};
        region_route_mouse(press_event(c.column, 0), &memory, 0, c.deactivate_on_miss);
        bool kept = text_field_active() == &field;
        EXPECT_EQ(kept, c.field_keeps_focus) << c.name;
    }
    // A press on the other field hands it the focus.
    text_field_activate(&field);
    // The regions from the last pass of the loop are still registered, so column 22 still lies on
    // the other field and nothing has to be drawn again.
    ClickMemory memory{};
    region_route_mouse(press_event(22, 0), &memory, 0, true);
    EXPECT_EQ(text_field_active(), &other);
}

// The selection is brought into range first, then the scroll follows it. For selection 50 of 10
// items with 5 rows, the selection becomes 9 and the scroll 9 - 5 + 1 = 5. The largest scroll is
// count minus visible, which is why 8 becomes 5 in the sixth case.
TEST(ListClamp, EnsureVisibleRule)
{
    struct Case {
        int selected, scroll, count, visible;
        int want_selected, want_scroll;
    } cases[] = {
        {5, 3, 0, 10, 0, 0},      // nothing to show
        {-4, 2, 10, 5, 0, 0},     // a negative selection becomes 0
        {50, 0, 10, 5, 9, 5},     // past the end: last item, scrolled to it
        {7, 0, 10, 5, 7, 3},      // below the view: it becomes the last visible row
        {2, 6, 10, 5, 2, 2},      // above the view: it becomes the first
        {8, 8, 10, 5, 8, 5},      // the scroll never leaves room below the end
        {3, 0, 10, 0, 3, 3},      // visible counts as at least 1
        {1, -5, 3, 10, 1, 0},     // fewer items than rows
    };
    for (const Case &c : cases) {
        ListState s{c.selected, c.scroll};
        list_clamp(&s, c.count, c.visible);
        EXPECT_EQ(s.selected, c.want_selected) << c.selected << "/" << c.scroll << "/" << c.count;
        EXPECT_EQ(s.scroll, c.want_scroll) << c.selected << "/" << c.scroll << "/" << c.count;
    }
}

// A page moves by one row less than the view, so one row stays in sight: with 5 rows, page down
// goes from 0 to 4. With one row that would be no move, so the step is at least 1. A movement key
// counts as handled even at the end of the list, but not when the list is empty.
TEST(ListKey, MovesAndPages)
{
    struct Case {
        const char *name;
        int key;
        int selected, scroll, count, visible;
        bool handled;
        int want_selected, want_scroll;
    } cases[] = {
        {"down", KEY_DOWN, 0, 0, 20, 5, true, 1, 0},
        {"down off the view", KEY_DOWN, 4, 0, 20, 5, true, 5, 1},
        {"up at the top", KEY_UP, 0, 0, 20, 5, true, 0, 0},
        {"up above the view", KEY_UP, 5, 5, 20, 5, true, 4, 4},
        {"down at the end", KEY_DOWN, 19, 15, 20, 5, true, 19, 15},
        {"page down", KEY_PAGE_DOWN, 0, 0, 20, 5, true, 4, 0},
        {"page up", KEY_PAGE_UP, 10, 8, 20, 5, true, 6, 6},
        {"page with one visible row", KEY_PAGE_DOWN, 0, 0, 20, 1, true, 1, 1},
        {"home", KEY_HOME, 12, 10, 20, 5, true, 0, 0},
        {"end", KEY_END, 0, 0, 20, 5, true, 19, 15},
        {"empty list", KEY_DOWN, 0, 0, 0, 5, false, 0, 0},
        {"other key", KEY_ENTER, 3, 0, 20, 5, false, 3, 0},
    };
    for (const Case &c : cases) {
        ListState s{c.selected, c.scroll};
        EXPECT_EQ(list_key(&s, c.count, c.visible, key_event(c.key)), c.handled) << c.name;
        EXPECT_EQ(s.selected, c.want_selected) << c.name;
        EXPECT_EQ(s.scroll, c.want_scroll) << c.name;
    }
    // A mouse event must be refused too, even though the list has items and could move.
    ListState s{3, 0};
    EXPECT_FALSE(list_key(&s, 20, 5, press_event(0, 0)));
}

} // namespace
