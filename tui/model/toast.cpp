// toast: toast_show and its drawing.
#include "tui/model/toast.h"

#include "common/str.h"
#include "tui/model/clock.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/ui/theme.h"

// Holds one message with its expiry time and paints it until then. Showing only writes g_toast; no
// timer clears it, as visibility is worked out from the time passed to each draw. Showing and
// drawing must therefore use the same clock.
ToastState g_toast; // UI thread only

namespace {
// Red the error tint leans toward.
constexpr uint32_t TOAST_ERROR_RED = 0xE5534B;
} // namespace

void toast_show_at(const char *text, int kind, int64_t now_ms)
{
    str_copy(g_toast.text, text != nullptr ? text : "");
    g_toast.kind = kind == TOAST_ERROR ? TOAST_ERROR : TOAST_INFO;
    g_toast.expiry_ms = now_ms + (g_toast.kind == TOAST_ERROR ? TOAST_ERROR_MS : TOAST_INFO_MS);
}

void toast_show(const char *text, int kind)
{
    toast_show_at(text, kind, clock_now_ms());
}

bool toast_visible(int64_t now_ms)
{
    // The end is exclusive: information shown at 1000 is last visible at 3999. Empty text is never
    // visible.
    return g_toast.text[0] != '\0' && now_ms < g_toast.expiry_ms;
}

void toast_draw_at(int cols, int rows, int64_t now_ms)
{
    if (!toast_visible(now_ms))
        return;
    const Palette &palette = theme_palette();
    int width = text_width(g_toast.text);
    int x;
    // The box is the text plus two columns each side. With cols 80 and width 20, x is 30 and the
    // box covers columns 28 to 51. Wider text is limited to cols - 8, leaving two free columns at
    // each edge.
    if (width + 4 < cols - 3) {
        x = (cols - width - 4) / 2 + 2;
    } else {
        width = cols - 8;
        x = 4;
    }
    uint32_t background = g_toast.kind == TOAST_ERROR ? screen_color_mix(palette.surface, TOAST_ERROR_RED, 0.35)
                                                      : palette.surface_hover;
    int row = rows - 6;
    screen_fill(x - 2, row, width + 4, 1, palette.text, background, 0);
    screen_put_text_fit(x, row, width, g_toast.text, palette.text, background, 0);
}

void toast_draw(int cols, int rows)
{
    toast_draw_at(cols, rows, clock_now_ms());
}

void toast_call_failed(const ApiResponse &response, const char *fallback)
{
    const char *text = api_failure_text(response, fallback);
    if (text != nullptr)
        toast_show(text, TOAST_ERROR);
}
