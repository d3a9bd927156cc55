// Small drawing operations: scroll bar, headings in both styles, pills and tabs,
// aligned text, lines and gradients.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/ui/draw.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"
#include "ui_fixture.h"

namespace {

// Draws each element into a 60 by 12 frame, then reads the cells back to check their text, colours
// and attributes. The setup selects the dark theme, starts a new frame and forgets the click
// regions. Several tests loop over a table of cases and call that setup again before drawing, so
// that cells left by one case cannot satisfy or spoil the next. The teardown returns to the dark
// theme because the heading test ends in another one.
class DrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theme_apply("dark", nullptr);
        screen_begin_frame_size(60, 12);
        region_reset();
    }
    void TearDown() override { theme_apply("dark", nullptr); }
};

// The scroll bar column as a string: '|' track, '#' thumb, ' ' nothing.
std::string bar_column(int x, int height)
{
    std::string s;
    for (int i = 0; i < height; i++) {
        std::string t = screen_cell(x, i)->text;
        // The thin vertical line is the track and the heavy one the thumb. Any other glyph comes
        // out as a space and so shows up as a mismatch.
        s += t == "\u2502" ? '|' : t == "\u2503" ? '#' : ' ';
    }
    return s;
}

TEST_F(DrawTest, ScrollBar)
{
    // The thumb takes the visible share of the height, and the offset places it in the rows left
    // over, rounded down. With height 10, total 20 and 10 visible it is 5 cells long; offset 5 of
    // at most 10 gives 2.5 of the 5 free rows, so it starts at row 2. With total 100 the thumb is
    // one cell, and offset 45 of 90 puts it at row 4.
    struct Case {
        int height, total, visible, offset;
        const char *bar;
    } cases[] = {
        {10, 100, 10, 0, "#|||||||||"},
        {10, 100, 10, 90, "|||||||||#"},
        {10, 100, 10, 45, "||||#|||||"},
        {10, 100, 10, 500, "|||||||||#"},  // an offset past the end counts as the end
        {10, 100, 10, -7, "#|||||||||"},
        {10, 20, 10, 5, "||#####|||"},
        {10, 10, 10, 0, "          "},    // everything visible: no bar
        {1, 100, 10, 0, " "},               // too short
        {6, 1000, 2, 0, "#|||||"},          // the thumb is one cell at least
    };
    for (const Case &c : cases) {
        // Without a new frame, the cases that expect no bar would read the one drawn before them.
        SetUp();
        draw_vscrollbar(3, 0, c.height, c.total, c.visible, c.offset, 0x101010);
        EXPECT_EQ(bar_column(3, c.height), c.bar) << c.total << "/" << c.visible << "@" << c.offset;
    }
    draw_vscrollbar(3, 0, 10, 20, 10, 5, 0x101010);
    // In this bar the thumb covers rows 2 to 6, so row 0 shows the track's colour and row 4 the
    // thumb's.
    EXPECT_EQ(screen_cell(3, 0)->foreground, theme_palette().border);
    EXPECT_EQ(screen_cell(3, 4)->foreground, theme_palette().primary);
    EXPECT_EQ(screen_cell(3, 4)->background, 0x101010u);
}

TEST_F(DrawTest, SpacedUpperCase)
{
    // The size is that of the whole buffer, terminator included: "A B C D" is 7 bytes and fills 8.
    // In 5 bytes, "É" takes 2, and a space with a second "É" would make 5 and leave no room for
    // the terminator. A gap between words becomes three spaces, the original one and a separator
    // on either side.
    struct Case {
        const char *text;
        size_t size;
        const char *want;
    } cases[] = {
        {"Récemment écoutés", 512, "R É C E M M E N T   É C O U T É S"},
        {"œuvre ÷ þ ÿ", 512, "Œ U V R E   ÷   Þ   ÿ"},  // ÿ is past þ: unchanged
        {"Cafe\u0301", 512, "C A F E\u0301"},          // the mark stays on its letter
        {"abcdef", 8, "A B C D"},                        // what does not fit is dropped
        {"éé", 5, "É"},                                   // never half a character
        {"", 512, ""},
        {nullptr, 512, ""},
    };
    for (const Case &c : cases) {
        char out[512];
        draw_spaced_upper(c.text, out, c.size);
        EXPECT_STREQ(out, c.want) << (c.text ? c.text : "null");
    }
    std::string long_text(400, 'a');
    char out[512];
    draw_spaced_upper(long_text.c_str(), out, sizeof out);
    // Spaced out, 400 letters would need 799 bytes. The 511 that fit are 256 letters and the 255
    // spaces between them.
    EXPECT_EQ(strlen(out), 511u);
}

TEST_F(DrawTest, HeadingByTheme)
{
    struct Case {
        const char *theme;
        const char *shown;
    } cases[] = {
        {"dark", "Récemment écoutés"},
        {"spt-nord", "R É C E M M E N T   É C O U T É S"},
    };
    for (const Case &c : cases) {
        theme_apply(c.theme, nullptr);
        SetUp();
        // SetUp has just put the dark theme back, so the case's own theme must be applied again
        // before drawing.
        theme_apply(c.theme, nullptr);
        draw_heading(2, 1, 50, "Récemment écoutés", theme_palette().bg);
        // The width is counted in columns, because the accented letters take more bytes than
        // columns.
        EXPECT_EQ(screen_row(1, 2, text_width(c.shown)), c.shown) << c.theme;
        EXPECT_EQ(screen_cell(2, 1)->attributes, ATTR_BOLD);
        EXPECT_EQ(screen_cell(2, 1)->foreground, theme_palette().text);
    }
    theme_apply("spt-nord", nullptr);
    draw_heading(0, 3, 10, "Récemment écoutés", 0);
    // Five spaced letters take 9 columns and the ellipsis takes the tenth.
    EXPECT_EQ(screen_row(3, 0, 10), "R É C E M\u2026");
}

// Receives the region that was pressed and checks that the 4 and 9 given to draw_pill came back as
// its index and flag.
void count_click(const ClickRegion &r, const InputEvent &, bool)
{
    EXPECT_EQ(r.index, 4);
    EXPECT_EQ(r.flag, 9);
}

TEST_F(DrawTest, PillsAndTabs)
{
    const Palette &p = theme_palette();
    uint32_t page = 0x202020;
    int width = draw_pill(1, 0, "Titres", true, page, count_click, 4, 9, nullptr);
    // The result is the width drawn, not the next free column: 6 for the label and one space on
    // each side. The caller adds it to its own x, which puts the next pill at column 9.
    EXPECT_EQ(width, 8);
    EXPECT_EQ(screen_row(0, 1, 8), " Titres ");
    EXPECT_EQ(screen_cell(2, 0)->foreground, p.bg);
    EXPECT_EQ(screen_cell(2, 0)->background, p.primary);
    EXPECT_EQ(screen_cell(2, 0)->attributes, ATTR_BOLD);

    int next = draw_pill(1 + width, 0, "Albums", false, page, nullptr, 0, 0, nullptr);
    EXPECT_EQ(next, 8);
    // An inactive pill has no colour of its own: its background is the page's, mixed with 12% of
    // the text colour. An inactive tab uses 10%.
    EXPECT_EQ(screen_cell(10, 0)->background, screen_color_mix(page, p.text, 0.12));
    EXPECT_EQ(screen_cell(10, 0)->foreground, p.text);
    draw_tab(0, 2, "Paroles", false, page, nullptr, 0, 0, nullptr);
    EXPECT_EQ(screen_cell(0, 2)->background, screen_color_mix(page, p.text, 0.10));

    // Only the pill with a handler is clickable, over its label only.
    EXPECT_EQ(region_count(), 1);
    // The clickable columns run from 1 to 8, padding included. Column 9 starts the second pill,
    // which was given no handler.
    EXPECT_NE(region_at(1, 0), nullptr);
    EXPECT_NE(region_at(8, 0), nullptr);
    EXPECT_EQ(region_at(9, 0), nullptr);
    ClickMemory memory{};
    EXPECT_TRUE(region_route_mouse(press_event(3, 0), &memory, 0, true));
}

TEST_F(DrawTest, AlignedText)
{
    // For right alignment, x is the column just after the text: three letters ending at 20 start
    // at 17. For centring, x is the left edge and an odd remainder rounds down: 4 columns in 11
    // leave 7, so the text starts at 10 + 3. The two Japanese characters take two columns each and
    // are placed like four letters.
    struct Case {
        bool right;
        int x, width;
        const char *text;
        int at;            // first column written
        const char *shown;
    } cases[] = {
        {true, 20, 10, "abc", 17, "abc"},
        {true, 20, 5, "abcdefgh", 15, "abcd\u2026"},
        {false, 10, 10, "abcd", 13, "abcd"},
        {false, 10, 11, "abcd", 13, "abcd"},
        {false, 10, 4, "abcdefgh", 10, "abc\u2026"},
        {false, 10, 10, "\u65e5\u672c", 13, "\u65e5\u672c"},
    };
    for (const Case &c : cases) {
        SetUp();
        // The two functions order their arguments differently: y comes before the width here, but
        // after it when centring.
        if (c.right)
            draw_text_right(c.x, 5, c.width, c.text, 0xffffff, 0x000000, 0);
        else
            draw_text_centered(c.x, c.width, 5, c.text, 0xffffff, 0x000000, 0);
        EXPECT_EQ(screen_row(5, c.at, text_width(c.shown)), c.shown) << c.text;
        // The cell just before the text keeps its default colour, which shows that alignment does
        // not paint the unused part of the width.
        EXPECT_EQ(screen_cell(c.at - 1, 5)->foreground, COLOR_DEFAULT) << c.text;
        EXPECT_EQ(screen_cell(c.at, 5)->foreground, 0xffffffu) << c.text;
    }
}

TEST_F(DrawTest, LinesAndGradient)
{
    draw_hline(2, 0, 4, 0x111111, 0x222222);
    draw_vline(0, 1, 3, 0x111111, 0x222222);
    // One cell more is read on each side, so a line that is too long or shifted fails too.
    EXPECT_EQ(screen_row(0, 1, 6), " \u2500\u2500\u2500\u2500 ");
    EXPECT_EQ(screen_row(1, 0, 1) + screen_row(2, 0, 1) + screen_row(3, 0, 1) + screen_row(4, 0, 1),
              "\u2502\u2502\u2502 ");

    draw_gradient(10, 5, 5, 3, 0x000000, 0xffffff);
    // Top-left upper half is "from", bottom-right lower half is "to".
    EXPECT_STREQ(screen_cell(10, 5)->text, "\u2580");
    // The glyph is an upper half block: the foreground colours the upper half of the cell and the
    // background the lower, which gives 3 rows 6 vertical steps.
    EXPECT_EQ(screen_cell(10, 5)->foreground, 0x000000u);
    EXPECT_EQ(screen_cell(14, 7)->background, 0xffffffu);
    // The far corners meet halfway.
    EXPECT_EQ(screen_cell(14, 5)->foreground, 0x808080u);
    // Across and down each count for half. This corner has gone all the way down and not at all
    // across, so each channel is half of 0xff, rounded up to 0x80.
    EXPECT_EQ(screen_cell(10, 7)->background, 0x808080u);

    // One column wide: only the vertical term.
    draw_gradient(20, 0, 1, 1, 0x000000, 0xffffff);
    EXPECT_EQ(screen_cell(20, 0)->foreground, 0x000000u);
    // The lower half of the only row is the end of the vertical course, yet it reaches just the
    // middle colour because that term weighs one half.
    EXPECT_EQ(screen_cell(20, 0)->background, 0x808080u);
}

} // namespace
