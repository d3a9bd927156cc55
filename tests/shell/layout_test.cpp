// The frame's layout table and the grouped number format.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tui/model/launch.h"
#include "tui/model/layout.h"

namespace {

// Checks three small pure helpers with tables of inputs and expected results: the split of the
// terminal's columns, the grouping of digits, and the path of a sibling program. Each case stands
// alone and shares no state with the others. The tables concentrate on the values where a result
// switches, so a changed threshold shows up as a failure on one side of it.
TEST(Layout, TableByWidth)
{
    struct Case {
        int cols;
        bool collapsed;
        bool panel;
        // The numbers of a row depend on each other: left is sidebar + 2, width is cols - sidebar
        // - panel_width, and header_right is cols - panel_width. For 150 columns with a panel that
        // gives 36, 150 - 34 - 44 = 72 and 106. A panel is dropped when it would leave the content
        // under 44 columns: at 80 collapsed, 80 - 6 - 30 = 44 keeps it, at 79 the 43 left do not.
        int sidebar, left, width, panel_width, header_right;
    } cases[] = {
        // Not collapsed, no panel: the sidebar narrows with the terminal, then collapses.
        {150, false, false, 34, 36, 116, 0, 150},
        {140, false, false, 34, 36, 106, 0, 140},
        {139, false, false, 30, 32, 109, 0, 139},
        {110, false, false, 30, 32, 80, 0, 110},
        {109, false, false, 26, 28, 83, 0, 109},
        {100, false, false, 26, 28, 74, 0, 100},
        {95, false, false, 26, 28, 69, 0, 95},
        {90, false, false, 26, 28, 64, 0, 90},
        {89, false, false, 6, 8, 83, 0, 89},
        {60, false, false, 6, 8, 54, 0, 60},
        // Not collapsed, with a panel.
        {150, false, true, 34, 36, 72, 44, 106},
        {149, false, true, 34, 36, 79, 36, 113},
        {140, false, true, 34, 36, 70, 36, 104},
        {139, false, true, 30, 32, 73, 36, 103},
        {110, false, true, 30, 32, 44, 36, 74},
        {100, false, true, 26, 28, 44, 30, 70},   // the page gets 41 columns
        {99, false, true, 26, 28, 73, 0, 99},     // 99 - 26 = 73: too narrow for a panel
        {95, false, true, 26, 28, 69, 0, 95},
        {89, false, true, 6, 8, 53, 30, 59},
        {80, false, true, 6, 8, 44, 30, 50},
        {79, false, true, 6, 8, 73, 0, 79},
        {59 + 1, false, true, 6, 8, 54, 0, 60},
        // Collapsed by the user.
        {150, true, false, 6, 8, 144, 0, 150},
        {150, true, true, 6, 8, 100, 44, 106},
        {110, true, true, 6, 8, 68, 36, 74},
        {109, true, true, 6, 8, 73, 30, 79},
        {80, true, true, 6, 8, 44, 30, 50},
        {79, true, true, 6, 8, 73, 0, 79},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + (c.collapsed ? " collapsed" : "") + (c.panel ? " panel" : ""));
        FrameLayout layout = layout_compute(c.cols, c.collapsed, c.panel);
        EXPECT_EQ(layout.sidebar, c.sidebar);
        EXPECT_EQ(layout.content_left, c.left);
        EXPECT_EQ(layout.content_width, c.width);
        EXPECT_EQ(layout.panel, c.panel_width);
        EXPECT_EQ(layout.header_right, c.header_right);
        // Compact follows the resulting sidebar width, so it also holds when a narrow terminal and
        // not the user collapsed it.
        EXPECT_EQ(layout.compact, c.sidebar == 6);
    }
}

// INT64_MIN has no positive counterpart in int64_t, so negating it before formatting would
// overflow. -100000 checks that no separator lands between the sign and a full first group.
TEST(Layout, FormatThousands)
{
    struct Case {
        int64_t value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1 000"},
        {-1500, "-1 500"},
        {1234567, "1 234 567"},
        {-100000, "-100 000"},
        {INT64_MAX, "9 223 372 036 854 775 807"},
        {INT64_MIN, "-9 223 372 036 854 775 808"},
    };
    for (const Case &c : cases) {
        // The longest result, INT64_MIN, takes 26 characters and the terminator.
        char out[32];
        layout_format_thousands(c.value, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.value;
    }
}

TEST(Launch, ProgramNextToOurOwn)
{
    struct Case {
        const char *exe;
        bool found;
        const char *path;
    } cases[] = {
        {"/opt/tunora/bin/tunora-tui", true, "/opt/tunora/bin/tunora"},
        {"/tunora-tui", true, "/tunora"},
        {"/a b/é/tunora-tui (deleted)", true, "/a b/é/tunora"},
        {"tunora-tui", false, ""},
        {"", false, ""},
        {nullptr, false, ""},
    };
    for (const Case &c : cases) {
        // Filled beforehand so that a failing call has to empty the buffer, not just return false.
        char out[64] = "stale";
        EXPECT_EQ(launch_program_path(c.exe, out, sizeof out), c.found) << (c.exe ? c.exe : "(null)");
        EXPECT_STREQ(out, c.path);
    }
    // A directory that leaves no room for the name gives no path rather than a cut one.
    std::string deep = "/" + std::string(60, 'd') + "/tunora-tui";
    // The directory's 61 characters and "/tunora" make 68, more than the 63 that fit beside the
    // terminator.
    char out[64];
    EXPECT_FALSE(launch_program_path(deep.c_str(), out, sizeof out));
    EXPECT_STREQ(out, "");
}

} // namespace
