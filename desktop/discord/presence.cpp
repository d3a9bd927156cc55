// presence: the page's calls, the state they change and the timers that send it.
//
// Page calls and timers run on the main thread. presence_request_update builds the
// activity and hands it to the pacing (presence_sender_queue), whose timer parses the
// newest text and sends it as SET_ACTIVITY once the connection is ready.
#include "desktop/discord/presence.h"

#include "desktop/discord/discord.h"
#include "desktop/discord/scripts.h"

#include <glib.h>

#include <cstdlib>
#include <limits>
#include <unistd.h>

namespace {
// A text member: "" when absent or not a string.
std::string text_member(json_t *obj, const char *key)
{
    const char *s = json_string_value(json_object_get(obj, key));
    return s != nullptr ? s : "";
}

// An integer member: 0 when absent or not an integer.
long long integer_member(json_t *obj, const char *key)
{
    // A real number counts as absent: 4 gives 4, but 4.0 gives 0.
    json_t *v = json_object_get(obj, key);
    return json_is_integer(v) ? static_cast<long long>(json_integer_value(v)) : 0;
}
} // namespace

PresenceArgs presence_args_decode(const char *req)
{
    PresenceArgs args;
    if (req == nullptr)
        return args;
    json_error_t error;
    // JSON_DECODE_ANY lets any top-level value parse; the array test below then turns away
    // whatever is not an argument list.
    json_t *root = json_loads(req, JSON_DECODE_ANY, &error);
    if (root == nullptr)
        return args;
    if (json_is_array(root) && json_array_size(root) >= 1) {
        // A borrowed reference that lives as long as root. If the element is not an object, as in
        // [5], the lookups find nothing: the result is still valid, with empty texts and zero
        // numbers.
        json_t *first = json_array_get(root, 0);
        args.valid = true;
        args.title = text_member(first, "title");
        args.artist = text_member(first, "artist");
        args.thumbnail = text_member(first, "thumbnail");
        json_t *playing = json_object_get(first, "playing");
        // A missing member counts as playing, while anything present other than true, including
        // null or 1, counts as not playing.
        args.playing = playing == nullptr || json_is_true(playing);
        // Accepts both integers and reals, and gives 0 for anything else.
        args.current_time = json_number_value(json_object_get(first, "currentTime"));
        args.duration = json_number_value(json_object_get(first, "duration"));
        json_t *party_id = json_object_get(first, "partyId");
        json_t *join_secret = json_object_get(first, "joinSecret");
        // Both members must be strings, though they may be empty. on_set_party refuses the call
        // without this, while the other handlers ignore it.
        args.party_complete = json_is_string(party_id) && json_is_string(join_secret);
        args.party_id = text_member(first, "partyId");
        args.join_secret = text_member(first, "joinSecret");
        args.party_max = integer_member(first, "partyMax");
        args.party_size = integer_member(first, "partySize");
    }
    json_decref(root);
    return args;
}

#ifndef TUNORA_THUMBNAIL_ORIGIN
#define TUNORA_THUMBNAIL_ORIGIN "https://img.video.example"
#endif
#ifndef TUNORA_THUMBNAIL_HOSTS
#define TUNORA_THUMBNAIL_HOSTS "img.video.example,i.video.example"
#endif

namespace {
// The track and party persist across connections, so the activity can be rebuilt from them at any
// time. A timer id must return to 0 when its source ends, since remove_source would otherwise
// remove an id that no longer exists.
struct PresenceState {
    // main thread only
    PresenceTrack track;
    PresenceParty party;
    PresenceSender sender;
    guint send_timer_id = 0;    // scheduled send, 0 when none
    guint refresh_timer_id = 0; // 15 s refresh, 0 when none
    webview_t view = nullptr;   // settles the page's calls
};

PresenceState g_presence;

int64_t monotonic_ms()
{
    // Used for pacing, because this clock does not jump when the system time is changed. Track
    // start times need the wall clock from real_ms instead.
    return g_get_monotonic_time() / 1000;
}

int64_t real_ms()
{
    return g_get_real_time() / 1000;
}

void remove_source(guint &id)
{
    if (id != 0)
        g_source_remove(id);
    id = 0;
}

gboolean on_send_timer(gpointer)
{
    // Each path below ends this source, so its id is forgotten first.
    g_presence.send_timer_id = 0;
    std::string text;
    // The text is fetched from the sender at this moment, not when the timer was set, and the
    // connection state is likewise the current one.
    if (!presence_sender_fire(g_presence.sender, discord_ready(), monotonic_ms(), text))
        return G_SOURCE_REMOVE;
    json_error_t error;
    json_t *activity = json_loads(text.c_str(), 0, &error);
    if (activity == nullptr) {
        g_warning("[Discord] Failed to parse activity JSON: %s", error.text);
        return G_SOURCE_REMOVE;
    }
    // The "o" format hands the activity reference to the new object, and discord_send consumes
    // that object, so nothing is released here.
    discord_send("SET_ACTIVITY", json_pack("{s:o, s:I}", "activity", activity, "pid",
                                           static_cast<json_int_t>(getpid())));
    return G_SOURCE_REMOVE;
}

// Queues activity (consumed) for the next paced send.
void presence_schedule(json_t *activity)
{
    char *text = json_dumps(activity, JSON_COMPACT);
    json_decref(activity);
    if (text == nullptr)
        return;
    // A negative delay means no timer is to be started for this text; zero or more starts a
    // one-shot timer and records its id for presence_shutdown.
    int64_t delay = presence_sender_queue(g_presence.sender, text, monotonic_ms());
    free(text);
    if (delay >= 0)
        g_presence.send_timer_id = g_timeout_add(static_cast<guint>(delay), on_send_timer, nullptr);
}

json_t *current_activity()
{
    return presence_activity(g_presence.track, g_presence.party, TUNORA_THUMBNAIL_ORIGIN);
}

gboolean on_refresh(gpointer)
{
    // An unmet condition skips this round but keeps the timer running, so refreshing resumes by
    // itself after a reconnection. presence_request_update, presence_clear and presence_shutdown
    // are what stop it.
    if (discord_ready() && g_presence.track.playing && g_presence.track.known)
        presence_schedule(current_activity());
    return G_SOURCE_CONTINUE;
}

PresenceTrackListener g_track_listener; // main thread only
} // namespace

void presence_set_track_listener(PresenceTrackListener listener)
{
    g_track_listener = listener;
}

namespace {
void presence_request_update()
{
    // Called before the connection check, so the listener hears of changes even while Discord is
    // not connected. It also runs when only the party changed.
    if (g_track_listener != nullptr)
        g_track_listener(g_presence.track);
    // Nothing is queued here; presence_on_ready calls this function again and sends the saved
    // state. A refresh timer that is already running is left alone.
    if (!discord_ready()) {
        g_message("[Discord] Update requested, but connection is not ready. State saved.");
        return;
    }
    presence_schedule(current_activity());
    if (!g_presence.track.known)
        return;
    // Refreshing needs a playing track with a known length. The id check keeps repeated updates
    // from starting a second timer, and pausing or a duration of 0 stops it.
    if (g_presence.track.playing && g_presence.track.duration > 0) {
        if (g_presence.refresh_timer_id == 0)
            g_presence.refresh_timer_id = g_timeout_add(PRESENCE_REFRESH_MS, on_refresh, nullptr);
    } else {
        remove_source(g_presence.refresh_timer_id);
    }
}

void presence_track_update(const PresenceArgs &a)
{
    PresenceTrack &t = g_presence.track;
    t.known = true;
    t.title = a.title;
    t.artist = a.artist;
    t.thumbnail = a.thumbnail;
    t.playing = a.playing;
    t.duration = a.duration;
    // The start is worked out again from the reported position, so a seek moves it. While paused,
    // the earlier value stays in place.
    if (t.playing)
        t.start = presence_start_ms(real_ms(), a.current_time);
    g_message("[Discord] Track Update: %s - %s (Playing: %d, Dur: %f)", t.title.c_str(), t.artist.c_str(),
              t.playing ? 1 : 0, t.duration);
    presence_request_update();
}

void presence_playback_state(const PresenceArgs &a)
{
    PresenceTrack &t = g_presence.track;
    // A state report carries no use without a track to apply it to. Title, artist and thumbnail
    // stay as the last track update set them.
    if (!t.known)
        return;
    t.playing = a.playing;
    t.duration = a.duration;
    if (t.playing)
        t.start = presence_start_ms(real_ms(), a.current_time);
    g_message("[Discord] Playback State: Playing: %d, Dur: %f", t.playing ? 1 : 0, t.duration);
    presence_request_update();
}

void presence_clear()
{
    // Resets the track but keeps the party, which has its own clearing function.
    g_presence.track = PresenceTrack{};
    remove_source(g_presence.refresh_timer_id);
    if (g_track_listener != nullptr)
        g_track_listener(g_presence.track);
    // Queued without asking whether the connection is ready, unlike presence_request_update;
    // on_send_timer passes that state to the sender when it fires.
    presence_schedule(current_activity());
}

// A party size from the page, kept within 32 bits.
int32_t party_count(long long value)
{
    // Clamps instead of casting directly: 3000000000 becomes 2147483647, where a plain cast would
    // give -1294967296.
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

void presence_set_party(const PresenceArgs &a)
{
    PresenceParty &p = g_presence.party;
    p.set = true;
    p.id = a.party_id;
    p.secret = a.join_secret;
    p.size = party_count(a.party_size);
    p.max = party_count(a.party_max);
    // The log gets the id only; the join secret is left out because it admits whoever holds it.
    g_message("[Discord] Party config set (id=%s)", p.id.c_str());
    presence_request_update();
}

void presence_clear_party()
{
    // Clearing twice sends nothing the second time.
    if (!g_presence.party.set)
        return;
    g_presence.party = PresenceParty{};
    g_message("[Discord] Party config cleared");
    presence_request_update();
}

// The five bound functions: each decodes its arguments by the common rule, acts when
// they are usable and resolves with null.
void on_update_presence(const char *id, const char *req, void *)
{
    PresenceArgs a = presence_args_decode(req);
    if (a.valid)
        presence_track_update(a);
    // Reached for unusable arguments too, so that the page's promise is settled in either case.
    webview_return(g_presence.view, id, 0, "null");
}

void on_playback_state(const char *id, const char *req, void *)
{
    PresenceArgs a = presence_args_decode(req);
    if (a.valid)
        presence_playback_state(a);
    webview_return(g_presence.view, id, 0, "null");
}

void on_clear_presence(const char *id, const char *, void *)
{
    presence_clear();
    webview_return(g_presence.view, id, 0, "null");
}

void on_set_party(const char *id, const char *req, void *)
{
    PresenceArgs a = presence_args_decode(req);
    if (a.valid && a.party_complete)
        presence_set_party(a);
    webview_return(g_presence.view, id, 0, "null");
}

void on_clear_party(const char *id, const char *, void *)
{
    presence_clear_party();
    webview_return(g_presence.view, id, 0, "null");
}
} // namespace

void presence_bind(webview_t w)
{
    // Stored before binding, because the handlers answer through this field and receive a null
    // user pointer.
    g_presence.view = w;
    webview_bind(w, "updatePresence", on_update_presence, nullptr);
    webview_bind(w, "playbackState", on_playback_state, nullptr);
    webview_bind(w, "clearPresence", on_clear_presence, nullptr);
    webview_bind(w, "setParty", on_set_party, nullptr);
    webview_bind(w, "clearParty", on_clear_party, nullptr);
}

void presence_on_ready()
{
    g_message("[Discord] Bridge is ready. Forcing presence update.");
    presence_request_update();
}

void presence_shutdown()
{
    // Both timers go before the state is reset, so no callback can run on it afterwards. The
    // listener is not told of the emptied track, and it stays registered along with the view.
    remove_source(g_presence.refresh_timer_id);
    remove_source(g_presence.send_timer_id);
    g_presence.sender = PresenceSender{};
    g_presence.track = PresenceTrack{};
    g_presence.party = PresenceParty{};
}

std::string presence_observer_script()
{
    // The script is a function expression; its argument is the list of image hosts.
    json_t *hosts = json_array();
    // Empty pieces are skipped, so "a,,b" yields ["a","b"].
    char **parts = g_strsplit(TUNORA_THUMBNAIL_HOSTS, ",", -1);
    for (char **p = parts; *p != nullptr; p++)
        if (**p != '\0')
            json_array_append_new(hosts, json_string(*p));
    g_strfreev(parts);
    char *list = json_dumps(hosts, JSON_COMPACT | JSON_ENSURE_ASCII);
    json_decref(hosts);
    // Appending the list in parentheses turns the function expression into a call. If the dump
    // failed, the script still gets a valid empty list.
    std::string script = std::string(SCRIPT_PRESENCE_OBSERVER) + "(" + (list != nullptr ? list : "[]") + ");\n";
    free(list);
    return script;
}

void presence_add_observer(webview_t w)
{
    // webview_init registers the script to run on each page load, so the observer is back after a
    // navigation.
    webview_init(w, presence_observer_script().c_str());
}
