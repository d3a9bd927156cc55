// Text rules shared by every drawing caller: UTF-8, widths, shortening, durations, blends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tui/term/screen.h"
#include "tui/term/text.h"

namespace {

struct Utf8Case {
    const char *name;
    std::string bytes;
    uint32_t codepoint;
    size_t used;
};

const Utf8Case UTF8_CASES[] = {
    {"empty", "", 0, 0},
    {"ascii", "A", 'A', 1},
    {"two_bytes", "\xc3\xa9", 0xE9, 2},
    {"three_bytes", "\xe2\x82\xac", 0x20AC, 3},
    {"four_bytes", "\xf0\x9f\x98\x80", 0x1F600, 4},
    {"highest", "\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
    {"only_first_is_decoded", "ab", 'a', 1},
    {"overlong_two", "\xc0\x80", 0xFFFD, 2},
    {"overlong_three", "\xe0\x80\xaf", 0xFFFD, 3},
    {"overlong_four", "\xf0\x80\x80\x80", 0xFFFD, 4},
    {"surrogate_low_end", "\xed\xa0\x80", 0xFFFD, 3},
    {"surrogate_high_end", "\xed\xbf\xbf", 0xFFFD, 3},
    {"above_unicode", "\xf4\x90\x80\x80", 0xFFFD, 4},
    {"cut_short", "\xe2\x82", 0xFFFD, 1},
    {"bad_continuation", "\xe2\x41\x41", 0xFFFD, 1},
    {"lone_continuation", "\x80", 0xFFFD, 1},
    {"five_byte_lead", "\xf8\x88\x80\x80\x80", 0xFFFD, 1},
    {"ff_byte", "\xff", 0xFFFD, 1},
};

class Utf8Table : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Table, Decodes)
{
    const Utf8Case &c = GetParam();
    size_t used = 99;
    EXPECT_EQ(text_utf8_next(c.bytes.data(), c.bytes.size(), &used), c.codepoint);
    EXPECT_EQ(used, c.used);
}

INSTANTIATE_TEST_SUITE_P(Text, Utf8Table, testing::ValuesIn(UTF8_CASES),
                         [](const testing::TestParamInfo<Utf8Case> &info) { return info.param.name; });

// The length bounds the decoder even when the bytes after it would complete a sequence.
TEST(Text, Utf8LengthIsRespected)
{
    const char bytes[] = "\xc3\xa9";
    size_t used = 0;
    EXPECT_EQ(text_utf8_next(bytes, 1, &used), 0xFFFDu);
    EXPECT_EQ(used, 1u);
}

TEST(Text, Utf8WriteRoundTrips)
{
    const struct {
        uint32_t codepoint;
        const char *bytes;
    } cases[] = {
        {'A', "A"}, {0x7F, "\x7f"}, {0x80, "\xc2\x80"}, {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"}, {0xFFFF, "\xef\xbf\xbf"}, {0x10000, "\xf0\x90\x80\x80"},
        {0x10FFFF, "\xf4\x8f\xbf\xbf"},
        // Not encodable: the replacement character instead.
        {0xD800, "\xef\xbf\xbd"}, {0x110000, "\xef\xbf\xbd"},
    };
    for (const auto &c : cases) {
        char out[5];
        int n = text_utf8_write(c.codepoint, out);
        EXPECT_EQ(std::string(out), c.bytes) << std::hex << c.codepoint;
        EXPECT_EQ(n, static_cast<int>(strlen(c.bytes)));
    }
}

TEST(Text, CharWidth)
{
    const struct {
        uint32_t codepoint;
        int width;
    } cases[] = {
        {0x00, 0}, {0x1F, 0}, {0x20, 1}, {'a', 1}, {0x7E, 1}, {0x7F, 0}, {0x9F, 0},
        {0xA0, 1}, {0x2FF, 1},
        // Zero-width ranges: edges, singles, the table's last entries.
        {0x300, 0}, {0x36F, 0}, {0x370, 1}, {0x5BF, 0}, {0x5C0, 1}, {0x5C7, 0},
        {0x670, 0}, {0xE31, 0}, {0xE32, 1}, {0x200B, 0}, {0x200F, 0}, {0x2010, 1},
        {0x20D0, 0}, {0xFEFF, 0}, {0x1F3FB, 0}, {0x1F3FF, 0}, {0xE0100, 0}, {0xE01EF, 0},
        {0xE01F0, 1},
        // Wide ranges (U+115F and U+1160, Hangul fillers, are never drawn: below).
        {0x10FF, 1}, {0x1100, 2}, {0x115E, 2}, {0x1161, 1}, {0x231A, 2}, {0x23F0, 2},
        {0x23F1, 1}, {0x2E80, 2}, {0x303E, 2}, {0x303F, 1}, {0x4E2D, 2}, {0xAC00, 2},
        {0xD7A3, 2}, {0xD7A4, 1}, {0xFF01, 2}, {0xFF61, 1}, {0x1F004, 2}, {0x1F300, 2},
        {0x1F600, 2}, {0x1F650, 1}, {0x1FAFF, 2}, {0x20000, 2}, {0x2FFFD, 2},
        {0x2FFFE, 1}, {0x3FFFD, 2}, {0x10FFFF, 1},
        // Glyphs the client draws itself are one column.
        {0x266B, 1}, {0x25CF, 1}, {0x2026, 1}, {0x2580, 1}, {0x2500, 1}, {0x2192, 1},
        {0xFFFD, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text_char_width(c.codepoint), c.width) << std::hex << "U+" << c.codepoint;
}

TEST(Text, TextWidth)
{
    const struct {
        std::string text;
        int width;
    } cases[] = {
        {"", 0},
        {"Bonjour", 7},
        {"\xe4\xb8\xad\xe6\x96\x87", 4},           // two ideographs
        {"e\xcc\x81", 1},                          // e + combining acute
        {"\xe2\x99\xab Tunora", 8},
        {"\xff\xfe", 2},                           // invalid bytes: one column each
        {"\xf0\x80\x80\x80", 1},                   // overlong: one replacement
        {"a\tb", 2},                               // control characters take no column
        {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 2},   // emoji with a skin-tone modifier
    };
    for (const auto &c : cases)
        EXPECT_EQ(text_width(c.text), c.width) << c.text;
    EXPECT_EQ(text_width(static_cast<const char *>(nullptr)), 0);
}

// Text from the service may carry characters that make a terminal show something other
// than what was sent: bidirectional controls reorder what follows them, invisible format
// characters and Hangul fillers make two names look alike. Every drawn string goes
// through text_width and screen_put_text: none of them may reach a cell, and they take no
// column; their neighbours in the tables are kept.
TEST(Text, InvisibleAndBidiCharactersAreNeverDrawn)
{
    const struct {
        uint32_t codepoint;
        bool dropped;
    } cases[] = {
        {0x202A, true}, {0x202B, true}, {0x202C, true}, {0x202D, true}, {0x202E, true},  // embeddings, overrides
        {0x2066, true}, {0x2067, true}, {0x2068, true}, {0x2069, true},                  // isolates
        {0x200E, true}, {0x200F, true}, {0x061C, true},                                   // marks
        {0x200B, true}, {0x200C, true}, {0x2060, true}, {0x2064, true}, {0x206F, true},  // invisible format
        {0xFEFF, true},
        {0x115F, true}, {0x1160, true}, {0x3164, true}, {0xFFA0, true},                  // Hangul fillers
        // Neighbours that stay.
        {0x061B, false}, {0x115E, false}, {0x1161, false}, {0x2010, false}, {0x2070, false},
        {0x3163, false}, {0x3165, false}, {0xFF9F, false}, {0xFFA1, false}, {0x0301, false},
    };
    for (const auto &c : cases) {
        char bytes[5];
        text_utf8_write(c.codepoint, bytes);
        std::string text = std::string("a") + bytes + "b" + bytes;
        EXPECT_EQ(text_never_drawn(c.codepoint), c.dropped) << std::hex << "U+" << c.codepoint;
        screen_begin_frame_size(8, 1);
        int used = screen_put_text(0, 0, 8, text, 0, 0, 0);
        std::string cells;
        for (int col = 0; col < 8; col++)
            cells += screen_cell(col, 0)->text;
        if (c.dropped) {
            EXPECT_EQ(text_char_width(c.codepoint), 0) << std::hex << "U+" << c.codepoint;
            EXPECT_EQ(text_width(text), 2) << std::hex << "U+" << c.codepoint;
            EXPECT_EQ(used, 2) << std::hex << "U+" << c.codepoint;
            EXPECT_EQ(cells, "ab      ") << std::hex << "U+" << c.codepoint;
        } else {
            EXPECT_NE(cells.find(bytes), std::string::npos) << std::hex << "U+" << c.codepoint;
            EXPECT_EQ(used, text_width(text)) << std::hex << "U+" << c.codepoint;
        }
    }
    // A name spoofed with an override draws as the bytes in their stored order.
    screen_begin_frame_size(12, 1);
    screen_put_text_fit(0, 0, 12, "\xe2\x80\xae" "3pm.exe\xe2\x81\xa9", 0, 0, 0);
    std::string row;
    for (int col = 0; col < 12; col++)
        row += screen_cell(col, 0)->text;
    EXPECT_EQ(row, "3pm.exe     ");
}

struct FitCase {
    const char *name;
    std::string text;
    int max;
    size_t size;
    std::string expected;
    int columns;
};

const FitCase FIT_CASES[] = {
    {"cut_with_ellipsis", "Bonjour tout le monde", 10, 64, "Bonjour t\xe2\x80\xa6", 10},
    {"fits_unchanged", "Bonjour tout le monde", 30, 64, "Bonjour tout le monde", 21},
    {"exact_fit_unchanged", "Bonjour", 7, 64, "Bonjour", 7},
    {"one_column_too_many", "Bonjour", 6, 64, "Bonjo\xe2\x80\xa6", 6},
    {"one_column_only", "Bonjour", 1, 64, "\xe2\x80\xa6", 1},
    {"zero_columns", "Bonjour", 0, 64, "", 0},
    {"negative_columns", "Bonjour", -3, 64, "", 0},
    {"empty_text", "", 5, 64, "", 0},
    {"wide_character_not_split", "ab\xe4\xb8\xad\xe6\x96\x87", 4, 64, "ab\xe2\x80\xa6", 3},
    {"wide_characters_fit", "\xe4\xb8\xad\xe6\x96\x87", 4, 64, "\xe4\xb8\xad\xe6\x96\x87", 4},
    {"combining_mark_kept", "caf\x65\xcc\x81 noir", 5, 64, "cafe\xcc\x81\xe2\x80\xa6", 5},
    {"invalid_bytes_copied", "\xff\xff\xff", 2, 64, "\xff\xe2\x80\xa6", 2},
    // The output buffer is too small: the text stops early, with the ellipsis when room.
    {"small_buffer_cuts", "abcdefgh", 20, 8, "abcd\xe2\x80\xa6", 5},
    {"tiny_buffer_without_ellipsis", "abcdefgh", 20, 3, "", 0},
    {"multibyte_not_split_by_buffer", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 20, 9,
     "\xc3\xa9\xc3\xa9\xe2\x80\xa6", 3},
    // A text that fits the columns and the buffer exactly stays whole; one that fits the
    // columns but not the buffer is cut with room left for the ellipsis's column.
    {"fills_the_buffer_exactly", "Bonjour", 7, 8, "Bonjour", 7},
    {"combining_mark_at_the_limit", "abc\xcc\x81", 3, 8, "abc\xcc\x81", 3},
    {"combining_mark_cut_by_buffer", "abc\xcc\x81", 3, 5, "a\xe2\x80\xa6", 2},
    {"buffer_cuts_at_the_column_limit", "abcdef", 6, 6, "ab\xe2\x80\xa6", 3},
};

class FitTable : public testing::TestWithParam<FitCase> {};

TEST_P(FitTable, Fits)
{
    const FitCase &c = GetParam();
    std::string out(c.size, 'X');
    int columns = text_fit(c.text, c.max, out.data(), c.size);
    EXPECT_EQ(std::string(out.c_str()), c.expected);
    EXPECT_EQ(columns, c.columns);
    EXPECT_LE(columns, std::max(c.max, 0));
    EXPECT_EQ(text_width(out.c_str()), columns);
}

INSTANTIATE_TEST_SUITE_P(Text, FitTable, testing::ValuesIn(FIT_CASES),
                         [](const testing::TestParamInfo<FitCase> &info) { return info.param.name; });

TEST(Text, FitNullText)
{
    char out[8] = "junk";
    EXPECT_EQ(text_fit(static_cast<const char *>(nullptr), 5, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

TEST(Text, FormatDuration)
{
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "0:00"}, {0.99, "0:00"}, {59.9, "0:59"}, {75, "1:15"}, {600, "10:00"},
        {3599.9, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"}, {86399, "23:59:59"},
        {360000, "100:00:00"}, {-1, "0:00"}, {-0.0001, "0:00"},
        {std::nan(""), "0:00"}, {-std::numeric_limits<double>::infinity(), "0:00"},
        // Beyond any real duration: still a number, never undefined behaviour.
        {std::numeric_limits<double>::infinity(), "277777777777:46:40"},
        {1e300, "277777777777:46:40"},
    };
    for (const auto &c : cases) {
        char out[32];
        text_duration(c.seconds, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.seconds;
    }
}

TEST(Text, FormatDurationSmallBuffer)
{
    char out[4] = "xxx";
    text_duration(3725, out, sizeof out);
    EXPECT_STREQ(out, "1:0");
}

TEST(Text, ColorMix)
{
    const struct {
        uint32_t a, b;
        double f;
        uint32_t mixed;
    } cases[] = {
        {0x000000, 0xFFFFFF, 0.5, 0x808080},
        {0xFFFFFF, 0x000000, 0.5, 0x808080},
        {0x102030, 0x506070, 0.25, 0x203040},
        {0x102030, 0x506070, 0.0, 0x102030},
        {0x102030, 0x506070, 1.0, 0x506070},
        {0x102030, 0x506070, -2.0, 0x102030},
        {0x102030, 0x506070, 7.0, 0x506070},
        {0x102030, 0x506070, std::nan(""), 0x102030},
        {0xFF0000, 0x00FF00, 0.5, 0x808000},
        {0x121212, 0x1DB954, 0.15, 0x142B1C},
    };
    for (const auto &c : cases)
        EXPECT_EQ(screen_color_mix(c.a, c.b, c.f), c.mixed) << std::hex << c.a << " " << c.b << " " << c.f;
}

} // namespace
