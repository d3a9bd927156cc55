// Text field: byte-wise editing that never splits a character, the length limit, and
// the drawing with masking, scrolling and the terminal cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tui/term/screen.h"
#include "tui/ui/region.h"
#include "tui/ui/text_field.h"
#include "tui/ui/theme.h"
#include "ui_fixture.h"

namespace {

// Feeds key events to a text field and checks its bytes, its cursor (a byte offset) and whether it
// took the key. Further tests draw the field on a small test screen, then read back the cells and
// the cursor sequence sent to the terminal. The drawing tests share the screen, the click regions
// and the active field, so the fixture resets these before a test and between table rows. The last
// test passes texts and times to the typing pause, whose state carries over from one step to the
// next.
TextField field_with(const std::string &text, size_t cursor)
{
    TextField f{};
    // Only the bytes of the text are copied, so the terminating NUL comes from the zeroed struct.
    // Nothing checks the size here: callers must stay within the 255-byte limit. The cursor is
    // stored as given, even inside a character.
    memcpy(f.text, text.data(), text.size());
    f.cursor = cursor;
    return f;
}

const std::string E_ACUTE = "\u00e9";       // 2 bytes
const std::string EURO = "\u20ac";          // 3 bytes
const std::string SMILE = "\U0001F600";     // 4 bytes
const std::string COMBINING = "e\u0301";    // e + combining acute (1 + 2 bytes)

TEST(TextFieldEdit, Editing)
{
    // Character boundaries lie at bytes 0, 1, 3, 6 and 10, and the cursors in the table are such
    // offsets. Offset 2 is inside the second character: it is first brought back to 1, so a
    // backspace there removes the "a" and ends at 0.
    std::string mixed = "a" + E_ACUTE + EURO + SMILE;  // 1 + 2 + 3 + 4 = 10 bytes
    // Ctrl+w removes the spaces before the cursor, then the word before them. From 9 in "foo bar
    // " it passes the spaces down to 7 and the word down to 4. From 7 in "foo bar baz" there is no
    // space to skip, so bytes 4 to 6 go and both surrounding spaces stay.
    struct Case {
        const char *name;
        std::string text;
        size_t cursor;
        std::vector<InputEvent> keys;
        std::string want;
        size_t want_cursor;
    } cases[] = {
        {"typing 1 to 4 byte characters", "", 0,
         {char_event("a"), char_event(E_ACUTE.c_str()), char_event(EURO.c_str()), char_event(SMILE.c_str())},
         mixed, 10},
        {"typing in the middle", "ac", 1, {char_event("b")}, "abc", 2},
        {"backspace over 4 bytes", mixed, 10, {key_event(KEY_BACKSPACE)}, "a" + E_ACUTE + EURO, 6},
        {"backspace over 3 bytes", mixed, 6, {key_event(KEY_BACKSPACE)}, "a" + E_ACUTE + SMILE, 3},
        {"backspace over 2 bytes", mixed, 3, {key_event(KEY_BACKSPACE)}, "a" + EURO + SMILE, 1},
        {"backspace at the start", mixed, 0, {key_event(KEY_BACKSPACE)}, mixed, 0},
        {"backspace after a combining mark", COMBINING, 3, {key_event(KEY_BACKSPACE)}, "e", 1},
        {"delete a 2-byte character", mixed, 1, {key_event(KEY_DELETE)}, "a" + EURO + SMILE, 1},
        {"delete a 4-byte character", mixed, 6, {key_event(KEY_DELETE)}, "a" + E_ACUTE + EURO, 6},
        {"delete at the end", mixed, 10, {key_event(KEY_DELETE)}, mixed, 10},
        {"left steps over whole characters", mixed, 10,
         {key_event(KEY_LEFT), key_event(KEY_LEFT), key_event(KEY_LEFT)}, mixed, 1},
        {"left stops at 0", mixed, 1, {key_event(KEY_LEFT), key_event(KEY_LEFT)}, mixed, 0},
        {"right steps over whole characters", mixed, 0,
         {key_event(KEY_RIGHT), key_event(KEY_RIGHT), key_event(KEY_RIGHT), key_event(KEY_RIGHT),
          key_event(KEY_RIGHT)},
         mixed, 10},
        {"left over a combining mark", COMBINING, 3, {key_event(KEY_LEFT)}, COMBINING, 1},
        {"home and end", mixed, 3, {key_event(KEY_HOME)}, mixed, 0},
        {"end", mixed, 3, {key_event(KEY_END)}, mixed, 10},
        {"a cursor inside a character is brought back", mixed, 2, {key_event(KEY_BACKSPACE)},
         E_ACUTE + EURO + SMILE, 0},
        {"ctrl+u", mixed, 6, {char_event("u", true)}, "", 0},
        {"ctrl+w: spaces then a word", "foo bar  ", 9, {char_event("w", true)}, "foo ", 4},
        {"ctrl+w in the middle", "foo bar baz", 7, {char_event("w", true)}, "foo  baz", 4},
        {"ctrl+w twice", "foo bar", 7, {char_event("w", true), char_event("w", true)}, "", 0},
        {"ctrl+w over a multi-byte word", E_ACUTE + "t" + E_ACUTE + " caf" + E_ACUTE, 11,
         {char_event("w", true)}, E_ACUTE + "t" + E_ACUTE + " ", 6},
        {"ctrl+w at the start", "abc", 0, {char_event("w", true)}, "abc", 0},
        {"invalid typed bytes are not inserted", "ab", 2, {char_event("\x80")}, "ab", 2},
    };
    for (const Case &c : cases) {
        TextField f = field_with(c.text, c.cursor);
        // A key counts as handled even if it changes nothing, such as backspace at 0 or an invalid
        // typed byte.
        for (const InputEvent &key : c.keys)
            EXPECT_TRUE(text_field_edit(&f, key)) << c.name;
        EXPECT_EQ(std::string(f.text), c.want) << c.name;
        EXPECT_EQ(f.cursor, c.want_cursor) << c.name;
    }
}

TEST(TextFieldEdit, KeysLeftToOthers)
{
    InputEvent alt_x = char_event("x", false, true);
    InputEvent alt_left = key_event(KEY_LEFT);
    alt_left.alt = 1;
    InputEvent ctrl_left = key_event(KEY_LEFT);
    ctrl_left.ctrl = 1;
    // Ctrl alone does not make a letter an editing key: u and w are taken in the table above,
    // while a and r are refused here. A refused key must return false and leave text and cursor
    // untouched, so that the caller can use it.
    InputEvent keys[] = {char_event("a", true), char_event("r", true), alt_x, alt_left, ctrl_left,
                         key_event(KEY_ENTER), key_event(KEY_TAB), key_event(KEY_ESCAPE),
                         key_event(KEY_UP), key_event(KEY_DOWN), key_event(KEY_PAGE_DOWN),
                         press_event(0, 0)};
    for (const InputEvent &key : keys) {
        // The cursor stands in the middle so that a step in either direction would show.
        TextField f = field_with("abc", 1);
        EXPECT_FALSE(text_field_edit(&f, key)) << key.key;
        EXPECT_STREQ(f.text, "abc");
        EXPECT_EQ(f.cursor, 1u);
    }
}

TEST(TextFieldEdit, LengthLimit)
{
    // The limit is 255 bytes of text, and a character goes in whole or not at all. Two bytes at
    // 253 reach 255; at 254 they would need 256, so the length stays 254. The key is still
    // reported as handled.
    struct Case {
        const char *name;
        size_t used;  // bytes of "x" already there
        std::string typed;
        size_t want_length;
    } cases[] = {
        {"ascii into 254", 254, "a", 255},
        {"ascii into 255", 255, "a", 255},
        {"2 bytes into 253", 253, E_ACUTE, 255},
        {"2 bytes into 254", 254, E_ACUTE, 254},
        {"4 bytes into 251", 251, SMILE, 255},
        {"4 bytes into 252", 252, SMILE, 252},
    };
    for (const Case &c : cases) {
        TextField f = field_with(std::string(c.used, 'x'), c.used);
        EXPECT_TRUE(text_field_edit(&f, char_event(c.typed.c_str()))) << c.name;
        EXPECT_EQ(strlen(f.text), c.want_length) << c.name;
        EXPECT_EQ(f.cursor, c.want_length) << c.name;
    }

    TextField f{};
    // The first 255 keys fill the field; the 45 after them type another letter, so an overwrite at
    // the end would be visible.
    for (int i = 0; i < 300; i++)
        text_field_edit(&f, char_event(i < 255 ? "k" : "z"));
    EXPECT_EQ(std::string(f.text), std::string(255, 'k'));

    std::string long_text;
    for (int i = 0; i < 300; i++)
        long_text += E_ACUTE;
    // The 600 bytes are cut at a character boundary. 255 is odd and would split a 2-byte
    // character, so 254 remain, and the cursor goes to the new end.
    text_field_set(&f, long_text.c_str());
    EXPECT_EQ(strlen(f.text), 254u);  // 127 whole characters
    EXPECT_EQ(f.cursor, 254u);
    // A null text empties the field instead of leaving the old content.
    text_field_set(&f, nullptr);
    EXPECT_STREQ(f.text, "");
    EXPECT_EQ(f.cursor, 0u);
}

// Where the next flush would show the terminal cursor, or (-1, -1) when hidden.
std::pair<int, int> shown_cursor()
{
    screen_render();
    std::string bytes;
    terminal_out_take(&bytes);
    size_t show = bytes.rfind("\x1b[?25h");
    if (show == std::string::npos)
        return {-1, -1};
    // The search starts one byte before the show sequence, so it finds the sequence preceding it.
    // This relies on the cursor move being sent directly before the cursor is shown.
    size_t at = bytes.rfind("\x1b[", show - 1);
    int row = 0, column = 0;
    sscanf(bytes.c_str() + at, "\x1b[%d;%dH", &row, &column);
    // The terminal counts from 1 and names the row first; the result counts from 0 and puts the
    // column first.
    return {column - 1, row - 1};
}

class TextFieldDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        theme_apply("dark", nullptr);
        screen_begin_frame_size(40, 5);
        region_reset();
        text_field_deactivate();
    }
    // The tests activate fields that are local variables, so no field may stay active after a
    // test.
    void TearDown() override { text_field_deactivate(); }
};

TEST_F(TextFieldDraw, ShownTextAndCursor)
{
    // The field starts at column 5, so its text starts at 6 and has width - 2 cells. The cursor
    // needs a cell of its own: at width 10, 7 of the 8 cells hold letters and it stands at 6 + 7 =
    // 13. Of double-width characters only three fit in those 7 cells, which gives 6 + 6 = 12. In
    // the masked row byte 3 lies after two characters, hence column 8.
    struct Case {
        const char *name;
        std::string text;
        size_t cursor;
        bool masked, focused;
        int width;
        std::string shown;  // cells x + 1 .. x + width - 2
        int cursor_column;  // -1: hidden
    } cases[] = {
        {"placeholder", "", 0, false, false, 12, "Rechercher", -1},
        {"empty with the focus", "", 0, false, true, 12, "          ", 6},
        {"short text", "abc", 3, false, true, 12, "abc       ", 9},
        {"without the focus", "abc", 3, false, false, 12, "abc       ", -1},
        {"masked", "p" + E_ACUTE + "ss", 3, true, true, 12, "\u2022\u2022\u2022\u2022      ", 8},
        {"scrolled to the cursor", "abcdefghijklmnop", 16, false, true, 10, "jklmnop ", 13},
        {"cursor at the start is not scrolled", "abcdefghijklmnop", 0, false, true, 10, "abcdefgh", 6},
        {"wide characters scroll whole", "\u65e5\u672c\u8a9e\u30c6\u30ad\u30b9\u30c8", 21, false, true,
         10, "\u30ad\u30b9\u30c8  ", 12},
        {"masked and scrolled", std::string(20, 'x'), 20, true, true, 10,
         "\u2022\u2022\u2022\u2022\u2022\u2022\u2022 ", 13},
    };
    for (const Case &c : cases) {
        // Each row needs an empty screen and no active field, which gtest arranges only once per
        // test.
        SetUp();
        TextField f = field_with(c.text, c.cursor);
        f.masked = c.masked;
        if (c.focused)
            text_field_activate(&f);
        text_field_draw(&f, 5, 2, c.width, "Rechercher", theme_palette().bg);
        EXPECT_EQ(screen_row(2, 6, c.width - 2), c.shown) << c.name;
        auto [column, row] = shown_cursor();
        EXPECT_EQ(column, c.cursor_column) << c.name;
        if (c.cursor_column >= 0) {
            EXPECT_EQ(row, 2) << c.name;
        }
        // The field goes out of scope with this iteration, so it must give up the focus first.
        text_field_deactivate();
    }
}

TEST_F(TextFieldDraw, ColoursAndClick)
{
    const Palette &p = theme_palette();
    TextField f{};
    text_field_draw(&f, 2, 1, 12, "Nom", p.bg_elevated);
    // At column 2 and width 12 the field covers columns 2 to 13, so 14 must keep the default
    // background.
    uint32_t field_bg = screen_color_mix(p.bg_elevated, p.text, 0.1);
    EXPECT_EQ(screen_cell(2, 1)->background, field_bg);
    EXPECT_EQ(screen_cell(13, 1)->background, field_bg);
    EXPECT_EQ(screen_cell(14, 1)->background, COLOR_DEFAULT);
    EXPECT_EQ(screen_cell(3, 1)->foreground, p.text_muted);
    EXPECT_EQ(screen_cell(3, 1)->attributes, ATTR_ITALIC);

    // A click gives the field the focus with the cursor at the end.
    text_field_set(&f, "bonjour");
    f.cursor = 2;
    ClickMemory memory{};
    // The click uses the region registered by the draw above, although the text was set
    // afterwards. Column 13 is the last cell of the field, and the cursor goes from 2 to the end
    // at 7.
    EXPECT_TRUE(region_route_mouse(press_event(13, 1), &memory, 0, true));
    EXPECT_EQ(text_field_active(), &f);
    EXPECT_EQ(f.cursor, 7u);
}

} // namespace

// The typing pause: a pure step over (text, time); it runs out once the text has stayed
// the same for more than the pause, and every change starts it again.
TEST(TypingPause, RunsOutAfterTheTextStaysTheSame)
{
    // The due time is the last change plus the pause plus 1: a change at 300 gives 300 + 400 + 1 =
    // 701. Later calls with the same text leave it there.
    struct Step {
        const char *text;
        int64_t now_ms;
        bool paused;
        int64_t due_ms;
    } steps[] = {
        {"", 0, false, 401},      // first sight of the text starts the pause
        {"a", 100, false, 501},   // a change starts it again
        {"ab", 300, false, 701},
        {"ab", 700, false, 701},  // exactly the pause: not yet
        {"ab", 701, true, 701},
        {"ab", 5000, true, 701},
        {"abc", 5001, false, 5402},
        {"ab", 5002, false, 5403}, // going back is a change too
    };
    // The remembered text starts as something other than "", otherwise the empty text of the first
    // step would not count as a change.
    TypingPause pause{};
    pause.changed_ms = -1;
    strcpy(pause.seen, "-");
    for (const Step &s : steps) {
        int64_t due_ms = -1;
        EXPECT_EQ(text_field_pause_step(pause, s.text, s.now_ms, 400, due_ms), s.paused) << s.text << " @" << s.now_ms;
        EXPECT_EQ(due_ms, s.due_ms) << s.text << " @" << s.now_ms;
    }
    // A reset records the text and its time, so the next step with "ab" is no change: 6400 is
    // exactly the pause and 6401 is past it.
    text_field_pause_reset(pause, "ab", 6000);
    int64_t due_ms = 0;
    EXPECT_FALSE(text_field_pause_step(pause, "ab", 6400, 400, due_ms));
    EXPECT_TRUE(text_field_pause_step(pause, "ab", 6401, 400, due_ms));
}
