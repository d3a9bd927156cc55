// track_table: the table of tracks that every page, and the side panel's queue, draws.
//
// Immediate-mode: each frame the caller hands the JSON array it holds, its ListState and
// its options; the table corrects the state, draws the header and the visible rows and
// registers its regions. Because a region must still know its table when the mouse
// arrives after the frame, every drawn table takes the next slot of a ring of
// TRACK_TABLE_RING contexts (a reference to the rows, the state pointer and a copy of the
// options); its regions point at that slot. Up to TRACK_TABLE_RING tables may be drawn in
// one frame.
//
// Regions of one row, bottom to top: the whole row (select; double click plays; right
// click opens the track menu), the like cell (like or unlike), the number cell (play
// from this row). Playing, adding, liking and the menu go through the widget hooks
// (tui/ui/hooks.h). UI thread only.
#pragma once

#include <cstddef>

#include <jansson.h>

#include "tui/term/terminal.h"
#include "tui/ui/list.h"

constexpr int TRACK_TABLE_RING = 64;

struct TrackTableOptions {
    bool show_album;          // album column (needs a width of 90 or more)
    bool two_line;            // two lines per track: cover, title, artist under it
    bool is_queue;            // the table shows the play queue itself
    const char *playlist_id;  // playlist shown, whose tracks the menu may remove; or nullptr
    const char *source_label; // name a play from this table is recorded under; or nullptr
};

// Columns of a table width (cells; 0 for an absent column).
struct TrackTableLayout {
    int lines_per_track;  // 1 or 2
    int title_x;          // offset of the title column from the table's left edge
    int title, artist, album;
    int duration_x;       // offset of the 7-column duration column
};

// The column layout of a table of this width.
TrackTableLayout track_table_layout(int width, const TrackTableOptions *options);

// Draws the table in the rectangle; rows is a JSON array of track objects (anything else
// counts as empty: only the header is drawn). focused: the list has the keyboard focus.
// options may be nullptr (single-line rows, no album, nothing named).
void track_table_draw(int x, int y, int width, int height, json_t *rows, ListState *state,
                      bool focused, const TrackTableOptions *options);

// What track_table_key did with a key.
struct TrackTableKey {
    bool handled;
    char character[8];  // a character key it left alone ("" otherwise), for the page
};

// The table's keys, with the geometry it is drawn at: Up, Down, Home, End, Page Up,
// Page Down move the selection; Enter plays from it; "l" likes, "m" opens the menu and
// "a" queues the selected track. Any other character comes back unhandled.
TrackTableKey track_table_key(json_t *rows, ListState *state, int x, int y, int width,
                              int height, const TrackTableOptions *options,
                              const InputEvent &event);

// The duration a track shows: "durationMs" when it is a positive number (or numeric
// string) as "m:ss" or "h:mm:ss"; else a "duration" string other than "0:00", cut at its
// first "."; else "".
void track_table_duration_text(const json_t *track, char *out, size_t size);
