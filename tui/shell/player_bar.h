// player_bar: the last four rows of the signed-in frame: the current track, the
// transport buttons, the progress bar, the volume meter, the sleep-timer button and the
// side-panel buttons, and the commands behind them.
//
// The bar draws from the queue's current track and one player snapshot per frame. The
// progress bar and the volume meter keep their geometry of the last frame here, for the
// drags that the input routing hands over (player_bar_drag, player_bar_release): a seek
// drag only moves the pending position, and the player seeks once, at the release.
// PlayerBarState is owned by the UI thread.
#pragma once

#include "tui/term/terminal.h"

struct PlayerBarState {
    int progress_left;    // B: first column of the progress bar (last frame)
    int progress_width;   // F
    int volume_left;      // first column of the volume meter
    int volume_width;     // always 8
    bool seek_drag;       // a press on the progress bar until the next release
    double seek_pending;  // seconds shown and sought to at the release
    double seek_duration; // the duration the drag maps the bar onto
    bool volume_drag;     // a press on the volume meter until the next release
};

extern PlayerBarState g_player_bar;

// Draws the bar over rows rows - 4 .. rows - 1 of a cols-wide screen with its regions.
void player_bar_draw(int cols, int rows);
// The track area's width T for a terminal width.
int player_bar_track_width(int cols);

// Mouse drag and release, handed over by the input routing.
void player_bar_drag(const InputEvent &event);
void player_bar_release();
// True while a seek drag runs (the loop then waits less for input).
bool player_bar_seeking();

// Commands shared by the keys and the buttons.
// Seeks by delta seconds from the player's position: only with a current track that is
// not live; the target stays within 0 .. duration - 1 s when the duration is known.
void player_bar_seek_by(double delta);
// Space and the play/pause button.
void player_bar_play_pause();
// The sleep-timer menu, centred (the key "t"; the moon button anchors it itself).
void player_bar_open_sleep_menu();
// Mute ("0" and the speaker): the volume goes to 0 and the level is kept; again, the
// level comes back. Any other volume change ends the mute.
void player_bar_toggle_mute();
bool player_bar_muted();
// The level a mute keeps (0 while not muted), and muting at a kept level (saved state).
int player_bar_mute_level();
void player_bar_set_muted(int level);
// Likes or unlikes the current track: catalogue tracks only (track_is_catalogue), so never
// a station or a podcast episode, whatever its id.
void player_bar_like_current();
