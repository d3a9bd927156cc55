// frame: composes the picture of a turn from the Palette and the modules' state.
#include "tui/shell/frame.h"

#include <cstdlib>

#include "tui/model/account.h"
#include "tui/shell/header.h"
#include "tui/model/layout.h"
#include "tui/model/nav.h"
#include "tui/shell/player_bar.h"
#include "tui/shell/side_panel.h"
#include "tui/shell/sidebar.h"
#include "tui/shell/signin.h"
#include "tui/model/toast.h"
#include "tui/term/screen.h"
#include "tui/term/terminal.h"
#include "tui/ui/draw.h"
#include "tui/ui/modal.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"

// The size is spelled out in the text, while frame_compose tests FRAME_MIN_COLUMNS and
// FRAME_MIN_ROWS; keep them in step. The extern declaration in frame.h gives this const array
// external linkage.
const char FRAME_TOO_SMALL[] = "Agrandis la fenêtre (60 x 18 au moins)";

namespace {

// How covers are drawn, as last decided (UI thread only).
struct FramePictures {
    bool decided = false;           // frame_update_pictures ran once
    bool in_multiplexer = false;    // from the environment, at frame_start_pictures
    PictureSetting setting = PICTURE_SETTING_AUTO;
    bool setting_changed = false;
    // Compared with the terminal's current count, so an answer that arrives late leads to a new
    // decision.
    int replies = -1;               // terminal answers seen at the last decision
};

FramePictures g_pictures;

} // namespace

void frame_start_pictures()
{
    // Must run before the first frame_update_pictures, which reads this result to choose between
    // blocks and a protocol.
    g_pictures.in_multiplexer =
        picture_in_multiplexer(getenv("TERM"), getenv("TMUX"), getenv("STY"));
    // Inside a multiplexer the query is sent only if a protocol was already forced, so the
    // configured setting has to be stored before this call.
    if (!g_pictures.in_multiplexer || (g_pictures.setting != PICTURE_SETTING_AUTO &&
                                       g_pictures.setting != PICTURE_SETTING_BLOCKS))
        terminal_query_graphics();
}

void frame_set_picture_setting(PictureSetting setting)
{
    // The flag is only raised here; frame_update_pictures clears it once it has decided again.
    if (setting != g_pictures.setting)
        g_pictures.setting_changed = true;
    g_pictures.setting = setting;
}

bool frame_update_pictures(bool resized)
{
    TerminalGraphics graphics = terminal_graphics_known();
    // Cheap way out for the usual turn: with no resize, new setting or new reply, the earlier
    // decision stands.
    if (g_pictures.decided && !resized && !g_pictures.setting_changed &&
        graphics.replies == g_pictures.replies)
        return false;
    g_pictures.decided = true;
    g_pictures.setting_changed = false;
    g_pictures.replies = graphics.replies;
    int old_width = 0;
    int old_height = 0;
    // Kept for the comparison at the end, since screen_set_pictures replaces these values.
    PictureProtocol old = screen_pictures(&old_width, &old_height);
    if (g_pictures.setting == PICTURE_SETTING_BLOCKS ||
        (g_pictures.setting == PICTURE_SETTING_AUTO && g_pictures.in_multiplexer)) {
        screen_set_pictures(PICTURE_NONE, 0, 0, 0);
    } else {
        graphics = terminal_graphics();
        PictureProtocol protocol =
            picture_choose(g_pictures.setting, graphics, g_pictures.in_multiplexer);
        // 256 colours are assumed when the terminal's answers gave no count.
        screen_set_pictures(protocol, graphics.cell_width, graphics.cell_height,
                            graphics.colors > 0 ? graphics.colors : 256);
    }
    int width = 0;
    int height = 0;
    return screen_pictures(&width, &height) != old || width != old_width || height != old_height;
}

namespace {
// The page's part of the header (the search box): the top row from ten columns past the
// sidebar (after the history arrows) to two columns before the coin counter, as the clip.
void frame_draw_page_header(const PageOps &ops, const FrameLayout &layout)
{
    // With a sidebar of 24 and the coin counter at column 80, the box starts at 34 and is 80 - 2 -
    // 34 = 44 wide.
    int left = layout.sidebar + 10;
    int width = g_layout.coin_left - 2 - left;
    if (ops.draw_header == nullptr || width <= 0)
        return;
    screen_set_clip(left, 0, width, 1);
    ops.draw_header(left, 0, width);
    screen_reset_clip();
}
} // namespace

void frame_compose()
{
    // Comes before the early returns below, so the regions of the previous frame cannot be clicked
    // on the message or sign-in screen.
    region_reset();
    screen_begin_frame();
    const Palette &palette = theme_palette();
    int cols = screen_width();
    int rows = screen_height();
    // Stored even for a small terminal: the header menus opened by command are anchored on these
    // values.
    g_layout.columns = cols;
    g_layout.rows = rows;

    if (cols < FRAME_MIN_COLUMNS || rows < FRAME_MIN_ROWS) {
        screen_fill(0, 0, cols, rows, palette.text, palette.bg, 0);
        draw_text_centered(0, cols, rows / 2, FRAME_TOO_SMALL, palette.text, palette.bg, 0);
        return;
    }
    if (!account_signed_in()) {
        signin_draw(cols, rows);
        modal_draw();
        return;
    }

    // layout is used for the rest of this frame, and the copy in g_layout serves code that runs
    // between frames.
    FrameLayout layout = layout_compute(cols, g_nav.sidebar_collapsed, g_side_panel.mode != PANEL_CLOSED);
    g_layout.layout = layout;
    screen_fill(0, 0, cols, rows, palette.text, palette.bg, 0);
    sidebar_draw(layout.sidebar, rows - 4, layout.compact);
    // Must come before frame_draw_page_header, which reads the coin_left that header_draw sets.
    header_draw(layout);
    int page_width = layout.content_width - 3;
    // Two header rows and the bottom four are taken off: on 24 rows the page gets 18, rows 2 to
    // 19.
    int page_height = rows - 6;
    if (g_nav.count > 0)
        frame_draw_page_header(nav_page_ops(g_nav.current.kind), layout);
    screen_set_clip(layout.content_left, 2, page_width, page_height);
    if (g_nav.count > 0)
        nav_page_ops(g_nav.current.kind).draw(layout.content_left, 2, page_width, page_height);
    screen_reset_clip();
    if (layout.panel > 0) {
        screen_set_clip(cols - layout.panel, 0, layout.panel, rows - 4);
        side_panel_draw(cols - layout.panel, layout.panel, rows - 4);
        screen_reset_clip();
    }
    player_bar_draw(cols, rows);
    // Drawing order is stacking order: the toast covers the page and the player bar, and the modal
    // covers the toast.
    toast_draw(cols, rows);
    modal_draw();
}

bool frame_draw()
{
    frame_compose();
    return screen_flush();
}
