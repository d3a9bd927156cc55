// Key routing of the signed-in client with a recording page: the active text field
// comes first, then the page, the focus zone and the common keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tui/net/api.h"
#include "tui/shell/app_state.h"
#include "tui/shell/header.h"
#include "tui/shell/input.h"
#include "tui/model/nav.h"
#include "tui/ui/modal.h"
#include "tui/ui/region.h"
#include "tui/ui/text_field.h"

namespace {

std::vector<std::string> g_page_keys;   // keys the page saw
bool g_page_takes_x;                    // the page handles "x"
int g_opens;

void page_open_record(const PageRef *) { g_opens++; }
void page_draw_nothing(int, int, int, int) {}
int page_key_record(const InputEvent &event)
{
    g_page_keys.push_back(event.key == KEY_CHAR ? event.text : "#" + std::to_string(event.key));
    return g_page_takes_x && event.key == KEY_CHAR && strcmp(event.text, "x") == 0;
}

PageOps g_table[PAGE_KIND_COUNT];

InputEvent key(int code, const char *text = "", bool alt = false, bool ctrl = false)
{
    InputEvent event{};
    event.kind = EVENT_KEY;
    event.key = code;
    strcpy(event.text, text);
    event.alt = alt;
    event.ctrl = ctrl;
    return event;
}

InputEvent ch(const char *text)
{
    return key(KEY_CHAR, text);
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        input_install();
        for (PageOps &ops : g_table)
            ops = PageOps{page_open_record, page_draw_nothing, page_key_record};
        nav_set_page_table(g_table);
        api_set_signed_in(true);
        g_nav = NavState{};
        nav_open_root(PAGE_HOME);
        g_page_keys.clear();
        g_page_takes_x = false;
        g_opens = 0;
        g_app.running = 1;
        field_ = TextField{};
    }
    void TearDown() override
    {
        modal_close();
        text_field_deactivate();
        api_set_signed_in(false);
        nav_set_page_table(nullptr);
    }
    TextField field_;
};

TEST_F(InputTest, ActiveFieldTakesTypingBeforeAnyBinding)
{
    text_field_activate(&field_);
    for (const char *c : {"q", "1", "b", "?", "/"})
        input_route(ch(c));
    EXPECT_STREQ(field_.text, "q1b?/");
    EXPECT_EQ(g_app.running, 1);
    EXPECT_EQ(g_nav.count, 1) << "no page was opened";
    EXPECT_FALSE(g_nav.sidebar_collapsed);
    EXPECT_FALSE(modal_is_open());
    // The page saw every key first; one it handles never reaches the field.
    EXPECT_EQ(g_page_keys, (std::vector<std::string>{"q", "1", "b", "?", "/"}));
    g_page_takes_x = true;
    input_route(ch("x"));
    EXPECT_STREQ(field_.text, "q1b?/");
    // Escape leaves the field without going back; "q" then quits.
    input_route(key(KEY_ESCAPE));
    EXPECT_EQ(text_field_active(), nullptr);
    EXPECT_EQ(g_nav.count, 1);
    input_route(ch("q"));
    EXPECT_EQ(g_app.running, 0);
}

TEST_F(InputTest, TabAndDownLeaveTheField)
{
    g_nav.focus = FOCUS_SIDEBAR;
    text_field_activate(&field_);
    input_route(key(KEY_TAB));
    EXPECT_EQ(text_field_active(), nullptr);
    EXPECT_EQ(g_nav.focus, FOCUS_CONTENT);
    EXPECT_TRUE(g_page_keys.empty()) << "Tab goes no further than the field";

    text_field_activate(&field_);
    input_route(key(KEY_LEFT)); // the field uses it
    EXPECT_EQ(text_field_active(), &field_);
    input_route(key(KEY_DOWN)); // the field does not: the user leaves it downwards
    EXPECT_EQ(text_field_active(), nullptr);
}

TEST_F(InputTest, FocusZonesAndCommonKeys)
{
    nav_open_root(PAGE_SEARCH);
    // Content: the page first, then the common keys.
    input_route(key(KEY_ESCAPE));
    EXPECT_EQ(g_nav.current.kind, PAGE_HOME) << "Escape on the content goes back";
    input_route(key(KEY_RIGHT, "", true));
    EXPECT_EQ(g_nav.current.kind, PAGE_SEARCH) << "Alt+Right goes forward";
    input_route(key(KEY_LEFT));
    EXPECT_EQ(g_nav.focus, FOCUS_SIDEBAR);
    // Sidebar: navigation keys are the sidebar's; Enter keeps the focus there, Right
    // moves it to the content.
    g_page_keys.clear();
    input_route(key(KEY_END));
    input_route(key(KEY_HOME));
    input_route(key(KEY_DOWN));
    input_route(key(KEY_DOWN));
    input_route(key(KEY_ENTER));
    EXPECT_EQ(g_nav.current.kind, PAGE_RADIO);
    EXPECT_EQ(g_nav.focus, FOCUS_SIDEBAR);
    input_route(key(KEY_DOWN));
    input_route(key(KEY_RIGHT, "", true)); // Alt+Right still belongs to the sidebar
    EXPECT_EQ(g_nav.current.kind, PAGE_PODCASTS);
    EXPECT_EQ(g_nav.focus, FOCUS_CONTENT);
    EXPECT_TRUE(g_page_keys.empty()) << "the page saw none of the sidebar's keys";
    // Tab alternates the two zones while no side panel is open.
    input_route(key(KEY_TAB));
    EXPECT_EQ(g_nav.focus, FOCUS_SIDEBAR);
    input_route(key(KEY_BACKTAB));
    EXPECT_EQ(g_nav.focus, FOCUS_CONTENT);
    // Escape elsewhere than on the content only brings the focus back.
    input_route(key(KEY_TAB));
    int index = g_nav.index;
    input_route(key(KEY_ESCAPE));
    EXPECT_EQ(g_nav.focus, FOCUS_CONTENT);
    EXPECT_EQ(g_nav.index, index);
    // Number keys, "/" and Ctrl+R.
    input_route(ch("5"));
    EXPECT_EQ(g_nav.current.kind, PAGE_SHOP);
    input_route(ch("/"));
    EXPECT_EQ(g_nav.current.kind, PAGE_SEARCH);
    int count = g_nav.count;
    g_opens = 0;
    g_nav.focus = FOCUS_SIDEBAR;
    input_route(key(KEY_CHAR, "r", false, true));
    EXPECT_EQ(g_opens, 1) << "Ctrl+R reloads the page";
    EXPECT_EQ(g_nav.focus, FOCUS_SIDEBAR) << "without moving the focus";
    EXPECT_EQ(g_nav.count, count);
    // Alt+character and other Ctrl keys do nothing.
    input_route(key(KEY_CHAR, "q", true));
    input_route(key(KEY_CHAR, "q", false, true));
    EXPECT_EQ(g_app.running, 1);
    input_route(ch("?"));
    EXPECT_TRUE(modal_is_open());
    input_route(ch("q")); // the help takes any key and closes
    EXPECT_FALSE(modal_is_open());
    EXPECT_EQ(g_app.running, 1);
}

// Click handlers as pages register them: one opens a page (a country opens its
// stations), the other records what it was given (a station plays on a double click).
std::vector<bool> g_clicks;  // the double-click flag of every recorded press
void click_opens_a_page(const ClickRegion &, const InputEvent &, bool)
{
    nav_open(PAGE_RADIO, "fr", "France");
}
void click_recorded(const ClickRegion &, const InputEvent &, bool double_click)
{
    g_clicks.push_back(double_click);
}

InputEvent left_press(int column, int row)
{
    InputEvent event{};
    event.kind = EVENT_MOUSE;
    event.action = MOUSE_PRESS;
    event.button = MOUSE_LEFT;
    event.column = column;
    event.row = row;
    return event;
}

// The frame after a press draws the page that press opened; its regions replace the old.
void frame_with(RegionClickFn on_click)
{
    region_reset();
    region_add_click(10, 5, 30, 1, on_click, 0, 0, nullptr);
}

TEST_F(InputTest, ADoubleClickNeverSpansAPageChange)
{
    g_clicks.clear();
    // Two quick presses on a row that stays where it is: a double click.
    frame_with(click_recorded);
    input_route(left_press(12, 5));
    input_route(left_press(12, 5));
    EXPECT_EQ(g_clicks, (std::vector<bool>{false, true}));

    // A press that opens a page, then a quick press on the row the new page drew under
    // the pointer: two single clicks, the second one only selects.
    g_clicks.clear();
    frame_with(click_opens_a_page);
    input_route(left_press(12, 5));
    ASSERT_EQ(g_nav.current.kind, PAGE_RADIO);
    frame_with(click_recorded);
    input_route(left_press(12, 5));
    EXPECT_EQ(g_clicks, (std::vector<bool>{false}));
    // The new page's own double click still counts.
    input_route(left_press(12, 5));
    EXPECT_EQ(g_clicks, (std::vector<bool>{false, true}));

    // Going back by key between two presses is a page change too.
    g_clicks.clear();
    input_route(left_press(12, 5));
    input_route(key(KEY_ESCAPE));
    ASSERT_EQ(g_nav.current.kind, PAGE_HOME);
    input_route(left_press(12, 5));
    EXPECT_EQ(g_clicks, (std::vector<bool>{false, false}));
    region_reset();
}

TEST(Header, AvatarLetter)
{
    struct Case {
        const char *name;
        const char *text;
    } cases[] = {
        {"marie", " M "}, {"Zoé", " Z "}, {"élodie", " é "}, {"9lives", " 9 "}, {"", " ? "}, {"中文", " 中 "},
    };
    for (const Case &c : cases) {
        char out[16];
        header_avatar_text(c.name, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.name;
    }
}

} // namespace
