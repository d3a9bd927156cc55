// bus: the session-bus connection, the exported player and the track notifications.
//
// State (UI thread only): the connection, the name taken, the view published last (what
// the PropertiesChanged signals so far announced) and the notification bookkeeping. A
// property read asks the shell for a fresh view, so Position is read on demand and never
// announced; everything else is announced from bus_tick, once per change.
#include "tui/bus/bus.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/str.h"
#include "tui/bus/bus_internal.h"

namespace {

// The registration in bus_open and both signals use this same path and PLAYER_INTERFACE; a client
// listening on the exported object would miss signals sent from any other path.
constexpr char OBJECT_PATH[] = "/org/mpris/MediaPlayer2";
constexpr char ROOT_INTERFACE[] = "org.mpris.MediaPlayer2";
constexpr char PLAYER_INTERFACE[] = "org.mpris.MediaPlayer2.Player";
constexpr char NOTIFY_NAME[] = "org.freedesktop.Notifications";
constexpr char NOTIFY_PATH[] = "/org/freedesktop/Notifications";
// Notifications: at most one a second; a new track's notice waits this long for its cover.
constexpr int64_t NOTIFY_SPACING_MS = 1000;
// Counted from the start of the track, not from the last notification, so this wait and the
// spacing above run side by side and the longer one decides.
constexpr int64_t NOTIFY_COVER_WAIT_MS = 1000;
// A notification server that does not answer within this time is given up on.
constexpr uint64_t NOTIFY_CALL_TIMEOUT_US = 5000000;

// A non-null bus is what "connected" means throughout: the public calls that need the connection
// test it first, and bus_close puts it back to null along with the name and the pending work.
// Hooks, notify_on and focused outlive a connection, so they may be set before bus_open.
struct BusState {
    sd_bus *bus = nullptr;
    char name[128] = "";          // the well-known name, once the bus gave it
    char refused[200] = "";       // why the bus refused every name, until bus_tick says it
    BusHooks hooks{};
    // Means nothing until have_published is true.
    BusPlayerView published{};   // what the signals so far announced
    int64_t published_ms = 0;    // when it was taken
    bool have_published = false;
    // Notifications.
    bool notify_on = false;
    bool focused = false;
    // One flag, not a queue: when tracks change quickly, the notification is built from the view
    // at sending time, so just the latest track is announced.
    bool notify_pending = false;     // a new track waits to be announced
    int64_t notify_track_ms = 0;     // when that track started
    int64_t notify_last_ms = 0;      // when the last notification was sent
    uint32_t notify_id = 0;          // the server's id of the last one, replaced by the next
};

BusState g_bus;

int64_t now_ms()
{
    // Without a clock hook time stands still at 0.
    return g_bus.hooks.now_ms != nullptr ? g_bus.hooks.now_ms() : 0;
}

void fresh_view(BusPlayerView *view)
{
    *view = BusPlayerView{};
    // Without a view hook the zeroed view stays: not signed in and no track, so can_act is false
    // and the commands do nothing.
    if (g_bus.hooks.view != nullptr)
        g_bus.hooks.view(view);
}

// The common gate of the player commands and of most Can* properties, so what a client is told it
// may do matches what a command will do.
bool can_act(const BusPlayerView &view)
{
    return view.signed_in && view.has_track;
}

// --- message building ---

int append_string(sd_bus_message *m, const char *text)
{
    return sd_bus_message_append_basic(m, 's', text);
}

// One {sv} entry of a dictionary whose value is a basic type.
int append_entry(sd_bus_message *m, const char *key, char type, const void *value)
{
    // A variant needs its content signature as a string, so the type character gets a terminator:
    // 's' becomes "s".
    const char contents[2] = {type, '\0'};
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0)
        r = append_string(m, key);
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'v', contents);
    // For 's' and 'o' value is the text pointer itself; for a number such as 'x' it is the address
    // of the number. Passing the address of a char pointer would send garbage.
    if (r >= 0)
        r = sd_bus_message_append_basic(m, type, value);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    // sd-bus calls return a negative errno on failure. The first one stops the chain and is handed
    // up, leaving the message half built, so the caller must drop it rather than send it.
    return r;
}

// The Metadata dictionary of a view.
int append_metadata(sd_bus_message *m, const BusPlayerView &view)
{
    // Room for the longest id with each byte escaped to three: 255 * 3 = 765, plus the 25-byte
    // prefix and the terminator, is 791 of the 832 bytes.
    char path[BUS_TEXT_SIZE * 3 + 64];
    bus_track_path(view.has_track ? view.track_id : "", path, sizeof path);
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    // The track id is present even without a track, as the "no track" path; the other entries are
    // left out when there is nothing to tell.
    if (r >= 0)
        r = append_entry(m, "mpris:trackid", 'o', path);
    if (view.has_track) {
        if (r >= 0 && view.length_us > 0)
            r = append_entry(m, "mpris:length", 'x', &view.length_us);
        if (r >= 0)
            r = append_entry(m, "xesam:title", 's', view.title);
        if (r >= 0 && view.album[0] != '\0')
            r = append_entry(m, "xesam:album", 's', view.album);
        if (r >= 0 && view.art_url[0] != '\0')
            r = append_entry(m, "mpris:artUrl", 's', view.art_url);
        // xesam:artist is a list of strings, which append_entry cannot write, so its entry is
        // built by hand with the one artist as its single element.
        if (r >= 0 && view.artist[0] != '\0') {
            r = sd_bus_message_open_container(m, 'e', "sv");
            if (r >= 0)
                r = append_string(m, "xesam:artist");
            if (r >= 0)
                r = sd_bus_message_open_container(m, 'v', "as");
            if (r >= 0)
                r = sd_bus_message_open_container(m, 'a', "s");
            if (r >= 0)
                r = append_string(m, view.artist);
            // Closes the array, the variant and the dictionary entry, innermost first. If an
            // append failed before, the loop does not run and the error is kept.
            for (int i = 0; i < 3 && r >= 0; i++)
                r = sd_bus_message_close_container(m);
        }
    }
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    return r;
}

// Replies to a method call with no values.
int reply_empty(sd_bus_message *call)
{
    sd_bus_message *reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    // With a null bus the reply goes out on the connection its message belongs to.
    if (r >= 0)
        r = sd_bus_send(nullptr, reply, nullptr);
    // sd_bus_send takes its own reference, so ours is dropped on success and failure alike; unref
    // accepts the null left by a failed creation.
    sd_bus_message_unref(reply);
    return r;
}

// --- the root interface ---

int get_string(sd_bus *, const char *, const char *, const char *property, sd_bus_message *reply, void *,
               sd_bus_error *)
{
    // Serves exactly two rows of g_root_vtable. Another string property pointed here would answer
    // with the desktop entry unless it gets its own test.
    if (strcmp(property, "Identity") == 0)
        return append_string(reply, "Tunora");
    return append_string(reply, "com.tunora.Tunora"); // DesktopEntry
}

int get_true(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *, sd_bus_error *)
{
    // sd-bus reads a 'b' through a pointer to int; the address of a one-byte bool would make it
    // read past the variable.
    int yes = 1;
    return sd_bus_message_append_basic(reply, 'b', &yes);
}

int get_false(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *, sd_bus_error *)
{
    int no = 0;
    return sd_bus_message_append_basic(reply, 'b', &no);
}

int get_empty_list(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
                   sd_bus_error *)
{
    // An empty array still has to be opened and closed, or the reply would not match the declared
    // "as".
    int r = sd_bus_message_open_container(reply, 'a', "s");
    return r >= 0 ? sd_bus_message_close_container(reply) : r;
}

int method_quit(sd_bus_message *m, void *, sd_bus_error *)
{
    // The hook runs before the reply is built, so it has to return for the caller to get an
    // answer.
    if (g_bus.hooks.quit != nullptr)
        g_bus.hooks.quit();
    return reply_empty(m);
}

int method_raise(sd_bus_message *m, void *, sd_bus_error *)
{
    return reply_empty(m); // CanRaise is false: nothing to do
}

// --- the player interface ---

enum PlayerCommand { CMD_PLAY_PAUSE, CMD_PLAY, CMD_PAUSE, CMD_STOP, CMD_NEXT, CMD_PREVIOUS };

// Turns a bus command into the keys' actions. The shell offers a toggle, not separate play and
// pause, so the current state decides whether to press it. The view is fetched anew because the
// published one can be a loop turn old, and a toggle on a stale state would do the opposite of
// what was asked.
void run_command(PlayerCommand command)
{
    BusPlayerView view;
    fresh_view(&view);
    // Dropped silently: method_command still sends the empty reply, so the client sees success.
    if (!can_act(view))
        return;
    const BusHooks &h = g_bus.hooks;
    switch (command) {
    case CMD_PLAY_PAUSE:
        if (h.play_pause)
            h.play_pause();
        break;
    case CMD_PLAY:
        // Play while already playing must change nothing; pressing the toggle would pause.
        if (view.playback != BUS_PLAYING && h.play_pause)
            h.play_pause();
        break;
    case CMD_PAUSE:
    case CMD_STOP: // the client has no stop of its own: the pause key is the nearest
        // Likewise Pause or Stop on a paused player leaves it paused.
        if (view.playback == BUS_PLAYING && h.play_pause)
            h.play_pause();
        break;
    case CMD_NEXT:
        if (h.next)
            h.next();
        break;
    case CMD_PREVIOUS:
        if (h.previous)
            h.previous();
        break;
    }
}

// The command travels in the userdata pointer as a plain integer, never dereferenced. The
// generated handlers below supply it and ignore the userdata sd-bus gives them.
int method_command(sd_bus_message *m, void *userdata, sd_bus_error *)
{
    run_command(static_cast<PlayerCommand>(reinterpret_cast<intptr_t>(userdata)));
    return reply_empty(m);
}

// sd-bus handlers have a fixed signature and the vtable rows carry no command, so each command
// gets a small function of its own that forwards its enum value.
#define COMMAND_HANDLER(name, command)                                                        \
    int name(sd_bus_message *m, void *, sd_bus_error *e)                                      \
    {                                                                                          \
        return method_command(m, reinterpret_cast<void *>(static_cast<intptr_t>(command)), e); \
    }
COMMAND_HANDLER(method_play_pause, CMD_PLAY_PAUSE)
COMMAND_HANDLER(method_play, CMD_PLAY)
COMMAND_HANDLER(method_pause, CMD_PAUSE)
COMMAND_HANDLER(method_stop, CMD_STOP)
COMMAND_HANDLER(method_next, CMD_NEXT)
COMMAND_HANDLER(method_previous, CMD_PREVIOUS)
#undef COMMAND_HANDLER

int method_seek(sd_bus_message *m, void *, sd_bus_error *)
{
    int64_t offset = 0;
    // On a negative return sd-bus answers the caller with an error, so no reply is sent from here.
    int r = sd_bus_message_read_basic(m, 'x', &offset);
    if (r < 0)
        return r;
    BusPlayerView view;
    fresh_view(&view);
    // The bus counts in microseconds and the hook in seconds: an offset of -5000000 becomes -5.0,
    // five seconds back. A live station has nothing to seek in, and the call is then answered
    // without effect.
    if (can_act(view) && !view.live && g_bus.hooks.seek_by != nullptr)
        g_bus.hooks.seek_by(static_cast<double>(offset) / 1e6);
    return reply_empty(m);
}

int method_set_position(sd_bus_message *m, void *, sd_bus_error *)
{
    const char *track = nullptr;
    int64_t position = 0;
    // The arguments are read in the order of the "ox" signature, the track path before the
    // position.
    int r = sd_bus_message_read_basic(m, 'o', &track);
    if (r >= 0)
        r = sd_bus_message_read_basic(m, 'x', &position);
    if (r < 0)
        return r;
    BusPlayerView view;
    fresh_view(&view);
    char current[BUS_TEXT_SIZE * 3 + 64];
    // The client names the track it believes is playing. Comparing paths drops a request that
    // arrives after the track has changed, which would otherwise move the new one.
    bus_track_path(view.track_id, current, sizeof current);
    // A position for another track, before the start or past the end is ignored.
    bool inside = position >= 0 && (view.length_us <= 0 || position <= view.length_us);
    // An unknown length (0) sets no upper bound. With a length of 180000000, a position of
    // 180000000 still passes and 180000001 is ignored.
    if (can_act(view) && !view.live && inside && strcmp(track, current) == 0 &&
        g_bus.hooks.set_position != nullptr)
        g_bus.hooks.set_position(static_cast<double>(position) / 1e6);
    return reply_empty(m);
}

int method_open_uri(sd_bus_message *, void *, sd_bus_error *error)
{
    // The error filled in here is what the caller receives; the negative return tells sd-bus that
    // the call failed.
    sd_bus_error_set_const(error, "org.freedesktop.DBus.Error.NotSupported",
                           "Tunora n'ouvre pas d'adresse");
    return -ENOTSUP;
}

// Reads for all the player properties end here, told apart by name and answered from one fresh
// view rather than from the published copy. This is how Position stays current although it is not
// announced.
int get_player(sd_bus *, const char *, const char *, const char *property, sd_bus_message *reply, void *,
               sd_bus_error *)
{
    BusPlayerView view;
    fresh_view(&view);
    auto is = [property](const char *name) { return strcmp(property, name) == 0; };
    if (is("PlaybackStatus"))
        return append_string(reply, bus_playback_status(view.playback));
    if (is("LoopStatus"))
        return append_string(reply, bus_loop_status(view.repeat));
    if (is("Rate") || is("MinimumRate") || is("MaximumRate")) {
        double one = 1.0;
        return sd_bus_message_append_basic(reply, 'd', &one);
    }
    if (is("Shuffle")) {
        int on = view.shuffle ? 1 : 0;
        return sd_bus_message_append_basic(reply, 'b', &on);
    }
    if (is("Metadata"))
        return append_metadata(reply, view);
    if (is("Volume")) {
        // The view holds percent, the bus a fraction: 45 is sent as 0.45. set_player does the
        // reverse.
        double volume = view.volume / 100.0;
        return sd_bus_message_append_basic(reply, 'd', &volume);
    }
    if (is("Position")) {
        int64_t position = view.has_track ? view.position_us : 0;
        return sd_bus_message_append_basic(reply, 'x', &position);
    }
    // Whatever was not matched above is taken for a boolean, so a new property of another type
    // needs its branch before this point.
    int yes;
    if (is("CanSeek"))
        yes = can_act(view) && !view.live;
    else if (is("CanControl"))
        yes = view.signed_in;
    else // CanGoNext, CanGoPrevious, CanPlay, CanPause
        yes = can_act(view);
    return sd_bus_message_append_basic(reply, 'b', &yes);
}

// Writes go to the shell through the hooks, and nothing is announced here. bus_tick takes its view
// after the incoming calls have run, so a change that shows in the view is signalled in that same
// turn.
int set_player(sd_bus *, const char *, const char *, const char *property, sd_bus_message *value, void *,
               sd_bus_error *error)
{
    BusPlayerView view;
    fresh_view(&view);
    if (!view.signed_in) {
        sd_bus_error_set_const(error, "org.freedesktop.DBus.Error.AccessDenied", "Non connecté");
        return -EACCES;
    }
    const BusHooks &h = g_bus.hooks;
    if (strcmp(property, "LoopStatus") == 0) {
        const char *text = nullptr;
        int r = sd_bus_message_read_basic(value, 's', &text);
        if (r < 0)
            return r;
        int mode = bus_repeat_of(text);
        if (mode < 0) {
            sd_bus_error_set_const(error, "org.freedesktop.DBus.Error.InvalidArgs", "LoopStatus inconnu");
            return -EINVAL;
        }
        // Writing the value already in force does not reach the shell.
        if (mode != view.repeat && h.set_repeat != nullptr)
            h.set_repeat(mode);
        return 0;
    }
    if (strcmp(property, "Shuffle") == 0) {
        int on = 0;
        int r = sd_bus_message_read_basic(value, 'b', &on);
        if (r < 0)
            return r;
        if ((on != 0) != view.shuffle && h.set_shuffle != nullptr)
            h.set_shuffle(on != 0);
        return 0;
    }
    // Volume
    double volume = 0;
    int r = sd_bus_message_read_basic(value, 'd', &volume);
    if (r < 0)
        return r;
    // NaN fails both comparisons of the clamp below and would reach lround unchanged, so it is
    // turned into 0 first.
    if (std::isnan(volume))
        volume = 0;
    // Out-of-range values are clamped, not refused: 1.5 gives 100, -0.2 gives 0, and 0.456 is
    // rounded to 46.
    volume = volume < 0 ? 0 : volume > 1 ? 1 : volume;
    if (h.set_volume != nullptr)
        h.set_volume(static_cast<int>(std::lround(volume * 100)));
    return 0;
}

// The first row of a vtable points at libsystemd's format marker, known only once the
// library is open: bus_open fills it in.
constexpr uint64_t CHANGES = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

// Both tables are writable because their empty first row is completed at run time. They have to
// outlive the connection, since sd-bus keeps pointing at them, hence their static storage.
sd_bus_vtable g_root_vtable[] = {
    {},
    SD_BUS_METHOD("Raise", "", "", method_raise, 0),
    SD_BUS_METHOD("Quit", "", "", method_quit, 0),
    SD_BUS_PROPERTY("CanQuit", "b", get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", get_false, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", get_false, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Identity", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", get_empty_list, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", get_empty_list, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// The flags tell clients how to cache: CONST values may be kept for good, CHANGES ones are
// announced by PropertiesChanged, and Position has neither. A property marked CHANGES must also be
// covered by bus_changed_properties, or clients would keep an old value.
sd_bus_vtable g_player_vtable[] = {
    {},
    SD_BUS_METHOD("Next", "", "", method_next, 0),
    SD_BUS_METHOD("Previous", "", "", method_previous, 0),
    SD_BUS_METHOD("Pause", "", "", method_pause, 0),
    SD_BUS_METHOD("PlayPause", "", "", method_play_pause, 0),
    SD_BUS_METHOD("Stop", "", "", method_stop, 0),
    SD_BUS_METHOD("Play", "", "", method_play, 0),
    SD_BUS_METHOD_WITH_NAMES("Seek", "x", SD_BUS_PARAM(Offset), "", , method_seek, 0),
    SD_BUS_METHOD_WITH_NAMES("SetPosition", "ox", SD_BUS_PARAM(TrackId) SD_BUS_PARAM(Position), "", ,
                             method_set_position, 0),
    SD_BUS_METHOD_WITH_NAMES("OpenUri", "s", SD_BUS_PARAM(Uri), "", , method_open_uri, 0),
    SD_BUS_SIGNAL_WITH_NAMES("Seeked", "x", SD_BUS_PARAM(Position), 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", get_player, 0, CHANGES),
    SD_BUS_WRITABLE_PROPERTY("LoopStatus", "s", get_player, set_player, 0, CHANGES),
    SD_BUS_PROPERTY("Rate", "d", get_player, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_WRITABLE_PROPERTY("Shuffle", "b", get_player, set_player, 0, CHANGES),
    SD_BUS_PROPERTY("Metadata", "a{sv}", get_player, 0, CHANGES),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", get_player, set_player, 0, CHANGES),
    SD_BUS_PROPERTY("Position", "x", get_player, 0, 0),
    SD_BUS_PROPERTY("MinimumRate", "d", get_player, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", get_player, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoNext", "b", get_player, 0, CHANGES),
    SD_BUS_PROPERTY("CanGoPrevious", "b", get_player, 0, CHANGES),
    SD_BUS_PROPERTY("CanPlay", "b", get_player, 0, CHANGES),
    SD_BUS_PROPERTY("CanPause", "b", get_player, 0, CHANGES),
    SD_BUS_PROPERTY("CanSeek", "b", get_player, 0, CHANGES),
    SD_BUS_PROPERTY("CanControl", "b", get_player, 0, CHANGES),
    SD_BUS_VTABLE_END,
};

// Writes the whole row, so a second bus_open simply produces the same row again. The PARAM_NAMES
// feature tells sd-bus that the method rows carry argument names.
void set_vtable_start(sd_bus_vtable *row, const unsigned *format)
{
    *row = sd_bus_vtable{};
    row->type = _SD_BUS_VTABLE_START;
    row->flags = 0;
    row->x.start.element_size = sizeof(sd_bus_vtable);
    row->x.start.features = _SD_BUS_VTABLE_PARAM_NAMES;
    row->x.start.vtable_format_reference = format;
}

// --- signals ---

void emit_seeked(int64_t position_us)
{
    sd_bus_message *m = nullptr;
    // A signal that cannot be built or sent is dropped: the position can still be read at any
    // time.
    if (sd_bus_message_new_signal(g_bus.bus, &m, OBJECT_PATH, PLAYER_INTERFACE, "Seeked") >= 0 &&
        sd_bus_message_append_basic(m, 'x', &position_us) >= 0)
        sd_bus_send(g_bus.bus, m, nullptr);
    sd_bus_message_unref(m);
}

// --- notifications ---

int notify_answered(sd_bus_message *reply, void *, sd_bus_error *)
{
    uint32_t id = 0;
    // An error reply, which is also how a timeout arrives, leaves the former id in place. The id
    // goes into the next Notify as the one to replace, so notices do not pile up on the desktop.
    if (sd_bus_message_is_method_error(reply, nullptr) == 0 && sd_bus_message_read_basic(reply, 'u', &id) > 0)
        g_bus.notify_id = id;
    return 0;
}

// Body text may be read as markup by the server: the markup characters are escaped.
void escape_markup(const char *text, char *out, size_t size)
{
    size_t used = 0;
    for (const char *p = text; *p != '\0' && used + 1 < size; p++) {
        const char *piece = *p == '&' ? "&amp;" : *p == '<' ? "&lt;" : *p == '>' ? "&gt;" : nullptr;
        size_t length = piece != nullptr ? strlen(piece) : 1;
        // An entity goes in whole or not at all, since a cut "&am" would be broken markup. "&"
        // needs 5 bytes and the terminator: it fits in 6, while with 5 the loop stops and the text
        // ends before it.
        if (used + length >= size)
            break;
        if (piece != nullptr)
            memcpy(out + used, piece, length);
        else
            out[used] = *p;
        used += length;
    }
    out[used] = '\0';
}

// Builds the Notify call, whose arguments are positional: application name, id to replace, icon,
// summary, body, actions, hints, expiry. The appends must keep that order. The call is
// asynchronous, so a slow notification server does not hold up the UI thread.
void send_notification(const BusPlayerView &view)
{
    sd_bus_message *m = nullptr;
    int r = sd_bus_message_new_method_call(g_bus.bus, &m, NOTIFY_NAME, NOTIFY_PATH, NOTIFY_NAME, "Notify");
    // The longest replacement is 5 bytes: 255 * 5 + 1 = 1276 fits in the 1280, so no artist is cut
    // short.
    char body[BUS_TEXT_SIZE * 5];
    escape_markup(view.artist, body, sizeof body);
    // The cover as a file:// address, once it is written.
    const char *image = view.art_path[0] != '\0' ? view.art_url : "";
    // An id of 0, as before the first answer, asks for a new notification.
    uint32_t replaces = g_bus.notify_id;
    // -1 leaves the display time to the server.
    int32_t expire = -1;
    if (r >= 0)
        r = append_string(m, "Tunora");
    if (r >= 0)
        r = sd_bus_message_append_basic(m, 'u', &replaces);
    if (r >= 0)
        r = append_string(m, "com.tunora.Tunora");
    if (r >= 0)
        r = append_string(m, view.title);
    if (r >= 0)
        r = append_string(m, body);
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'a', "s");
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0)
        r = append_entry(m, "desktop-entry", 's', "com.tunora.Tunora");
    if (r >= 0 && image[0] != '\0')
        r = append_entry(m, "image-path", 's', image);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    if (r >= 0)
        r = sd_bus_message_append_basic(m, 'i', &expire);
    if (r >= 0)
        sd_bus_call_async(g_bus.bus, nullptr, m, notify_answered, nullptr, NOTIFY_CALL_TIMEOUT_US);
    sd_bus_message_unref(m);
}

// A held-back notice goes out once a second passed since the last one, and once its cover
// is written or has had its time to arrive. Returns ms until it may go (0: now, -1: none).
int64_t notify_due_in(const BusPlayerView &view, int64_t now)
{
    if (!g_bus.notify_pending)
        return -1;
    // With the last notice at 10000, the track begun at 10300 and now 10400, spacing gives 600 and
    // a missing cover 900, so the wait is 900. If the cover is written meanwhile, spacing alone
    // counts.
    int64_t spacing = g_bus.notify_last_ms + NOTIFY_SPACING_MS - now;
    int64_t cover = 0;
    // A track without a cover address has nothing to wait for.
    if (view.art_path[0] == '\0' && view.art_url[0] != '\0')
        cover = g_bus.notify_track_ms + NOTIFY_COVER_WAIT_MS - now;
    int64_t wait = spacing > cover ? spacing : cover;
    return wait > 0 ? wait : 0;
}

// Must be called before bus_tick overwrites the published view, as a new track is found by
// comparing the two. The first view after connecting counts as a new track too.
void notify_tick(const BusPlayerView &before, const BusPlayerView &view, int64_t now)
{
    if (view.has_track && (!g_bus.have_published || !before.has_track ||
                           strcmp(before.track_id, view.track_id) != 0)) {
        // Assigned on each change of track: it replaces a notice still held for the former one,
        // and the cover wait starts again.
        g_bus.notify_pending = g_bus.notify_on && !g_bus.focused;
        g_bus.notify_track_ms = now;
    }
    // Focus drops the notice for good; it does not come back when the focus is lost.
    if (!view.has_track || g_bus.focused || !g_bus.notify_on)
        g_bus.notify_pending = false;
    // A notice that became pending just above can go out in the same turn if neither wait applies.
    if (notify_due_in(view, now) == 0) {
        g_bus.notify_pending = false;
        g_bus.notify_last_ms = now;
        send_notification(view);
    }
}

// --- the well-known name ---

constexpr char NAME_REFUSED[] = "Bus de session : nom refusé, contrôle multimédia désactivé";

// Declared ahead because request_name and name_answered refer to each other.
int request_name(bool suffixed);

// Answer to a name request: the plain name taken, or taken by another client (then the
// instance name is asked for), or refused.
int name_answered(sd_bus_message *reply, void *userdata, sd_bus_error *)
{
    // The userdata is a mere flag: non-null means this answers the request for the suffixed name.
    bool suffixed = userdata != nullptr;
    uint32_t result = 0;
    bool answered = sd_bus_message_is_method_error(reply, nullptr) == 0 &&
                    sd_bus_message_read_basic(reply, 'u', &result) > 0;
    // 1: now the owner, 4: already the owner, 3: another connection has it.
    if (answered && (result == 1 || result == 4)) {
        // Built from the same pid and flag as in request_name, so it is the name that was asked
        // for.
        bus_instance_name(getpid(), suffixed, g_bus.name, sizeof g_bus.name);
        return 0;
    }
    // Tried once: a suffixed name that is also taken falls through to the refusal, so the two
    // functions cannot go round endlessly.
    if (answered && result == 3 && !suffixed && request_name(true) >= 0)
        return 0;
    // This runs inside sd_bus_process, so the refusal is just noted here; bus_tick reports it and
    // closes the connection once processing is over.
    str_copy(g_bus.refused, NAME_REFUSED);
    return 0;
}

int request_name(bool suffixed)
{
    char name[128];
    bus_instance_name(getpid(), suffixed, name, sizeof name);
    // With flags 0 sd-bus asks not to be queued, so a name held by another client is answered with
    // 3 at once. A negative return means the request could not even be sent, and no answer will
    // follow.
    return sd_bus_request_name_async(g_bus.bus, nullptr, name, 0, name_answered,
                                     suffixed ? reinterpret_cast<void *>(1) : nullptr);
}

// --- connection ---

// True when a session bus is configured: its address, or the usual socket in the
// runtime folder.
bool session_bus_configured()
{
    const char *address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0')
        return true;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0')
        return false;
    char path[512];
    if (!str_format(path, sizeof path, "%s/bus", runtime))
        return false;
    struct stat st {};
    // Looks only at whether the socket exists; whether anyone answers is found out by
    // sd_bus_open_user.
    return stat(path, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Also called with an empty text at the start of bus_open and bus_tick, so an old message is not
// taken for a new one. The caller may pass no buffer.
void fail(char *error, size_t size, const char *text)
{
    if (error != nullptr && size > 0)
        str_copy(error, size, text);
}

} // namespace

void bus_set_hooks(const BusHooks &hooks)
{
    g_bus.hooks = hooks;
}

bool bus_open(char *error, size_t error_size)
{
    fail(error, error_size, "");
    // A second call while connected succeeds and leaves the connection as it is.
    if (g_bus.bus != nullptr)
        return true;
    if (!session_bus_configured())
        return false;
    // Comes before any other sd-bus use in this function: null means the library could not be had,
    // and both tables need the marker before they are registered.
    const unsigned *format = bus_vtable_format();
    if (format == nullptr) {
        fail(error, error_size, "Bus de session : bibliothèque absente, contrôle multimédia désactivé");
        return false;
    }
    set_vtable_start(&g_root_vtable[0], format);
    set_vtable_start(&g_player_vtable[0], format);
    if (sd_bus_open_user(&g_bus.bus) < 0) {
        g_bus.bus = nullptr;
        fail(error, error_size, "Bus de session injoignable : contrôle multimédia désactivé");
        return false;
    }
    // The object first, then the name: the answer comes through the loop, so a slow
    // bus never holds the frame up. The object's slots are floating: the connection
    // owns them and frees them with itself (a slot handed back to us would hold a
    // reference on the connection and keep it alive after bus_close).
    int r = sd_bus_add_object_vtable(g_bus.bus, nullptr, OBJECT_PATH, ROOT_INTERFACE, g_root_vtable, nullptr);
    if (r >= 0)
        r = sd_bus_add_object_vtable(g_bus.bus, nullptr, OBJECT_PATH, PLAYER_INTERFACE, g_player_vtable, nullptr);
    if (r >= 0)
        r = request_name(false);
    // bus_close drops whatever was registered so far and leaves the state as if never opened, so
    // bus_open can be called again.
    if (r < 0) {
        bus_close();
        fail(error, error_size, NAME_REFUSED);
        return false;
    }
    // The first bus_tick then merely records a view to compare with; it emits no PropertiesChanged
    // and no Seeked.
    g_bus.have_published = false;
    return true;
}

void bus_close()
{
    if (g_bus.bus == nullptr)
        return;
    // The last reference: the floating slots go with the connection.
    sd_bus_flush_close_unref(g_bus.bus);
    g_bus.bus = nullptr;
    g_bus.name[0] = '\0';
    g_bus.refused[0] = '\0';
    g_bus.have_published = false;
    g_bus.notify_pending = false;
}

bool bus_active()
{
    return g_bus.bus != nullptr;
}

const char *bus_name()
{
    return g_bus.name;
}

int bus_fd()
{
    if (g_bus.bus == nullptr)
        return -1;
    int fd = sd_bus_get_fd(g_bus.bus);
    // sd-bus reports failure as a negative errno; callers get a plain -1.
    return fd >= 0 ? fd : -1;
}

short bus_poll_events()
{
    if (g_bus.bus == nullptr)
        return 0;
    // The answer changes with the connection's state, for instance while output is queued, so it
    // has to be asked again before each wait.
    int events = sd_bus_get_events(g_bus.bus);
    return events > 0 ? static_cast<short>(events) : 0;
}

int bus_wait_ms()
{
    if (g_bus.bus == nullptr)
        return -1;
    int64_t wait = -1;
    if (g_bus.notify_pending) {
        BusPlayerView view;
        fresh_view(&view);
        // The same calculation notify_tick uses, so the loop wakes when the notice may go.
        wait = notify_due_in(view, now_ms());
    }
    uint64_t deadline = 0;
    // The deadline is an absolute CLOCK_MONOTONIC time in microseconds, with UINT64_MAX for none,
    // so it is compared with that clock and not with the hook's.
    if (sd_bus_get_timeout(g_bus.bus, &deadline) > 0 && deadline != UINT64_MAX) {
        struct timespec ts {};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        uint64_t now_us = static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
        // Rounded up: 1500 microseconds left give 2 ms. Rounding down would wake the loop before
        // the deadline, with nothing to do yet. A deadline already past gives 0.
        int64_t left = deadline > now_us ? static_cast<int64_t>((deadline - now_us + 999) / 1000) : 0;
        // A wait of -1 means none so far and must not win as the smaller number.
        if (wait < 0 || left < wait)
            wait = left;
    }
    return wait > INT32_MAX ? INT32_MAX : static_cast<int>(wait);
}

bool bus_tick(char *error, size_t error_size)
{
    fail(error, error_size, "");
    if (g_bus.bus == nullptr)
        return true;
    // Everything that arrived: method calls and property accesses run the hooks here.
    for (int i = 0; i < 64; i++) {
        // Positive means something was handled and more may follow, 0 that nothing is left. The
        // limit of 64 passes keeps a flood of messages from holding up the frame; the rest is
        // taken on the next turn.
        int r = sd_bus_process(g_bus.bus, nullptr);
        if (r < 0) {
            bus_close();
            fail(error, error_size, "Bus de session perdu : contrôle multimédia désactivé");
            return false;
        }
        if (r == 0)
            break;
    }
    if (g_bus.refused[0] != '\0') {
        // Copied out before bus_close, which empties the refused text.
        fail(error, error_size, g_bus.refused);
        bus_close();
        return false;
    }
    int64_t now = now_ms();
    BusPlayerView view;
    // Taken after the incoming calls, so what they changed is part of this comparison.
    fresh_view(&view);
    if (g_bus.have_published) {
        const char *names[16];
        // At most 15 of the 16 places are filled: the list has to end with a null pointer, written
        // at names[count].
        size_t count = bus_changed_properties(g_bus.published, view, names, 15);
        if (count > 0) {
            names[count] = nullptr;
            sd_bus_emit_properties_changed_strv(g_bus.bus, OBJECT_PATH, PLAYER_INTERFACE,
                                                const_cast<char **>(names));
        }
        // Judged against the time since the last view: playing from 60 s with 500 ms gone, about
        // 60.5 s is expected, so 90 s is announced as a seek. Ordinary progress stays silent.
        if (bus_position_jumped(g_bus.published, view, now - g_bus.published_ms))
            emit_seeked(view.position_us);
    }
    notify_tick(g_bus.published, view, now);
    // Recorded after the signals and the notification, which still needed the former view.
    g_bus.published = view;
    g_bus.published_ms = now;
    g_bus.have_published = true;
    return true;
}

void bus_set_notifications(bool on)
{
    g_bus.notify_on = on;
    // Switching on again does not revive the dropped notice; the next one comes with the next
    // track.
    if (!on)
        g_bus.notify_pending = false;
}

void bus_set_focused(bool focused)
{
    // Only gaining the focus cancels a waiting notice; losing it lets later tracks be announced.
    g_bus.focused = focused;
    if (focused)
        g_bus.notify_pending = false;
}
