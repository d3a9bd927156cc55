// frame: composes the picture of a turn from the Palette and the modules' state.
#include "tui/shell/frame.h"

#include "tui/shell/account.h"
#include "tui/shell/app.h"
#include "tui/shell/header.h"
#include "tui/shell/layout.h"
#include "tui/shell/nav.h"
#include "tui/shell/player_bar.h"
#include "tui/shell/side_panel.h"
#include "tui/shell/sidebar.h"
#include "tui/shell/signin.h"
#include "tui/shell/toast.h"
#include "tui/term/screen.h"
#include "tui/ui/draw.h"
#include "tui/ui/modal.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"

const char FRAME_TOO_SMALL[] = "Agrandis la fenêtre (60 x 18 au moins)";

void frame_compose()
{
    regions_reset();
    screen_begin_frame();
    const Palette &palette = theme_palette();
    int cols = screen_width();
    int rows = screen_height();
    g_app.term_columns = cols;
    g_app.term_rows = rows;
    g_frame.columns = cols;
    g_frame.rows = rows;

    if (cols < FRAME_MIN_COLUMNS || rows < FRAME_MIN_ROWS) {
        screen_fill(0, 0, cols, rows, palette.text, palette.bg, 0);
        draw_text_centered(0, cols, rows / 2, FRAME_TOO_SMALL, palette.text, palette.bg, 0);
        return;
    }
    if (!account_signed_in()) {
        signin_draw(cols, rows);
        draw_modal();
        return;
    }

    FrameLayout layout = layout_compute(cols, g_nav.sidebar_collapsed, g_panel.mode != PANEL_CLOSED);
    g_frame.layout = layout;
    screen_fill(0, 0, cols, rows, palette.text, palette.bg, 0);
    sidebar_draw(layout.sidebar, rows - 4, layout.compact);
    header_draw(layout);
    int page_width = layout.content_width - 3;
    int page_height = rows - 6;
    screen_set_clip(layout.content_left, 2, page_width, page_height);
    if (g_nav.count > 0)
        page_ops_for(g_nav.current.kind).draw(layout.content_left, 2, page_width, page_height);
    screen_reset_clip();
    if (layout.panel > 0) {
        screen_set_clip(cols - layout.panel, 0, layout.panel, rows - 4);
        side_panel_draw(cols - layout.panel, layout.panel, rows - 4);
        screen_reset_clip();
    }
    player_bar_draw(cols, rows);
    toast_draw(cols, rows);
    draw_modal();
}

bool frame_draw()
{
    frame_compose();
    return screen_flush();
}
