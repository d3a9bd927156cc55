// hooks: what the widgets ask of the layers above them.
//
// The track table and the tiles play tracks, add them to the queue, like them, open
// their menu and move the keyboard focus; those belong to the play queue, the track
// actions and the navigation, which sit above the widgets. Instead of including them,
// the widgets call through this table, which the shell fills once at start-up:
//
//   shell start-up --hooks_install(&table)--> widgets --hooks_get().queue_add(track)-->
//
// Every entry may stay empty (nullptr): the widget then leaves that action out and does
// everything else. The table is read and written on the UI thread only.
#pragma once

#include <cstddef>

#include <jansson.h>

struct WidgetHooks {
    // Play queue.
    // Plays list (a JSON array of tracks) from index, recorded under label.
    void (*queue_play_list)(json_t *list, int index, const char *label);
    // Appends a track to the end of the queue.
    void (*queue_add)(json_t *track);
    // The source label of the current queue ("" when none); a play started from the
    // queue's own table keeps it.
    const char *(*queue_label)();
    // The current track: false when there is none; otherwise its "id" ("" when missing)
    // goes into id (size bytes) and the queue's current index into queue_index.
    bool (*now_playing)(char *id, size_t size, int *queue_index);

    // Track actions.
    // Likes or unlikes a track.
    void (*like_toggle)(json_t *track);
    // Whether the track with this "id" is in the liked list.
    bool (*is_liked)(const char *id);
    // Opens a track's menu anchored at the cell (x, y), or centred on an axis given as
    // -1; playlist_id (nullptr or "" for none) is the playlist the track may be removed
    // from.
    void (*open_track_menu)(json_t *track, int x, int y, const char *playlist_id);

    // Keyboard focus zones.
    void (*focus_content)();
    void (*focus_panel)();
};

// Replaces the table (a copy is kept); nullptr empties it.
void hooks_install(const WidgetHooks *hooks);
// The installed table (all entries empty until hooks_install).
const WidgetHooks &hooks_get();
