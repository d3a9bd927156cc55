// layout: where the frame puts the sidebar, the content, the side panel and the header's
// right end for a terminal width, and the number format of the header's counters.
//
// Pure functions; the frame computes the layout once per turn and keeps it in
// FrameGeometry for the key and mouse code of the same turn.
#pragma once

#include <cstddef>
#include <cstdint>

// The frame needs at least this many columns and rows; below it only a message shows.
constexpr int FRAME_MIN_COLUMNS = 60;
constexpr int FRAME_MIN_ROWS = 18;

struct FrameLayout {
    int sidebar;       // S: sidebar width
    int content_left;  // X
    int content_width; // W (the page gets W - 3 columns)
    int panel;         // P: side-panel width, 0 when none is drawn
    int header_right;  // H: right limit of the header
    bool compact;      // icons-only sidebar (S == 6)
};

// Layout for cols columns; collapsed is the user's "b" flag, panel_selected whether a
// side-panel mode is chosen (the panel may still be left out when it would not fit).
FrameLayout layout_compute(int cols, bool collapsed, bool panel_selected);

// Geometry of the last frame (UI thread only).
struct FrameGeometry {
    int columns;
    int rows;
    FrameLayout layout;
    int coin_left;     // left column of the coin counter in the header
};

extern FrameGeometry g_layout;

// Decimal digits grouped by three from the right with single spaces, "-" in front of
// negative values: -1234567 gives "-1 234 567". out holds at least 32 bytes.
void layout_format_thousands(int64_t value, char *out, size_t size);
