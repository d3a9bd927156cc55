// frame: composes the picture of a turn from the Palette and AppState. Until anything
// else is shown, the picture is the client's name centred on the theme background.
#include "tui/shell/frame.h"

#include "tui/shell/app.h"
#include "tui/term/screen.h"
#include "tui/ui/theme.h"

static constexpr char FRAME_MARK[] = "\u266b";
static constexpr char FRAME_NAME[] = " Tunora";

void frame_compose()
{
    screen_begin_frame();
    const Palette &palette = theme_palette();
    int columns = screen_width();
    int rows = screen_height();
    g_app.term_columns = columns;
    g_app.term_rows = rows;
    screen_fill(0, 0, columns, rows, palette.text, palette.bg, 0);

    int width = text_width(FRAME_MARK) + text_width(FRAME_NAME);
    int left = (columns - width) / 2;
    int top = (rows - 1) / 2;
    if (left < 0)
        left = 0;
    int used = screen_put_text(left, top, columns - left, FRAME_MARK, palette.primary, palette.bg, 0);
    screen_put_text(left + used, top, columns - left - used, FRAME_NAME, palette.text, palette.bg, ATTR_BOLD);
}

void frame_draw()
{
    frame_compose();
    screen_flush();
}
