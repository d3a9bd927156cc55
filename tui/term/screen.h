// screen: the off-screen grid of character cells and the renderer that flushes it.
//
// Every turn the UI thread starts a frame (screen_begin_frame blanks the current cells),
// composes the whole picture with screen_fill / screen_put_text / screen_put_halfblock,
// then screen_flush compares the current cells with the shown cells (what the terminal
// displays since the last flush) and writes only the differences through the terminal
// output buffer, inside one synchronized-update bracket, with 24-bit colour sequences.
//
// The text rules the drawing shares (UTF-8, widths, cutting to columns) live in text.h;
// the colour blend here is a pure function, usable from any thread. The Screen itself is
// one process-wide record owned by the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "tui/term/picture.h"

// The terminal's own default colour (foreground or background).
constexpr uint32_t COLOR_DEFAULT = 0xFF000000u;

// Cell attribute bits.
enum : uint8_t {
    ATTR_BOLD = 1,
    ATTR_DIM = 2,
    ATTR_ITALIC = 4,
    ATTR_UNDERLINE = 8,
    ATTR_REVERSE = 16,
};

// One character cell.
struct Cell {
    char text[12];        // UTF-8 glyph plus combining marks, NUL-terminated; "" for the
                          // right half of a wide character
    uint32_t foreground;  // 0xRRGGBB or COLOR_DEFAULT
    uint32_t background;  // 0xRRGGBB or COLOR_DEFAULT
    uint8_t attributes;   // ATTR_* bits
    uint8_t width;        // 1 normal, 2 left half of a wide character, 0 right half
    uint16_t picture;     // the frame's picture placed over this cell (1-based), 0 none;
                          // any drawing into the cell clears it
};

// --- Frame life cycle (UI thread) ---

// Re-reads the terminal size (80 x 24 when unknown), resizes, blanks every cell, resets
// the clip and hides the cursor.
void screen_begin_frame();
// Same, for a given size (columns and rows below 1 count as 80 and 24).
void screen_begin_frame_size(int columns, int rows);
// Appends the differences between the current and the shown cells to the terminal
// output buffer (without writing it) and records them as shown. True when a cell was
// written (any difference, or a full repaint).
bool screen_render();
// screen_render, then writes the output buffer to the terminal; returns what it returned.
bool screen_flush();
// The next flush repaints every cell.
void screen_invalidate();
int screen_width();
int screen_height();
// The current (being composed) cell at a position, or nullptr outside the screen.
const Cell *screen_cell(int column, int row);

// --- Drawing (UI thread); everything outside the screen or the clip is ignored ---

// Blank cells (text " ") with these colours and attributes.
void screen_fill(int left, int top, int width, int height, uint32_t foreground,
                 uint32_t background, int attributes);
// Text on one row, cut at max_width columns; returns the columns used (clipped text
// keeps its layout). Tabs draw as one space; invalid UTF-8 draws as "?".
int screen_put_text(int left, int top, int max_width, std::string_view text,
                    uint32_t foreground, uint32_t background, int attributes);
// Same, shortened with text_fit (ellipsis) first.
int screen_put_text_fit(int left, int top, int max_width, std::string_view text,
                        uint32_t foreground, uint32_t background, int attributes);
// C-string forms; a null text draws nothing.
inline int screen_put_text(int left, int top, int max_width, const char *text,
                           uint32_t foreground, uint32_t background, int attributes)
{
    return screen_put_text(left, top, max_width,
                           text != nullptr ? std::string_view(text) : std::string_view(),
                           foreground, background, attributes);
}
inline int screen_put_text_fit(int left, int top, int max_width, const char *text,
                               uint32_t foreground, uint32_t background, int attributes)
{
    return screen_put_text_fit(left, top, max_width,
                               text != nullptr ? std::string_view(text) : std::string_view(),
                               foreground, background, attributes);
}
// One "▀" cell: foreground = upper colour, background = lower colour.
void screen_put_halfblock(int column, int row, uint32_t upper, uint32_t lower);
// Limits drawing to a rectangle (a negative width or height gives an empty one).
void screen_set_clip(int left, int top, int width, int height);
// The clip as left, top, right (exclusive), bottom (exclusive).
void screen_get_clip(int *left, int *top, int *right, int *bottom);
void screen_reset_clip();
// Where the terminal cursor is shown after the flush, when visible (and on the screen).
void screen_set_cursor(int column, int row, bool visible);

// --- Pictures (UI thread) ---
//
// A picture is placed over a cell rectangle that was drawn first with cells (half-block
// covers, which stay as the fallback). The flush shows it only while every cell of its
// rectangle is still the picture's: anything drawn over part of it afterwards (a modal,
// a toast) hides the whole picture, and a picture that is gone, moved or hidden is taken
// off the terminal (picture protocol: its placement removed; sixel: its cells written
// again). A picture is sent once per image and place, not per frame.

// How pictures are drawn (PICTURE_NONE: never), the size of a cell in pixels and, for
// sixel, the palette size. A change takes every picture off at the next flush.
void screen_set_pictures(PictureProtocol protocol, int cell_width, int cell_height, int colors);
// The protocol in use; the cell size in pixels when it is not PICTURE_NONE.
PictureProtocol screen_pictures(int *cell_width, int *cell_height);
// Places image over columns x rows cells at (column, row) for this frame. Ignored when
// pictures are off, when the rectangle is not wholly on the screen and inside the clip,
// or when it touches the last row (a sixel there would scroll the terminal).
void screen_put_picture(std::shared_ptr<const PictureImage> image, int column, int row,
                        int columns, int rows);
// Appends what takes every picture off the terminal and frees the images it keeps (before
// the terminal is given back).
void screen_release_pictures();

// --- Colours (pure, any thread) ---

// Blend from a (fraction 0) to b (fraction 1), per channel, rounded.
uint32_t screen_color_mix(uint32_t a, uint32_t b, double fraction);
