// presence activity: the activity object, its texts and the pacing of sends, as pure
// functions over the presence records and clock values.
#include "desktop/discord/presence.h"

#include <glib.h>

#include <cmath>
#include <cstdlib>

// Turns the track and party records into the JSON object shown as the Discord status, and decides
// when its text may go out. presence_activity runs the title and artist through the clamp and the
// thumbnail through the cover choice, then adds timestamps and party data where they apply. The
// serialized object goes to presence_sender_queue, whose result tells the caller when to run
// presence_sender_fire. Those two share the PresenceSender record, and times are passed in, so no
// clock is read here.
constexpr const char *LOGO_IMAGE = "tunora_logo";

std::string presence_clamp_text(std::string_view text)
{
    if (text.empty())
        return "  ";
    if (text.size() == 1)
        return std::string(text) + " ";
    if (text.size() <= PRESENCE_TEXT_MAX)
        return std::string(text);
    // Leaves room for the three dots: 125 + 3 = 128 bytes. If a two-byte character fills bytes 124
    // and 125, the cut moves back to 124 and the result has 127 bytes.
    size_t cut = PRESENCE_TEXT_MAX - 3;
    // Back to the first byte of the character that the cut would split.
    size_t lead = cut;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xc0) == 0x80)
        lead--;
    return std::string(text.substr(0, lead)) + "...";
}

std::string presence_cover_image(std::string_view thumbnail, std::string_view thumbnail_origin)
{
    if (thumbnail.empty())
        return LOGO_IMAGE;
    // Compiled on the first call that gets this far and kept for the life of the process, so it is
    // not freed.
    static GRegex *video = g_regex_new("/vi(?:_webp)?/([a-zA-Z0-9_-]+)/", G_REGEX_OPTIMIZE, GRegexMatchFlags(0),
                                       nullptr);
    // GRegex needs NUL-terminated text, which a string_view does not promise, and the match info
    // refers to this copy until it is freed.
    std::string address(thumbnail);
    GMatchInfo *match = nullptr;
    std::string out = address;
    if (g_regex_match(video, address.c_str(), GRegexMatchFlags(0), &match)) {
        char *id = g_match_info_fetch(match, 1);
        out = std::string(thumbnail_origin) + "/vi/" + id + "/hqdefault.jpg";
        g_free(id);
    }
    // GLib fills in the match info even when nothing matches, so it is freed on both paths.
    g_match_info_free(match);
    return out;
}

namespace {
// seconds as whole milliseconds (truncated), kept within a range that cannot overflow.
int64_t whole_ms(double seconds)
{
    constexpr double LIMIT = 1e12; // ms, about 31 years
    double ms = seconds * 1000.0;
    // NaN passes both range checks below, and casting it to an integer is undefined.
    if (std::isnan(ms))
        return 0;
    if (ms > LIMIT)
        ms = LIMIT;
    if (ms < -LIMIT)
        ms = -LIMIT;
    return static_cast<int64_t>(ms);
}
} // namespace

int64_t presence_start_ms(int64_t now_ms, double current_time)
{
    // At 1,700,000,000,000 ms and 42.5 s into the track, the start is 1,699,999,957,500.
    return now_ms - whole_ms(current_time);
}

namespace {
// A party size as sent: the value, or fallback when it is 0 or below.
json_int_t party_count(int32_t value, json_int_t fallback)
{
    return value <= 0 ? fallback : value;
}
} // namespace

json_t *presence_activity(const PresenceTrack &track, const PresenceParty &party, std::string_view thumbnail_origin)
{
    json_t *activity = json_object();
    // The idle form ignores the party, even when one is set.
    if (!track.known) {
        json_object_set_new(activity, "type", json_integer(2));
        json_object_set_new(activity, "details", json_string("En attente..."));
        json_object_set_new(activity, "state", json_string("Aucune musique"));
        json_object_set_new(activity, "assets",
                            json_pack("{s:s, s:s, s:s, s:s}", "large_image", LOGO_IMAGE, "large_text", "Tunora",
                                      "small_image", "pause", "small_text", "Paused"));
        json_object_set_new(activity, "timestamps", json_object());
        return activity;
    }
    std::string title = presence_clamp_text(track.title);
    std::string artist = presence_clamp_text(track.artist);
    std::string cover = presence_cover_image(track.thumbnail, thumbnail_origin);
    // The page's texts arrive as decoded JSON and are cut at character boundaries, so they
    // are UTF-8; should one not be, jansson refuses it and the fallback goes out instead.
    auto text = [](const std::string &s, const char *fallback) {
        json_t *v = json_stringn(s.data(), s.size());
        return v != nullptr ? v : json_string(fallback);
    };
    json_object_set_new(activity, "type", json_integer(party.set ? 0 : 2));
    json_object_set_new(activity, "details", text(title, "  "));
    json_object_set_new(activity, "state", text(artist, "  "));
    json_t *assets = json_object();
    json_object_set_new(assets, "large_image", text(cover, LOGO_IMAGE));
    json_object_set_new(assets, "large_text", text(title, "  "));
    json_object_set_new(assets, "small_image", json_string(track.playing ? "play" : "pause"));
    json_object_set_new(assets, "small_text", json_string(track.playing ? "Playing" : "Paused"));
    json_object_set_new(activity, "assets", assets);
    json_t *timestamps = json_object();
    // A paused track, or one without a positive duration, sends an empty timestamps object. With
    // start 1,000,000 and 180.5 s, the end is 1,180,500.
    if (track.playing && track.duration > 0) {
        json_object_set_new(timestamps, "start", json_integer(track.start));
        json_object_set_new(timestamps, "end", json_integer(track.start + whole_ms(track.duration)));
    }
    json_object_set_new(activity, "timestamps", timestamps);
    if (party.set) {
        // "o" hands the new string's reference to the object. "I" reads a json_int_t, which is why
        // party_count returns that type; unset counts go out as [1, 99].
        json_object_set_new(activity, "party",
                            json_pack("{s:o, s:[I, I]}", "id", text(party.id, ""), "size",
                                      party_count(party.size, 1), party_count(party.max, 99)));
        json_object_set_new(activity, "secrets", json_pack("{s:o}", "join", text(party.secret, "")));
    }
    return activity;
}

// Each result of 0 or more obliges the caller to schedule one fire, since timer_pending blocks
// further timers until then. After a send at 10,000, a text queued at 10,400 returns 1,100;
// another at 10,900 replaces it and returns -1.
int64_t presence_sender_queue(PresenceSender &sender, std::string activity, int64_t now)
{
    sender.pending = std::move(activity);
    if (sender.timer_pending)
        return -1;
    sender.timer_pending = true;
    if (!sender.has_sent)
        return 0;
    int64_t elapsed = now - sender.last_sent;
    return elapsed <= PRESENCE_SEND_INTERVAL_MS ? PRESENCE_SEND_INTERVAL_MS - elapsed : 0;
}

bool presence_sender_fire(PresenceSender &sender, bool ready, int64_t now, std::string &out)
{
    // Cleared even when nothing is sent, so that the next queued activity can schedule a timer
    // again.
    sender.timer_pending = false;
    if (!ready || sender.pending.empty())
        return false;
    out = std::move(sender.pending);
    // A moved-from string has unspecified contents, and "" is what marks that nothing waits.
    sender.pending.clear();
    sender.has_sent = true;
    sender.last_sent = now;
    return true;
}
