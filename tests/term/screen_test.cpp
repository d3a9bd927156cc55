// Cell screen: what drawing puts into the cells, and the exact bytes a flush writes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>

#include "tui/term/screen.h"
#include "tui/term/terminal.h"

namespace {

constexpr uint32_t RED = 0xFF0000;

// Escape bytes shown as "\e" so that expected output reads like the sequences it holds.
std::string visible(const std::string &bytes)
{
    // Bytes other than escape pass through unchanged, so UTF-8 text stays as it is and can be
    // compared directly.
    std::string out;
    for (char c : bytes) {
        if (c == '\x1b')
            out += "\\e";
        else
            out += c;
    }
    return out;
}

// What the next flush would write, taken from the output buffer.
std::string render()
{
    // No new frame is begun here, so calling this twice flushes the same cells twice. The table
    // test uses that to check that the second flush writes no cell.
    screen_render();
    std::string bytes;
    terminal_out_take(&bytes);
    return visible(bytes);
}

// The texts of a row's cells (a continuation adds nothing) and their widths as digits.
std::string row_text(int row)
{
    // Reads the frame being drawn, so no flush is needed first. The loop stops at the screen width
    // because screen_cell returns null beyond it.
    std::string s;
    for (int c = 0; c < screen_width(); c++)
        s += screen_cell(c, row)->text;
    return s;
}

std::string row_widths(int row)
{
    std::string s;
    // A narrow cell gives 1, a wide character 2 and the cell it continues into 0, so a wide
    // character followed by a narrow one reads 201.
    for (int c = 0; c < screen_width(); c++)
        s += static_cast<char>('0' + screen_cell(c, row)->width);
    return s;
}

// Starts every test from a known picture: a blank frame of this size already shown.
void start_shown(int columns, int rows)
{
    // The screen is shared by all tests, and what an earlier one left could hide a change.
    // Invalidating forces this frame out in full, and its bytes are thrown away.
    screen_begin_frame_size(columns, rows);
    screen_invalidate();
    render();
}

using Draw = std::function<void()>;

// One flush test: before is drawn and shown at the first size, then after is drawn at the second,
// and the bytes of that last flush are compared. Both functions start from blank cells, so
// whatever should stay on screen must be drawn again in after.
struct FlushCase {
    const char *name;
    int columns, rows;       // size of the frame already shown
    Draw before;             // what that frame held
    int new_columns, new_rows;
    Draw after;              // the frame whose flush is checked
    // Written in the form visible() produces, with \e for the escape byte.
    std::string expected;
};

void nothing() {}

// Each flush is bracketed by the synchronized update mode (2026) and hides the cursor first. Style
// sequences begin with 0, a reset, so they state the complete style and nothing carries over from
// the one before. A full repaint adds \e[2J and writes blank cells too. UTF-8 bytes stand in
// ordinary literals between the raw ones, because a raw string does not interpret \x.
const FlushCase FLUSH_CASES[] = {
    {"first_frame", 1, 1, nothing, 4, 2,
     [] { screen_put_text(1, 0, 4, "ab", RED, COLOR_DEFAULT, 0); },
     R"(\e[?2026h\e[?25l\e[0m\e[2J\e[1;1H\e[0;39;49m \e[0;38;2;255;0;0;49mab\e[0;39;49m \e[2;1H    \e[0m\e[?2026l)"},
    {"unchanged_frame", 4, 2, [] { screen_put_text(1, 0, 4, "ab", RED, COLOR_DEFAULT, 0); }, 4, 2,
     [] { screen_put_text(1, 0, 4, "ab", RED, COLOR_DEFAULT, 0); },
     R"(\e[?2026h\e[?25l\e[0m\e[?2026l)"},
    {"one_changed_cell", 4, 2, [] { screen_put_text(1, 0, 4, "ab", RED, COLOR_DEFAULT, 0); }, 4, 2,
     [] {
         // The a is drawn as before and is not sent; the B at column 2 differs, so the flush moves
         // to 1;3 and writes that one cell.
         screen_put_text(1, 0, 4, "a", RED, COLOR_DEFAULT, 0);
         screen_put_text(2, 0, 4, "B", RED, COLOR_DEFAULT, ATTR_BOLD);
     },
     R"(\e[?2026h\e[?25l\e[1;3H\e[0;1;38;2;255;0;0;49mB\e[0m\e[?2026l)"},
    {"adjacent_cells_share_moves_and_style", 4, 2, nothing, 4, 2,
     [] {
         // Going from the end of one row to the start of the next takes a cursor move, but the
         // style still holds and is not repeated.
         screen_put_text(3, 0, 1, "q", COLOR_DEFAULT, COLOR_DEFAULT, 0);
         screen_put_text(0, 1, 3, "xyz", COLOR_DEFAULT, COLOR_DEFAULT, 0);
     },
     R"(\e[?2026h\e[?25l\e[1;4H\e[0;39;49mq\e[2;1Hxyz\e[0m\e[?2026l)"},
    {"gap_needs_a_move", 4, 1, nothing, 4, 1,
     [] {
         // Column 1 stays blank and is skipped with a move to 1;3 instead of being written again.
         screen_put_text(0, 0, 1, "a", COLOR_DEFAULT, COLOR_DEFAULT, 0);
         screen_put_text(2, 0, 1, "b", COLOR_DEFAULT, COLOR_DEFAULT, 0);
     },
     R"(\e[?2026h\e[?25l\e[1;1H\e[0;39;49ma\e[1;3Hb\e[0m\e[?2026l)"},
    {"style_change_between_neighbours", 4, 1, nothing, 4, 1,
     [] {
         // The five bits of 0x1F come out as 1;2;3;4;7, ahead of the colours. The neighbour shares
         // the background but has other attributes, so a whole new sequence is sent, and its
         // leading 0 ends bold and the rest.
         screen_put_text(0, 0, 1, "a", 0x010203, 0x0A0B0C, 0x1F);
         screen_put_text(1, 0, 1, "b", COLOR_DEFAULT, 0x0A0B0C, ATTR_ITALIC);
     },
     R"(\e[?2026h\e[?25l\e[1;1H\e[0;1;2;3;4;7;38;2;1;2;3;48;2;10;11;12ma\e[0;3;39;48;2;10;11;12mb\e[0m\e[?2026l)"},
    {"wide_character_at_last_column_not_written", 4, 1, nothing, 4, 1,
     [] { EXPECT_EQ(screen_put_text(3, 0, 1, "\xe4\xb8\xad", COLOR_DEFAULT, COLOR_DEFAULT, 0), 0); },
     R"(\e[?2026h\e[?25l\e[0m\e[?2026l)"},
    {"wide_character_at_column_before_last", 4, 1, nothing, 4, 1,
     [] { EXPECT_EQ(screen_put_text(2, 0, 2, "\xe4\xb8\xad", COLOR_DEFAULT, COLOR_DEFAULT, 0), 2); },
     R"(\e[?2026h\e[?25l\e[1;3H\e[0;39;49m)" "\xe4\xb8\xad" R"(\e[0m\e[?2026l)"},
    {"wide_character_unchanged", 4, 1,
     [] { screen_put_text(1, 0, 2, "\xe4\xb8\xad", COLOR_DEFAULT, COLOR_DEFAULT, 0); }, 4, 1,
     [] { screen_put_text(1, 0, 2, "\xe4\xb8\xad", COLOR_DEFAULT, COLOR_DEFAULT, 0); },
     R"(\e[?2026h\e[?25l\e[0m\e[?2026l)"},
    {"wide_character_moves_cursor_two_columns", 5, 1, nothing, 5, 1,
     [] { screen_put_text(0, 0, 5, "\xe4\xb8\xadxy", COLOR_DEFAULT, COLOR_DEFAULT, 0); },
     R"(\e[?2026h\e[?25l\e[1;1H\e[0;39;49m)" "\xe4\xb8\xad" R"(xy\e[0m\e[?2026l)"},
    {"wide_character_replaced_by_narrow", 4, 1,
     [] { screen_put_text(2, 0, 2, "\xe4\xb8\xad", COLOR_DEFAULT, COLOR_DEFAULT, 0); }, 4, 1,
     [] { screen_put_text(2, 0, 2, "ab", COLOR_DEFAULT, COLOR_DEFAULT, 0); },
     R"(\e[?2026h\e[?25l\e[1;3H\e[0;39;49mab\e[0m\e[?2026l)"},
    {"right_half_of_wide_character_overwritten", 4, 1,
     [] { screen_put_text(0, 0, 2, "\xe4\xb8\xad", COLOR_DEFAULT, COLOR_DEFAULT, 0); }, 4, 1,
     [] {
         // The x takes the right half of the wide character, and half a character cannot be shown,
         // so its left cell turns blank. The flush therefore writes a space and then x.
         screen_put_text(0, 0, 2, "\xe4\xb8\xad", COLOR_DEFAULT, COLOR_DEFAULT, 0);
         screen_put_text(1, 0, 1, "x", COLOR_DEFAULT, COLOR_DEFAULT, 0);
     },
     R"(\e[?2026h\e[?25l\e[1;1H\e[0;39;49m x\e[0m\e[?2026l)"},
    {"combining_mark_in_one_cell", 4, 1, nothing, 4, 1,
     [] { EXPECT_EQ(screen_put_text(0, 0, 4, "e\xcc\x81", COLOR_DEFAULT, COLOR_DEFAULT, 0), 1); },
     R"(\e[?2026h\e[?25l\e[1;1H\e[0;39;49m)" "e\xcc\x81" R"(\e[0m\e[?2026l)"},
    {"size_change_repaints_everything", 4, 2,
     [] { screen_put_text(1, 0, 4, "ab", RED, COLOR_DEFAULT, 0); }, 3, 1, nothing,
     R"(\e[?2026h\e[?25l\e[0m\e[2J\e[1;1H\e[0;39;49m   \e[0m\e[?2026l)"},
    {"invalidate_repaints_everything", 2, 1, [] { screen_put_text(0, 0, 2, "ab", RED, COLOR_DEFAULT, 0); }, 2, 1,
     [] {
         // The text equals what is already shown, so without the invalidation this flush would
         // write no cell at all.
         screen_put_text(0, 0, 2, "ab", RED, COLOR_DEFAULT, 0);
         screen_invalidate();
     },
     R"(\e[?2026h\e[?25l\e[0m\e[2J\e[1;1H\e[0;38;2;255;0;0;49mab\e[0m\e[?2026l)"},
    {"visible_cursor", 4, 2, nothing, 4, 2, [] { screen_set_cursor(1, 1, true); },
     R"(\e[?2026h\e[?25l\e[0m\e[2;2H\e[?25h\e[?2026l)"},
    {"cursor_outside_screen_stays_hidden", 4, 2, nothing, 4, 2, [] { screen_set_cursor(4, 0, true); },
     R"(\e[?2026h\e[?25l\e[0m\e[?2026l)"},
    {"halfblock", 2, 1, nothing, 2, 1, [] { screen_put_halfblock(1, 0, 0x102030, 0x405060); },
     R"(\e[?2026h\e[?25l\e[1;2H\e[0;38;2;16;32;48;48;2;64;80;96m)" "\xe2\x96\x80" R"(\e[0m\e[?2026l)"},
    {"invalid_byte_drawn_as_question_mark", 2, 1, nothing, 2, 1,
     [] { screen_put_text(0, 0, 2, "\xff", COLOR_DEFAULT, COLOR_DEFAULT, 0); },
     R"(\e[?2026h\e[?25l\e[1;1H\e[0;39;49m?\e[0m\e[?2026l)"},
    {"fill_colours_one_style_sequence", 3, 2, nothing, 3, 2,
     [] { screen_fill(0, 0, 3, 2, COLOR_DEFAULT, 0x121212, 0); },
     R"(\e[?2026h\e[?25l\e[1;1H\e[0;39;48;2;18;18;18m   \e[2;1H   \e[0m\e[?2026l)"},
};

// Adds nothing to the base class; it gives the parameterised tests their name and parameter type.
class FlushTable : public testing::TestWithParam<FlushCase> {};

TEST_P(FlushTable, Bytes)
{
    const FlushCase &c = GetParam();
    start_shown(c.columns, c.rows);
    screen_begin_frame_size(c.columns, c.rows);
    c.before();
    // Makes the before frame the one on the terminal. Its bytes are dropped, since the flush after
    // it is the one under test.
    render();
    screen_begin_frame_size(c.new_columns, c.new_rows);
    c.after();
    EXPECT_EQ(render(), c.expected);
    // Whatever was written is now shown: the same frame again writes no cell, only the
    // bracket, the reset and what follows it (the cursor, when shown).
    std::string ending = c.expected.substr(c.expected.rfind(R"(\e[0m)"));
    EXPECT_EQ(render(), R"(\e[?2026h\e[?25l)" + ending);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Screen, FlushTable, testing::ValuesIn(FLUSH_CASES),
                         [](const testing::TestParamInfo<FlushCase> &info) { return info.param.name; });

// One drawing test on a single row of 8 columns. The text and widths describe the whole row,
// blanks included.
struct PutCase {
    const char *name;
    std::function<int()> draw;  // returns what its last drawing call returned
    std::string text;           // row 0 after drawing
    std::string widths;
    int used;                   // the columns that call reports
};

// The columns used follow the layout and not what was visible, so clipped characters still count.
// A wide character is written whole or not at all. Literals such as "\x1b" "b" are split because a
// hex escape would otherwise swallow the next letter. In the case about cell room, e and five
// two-byte marks fill 11 bytes and the sixth mark is dropped.
const PutCase PUT_CASES[] = {
    {"plain", [] { return screen_put_text(0, 0, 8, "abc", 0, 0, 0); }, "abc     ", "11111111", 3},
    {"cut_at_max_width", [] { return screen_put_text(1, 0, 3, "abcdef", 0, 0, 0); }, " abc    ", "11111111", 3},
    {"cut_at_screen_edge", [] { return screen_put_text(6, 0, 10, "abcdef", 0, 0, 0); }, "      ab", "11111111", 2},
    {"tab_is_one_space", [] { return screen_put_text(0, 0, 8, "a\tb", 0, 0, 0); }, "a b     ", "11111111", 3},
    {"controls_not_drawn", [] { return screen_put_text(0, 0, 8, "a\x01\x1b" "b", 0, 0, 0); }, "ab      ", "11111111", 2},
    {"wide_characters", [] { return screen_put_text(0, 0, 8, "\xe4\xb8\xad\xe6\x96\x87", 0, 0, 0); },
     "\xe4\xb8\xad\xe6\x96\x87    ", "20201111", 4},
    {"wide_character_beyond_max_width", [] { return screen_put_text(0, 0, 3, "a\xe4\xb8\xad\xe6\x96\x87", 0, 0, 0); },
     "a\xe4\xb8\xad     ", "12011111", 3},
    {"combining_marks_join_base", [] { return screen_put_text(0, 0, 8, "e\xcc\x81\xcc\xa7x", 0, 0, 0); },
     "e\xcc\x81\xcc\xa7x      ", "11111111", 2},
    {"combining_marks_beyond_cell_room_dropped",
     [] { return screen_put_text(0, 0, 8, "e\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85\xcc\x86", 0, 0, 0); },
     "e\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85       ", "11111111", 1},
    {"leading_combining_mark_dropped", [] { return screen_put_text(0, 0, 8, "\xcc\x81" "a", 0, 0, 0); },
     "a       ", "11111111", 1},
    {"joiner_and_variation_selector_ignored",
     [] { return screen_put_text(0, 0, 8, "a\xe2\x80\x8d\xef\xb8\x8f" "b", 0, 0, 0); }, "ab      ", "11111111", 2},
    {"negative_left_keeps_layout", [] { return screen_put_text(-1, 0, 8, "abc", 0, 0, 0); }, "bc      ", "11111111", 3},
    {"clip_keeps_layout",
     [] {
         // The clip leaves columns 2 to 4, so cde appears in its usual place, while the result is
         // 8 as for the unclipped text.
         screen_set_clip(2, 0, 3, 1);
         return screen_put_text(0, 0, 8, "abcdefgh", 0, 0, 0);
     },
     "  cde   ", "11111111", 8},
    {"wide_character_across_clip_edge_not_written",
     [] {
         // The wide character would take columns 1 and 2, but the clip ends after column 1.
         // Neither half is written, yet its two columns count: 1 + 2 = 3.
         screen_set_clip(0, 0, 2, 1);
         return screen_put_text(0, 0, 8, "a\xe4\xb8\xad", 0, 0, 0);
     },
     "a       ", "11111111", 3},
    {"empty_clip_draws_nothing",
     [] {
         // A negative width makes the clip empty; it is not turned round to cover columns on the
         // left.
         screen_set_clip(3, 0, -1, 1);
         return screen_put_text(0, 0, 8, "abcdefgh", 0, 0, 0);
     },
     "        ", "11111111", 8},
    {"fit_adds_ellipsis", [] { return screen_put_text_fit(0, 0, 6, "Bonjour tout", 0, 0, 0); },
     "Bonjo\xe2\x80\xa6  ", "11111111", 6},
    {"fill_over_wide_half_blanks_other_half",
     [] {
         // The fill covers the left half at column 2 alone, and column 3 must be blanked with it
         // so that no continuation is left without its character. The value returned is that of
         // the text call.
         int used = screen_put_text(2, 0, 2, "\xe4\xb8\xad", 0, 0, 0);
         screen_fill(2, 0, 1, 1, 0, 0, 0);
         return used;
     },
     "        ", "11111111", 2},
    {"wide_over_wide_offset_by_one",
     [] {
         // The second character starts on the right half of the first, at column 3, so column 2 is
         // left as an ordinary blank of width 1.
         screen_put_text(2, 0, 2, "\xe4\xb8\xad", 0, 0, 0);
         return screen_put_text(3, 0, 2, "\xe6\x96\x87", 0, 0, 0);
     },
     "   \xe6\x96\x87   ", "11120111", 2},
    {"mark_after_wide_character_joins_it", [] { return screen_put_text(0, 0, 8, "\xe4\xb8\xad\xcc\x81", 0, 0, 0); },
     "\xe4\xb8\xad\xcc\x81      ", "20111111", 2},
    {"mark_of_clipped_character_not_moved_to_previous",
     [] {
         // The b is clipped away, and its mark must go with it. Attaching the mark to the last
         // cell written would put it on the a.
         screen_set_clip(0, 0, 1, 1);
         return screen_put_text(0, 0, 8, "ab\xcc\x81", 0, 0, 0);
     },
     "a       ", "11111111", 2},
};

class PutTable : public testing::TestWithParam<PutCase> {};

TEST_P(PutTable, Cells)
{
    const PutCase &c = GetParam();
    // Beginning a frame blanks the cells and drops the clip, so a clip set by an earlier case does
    // not reach this one.
    screen_begin_frame_size(8, 1);
    // Has to come before the two checks below, because this call does the drawing.
    EXPECT_EQ(c.draw(), c.used);
    EXPECT_EQ(row_text(0), c.text);
    EXPECT_EQ(row_widths(0), c.widths);
}

INSTANTIATE_TEST_SUITE_P(Screen, PutTable, testing::ValuesIn(PUT_CASES),
                         [](const testing::TestParamInfo<PutCase> &info) { return info.param.name; });

TEST(Screen, PutTextReturnsColumnsUsed)
{
    // Covers the edges of an 8 x 1 screen. A row above or below gives 0, as does a start at column
    // 8, an empty or null text or no room. Starting at -1 still gives 3, since the column off the
    // left edge counts, whereas text running off the right edge stops counting there.
    const struct {
        int left, top, max;
        const char *text;
        int used;
    } cases[] = {
        {0, 0, 8, "abc", 3},
        {1, 0, 3, "abcdef", 3},
        {6, 0, 10, "abcdef", 2},
        {0, 0, 8, "\xe4\xb8\xad\xe6\x96\x87", 4},
        {7, 0, 8, "\xe4\xb8\xad", 0},
        {0, 0, 8, "e\xcc\x81x", 2},
        {-1, 0, 8, "abc", 3},
        {0, 0, 8, "", 0},
        {0, 0, 8, nullptr, 0},
        {0, 1, 8, "abc", 0},
        {0, -1, 8, "abc", 0},
        {0, 0, 0, "abc", 0},
        {8, 0, 8, "abc", 0},
    };
    for (const auto &c : cases) {
        screen_begin_frame_size(8, 1);
        // The null text is replaced in the message, because streaming a null character pointer is
        // undefined.
        EXPECT_EQ(screen_put_text(c.left, c.top, c.max, c.text, 0, 0, 0), c.used)
            << c.left << "," << c.top << " max " << c.max << " " << (c.text ? c.text : "(null)");
    }
    // Clipped text keeps its layout, so the columns used do not depend on the clip.
    screen_begin_frame_size(8, 1);
    screen_set_clip(2, 0, 3, 1);
    EXPECT_EQ(screen_put_text(0, 0, 8, "abcdefgh", 0, 0, 0), 8);
}

TEST(Screen, FillRespectsClipAndColours)
{
    screen_begin_frame_size(6, 3);
    // The clip reaches past the 6 x 3 screen on purpose. Together with the fill from 0,0 it leaves
    // columns 1 and 2 of rows 1 and 2.
    screen_set_clip(1, 1, 10, 10);
    screen_fill(0, 0, 3, 3, 0x111111, 0x222222, ATTR_DIM);
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 6; col++) {
            const Cell *cell = screen_cell(col, row);
            bool inside = row >= 1 && col >= 1 && col < 3;
            EXPECT_EQ(cell->background, inside ? 0x222222u : COLOR_DEFAULT) << col << "," << row;
            EXPECT_EQ(cell->foreground, inside ? 0x111111u : COLOR_DEFAULT) << col << "," << row;
            EXPECT_EQ(cell->attributes, inside ? ATTR_DIM : 0) << col << "," << row;
        }
    }
    // A negative width or a zero height must fill nothing. Cell (1, 1) lies inside the clip that
    // is still set, so it would change if either call drew.
    screen_fill(0, 0, -1, 3, 0x333333, 0x333333, 0);
    screen_fill(0, 0, 3, 0, 0x333333, 0x333333, 0);
    EXPECT_EQ(screen_cell(1, 1)->background, 0x222222u);
}

TEST(Screen, BeginFrameBlanksAndResets)
{
    screen_begin_frame_size(5, 2);
    screen_put_text(0, 0, 5, "hello", RED, RED, ATTR_BOLD);
    screen_set_clip(1, 1, 1, 1);
    // The size is the same as before, so the blanking checked below comes from beginning a frame
    // and not from a resize.
    screen_begin_frame_size(5, 2);
    EXPECT_EQ(row_text(0), "     ");
    EXPECT_EQ(screen_cell(0, 0)->foreground, COLOR_DEFAULT);
    EXPECT_EQ(screen_cell(0, 0)->attributes, 0);
    int left, top, right, bottom;
    screen_get_clip(&left, &top, &right, &bottom);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    // Without a clip the right and bottom edges are a bound far beyond the screen, not the
    // screen's own size.
    EXPECT_EQ(right, 1048576);
    EXPECT_EQ(bottom, 1048576);
    // The clip is set as position and size but read back as edges. The negative width is taken as
    // 0, which puts the right edge at 2, and the bottom is 3 + 5 = 8.
    screen_set_clip(2, 3, -4, 5);
    screen_get_clip(&left, &top, &right, &bottom);
    EXPECT_EQ(right, 2);
    EXPECT_EQ(bottom, 8);
}

TEST(Screen, UnknownSizeFallsBackTo80By24)
{
    screen_begin_frame_size(0, 0);
    EXPECT_EQ(screen_width(), 80);
    EXPECT_EQ(screen_height(), 24);
    // Columns and rows count from 0, so 80 and 24 are the first ones outside and give null, while
    // (79, 23) is the last cell.
    EXPECT_EQ(screen_cell(80, 0), nullptr);
    EXPECT_EQ(screen_cell(0, 24), nullptr);
    EXPECT_NE(screen_cell(79, 23), nullptr);
}

// The size comes from the terminal of standard output when it has one; otherwise 80 x 24.
TEST(Screen, BeginFrameWithoutTerminal)
{
    // On a real terminal the size would be that of its window, so the fixed numbers below hold
    // only when output goes elsewhere.
    if (isatty(STDOUT_FILENO))
        GTEST_SKIP() << "standard output is a terminal";
    screen_begin_frame();
    EXPECT_EQ(screen_width(), 80);
    EXPECT_EQ(screen_height(), 24);
}

} // namespace
