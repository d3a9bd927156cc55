// The search page's part of the header: the box stays inside the slot the frame hands it.
#include <gtest/gtest.h>

#include "tests/ui/ui_fixture.h"
#include "tui/model/nav.h"
#include "tui/pages/search.h"
#include "tui/term/screen.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"

namespace {

constexpr uint32_t MARK = 0xABCDEF; // background of the row before the page draws

TEST(SearchHeader, TheBoxStaysInsideTheSlotItIsHanded)
{
    struct Case {
        const char *what;
        int left, width;
        int drawn;  // columns the box takes from left (0: none)
    } cases[] = {
        {"a wide slot: the box takes 60 columns", 20, 80, 60},
        {"a narrow slot: the box takes all of it", 30, 25, 25},
        {"11 columns are enough", 40, 11, 11},
        {"10 columns are too few", 40, 10, 0},
    };
    ASSERT_NE(SEARCH_PAGE.draw_header, nullptr);
    theme_apply("dark", nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        screen_begin_frame_size(120, 3);
        screen_reset_clip();
        region_reset();
        screen_fill(0, 0, 120, 3, 0, MARK, 0);
        SEARCH_PAGE.draw_header(c.left, 0, c.width);
        for (int col = 0; col < 120; col++) {
            bool inside = col >= c.left && col < c.left + c.drawn;
            if (inside)
                continue;
            EXPECT_STREQ(screen_cell(col, 0)->text, " ") << col;
            EXPECT_EQ(screen_cell(col, 0)->background, MARK) << col;
            EXPECT_EQ(region_at(col, 0), nullptr) << col;
        }
        for (int row = 1; row < 3; row++)
            EXPECT_EQ(screen_row(row), std::string(120, ' ')) << row;
        if (c.drawn > 0) {
            EXPECT_STREQ(screen_cell(c.left, 0)->text, "⌕");
            EXPECT_NE(region_at(c.left + 2, 0), nullptr) << "the field takes clicks";
        }
    }
}

} // namespace
