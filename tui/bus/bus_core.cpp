// bus_core: the rules of the player's bus interface that need no connection: track
// paths, loop and playback names, which properties a change of view touches, when the
// position jumped.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tui/bus/bus.h"

#include "common/str.h"

namespace {

// Turns the player's state into the words of the MPRIS D-Bus interface and, for loop names, back
// into numbers. Nothing is kept between calls: the functions read the views and values passed in
// and write only to the caller's buffers. With an older and a newer view, bus_changed_properties
// names what differs, while bus_position_jumped judges the position separately.
constexpr char TRACK_PATH_PREFIX[] = "/com/tunora/Tunora/track/";
constexpr char NO_TRACK_PATH[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// Indexed by the repeat number (0, 1, 2), so the order is shared by bus_loop_status and
// bus_repeat_of.
const char *const LOOP_NAMES[] = {"None", "Playlist", "Track"};

bool can_act(const BusPlayerView &view)
{
    return view.signed_in && view.has_track;
}

bool same_metadata(const BusPlayerView &a, const BusPlayerView &b)
{
    return strcmp(a.track_id, b.track_id) == 0 && strcmp(a.title, b.title) == 0 &&
           strcmp(a.artist, b.artist) == 0 && strcmp(a.album, b.album) == 0 &&
           strcmp(a.art_url, b.art_url) == 0 && a.length_us == b.length_us && a.has_track == b.has_track;
}

} // namespace

// D-Bus path elements allow letters, digits and "_" only, so other bytes become "_" and two hex
// digits: "a-b" ends the path as "a_2db". "_" itself is escaped too, otherwise the ids "a-b" and
// "a_2db" would share a path.
void bus_track_path(const char *id, char *out, size_t size)
{
    if (size == 0)
        return;
    if (id == nullptr || id[0] == '\0') {
        str_copy(out, size, NO_TRACK_PATH);
        return;
    }
    static const char HEX[] = "0123456789abcdef";
    if (!str_copy(out, size, TRACK_PATH_PREFIX))
        return;
    size_t used = strlen(out);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(id); *p != '\0'; p++) {
        bool plain = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
        size_t need = plain ? 1 : 3;
        // ">=" keeps one byte for the terminator: with size 28 and the 25-byte prefix, a letter
        // still fits but an escape does not.
        if (used + need >= size)
            break; // cut whole: never half an escape
        if (plain) {
            out[used++] = static_cast<char>(*p);
        } else {
            out[used++] = '_';
            out[used++] = HEX[*p >> 4];
            out[used++] = HEX[*p & 15];
        }
    }
    out[used] = '\0';
}

const char *bus_loop_status(int repeat)
{
    return repeat >= 0 && repeat <= 2 ? LOOP_NAMES[repeat] : LOOP_NAMES[0];
}

int bus_repeat_of(const char *loop_status)
{
    for (int i = 0; i < 3; i++)
        if (loop_status != nullptr && strcmp(loop_status, LOOP_NAMES[i]) == 0)
            return i;
    return -1;
}

const char *bus_playback_status(BusPlayback playback)
{
    switch (playback) {
    case BUS_PLAYING:
        return "Playing";
    case BUS_PAUSED:
        return "Paused";
    default:
        return "Stopped";
    }
}

// Stores at most max names and silently drops the rest; the list is not null-terminated, only
// counted.
size_t bus_changed_properties(const BusPlayerView &a, const BusPlayerView &b, const char **names, size_t max)
{
    size_t count = 0;
    auto add = [&](bool differs, const char *name) {
        if (differs && count < max)
            names[count++] = name;
    };
    add(a.playback != b.playback, "PlaybackStatus");
    add(a.repeat != b.repeat, "LoopStatus");
    add(a.shuffle != b.shuffle, "Shuffle");
    add(!same_metadata(a, b), "Metadata");
    add(a.volume != b.volume, "Volume");
    add(can_act(a) != can_act(b), "CanGoNext");
    add(can_act(a) != can_act(b), "CanGoPrevious");
    add(can_act(a) != can_act(b), "CanPlay");
    add(can_act(a) != can_act(b), "CanPause");
    // Compares the combined result, so a change of live while the player cannot act is not
    // reported.
    add((can_act(a) && !a.live) != (can_act(b) && !b.live), "CanSeek");
    add(a.signed_in != b.signed_in, "CanControl");
    return count;
}

bool bus_position_jumped(const BusPlayerView &before, const BusPlayerView &after, int64_t elapsed_ms)
{
    // Another track, or none, is a change of metadata rather than a jump.
    if (!after.has_track || strcmp(before.track_id, after.track_id) != 0 || after.live)
        return false;
    // Between two looks, playing on moves the position forward by up to the time that
    // passed (less when it started or stopped playing in between).
    int64_t low = before.position_us - 1000000;
    // One second of slack each way: from 10 s, playing, with 500 ms elapsed, 9 s to 11.5 s is
    // accepted.
    int64_t high = before.position_us + 1000000;
    if (before.playback == BUS_PLAYING || after.playback == BUS_PLAYING)
        high += elapsed_ms * 1000;
    return after.position_us < low || after.position_us > high;
}

void bus_instance_name(int pid, bool suffixed, char *out, size_t size)
{
    if (suffixed)
        str_format(out, size, "org.mpris.MediaPlayer2.tunora.instance%d", pid);
    else
        str_copy(out, size, "org.mpris.MediaPlayer2.tunora");
}
