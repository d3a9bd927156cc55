// draw: small drawing operations shared by the frame, the panels and the pages.
//
// Scroll bars, section headings, pill buttons and tabs, aligned text, lines and
// gradients, all in the colours of the active Palette (tui/ui/theme.h) and through the
// Screen's clip. Pills and tabs register a click region when given a handler. UI thread
// only; nothing is kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tui/ui/region.h"

// Vertical scroll bar of `height` cells at (x, y): "│" in "--border" with a "┃" thumb in
// "--primary", on background. Nothing unless visible < total and height > 1.
void draw_vscrollbar(int x, int y, int height, int total, int visible, int offset,
                     uint32_t background);

// Section heading: bold "--text" on background, shortened with "…" to width. Themes
// whose id begins with "spt-" draw it in upper case with a space between characters.
void draw_heading(int x, int y, int width, const char *text, uint32_t background);

// Pill button " label ": active in "--bg" on "--primary", bold; inactive in "--text" on
// background mixed 12% toward "--text". With on_click, a one-line region covers it.
// Returns the columns drawn.
int draw_pill(int x, int y, const char *label, bool active, uint32_t background,
              RegionClickFn on_click, int32_t index, int32_t flag, void *context);
// The same as a tab (inactive background mixed 10% toward "--text").
int draw_tab(int x, int y, const char *label, bool active, uint32_t background,
             RegionClickFn on_click, int32_t index, int32_t flag, void *context);

// Text ending just before column right_x, at most max_width columns (with "…").
void draw_text_right(int right_x, int y, int max_width, const char *text,
                     uint32_t foreground, uint32_t background, int attributes);
// Text centred in width columns from x (with "…" when wider).
void draw_text_centered(int x, int width, int y, const char *text, uint32_t foreground,
                        uint32_t background, int attributes);

// count cells of "─" from (x, y) to the right, or of "│" downwards.
void draw_hline(int x, int y, int count, uint32_t foreground, uint32_t background);
void draw_vline(int x, int y, int count, uint32_t foreground, uint32_t background);

// Diagonal gradient from `from` (top left) to `to` (bottom right) in half-block cells.
void draw_gradient(int x, int y, int width, int height, uint32_t from, uint32_t to);

// The heading text as spt themes show it: upper case (a-z, à-þ but ÷, œ), a space
// between characters, at most size - 1 bytes (characters that do not fit are dropped).
void draw_spaced_upper(const char *text, char *out, size_t size);
