// side_panel: the optional column at the right of the content: the track that plays
// (with its cover and lyrics), its lyrics synchronised with playback, the play queue and
// the friends' activity, with its mode tabs, and the keys that reach it.
//
// Lyrics are asked for once per track, the first time the lyrics view is drawn while
// that track is current; the answer is kept only while its track is still the one the
// cache remembers. PanelState is owned by the UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "tui/net/lyrics.h"
#include "tui/term/terminal.h"
#include "tui/ui/list.h"

enum PanelMode : int {
    PANEL_CLOSED = 0,
    PANEL_NOW_PLAYING = 1,
    PANEL_LYRICS = 2,
    PANEL_QUEUE = 3,
    PANEL_FRIENDS = 4,
};

// Synced lines light up this much before their time (seconds).
constexpr double LYRICS_LEAD_SECONDS = 0.25;

struct PanelState {
    int mode;                // PanelMode
    ListState queue_list;    // selection and scroll of the queue table
    ListState friends_list;  // selection and scroll of the friends list
    int lyrics_scroll;       // first plain-lyrics line shown
    std::string lyrics_id;   // track whose lyrics were last asked for, whole: an id cut
                             // to a buffer would never equal the track's again
    bool lyrics_loading;
    LyricsRecord lyrics;
};

extern PanelState g_side_panel;

// Draws the panel with its top-left corner at (left, 0).
void side_panel_draw(int left, int width, int height);
// The lyrics view (emphasis: every line bold).
void side_panel_draw_lyrics(int left, int top, int width, int height, uint32_t background, bool emphasis);
// The panel's keys while it has the focus; true when used.
bool side_panel_key(const InputEvent &event);
// Opens mode, or closes the panel when mode is the open one (the focus then leaves the
// panel for the content). Opening friends asks for their activity.
void side_panel_toggle(int mode);
// Opens mode whatever is open.
void side_panel_open(int mode);
// Closes the panel (mode 0); the focus leaves the panel for the content.
void side_panel_close();
// The current synced line at a position: the last line whose time is at most position +
// LYRICS_LEAD_SECONDS, -1 before the first one.
int side_panel_lyrics_line(const LyricsRecord &lyrics, double position);
// Queue editing on the queue panel's selection (rows in the order things will play):
// remove it, move it by delta rows, and, after a confirmation, remove everything after
// the current track.
void side_panel_queue_remove();
void side_panel_queue_move(int delta);
void side_panel_queue_clear_upcoming();
// Forgets the panel's lists and lyrics (sign-out).
void side_panel_reset();
