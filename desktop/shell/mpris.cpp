// mpris: GDBus object with the media-player root and player interfaces, fed by the
// presence observer and acting through the media-key script.
#include "desktop/shell/mpris.h"

#include <gio/gio.h>

#include <cstring>

#include "desktop/shell/host.h"

namespace {

// Keeps one copy of the current track and answers bus reads from it on demand, so nothing has to
// be pushed before a client asks. mpris_start parses the interface description and requests the
// name; the bus callback then registers both interfaces, and until it has run, track changes are
// stored without a signal. mpris_set_track compares the new track with the stored one and
// announces what differs, using the same getter that serves reads. Commands travel the other way
// as media keys and leave the stored track alone; it changes only with the next mpris_set_track.
// mpris_stop resets everything except the track and its serial.
constexpr char BUS_NAME[] = "org.mpris.MediaPlayer2.com.tunora.Tunora";
constexpr char OBJECT_PATH[] = "/org/mpris/MediaPlayer2";
constexpr char ROOT_INTERFACE[] = "org.mpris.MediaPlayer2";
constexpr char PLAYER_INTERFACE[] = "org.mpris.MediaPlayer2.Player";

// The order of the interfaces matters: on_bus registers the first two by index. Their names must
// equal ROOT_INTERFACE and PLAYER_INTERFACE, because the handlers compare against those constants.
// A property added here also needs a branch in get_property, or it falls through to that
// function's default value.
constexpr char INTROSPECTION[] =
    "<node>"
    " <interface name='org.mpris.MediaPlayer2'>"
    "  <method name='Raise'/><method name='Quit'/>"
    "  <property name='CanQuit' type='b' access='read'/>"
    "  <property name='CanRaise' type='b' access='read'/>"
    "  <property name='HasTrackList' type='b' access='read'/>"
    "  <property name='Identity' type='s' access='read'/>"
    "  <property name='DesktopEntry' type='s' access='read'/>"
    "  <property name='SupportedUriSchemes' type='as' access='read'/>"
    "  <property name='SupportedMimeTypes' type='as' access='read'/>"
    " </interface>"
    " <interface name='org.mpris.MediaPlayer2.Player'>"
    "  <method name='Next'/><method name='Previous'/><method name='Pause'/>"
    "  <method name='PlayPause'/><method name='Stop'/><method name='Play'/>"
    "  <method name='Seek'><arg name='Offset' type='x' direction='in'/></method>"
    "  <method name='SetPosition'><arg name='TrackId' type='o' direction='in'/>"
    "<arg name='Position' type='x' direction='in'/></method>"
    "  <method name='OpenUri'><arg name='Uri' type='s' direction='in'/></method>"
    "  <signal name='Seeked'><arg name='Position' type='x'/></signal>"
    "  <property name='PlaybackStatus' type='s' access='read'/>"
    "  <property name='Rate' type='d' access='read'/>"
    "  <property name='Metadata' type='a{sv}' access='read'/>"
    "  <property name='Volume' type='d' access='read'/>"
    "  <property name='Position' type='x' access='read'/>"
    "  <property name='MinimumRate' type='d' access='read'/>"
    "  <property name='MaximumRate' type='d' access='read'/>"
    "  <property name='CanGoNext' type='b' access='read'/>"
    "  <property name='CanGoPrevious' type='b' access='read'/>"
    "  <property name='CanPlay' type='b' access='read'/>"
    "  <property name='CanPause' type='b' access='read'/>"
    "  <property name='CanSeek' type='b' access='read'/>"
    "  <property name='CanControl' type='b' access='read'/>"
    " </interface>"
    "</node>";

// main thread only
struct Mpris {
    webview_t view = nullptr;
    // 0 means not started; mpris_start uses this to ignore a repeated call.
    guint owner_id = 0;
    GDBusConnection *connection = nullptr;   // borrowed from the name owner while owned
    // Owned here; it must exist before the name is requested, since on_bus reads its interfaces.
    GDBusNodeInfo *node = nullptr;
    // 0 marks an interface that is not registered, which is also what GDBus returns when
    // registration fails.
    guint registrations[2] = {0, 0};
    MprisTrack track;
    unsigned serial = 0;                     // changes with every new title
};

Mpris g_mpris;

// Playback position in microseconds. A paused track reports its stored seconds, so 12.5 gives
// 12500000. A playing one is computed from the clock, so it advances without updates: a start
// 10000 ms ago gives 10000000. A start in the future gives 0.
int64_t position_us()
{
    const MprisTrack &t = g_mpris.track;
    if (!t.known)
        return 0;
    if (!t.playing)
        return static_cast<int64_t>(t.position * 1e6);
    int64_t ms = g_get_real_time() / 1000 - t.start_ms;
    return ms > 0 ? ms * 1000 : 0;
}

// Builds the track's property map as a floating value, which the caller's container or GDBus takes
// over. Without a known track it holds only the NoTrack id.
GVariant *metadata()
{
    const MprisTrack &t = g_mpris.track;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    if (!t.known) {
        g_variant_builder_add(&b, "{sv}", "mpris:trackid",
                              g_variant_new_object_path("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
        return g_variant_builder_end(&b);
    }
    char path[64];
    // The id is built from the serial because an object path allows only letters, digits,
    // underscores and slashes, which a title could break. The fixed part is 33 characters and the
    // serial at most 10 digits, so 64 bytes suffice.
    g_snprintf(path, sizeof path, "/com/tunora/Tunora/desktop/track/%u", g_mpris.serial);
    g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(path));
    g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(t.title.c_str()));
    // The artist goes out as a list of strings even for a single name, as the metadata key
    // requires.
    if (!t.artist.empty()) {
        const char *artists[] = {t.artist.c_str(), nullptr};
        g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
    }
    // Seconds become microseconds, so 215.5 is sent as 215500000; an unknown length is left out
    // rather than sent as 0.
    if (t.duration > 0)
        g_variant_builder_add(&b, "{sv}", "mpris:length",
                              g_variant_new_int64(static_cast<int64_t>(t.duration * 1e6)));
    if (!t.art_url.empty())
        g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(t.art_url.c_str()));
    return g_variant_builder_end(&b);
}

const char *playback_status()
{
    return !g_mpris.track.known ? "Stopped" : g_mpris.track.playing ? "Playing" : "Paused";
}

GVariant *get_property(GDBusConnection *, const char *, const char *, const char *interface,
                       const char *name, GError **, gpointer)
{
    auto is = [name](const char *n) { return strcmp(name, n) == 0; };
    if (strcmp(interface, ROOT_INTERFACE) == 0) {
        if (is("CanQuit"))
            return g_variant_new_boolean(TRUE);
        if (is("CanRaise") || is("HasTrackList"))
            return g_variant_new_boolean(FALSE);
        if (is("Identity"))
            return g_variant_new_string("Tunora");
        if (is("DesktopEntry"))
            return g_variant_new_string("com.tunora.Tunora");
        // The two remaining root properties, the URI schemes and MIME types, are empty lists.
        return g_variant_new_strv(nullptr, 0);
    }
    if (is("PlaybackStatus"))
        return g_variant_new_string(playback_status());
    if (is("Rate") || is("MinimumRate") || is("MaximumRate") || is("Volume"))
        return g_variant_new_double(1.0);
    if (is("Metadata"))
        return metadata();
    if (is("Position"))
        return g_variant_new_int64(position_us());
    if (is("CanSeek"))
        return g_variant_new_boolean(FALSE);
    return g_variant_new_boolean(TRUE); // CanGoNext, CanGoPrevious, CanPlay, CanPause, CanControl
}

void key(const char *name)
{
    if (g_mpris.view != nullptr)
        host_send_media_key(g_mpris.view, name);
}

// Each path must complete the invocation exactly once, or the calling client waits until its
// timeout.
void call_method(GDBusConnection *, const char *, const char *, const char *interface, const char *method,
                 GVariant *, GDBusMethodInvocation *invocation, gpointer)
{
    auto is = [method](const char *n) { return strcmp(method, n) == 0; };
    bool playing = g_mpris.track.known && g_mpris.track.playing;
    if (strcmp(interface, ROOT_INTERFACE) == 0) {
        // The reply goes out before Quit ends the main loop. Raise is only acknowledged, in line
        // with CanRaise being false.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (is("Quit") && g_mpris.view != nullptr)
            webview_terminate(g_mpris.view);
        return;
    }
    if (is("OpenUri")) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                   "Tunora n'ouvre pas d'adresse");
        return;
    }
    // The page offers one toggle key, so the directional commands are filtered by the current
    // state: Pause on a paused track sends nothing, since the toggle would start it. With no known
    // track, Play still sends the key.
    if (is("PlayPause") || (is("Play") && !playing) || ((is("Pause") || is("Stop")) && playing))
        key(HOST_KEY_PLAY_PAUSE);
    else if (is("Next"))
        key(HOST_KEY_NEXT);
    else if (is("Previous"))
        key(HOST_KEY_PREVIOUS);
    g_dbus_method_invocation_return_value(invocation, nullptr); // Seek, SetPosition: CanSeek is false
}

// The empty third slot is the property setter; every property is declared read-only.
const GDBusInterfaceVTable VTABLE = {call_method, get_property, nullptr, {}};

// GDBus calls this once connected but before it requests the name, so the objects already answer
// when clients see the name appear.
void on_bus(GDBusConnection *connection, const char *, gpointer)
{
    g_mpris.connection = connection;
    for (int i = 0; i < 2; i++) {
        g_mpris.registrations[i] = g_dbus_connection_register_object(
            connection, OBJECT_PATH, g_mpris.node->interfaces[i], &VTABLE, nullptr, nullptr, nullptr);
    }
}

void on_name_lost(GDBusConnection *connection, const char *, gpointer)
{
    // A null connection means the bus could not be reached; losing the name to another owner
    // passes a connection and logs nothing.
    if (connection == nullptr)
        g_message("[Tray] No session bus: no media-player interface.");
}

// Takes a null-terminated list of player property names and broadcasts their current values in one
// signal.
void emit_changed(const char *const *names)
{
    if (g_mpris.connection == nullptr)
        return;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    for (const char *const *n = names; *n != nullptr; n++) {
        // get_property reads only the interface and the name, so the other arguments can be null.
        GVariant *value = get_property(nullptr, nullptr, nullptr, PLAYER_INTERFACE, *n, nullptr, nullptr);
        g_variant_builder_add(&changed, "{sv}", *n, value);
    }
    g_dbus_connection_emit_signal(g_mpris.connection, nullptr, OBJECT_PATH, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", PLAYER_INTERFACE, &changed, nullptr), nullptr);
}

} // namespace

void mpris_start(webview_t w)
{
    if (g_mpris.owner_id != 0)
        return;
    g_mpris.view = w;
    g_mpris.node = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
    if (g_mpris.node == nullptr)
        return;
    g_mpris.owner_id = g_bus_own_name(G_BUS_TYPE_SESSION, BUS_NAME, G_BUS_NAME_OWNER_FLAGS_NONE, on_bus,
                                      nullptr, on_name_lost, nullptr, nullptr);
}

void mpris_set_track(const MprisTrack &track)
{
    // A copy, because the stored track is overwritten before the comparisons below.
    const MprisTrack before = g_mpris.track;
    bool new_track = track.known != before.known || track.title != before.title || track.artist != before.artist;
    if (new_track)
        g_mpris.serial++;
    // Stored before the signal is sent, since emit_changed reads the values back from here.
    g_mpris.track = track;
    // At most two names are filled in, so a null always ends the list.
    const char *names[4] = {nullptr, nullptr, nullptr, nullptr};
    int count = 0;
    if (track.playing != before.playing || track.known != before.known)
        names[count++] = "PlaybackStatus";
    // A change of position or start time alone sends no signal; clients get it by reading
    // Position.
    if (new_track || track.duration != before.duration || track.art_url != before.art_url)
        names[count++] = "Metadata";
    if (count > 0)
        emit_changed(names);
}

void mpris_stop()
{
    // Objects are unregistered before the name is given up, while the borrowed connection is still
    // valid.
    for (guint &id : g_mpris.registrations) {
        if (id != 0 && g_mpris.connection != nullptr)
            g_dbus_connection_unregister_object(g_mpris.connection, id);
        id = 0;
    }
    if (g_mpris.owner_id != 0)
        g_bus_unown_name(g_mpris.owner_id);
    g_mpris.owner_id = 0;
    g_mpris.connection = nullptr;
    if (g_mpris.node != nullptr)
        g_dbus_node_info_unref(g_mpris.node);
    g_mpris.node = nullptr;
    g_mpris.view = nullptr;
}
