// draw: scroll bars, headings, pills and tabs, aligned text, lines and gradients. Each is
// a function of its arguments and the active Palette; texts are shaped in fixed buffers
// on the stack.
#include "tui/ui/draw.h"

#include <algorithm>
#include <cstring>

#include "common/str.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/ui/theme.h"

// Composes small interface elements cell by cell, with colours passed in by the caller or read
// from theme_palette at the time of the call. Headings pass through draw_spaced_upper when the
// palette's spt flag is set. Pills and tabs share draw_button, which can also register a click
// region over the columns it has just drawn. Right-aligned and centred texts are fitted first,
// because the fitted width decides their start column. No function here relies on an earlier call
// to another.
void draw_vscrollbar(int x, int y, int height, int total, int visible, int offset,
                     uint32_t background)
{
    if (visible >= total || height <= 1)
        return;
    const Palette &p = theme_palette();
    // Positive because of the test above, so it can divide below; 64 bits keep visible * height
    // from overflowing on very long lists.
    int64_t span = static_cast<int64_t>(total) - visible;
    int64_t thumb = std::max<int64_t>(static_cast<int64_t>(visible) * height / total, 1);
    int64_t at = std::clamp<int64_t>(offset, 0, span);
    // The thumb is shorter than the bar, so it has room to travel and touches the bottom exactly
    // at the last offset. With height 10, total 100 and visible 25 the thumb is 2 cells and span
    // is 75: offset 30 gives start 3, offset 75 gives start 8, which covers rows 8 and 9.
    int64_t start = (height - thumb) * at / span;
    for (int i = 0; i < height; i++) {
        bool on_thumb = i >= start && i < start + thumb;
        screen_put_text(x, y + i, 1, on_thumb ? "\u2503" : "\u2502",
                        on_thumb ? p.primary : p.border, background, 0);
    }
}

namespace {
// Upper case of a code point as headings show it: a-z and à-þ (but ÷) move down by 32,
// œ becomes Œ.
uint32_t heading_upper(uint32_t c)
{
    // é (0xE9) becomes É (0xC9). Without its exception ÷ (0xF7) would turn into × (0xD7), and ÿ
    // (0xFF) stays outside the range because 32 below it lies ß.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return c - 32;
    if (c == 0x153)
        return 0x152;
    return c;
}
} // namespace

void draw_spaced_upper(const char *text, char *out, size_t size)
{
    if (size == 0)
        return;
    out[0] = '\0';
    if (text == nullptr)
        return;
    size_t length = 0;
    // One byte is held back for the terminator.
    size_t limit = size - 1;
    const char *s = text;
    size_t left = strlen(text);
    bool first = true;
    while (left > 0) {
        size_t used = 0;
        uint32_t c = text_utf8_next(s, left, &used);
        s += used;
        left -= used;
        char bytes[5];
        int n = text_utf8_write(heading_upper(c), bytes);
        // A combining mark stays on its letter; every other character gets a space first.
        bool gap = !first && text_char_width(c) != 0;
        // Space and character are counted together before either is written, so the output ends
        // neither in half a character nor in a stray space. With size 4, "abc" gives "A B": the
        // third letter would need 5 bytes out of 3.
        size_t need = static_cast<size_t>(n) + (gap ? 1 : 0);
        if (length + need > limit)
            break;
        if (gap)
            out[length++] = ' ';
        memcpy(out + length, bytes, static_cast<size_t>(n));
        length += static_cast<size_t>(n);
        first = false;
    }
    out[length] = '\0';
}

void draw_heading(int x, int y, int width, const char *text, uint32_t background)
{
    const Palette &p = theme_palette();
    if (p.spt) {
        char spaced[512];
        // Spacing comes before fitting, so that the width limit applies to the widened text.
        draw_spaced_upper(text, spaced, sizeof spaced);
        screen_put_text_fit(x, y, width, spaced, p.text, background, ATTR_BOLD);
        return;
    }
    screen_put_text_fit(x, y, width, text, p.text, background, ATTR_BOLD);
}

namespace {
// A pill or a tab: only the inactive background differs.
int draw_button(int x, int y, const char *label, bool active, uint32_t background,
                double inactive_mix, RegionClickFn on_click, int32_t index, int32_t flag,
                void *context)
{
    const Palette &p = theme_palette();
    char text[160];
    // A null label still gives a button, two blank columns wide.
    str_format(text, sizeof text, " %s ", label != nullptr ? label : "");
    int width;
    if (active)
        width = screen_put_text(x, y, text_width(text), text, p.bg, p.primary, ATTR_BOLD);
    else
        width = screen_put_text(x, y, text_width(text), text, p.text,
                                screen_color_mix(background, p.text, inactive_mix), 0);
    // The region takes the width returned by the drawing call, so the clickable columns match the
    // reported ones.
    if (on_click != nullptr)
        region_add_click(x, y, width, 1, on_click, index, flag, context);
    return width;
}
} // namespace

int draw_pill(int x, int y, const char *label, bool active, uint32_t background,
              RegionClickFn on_click, int32_t index, int32_t flag, void *context)
{
    return draw_button(x, y, label, active, background, 0.12, on_click, index, flag, context);
}

int draw_tab(int x, int y, const char *label, bool active, uint32_t background,
             RegionClickFn on_click, int32_t index, int32_t flag, void *context)
{
    return draw_button(x, y, label, active, background, 0.10, on_click, index, flag, context);
}

void draw_text_right(int right_x, int y, int max_width, const char *text,
                     uint32_t foreground, uint32_t background, int attributes)
{
    char fitted[1024];
    int width = text_fit(text, max_width, fitted, sizeof fitted);
    // right_x itself stays free: with right_x 80 and 5 columns of text, columns 75 to 79 are
    // written.
    screen_put_text(right_x - width, y, width, fitted, foreground, background, attributes);
}

void draw_text_centered(int x, int width, int y, const char *text, uint32_t foreground,
                        uint32_t background, int attributes)
{
    char fitted[1024];
    int used = text_fit(text, width, fitted, sizeof fitted);
    // An odd remainder leaves the extra column on the right: 7 columns in 20 start at x + 6.
    screen_put_text(x + (width - used) / 2, y, used, fitted, foreground, background, attributes);
}

void draw_hline(int x, int y, int count, uint32_t foreground, uint32_t background)
{
    for (int i = 0; i < count; i++)
        screen_put_text(x + i, y, 1, "\u2500", foreground, background, 0);
}

void draw_vline(int x, int y, int count, uint32_t foreground, uint32_t background)
{
    for (int i = 0; i < count; i++)
        screen_put_text(x, y + i, 1, "\u2502", foreground, background, 0);
}

void draw_gradient(int x, int y, int width, int height, uint32_t from, uint32_t to)
{
    if (width <= 0 || height <= 0)
        return;
    // A cell holds two colour samples, one above the other, which doubles the vertical steps. For
    // height 4 there are 8 samples, and row 1 takes positions 2/7 and 3/7.
    int samples = 2 * height;
    for (int row = 0; row < height; row++) {
        for (int j = 0; j < width; j++) {
            // A single column has no horizontal extent; the test avoids dividing by zero.
            double across = width > 1 ? static_cast<double>(j) / (width - 1) : 0.0;
            double upper_down = samples > 1 ? static_cast<double>(2 * row) / (samples - 1) : 0.0;
            double lower_down = samples > 1 ? static_cast<double>(2 * row + 1) / (samples - 1) : 0.0;
            screen_put_halfblock(x + j, y + row, screen_color_mix(from, to, (across + upper_down) / 2),
                                 screen_color_mix(from, to, (across + lower_down) / 2));
        }
    }
}
