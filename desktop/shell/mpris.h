// mpris: the desktop window as a media player on the session bus.
//
// The web view publishes a player of its own for the page's media session, but it shows
// no track and its state stays "Stopped" whatever the page plays, so the window
// publishes its own under "org.mpris.MediaPlayer2.com.tunora.Tunora". Its commands are
// the tray's media entries (the media-key script: "Space", "MediaTrackNext",
// "MediaTrackPrevious"); what it shows is what the presence observer reported (title,
// artist, cover, playing, duration, position). Seeking, volume and repeat are not
// offered: the page has no call for them. Everything runs on the GTK main thread.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/webview/webview.h"

// What the page reported last (the presence observer's record, copied).
struct MprisTrack {
    bool known = false;     // a track is shown
    std::string title;
    std::string artist;
    std::string art_url;    // absolute address of the cover, "" when none
    bool playing = false;
    double duration = 0;    // seconds, 0 when unknown
    int64_t start_ms = 0;   // Unix ms at which the track would have started (playing)
    double position = 0;    // seconds, when paused
};

// Takes the name on the session bus (asynchronously); nothing happens without a bus.
void mpris_start(webview_t w);
// The page's track changed: the properties follow, with one PropertiesChanged.
void mpris_set_track(const MprisTrack &track);
// Releases the name.
void mpris_stop();
