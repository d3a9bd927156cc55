// text: UTF-8, code point widths, measuring and cutting text to columns, durations.
//
// Data: three sorted constant tables of code point ranges (zero width, double width,
// never drawn), searched by binary search. Everything here is a pure function.
#include "tui/term/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/str.h"

namespace {

struct CodeRange {
    uint32_t first;
    uint32_t last;
};

// Code points that take no column (combining marks, joiners, format characters).
constexpr CodeRange ZERO_WIDTH[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF},
    {0x05C1, 0x05C2}, {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
    {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
    {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0x1F3FB, 0x1F3FF}, {0xE0100, 0xE01EF},
};

// Code points drawn two columns wide (East Asian wide and full-width, emoji).
constexpr CodeRange DOUBLE_WIDTH[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202},
    {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF},
    {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Code points no cell and no window title ever carries: the bidirectional controls
// (embeddings, overrides, isolates, marks), which let a terminal that reorders text
// display a name other than the one sent; the invisible format characters; and the
// Hangul fillers, which draw as blanks that look like nothing was written. They are
// dropped and take no column.
constexpr CodeRange NEVER_DRAWN[] = {
    {0x061C, 0x061C}, {0x115F, 0x1160}, {0x200B, 0x200F}, {0x202A, 0x202E},
    {0x2060, 0x206F}, {0x3164, 0x3164}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0},
};

// True when cp lies in one of the sorted ranges.
template <size_t N>
bool in_ranges(const CodeRange (&ranges)[N], uint32_t cp)
{
    const CodeRange *end = ranges + N;
    const CodeRange *it = std::upper_bound(ranges, end, cp,
                                           [](uint32_t v, const CodeRange &r) { return v < r.first; });
    return it != ranges && cp <= (it - 1)->last;
}

} // namespace

uint32_t text_utf8_next(const char *bytes, size_t length, size_t *used)
{
    size_t dummy;
    if (used == nullptr)
        used = &dummy;
    if (bytes == nullptr || length == 0) {
        *used = 0;
        return 0;
    }
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    if (b[0] < 0x80) {
        *used = 1;
        return b[0];
    }
    size_t need;
    uint32_t cp;
    uint32_t minimum;
    if ((b[0] & 0xE0) == 0xC0) {
        need = 2;
        cp = b[0] & 0x1F;
        minimum = 0x80;
    } else if ((b[0] & 0xF0) == 0xE0) {
        need = 3;
        cp = b[0] & 0x0F;
        minimum = 0x800;
    } else if ((b[0] & 0xF8) == 0xF0) {
        need = 4;
        cp = b[0] & 0x07;
        minimum = 0x10000;
    } else {
        *used = 1;
        return TEXT_REPLACEMENT;
    }
    if (length < need) {
        *used = 1;
        return TEXT_REPLACEMENT;
    }
    for (size_t i = 1; i < need; i++) {
        if ((b[i] & 0xC0) != 0x80) {
            *used = 1;
            return TEXT_REPLACEMENT;
        }
        cp = (cp << 6) | (b[i] & 0x3F);
    }
    *used = need;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return TEXT_REPLACEMENT;
    return cp;
}

int text_utf8_write(uint32_t cp, char out[5])
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = TEXT_REPLACEMENT;
    int n;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        out[0] = static_cast<char>(0xF0 | (cp >> 18));
        out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    out[n] = '\0';
    return n;
}

bool text_never_drawn(uint32_t cp)
{
    return cp >= 0x61C && in_ranges(NEVER_DRAWN, cp);
}

int text_char_width(uint32_t cp)
{
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
        return 0;
    if (cp < 0x300)
        return 1;
    if (in_ranges(ZERO_WIDTH, cp) || text_never_drawn(cp))
        return 0;
    if (in_ranges(DOUBLE_WIDTH, cp))
        return 2;
    return 1;
}

int text_width(std::string_view text)
{
    int width = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t used = 0;
        uint32_t cp = text_utf8_next(text.data() + pos, text.size() - pos, &used);
        width += text_char_width(cp);
        pos += used;
    }
    return width;
}

int text_fit(std::string_view text, int max_columns, char *out, size_t size)
{
    if (out == nullptr || size == 0)
        return 0;
    out[0] = '\0';
    if (text.empty() || max_columns <= 0)
        return 0;
    // A text that fits both the columns and the buffer is kept whole.
    int total = text_width(text);
    if (total <= max_columns && text.size() < size) {
        memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
        return total;
    }
    // Otherwise as much as leaves a column and the bytes for the ellipsis; without room
    // for it nothing is written, so that a cut text never looks whole.
    static constexpr char ELLIPSIS[] = "\u2026";
    if (size < sizeof ELLIPSIS)
        return 0;
    const size_t byte_budget = size - sizeof ELLIPSIS;
    const int column_budget = max_columns - 1;
    size_t length = 0;
    int width = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t used = 0;
        uint32_t cp = text_utf8_next(text.data() + pos, text.size() - pos, &used);
        int w = text_char_width(cp);
        if (width + w > column_budget || length + used > byte_budget)
            break;
        memcpy(out + length, text.data() + pos, used);
        length += used;
        width += w;
        pos += used;
    }
    memcpy(out + length, ELLIPSIS, sizeof ELLIPSIS);
    return width + 1;
}

void text_duration(double seconds, char *out, size_t size)
{
    if (!(seconds >= 0)) {
        str_copy(out, size, "0:00");
        return;
    }
    // Beyond any real duration; keeps the conversion to an integer defined.
    constexpr double LONGEST = 1e15;
    long s = static_cast<long>(std::min(seconds, LONGEST));
    if (s < 3600)
        str_format(out, size, "%ld:%02ld", s / 60, s % 60);
    else
        str_format(out, size, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
}
