// bus_link: hooks, view and cover file for the session bus.
#include "tui/shell/bus_link.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "common/file.h"
#include "common/str.h"
#include "tui/artwork/artwork.h"
#include "tui/bus/bus.h"
#include "tui/net/json.h"
#include "tui/playback/player.h"
#include "tui/playback/queue.h"
#include "tui/model/account.h"
#include "tui/shell/app_state.h"
#include "tui/model/clock.h"
#include "tui/shell/player_bar.h"
#include "tui/model/toast.h"
#include "tui/term/terminal.h"

namespace {

// The cover file of the current track (UI thread only).
struct CoverFile {
    char url[BUS_URL_SIZE];    // the cover it is for
    char path[BUS_URL_SIZE];   // where it goes
    bool written;              // the file holds it
};

struct BusLink {
    bool started = false;
    CoverFile cover{};
    char message[200] = "";    // why the bus is off, until a frame can show it
    bool frame = false;        // something the frame shows changed since the last tick
};

BusLink g_link;

// --- hooks: the functions the keys and buttons call, then a frame (bus_link_tick says so) ---

void link_play_pause()
{
    player_bar_play_pause();
    g_link.frame = true;
}

void link_next()
{
    queue_next(true);
    g_link.frame = true;
}

void link_previous()
{
    queue_previous();
    g_link.frame = true;
}

void link_seek_by(double seconds)
{
    player_bar_seek_by(seconds);
    g_link.frame = true;
}

void link_set_position(double seconds)
{
    player_seek(seconds);
    g_link.frame = true;
}

void link_set_volume(int volume)
{
    player_set_volume(volume);
    g_link.frame = true;
}

// The repeat button cycles Off -> Queue -> Track; it is pressed until the mode asked for
// comes, so the message shown is the one the button shows for that mode.
void link_set_repeat(int mode)
{
    for (int i = 0; i < 3 && static_cast<int>(queue_state().repeat) != mode; i++)
        queue_cycle_repeat();
    g_link.frame = true;
}

void link_set_shuffle(bool on)
{
    if (queue_state().shuffle != on)
        queue_toggle_shuffle();
    g_link.frame = true;
}

void link_quit()
{
    g_app.running = 0;
}

// The cover for the view: the file once written, else the address it is fetched from.
void cover_for(const char *thumbnail, BusPlayerView *view)
{
    char url[ARTWORK_URL_SIZE];
    artwork_url_small(thumbnail, url, sizeof url);
    if (url[0] == '\0')
        return;
    CoverFile &cover = g_link.cover;
    if (strcmp(cover.url, url) != 0) {
        str_copy(cover.url, url);
        cover.written = false;
        if (!bus_link_cover_path(url, cover.path, sizeof cover.path))
            cover.path[0] = '\0';
    }
    if (!cover.written && cover.path[0] != '\0')
        cover.written = artwork_save_png(url, cover.path);
    if (cover.written) {
        str_copy(view->art_path, cover.path);
        bus_link_file_uri(cover.path, view->art_url, sizeof view->art_url);
    } else {
        str_copy(view->art_url, url);
    }
}

void link_view(BusPlayerView *view)
{
    view->signed_in = account_signed_in();
    const PlayQueue &queue = queue_state();
    PlayerStatus status{};
    player_snapshot(&status);
    view->volume = player_get_volume();
    view->repeat = static_cast<int>(queue.repeat);
    view->shuffle = queue.shuffle;
    view->has_track = view->signed_in && queue.has_track;
    if (!view->has_track)
        return;
    view->live = queue.live;
    switch (status.state) {
    case PLAYER_LOADING:
    case PLAYER_PLAYING:
        view->playback = BUS_PLAYING;
        break;
    case PLAYER_PAUSED:
        view->playback = BUS_PAUSED;
        break;
    default:
        view->playback = BUS_STOPPED;
        break;
    }
    str_copy(view->track_id, queue.track.id);
    str_copy(view->title, queue.track.title);
    str_copy(view->artist, queue.track.artist);
    str_copy(view->album, queue.track.album);
    if (!queue.live) {
        double seconds = status.duration > 0 ? status.duration : queue.track.duration_ms / 1000.0;
        view->length_us = static_cast<int64_t>(seconds * 1e6);
    }
    view->position_us = static_cast<int64_t>(status.position * 1e6);
    cover_for(json_get_text(queue.track.source.get(), "thumbnail"), view);
}

void watch_bus()
{
    terminal_watch(bus_fd(), bus_poll_events());
}

} // namespace

void bus_link_install()
{
    BusHooks hooks{};
    hooks.view = link_view;
    hooks.play_pause = link_play_pause;
    hooks.next = link_next;
    hooks.previous = link_previous;
    hooks.seek_by = link_seek_by;
    hooks.set_position = link_set_position;
    hooks.set_volume = link_set_volume;
    hooks.set_repeat = link_set_repeat;
    hooks.set_shuffle = link_set_shuffle;
    hooks.quit = link_quit;
    hooks.now_ms = clock_now_ms;
    bus_set_hooks(hooks);
}

bool bus_link_start()
{
    if (g_link.started)
        return false;
    g_link.started = true;
    if (!bus_open(g_link.message, sizeof g_link.message))
        return false;
    return bus_link_tick();
}

bool bus_link_tick()
{
    if (bus_active() && !bus_tick(g_link.message, sizeof g_link.message))
        terminal_watch(-1, 0);
    else if (bus_active())
        watch_bus();
    // The sign-in screen shows no status messages: the reason waits for the signed-in
    // frame.
    if (g_link.message[0] != '\0' && account_signed_in()) {
        toast_show(g_link.message, TOAST_INFO);
        g_link.message[0] = '\0';
        g_link.frame = true;
    }
    bool frame = g_link.frame;
    g_link.frame = false;
    return frame;
}

int bus_link_wait_ms()
{
    return bus_wait_ms();
}

void bus_link_focus(bool focused)
{
    bus_set_focused(focused);
}

void bus_link_set_notifications(bool on)
{
    bus_set_notifications(on);
}

void bus_link_stop()
{
    terminal_watch(-1, 0);
    bus_close();
}

bool bus_link_cover_path(const char *url, char *out, size_t size)
{
    char folder[1024];
    if (!file_user_dir("XDG_CACHE_HOME", ".cache", folder, sizeof folder) ||
        !str_append(folder, sizeof folder, "/covers"))
        return false;
    file_make_private_dirs(folder);
    // 32-bit FNV-1a of the address.
    uint32_t hash = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(url); *p != '\0'; p++)
        hash = (hash ^ *p) * 16777619u;
    struct stat st {};
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return str_format(out, size, "%s/%08x.png", folder, hash);
}

void bus_link_file_uri(const char *path, char *out, size_t size)
{
    static const char HEX[] = "0123456789ABCDEF";
    if (!str_copy(out, size, "file://"))
        return;
    size_t used = strlen(out);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(path); *p != '\0'; p++) {
        bool plain = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
                     strchr("/._~-", *p) != nullptr;
        size_t need = plain ? 1 : 3;
        if (used + need >= size)
            break;
        if (plain) {
            out[used++] = static_cast<char>(*p);
        } else {
            out[used++] = '%';
            out[used++] = HEX[*p >> 4];
            out[used++] = HEX[*p & 15];
        }
    }
    out[used] = '\0';
}
