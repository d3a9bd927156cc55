// Page and widget code alone, without a terminal: what drawing a frame and handling a key
// cost with large lists, at 120 x 40 as in the scripted large-library benchmark. The
// lists are JSON arrays shaped like the service's answers (the account "big" of the
// local service): tracks of 9 members, playlists with 0 to 3 tracks, friends with a
// track. Drawing and keys should cost what the visible rows cost, not what a list holds:
// each benchmark runs at several sizes and reports the size as "items".
//
// Covers are not loaded (no loader threads): every cover is drawn as its placeholder, so
// the figures are the widget code's own. No widget hook is installed (nothing is playing,
// nothing is liked).
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "common/str.h"
#include "tui/net/api.h"
#include "tui/net/json.h"
#include "tui/pages/actions.h"
#include "tui/model/account.h"
#include "tui/shell/header.h"
#include "tui/model/layout.h"
#include "tui/model/nav.h"
#include "tui/shell/pages.h"
#include "tui/shell/side_panel.h"
#include "tui/shell/sidebar.h"
#include "tui/term/screen.h"
#include "tui/ui/modal.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"
#include "tui/ui/track_table.h"

namespace {

constexpr int COLUMNS = 120;
constexpr int ROWS = 40;

const char *const TITLES[] = {"Le phare éteint", "Sel sur la peau", "Minuit à Biarritz", "Café crème",
                              "Pluie d'avril", "Valse pour Odette", "Néons de Lyon", "Marée basse"};
const char *const ARTISTS[] = {"Lune Vermeil", "Les Héliotropes", "Camille Azur", "Noé Sables"};
const char *const ALBUMS[] = {"Marées hautes", "Rue des Lilas", "Bleu nuit", "Soleil de minuit"};

json_t *track(int i)
{
    std::string id = "t" + std::to_string(1000000 + i);
    std::string title = std::string(TITLES[i % 8]) + " (" + std::to_string(i + 1) + ")";
    std::string cover = "/covers/album-" + std::to_string(1 + i % 13) + ".jpg";
    int seconds = 8 + (i * 7) % 23;
    char duration[16];
    snprintf(duration, sizeof duration, "0:%02d", seconds);
    return json_pack("{s:s, s:s, s:s, s:s, s:s, s:s, s:s, s:i, s:s}", "id", id.c_str(), "title", title.c_str(),
                     "artist", ARTISTS[i % 4], "artistId", "ar-x", "album", ALBUMS[i % 4], "albumId", "al-x",
                     "thumbnail", cover.c_str(), "durationMs", seconds * 1000, "duration", duration);
}

// n tracks, built once per size for the whole run.
json_t *tracks(int n)
{
    static std::map<int, JsonPtr> made;
    JsonPtr &array = made[n];
    if (!array) {
        array = json_adopt(json_array());
        for (int i = 0; i < n; i++)
            json_array_append_new(array.get(), track(i));
    }
    return array.get();
}

// The library of the big account: "Grande playlist" with first_size tracks, then count - 1
// playlists of 0 to 3 tracks.
JsonPtr playlists(int count, int first_size)
{
    JsonPtr array = json_adopt(json_array());
    for (int i = 0; i < count; i++) {
        std::string id = "pl-big-" + std::to_string(i + 1);
        std::string name = i == 0 ? "Grande playlist" : "Playlist " + std::to_string(i + 1);
        json_t *list = json_array();
        if (i == 0) {
            json_array_extend(list, tracks(first_size));
        } else {
            for (int k = 0; k < i % 4; k++)
                json_array_append_new(list, track(i * 7 + k));
        }
        json_array_append_new(array.get(), json_pack("{s:s, s:s, s:s, s:s, s:s, s:o, s:i, s:b}", "id", id.c_str(),
                                                     "name", name.c_str(), "description", "", "ownerId", "u-big",
                                                     "ownerName", "big", "tracks", list, "trackCount",
                                                     static_cast<int>(json_array_size(list)), "public", i % 2 == 0));
    }
    return array;
}

// count friends: a third listening, a third online, a third offline.
JsonPtr friends(int count)
{
    JsonPtr array = json_adopt(json_array());
    for (int i = 0; i < count; i++) {
        std::string name = "ami" + std::to_string(i + 1);
        bool online = i % 3 != 2;
        bool listening = i % 3 == 0;
        json_t *entry = json_pack("{s:s, s:s, s:b, s:b, s:s, s:i}", "id", name.c_str(), "username", name.c_str(),
                                  "online", online, "listening", listening, "avatar", "", "lastSeen", 0);
        json_object_set_new(entry, listening ? "nowPlaying" : "lastTrack", track(i));
        json_array_append_new(array.get(), entry);
    }
    return array;
}

InputEvent key_event(int code)
{
    InputEvent event{};
    event.kind = EVENT_KEY;
    event.key = code;
    return event;
}

// The signed-in client's state the drawings read, set once.
void setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    theme_apply("dark", nullptr);
    api_set_signed_in(true);
    nav_set_page_table(PAGES_TABLE);
    g_nav = NavState{};
    g_account.liked = json_adopt(json_array());
    g_account.pinned_artists = json_adopt(json_array());
    g_account.liked_albums = json_adopt(json_array());
    str_copy(g_account.username, "big");
}

void begin_frame()
{
    region_reset();
    screen_begin_frame_size(COLUMNS, ROWS);
}

// The content area of a 120 x 40 frame with the sidebar and no panel.
FrameLayout content_layout()
{
    return layout_compute(COLUMNS, false, false);
}

const int SIZES[] = {100, 1000, 10000, 100000};

// --- The track table -----------------------------------------------------------------

// One frame of the table (two lines per track, album column) with the selection in the
// middle of the list.
void BM_TrackTableDraw(benchmark::State &state)
{
    setup();
    int n = static_cast<int>(state.range(0));
    json_t *rows = tracks(n);
    FrameLayout layout = content_layout();
    TrackTableOptions options{};
    options.two_line = true;
    options.show_album = true;
    ListState list{n / 2, n / 2 - 5};
    for (auto _ : state) {
        begin_frame();
        track_table_draw(layout.content_left, 13, layout.content_width - 3, ROWS - 17, rows, &list, true, &options);
    }
    state.counters["items"] = n;
}

// A key, then the frame that shows it. Down walks the list (back to the top at its end),
// End and Page Down start from the top each time.
void BM_TrackTableKey(benchmark::State &state, int code)
{
    setup();
    int n = static_cast<int>(state.range(0));
    json_t *rows = tracks(n);
    FrameLayout layout = content_layout();
    int x = layout.content_left;
    int width = layout.content_width - 3;
    int height = ROWS - 17;
    TrackTableOptions options{};
    options.two_line = true;
    options.show_album = true;
    ListState list{};
    InputEvent event = key_event(code);
    for (auto _ : state) {
        if (code != KEY_DOWN || list.selected >= n - 1)
            list = ListState{};
        track_table_key(rows, &list, x, 13, width, height, &options, event);
        begin_frame();
        track_table_draw(x, 13, width, height, rows, &list, true, &options);
    }
    state.counters["items"] = n;
}

void table_sizes(benchmark::internal::Benchmark *b)
{
    for (int n : SIZES)
        b->Arg(n);
}

BENCHMARK(BM_TrackTableDraw)->Apply(table_sizes);
BENCHMARK_CAPTURE(BM_TrackTableKey, Down, KEY_DOWN)->Apply(table_sizes);
BENCHMARK_CAPTURE(BM_TrackTableKey, End, KEY_END)->Apply(table_sizes);
BENCHMARK_CAPTURE(BM_TrackTableKey, PageDown, KEY_PAGE_DOWN)->Apply(table_sizes);

// --- The playlist page ---------------------------------------------------------------

// The page of "Grande playlist" with n tracks, opened from the library as the sidebar
// does, in a library of 2,000 playlists.
void open_big_playlist(int n)
{
    setup();
    g_account.playlists = playlists(2000, n);
    nav_open(PAGE_PLAYLIST, "pl-big-1", "Grande playlist");
    g_nav.focus = FOCUS_CONTENT;
}

void draw_page()
{
    FrameLayout layout = content_layout();
    begin_frame();
    nav_page_ops(g_nav.current.kind).draw(layout.content_left, 2, layout.content_width - 3, ROWS - 6);
}

// One frame of the page: header (with its details line), buttons, table.
void BM_PlaylistPageDraw(benchmark::State &state)
{
    int n = static_cast<int>(state.range(0));
    open_big_playlist(n);
    draw_page();
    for (auto _ : state)
        draw_page();
    state.counters["items"] = n;
}

// A key on the page's table, then the frame. Down walks the list; End and Page Down start
// from the top (Home first).
void BM_PlaylistPageKey(benchmark::State &state, int code)
{
    int n = static_cast<int>(state.range(0));
    open_big_playlist(n);
    draw_page();
    const PageOps &page = nav_page_ops(PAGE_PLAYLIST);
    InputEvent event = key_event(code);
    InputEvent home = key_event(KEY_HOME);
    int moved = 0;
    for (auto _ : state) {
        if (code != KEY_DOWN || ++moved >= n) {
            page.key(home);
            moved = 0;
        }
        page.key(event);
        draw_page();
    }
    state.counters["items"] = n;
}

BENCHMARK(BM_PlaylistPageDraw)->Apply(table_sizes);
BENCHMARK_CAPTURE(BM_PlaylistPageKey, Down, KEY_DOWN)->Apply(table_sizes);
BENCHMARK_CAPTURE(BM_PlaylistPageKey, End, KEY_END)->Apply(table_sizes);
BENCHMARK_CAPTURE(BM_PlaylistPageKey, PageDown, KEY_PAGE_DOWN)->Apply(table_sizes);

// --- The sidebar's library list -------------------------------------------------------

const int LIBRARY_SIZES[] = {10, 2000, 20000};

void library_sizes(benchmark::internal::Benchmark *b)
{
    for (int n : LIBRARY_SIZES)
        b->Arg(n);
}

// One frame of the sidebar (full width) with p playlists in the library, the cursor in
// the middle of them.
void BM_SidebarDraw(benchmark::State &state)
{
    setup();
    int p = static_cast<int>(state.range(0));
    g_account.playlists = playlists(p, 3);
    g_nav.library_filter = 0;
    g_nav.focus = FOCUS_SIDEBAR;
    g_nav.sidebar_cursor = NAV_ENTRY_COUNT + p / 2;
    FrameLayout layout = content_layout();
    for (auto _ : state) {
        begin_frame();
        sidebar_draw(layout.sidebar, ROWS - 4, layout.compact);
    }
    state.counters["items"] = p;
}

// A sidebar key, then its frame. Down walks the library (back to the top at its end),
// End and Page Down start from the top.
void BM_SidebarKey(benchmark::State &state, int code)
{
    setup();
    int p = static_cast<int>(state.range(0));
    g_account.playlists = playlists(p, 3);
    g_nav.library_filter = 0;
    g_nav.focus = FOCUS_SIDEBAR;
    g_nav.sidebar_cursor = 0;
    FrameLayout layout = content_layout();
    InputEvent event = key_event(code);
    for (auto _ : state) {
        if (code != KEY_DOWN || g_nav.sidebar_cursor >= NAV_ENTRY_COUNT + p)
            g_nav.sidebar_cursor = 0;
        sidebar_key(event);
        begin_frame();
        sidebar_draw(layout.sidebar, ROWS - 4, layout.compact);
    }
    state.counters["items"] = p;
}

BENCHMARK(BM_SidebarDraw)->Apply(library_sizes);
BENCHMARK_CAPTURE(BM_SidebarKey, Down, KEY_DOWN)->Apply(library_sizes);
BENCHMARK_CAPTURE(BM_SidebarKey, End, KEY_END)->Apply(library_sizes);
BENCHMARK_CAPTURE(BM_SidebarKey, PageDown, KEY_PAGE_DOWN)->Apply(library_sizes);

// One frame of the "add to playlist" menu over a library of p playlists (every one is
// offered), the selection in the middle; then a key that moves it.
void BM_AddToPlaylistMenu(benchmark::State &state)
{
    setup();
    int p = static_cast<int>(state.range(0));
    g_account.playlists = playlists(p, 3);
    JsonPtr chosen = json_adopt(track(0));
    actions_open_add_to_playlist_menu(chosen.get(), -1, -1);
    InputEvent down = key_event(KEY_DOWN);
    InputEvent home = key_event(KEY_HOME);
    int moved = 0;
    for (auto _ : state) {
        if (++moved >= p) {
            modal_key(home);
            moved = 0;
        }
        modal_key(down);
        begin_frame();
        modal_draw();
    }
    modal_close();
    state.counters["items"] = p;
}

BENCHMARK(BM_AddToPlaylistMenu)->Apply(library_sizes);

// --- Friends: the panel and the header's counter ---------------------------------------

const int FRIEND_SIZES[] = {5, 500, 5000};

void friend_sizes(benchmark::internal::Benchmark *b)
{
    for (int n : FRIEND_SIZES)
        b->Arg(n);
}

void draw_friends_frame(const FrameLayout &layout)
{
    begin_frame();
    header_draw(layout);
    side_panel_draw(COLUMNS - layout.panel, layout.panel, ROWS - 4);
}

// One frame of the header and the friends panel with f friends.
void BM_FriendsDraw(benchmark::State &state)
{
    setup();
    int f = static_cast<int>(state.range(0));
    g_account.friends = friends(f);
    g_side_panel.mode = PANEL_FRIENDS;
    g_side_panel.friends_list = ListState{f / 2, f / 2};
    g_nav.focus = FOCUS_PANEL;
    FrameLayout layout = layout_compute(COLUMNS, false, true);
    g_layout.layout = layout;
    for (auto _ : state)
        draw_friends_frame(layout);
    state.counters["items"] = f;
    g_side_panel.mode = PANEL_CLOSED;
}

// A key in the friends panel, then the frame. Down walks the list (back to the top at its
// end); End and Page Down start from the top.
void BM_FriendsKey(benchmark::State &state, int code)
{
    setup();
    int f = static_cast<int>(state.range(0));
    g_account.friends = friends(f);
    g_side_panel.mode = PANEL_FRIENDS;
    g_nav.focus = FOCUS_PANEL;
    FrameLayout layout = layout_compute(COLUMNS, false, true);
    g_layout.layout = layout;
    InputEvent event = key_event(code);
    g_side_panel.friends_list = ListState{};
    for (auto _ : state) {
        if (code != KEY_DOWN || g_side_panel.friends_list.selected >= f - 1)
            g_side_panel.friends_list = ListState{};
        side_panel_key(event);
        draw_friends_frame(layout);
    }
    state.counters["items"] = f;
    g_side_panel.mode = PANEL_CLOSED;
}

BENCHMARK(BM_FriendsDraw)->Apply(friend_sizes);
BENCHMARK_CAPTURE(BM_FriendsKey, Down, KEY_DOWN)->Apply(friend_sizes);
BENCHMARK_CAPTURE(BM_FriendsKey, End, KEY_END)->Apply(friend_sizes);
BENCHMARK_CAPTURE(BM_FriendsKey, PageDown, KEY_PAGE_DOWN)->Apply(friend_sizes);

} // namespace

BENCHMARK_MAIN();
