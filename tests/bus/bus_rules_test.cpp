// The session bus's rules without a connection: track paths, names, which properties a
// change announces, when the position jumped; the shell's cover file names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tui/bus/bus.h"
#include "tui/shell/bus_link.h"

namespace {

// Gives bus_track_path a buffer of exactly `size` bytes, so a case can choose where the path is
// cut. The result is read up to its NUL, so `size` must be at least 1: an empty vector has no byte
// for the terminator.
std::string track_path(const char *id, size_t size = 512)
{
    std::vector<char> out(size);
    bus_track_path(id, out.data(), out.size());
    return out.data();
}

TEST(BusTrackPath, EveryIdIsAValidObjectPath)
{
    // The rows fix the escape: a byte that is not an ASCII letter or digit becomes "_" and two
    // lowercase hex digits. '-' is 0x2d and '_' is 0x5f, so "yt-9_x" gives "yt_2d9_5fx"; a
    // two-byte UTF-8 letter gives two escapes. An empty id and a null one share the path that
    // means no track.
    struct Case {
        const char *id;
        const char *path;
    } cases[] = {
        {"abc123", "/com/tunora/Tunora/track/abc123"},
        {"yt-9_x", "/com/tunora/Tunora/track/yt_2d9_5fx"},
        {"a/b c", "/com/tunora/Tunora/track/a_2fb_20c"},
        {"\xc3\xa9", "/com/tunora/Tunora/track/_c3_a9"},
        {"", "/org/mpris/MediaPlayer2/TrackList/NoTrack"},
        {nullptr, "/org/mpris/MediaPlayer2/TrackList/NoTrack"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(track_path(c.id), c.path) << (c.id != nullptr ? c.id : "(null)");
    // Distinct ids stay distinct: "_" itself is escaped.
    EXPECT_NE(track_path("a_2d"), track_path("a-"));
}

TEST(BusTrackPath, ACutNeverSplitsAnEscape)
{
    // "/com/tunora/Tunora/track/" is 25 bytes; room for 4 more bytes and the NUL.
    EXPECT_EQ(track_path("ab-cd", 30), "/com/tunora/Tunora/track/ab");
    // Plain letters take one byte each, so all 4 are used here. Above, "_2d" needs 3 bytes and
    // only 2 are left after "ab": the path ends there, and the "cd" that follows is not moved up
    // into the gap.
    EXPECT_EQ(track_path("abcdef", 30), "/com/tunora/Tunora/track/abcd");
}

TEST(BusNames, LoopPlaybackAndInstance)
{
    const char *loops[] = {"None", "Playlist", "Track"};
    // The repeat mode is the index into `loops`, and both directions must agree on it, so a status
    // read back gives the mode it came from.
    for (int mode = 0; mode < 3; mode++) {
        EXPECT_STREQ(bus_loop_status(mode), loops[mode]);
        EXPECT_EQ(bus_repeat_of(loops[mode]), mode);
    }
    // The match is case-sensitive, and an unknown, empty or null status gives -1, which is outside
    // the valid modes 0 to 2.
    EXPECT_EQ(bus_repeat_of("track"), -1);
    EXPECT_EQ(bus_repeat_of(""), -1);
    EXPECT_EQ(bus_repeat_of(nullptr), -1);
    EXPECT_STREQ(bus_playback_status(BUS_PLAYING), "Playing");
    EXPECT_STREQ(bus_playback_status(BUS_PAUSED), "Paused");
    EXPECT_STREQ(bus_playback_status(BUS_STOPPED), "Stopped");
    char name[128];
    // The number shows up in the name only when the flag is true; with false the plain name comes
    // back whatever the number is.
    bus_instance_name(4242, false, name, sizeof name);
    EXPECT_STREQ(name, "org.mpris.MediaPlayer2.tunora");
    bus_instance_name(4242, true, name, sizeof name);
    EXPECT_STREQ(name, "org.mpris.MediaPlayer2.tunora.instance4242");
}

// The starting point for the change and seek tests: a signed-in user, 5 s into a 20 s track,
// playing at volume 80. A case shows a change only if it sets a value different from the one here,
// so check the tables below before altering these.
BusPlayerView playing_view()
{
    BusPlayerView v{};
    v.signed_in = true;
    v.has_track = true;
    v.playback = BUS_PLAYING;
    strcpy(v.track_id, "t1");
    strcpy(v.title, "Pluie d'avril");
    strcpy(v.artist, "Lune Vermeil");
    v.length_us = 20000000;
    v.position_us = 5000000;
    v.volume = 80;
    return v;
}

// Turns the names into strings so that the vectors compare by text and not by pointer. The
// returned count decides how many entries are read, so it must stay within the 32 offered.
std::vector<std::string> changed(const BusPlayerView &a, const BusPlayerView &b)
{
    const char *names[32];
    size_t n = bus_changed_properties(a, b, names, 32);
    return std::vector<std::string>(names, names + n);
}

// The vectors are compared in order, so the sequence of the names is part of the rule, not just
// the set. Losing the track leaves CanControl out because the user is still signed in; signing out
// leaves Metadata out because the track is still there.
TEST(BusChanges, EachChangeAnnouncesItsPropertiesAndNothingElse)
{
    using Names = std::vector<std::string>;
    BusPlayerView base = playing_view();
    struct Case {
        const char *what;
        void (*change)(BusPlayerView &);
        Names names;
    } cases[] = {
        {"position only", [](BusPlayerView &v) { v.position_us += 3000000; }, {}},
        {"pause", [](BusPlayerView &v) { v.playback = BUS_PAUSED; }, {"PlaybackStatus"}},
        {"repeat", [](BusPlayerView &v) { v.repeat = 2; }, {"LoopStatus"}},
        {"shuffle", [](BusPlayerView &v) { v.shuffle = true; }, {"Shuffle"}},
        {"volume", [](BusPlayerView &v) { v.volume = 50; }, {"Volume"}},
        {"track", [](BusPlayerView &v) { strcpy(v.track_id, "t2"); }, {"Metadata"}},
        {"cover written", [](BusPlayerView &v) { strcpy(v.art_url, "file:///c.png"); }, {"Metadata"}},
        {"length known", [](BusPlayerView &v) { v.length_us = 21000000; }, {"Metadata"}},
        {"live station", [](BusPlayerView &v) { v.live = true; }, {"CanSeek"}},
        {"track gone",
         [](BusPlayerView &v) { v.has_track = false; },
         {"Metadata", "CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek"}},
        {"signed out",
         [](BusPlayerView &v) { v.signed_in = false; },
         {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek", "CanControl"}},
    };
    for (const Case &c : cases) {
        // Starting again from `base` keeps one case's change from adding to the next one's.
        BusPlayerView after = base;
        c.change(after);
        EXPECT_EQ(changed(base, after), c.names) << c.what;
    }
    EXPECT_TRUE(changed(base, base).empty());
}

TEST(BusChanges, ANamesArrayTooShortIsNotOverrun)
{
    BusPlayerView a = playing_view();
    BusPlayerView b = a;
    b.signed_in = false;
    b.volume = 1;
    // Signing out alone changes six properties and the volume a seventh, but only 2 slots are
    // offered. The third slot starts as null and would show a write past the limit; the count
    // returned is what was stored, not what changed.
    const char *names[3] = {nullptr, nullptr, nullptr};
    EXPECT_EQ(bus_changed_properties(a, b, names, 2), 2u);
    EXPECT_EQ(names[2], nullptr);
}

TEST(BusSeeked, OnlyAJumpCounts)
{
    // The earlier view stands at 5 s. While playing, the position is expected to advance by the
    // elapsed time: after 900 ms it should be 5.9 s, so standing still at 5 s is a 0.9 s lag and
    // is tolerated, whereas 30 s or 1 s after 100 ms is a jump.
    BusPlayerView before = playing_view();
    struct Case {
        const char *what;
        int64_t position_us;
        BusPlayback playback;
        int64_t elapsed_ms;
        bool jumped;
    } cases[] = {
        {"played on for the time passed", 5000000 + 800000, BUS_PLAYING, 800, false},
        {"a slow turn while playing", 5000000 + 3000000, BUS_PLAYING, 3000, false},
        {"stalled a little", 5000000, BUS_PLAYING, 900, false},
        {"forward seek", 30000000, BUS_PLAYING, 100, true},
        {"back seek", 1000000, BUS_PLAYING, 100, true},
        {"paused, then sought", 8000000, BUS_PAUSED, 100, true},
    };
    for (const Case &c : cases) {
        BusPlayerView after = before;
        after.position_us = c.position_us;
        after.playback = c.playback;
        EXPECT_EQ(bus_position_jumped(before, after, c.elapsed_ms), c.jumped) << c.what;
    }
    // Paused on both sides: the clock does not move the position.
    BusPlayerView paused = before;
    paused.playback = BUS_PAUSED;
    BusPlayerView later = paused;
    // The position goes from 5 s to 6.5 s although playback stood still, so the whole 1.5 s counts
    // as a jump.
    later.position_us += 1500000;
    EXPECT_TRUE(bus_position_jumped(paused, later, 5000));
    // Another track or a live station never reports a seek.
    BusPlayerView other = before;
    // Going from 5 s back to 0 would be a jump within one track; the different id is what rules it
    // out.
    strcpy(other.track_id, "t2");
    other.position_us = 0;
    EXPECT_FALSE(bus_position_jumped(before, other, 100));
    BusPlayerView live = before;
    live.live = true;
    live.position_us = 90000000;
    EXPECT_FALSE(bus_position_jumped(before, live, 100));
}

TEST(BusLinkCover, PathFollowsTheCacheFolderAndUriEscapes)
{
    // The spaces in the folder name must come back unchanged in the path: only the file URI is
    // escaped.
    std::string root = ::testing::TempDir() + "bus cover " + std::to_string(getpid());
    ASSERT_EQ(setenv("XDG_CACHE_HOME", root.c_str(), 1), 0);
    char path[1024];
    ASSERT_TRUE(bus_link_cover_path("http://127.0.0.1:1/covers/a.png", path, sizeof path));
    std::string p = path;
    // Searching backwards from position 0 can match only at the start, so this checks for a
    // prefix.
    EXPECT_EQ(p.rfind(root + "/tunora/covers/", 0), 0u) << p;
    // The file name is 12 bytes long whatever the length of the address.
    EXPECT_EQ(p.size(), root.size() + strlen("/tunora/covers/") + 8 + 4);
    char again[1024];
    ASSERT_TRUE(bus_link_cover_path("http://127.0.0.1:1/covers/a.png", again, sizeof again));
    EXPECT_STREQ(path, again);
    ASSERT_TRUE(bus_link_cover_path("http://127.0.0.1:1/covers/b.png", again, sizeof again));
    EXPECT_STRNE(path, again);
    // A relative XDG_CACHE_HOME is ignored for HOME's .cache.
    ASSERT_EQ(setenv("XDG_CACHE_HOME", "relative", 1), 0);
    ASSERT_EQ(setenv("HOME", root.c_str(), 1), 0);
    ASSERT_TRUE(bus_link_cover_path("x", again, sizeof again));
    EXPECT_EQ(std::string(again).rfind(root + "/.cache/tunora/covers/", 0), 0u) << again;

    char uri[256];
    // Slashes stay as they are, a space becomes %20, the percent sign itself becomes %25, and "é"
    // is escaped as its two UTF-8 bytes in uppercase hex.
    bus_link_file_uri("/home/a b/c%d/é.png", uri, sizeof uri);
    EXPECT_STREQ(uri, "file:///home/a%20b/c%25d/%C3%A9.png");
    bus_link_file_uri("/abc", uri, 10);
    EXPECT_STREQ(uri, "file:///a");
}

} // namespace
