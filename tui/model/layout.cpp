// layout: the frame's layout table and the grouped number format.
#include "tui/model/layout.h"

#include "common/str.h"

FrameGeometry g_layout; // UI thread only

namespace {
// Width below which the content would be too narrow to share with a panel.
constexpr int LAYOUT_PANEL_MIN_CONTENT = 73;

FrameLayout layout_make(int sidebar, int cols, int panel)
{
    FrameLayout layout{};
    layout.sidebar = sidebar;
    layout.content_left = sidebar + 2;
    layout.panel = panel;
    layout.content_width = cols - sidebar - panel;
    layout.header_right = cols - panel;
    layout.compact = sidebar == 6;
    return layout;
}
} // namespace

FrameLayout layout_compute(int cols, bool collapsed, bool panel_selected)
{
    // A narrow sidebar (collapsed, or automatically below 90 columns) and the widths of
    // the panel it leaves room for.
    auto narrow = [&](bool user_collapsed) {
        if (!panel_selected)
            return layout_make(6, cols, 0);
        if (user_collapsed && cols >= 150)
            return layout_make(6, cols, 44);
        if (user_collapsed && cols >= 110)
            return layout_make(6, cols, 36);
        if (cols - 6 > LAYOUT_PANEL_MIN_CONTENT)
            return layout_make(6, cols, 30);
        return layout_make(6, cols, 0);
    };
    if (collapsed)
        return narrow(true);
    if (cols >= 140)
        return layout_make(34, cols, panel_selected ? (cols >= 150 ? 44 : 36) : 0);
    if (cols >= 110)
        return layout_make(30, cols, panel_selected ? 36 : 0);
    if (cols >= 90)
        return layout_make(26, cols, panel_selected && cols - 26 > LAYOUT_PANEL_MIN_CONTENT ? 30 : 0);
    return narrow(false);
}

void layout_format_thousands(int64_t value, char *out, size_t size)
{
    // Work on the magnitude as unsigned so that the most negative value has one too.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    char text[32];
    size_t used = 0;
    if (value < 0)
        text[used++] = '-';
    for (int i = count - 1; i >= 0; i--) {
        text[used++] = digits[i];
        if (i > 0 && i % 3 == 0)
            text[used++] = ' ';
    }
    text[used] = '\0';
    str_copy(out, size, text);
}
