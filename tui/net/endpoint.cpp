// endpoint: the catalogue table and the checks that let any row be issued.
#include "tui/net/endpoint.h"

#include <cstring>
#include <string>

#include "common/str.h"
#include "tui/net/http.h"

namespace {
// Size of the path buffers in endpoint_submit and endpoint_call_sync, terminator included, so a
// formatted path may have 1499 characters. Percent-escaping can turn one byte into three, so a
// long argument reaches the limit sooner than its own length suggests. A longer path makes the
// call fail; it is not sent cut.
const size_t PATH_SIZE = 1500;
} // namespace

// clang-format off
const Endpoint ENDPOINT_TABLE[EP_COUNT] = {
    {EP_AUTH_TOKEN,              "POST",   "/api/auth/token",                 BODY_MEMBERS,      "identifier,password", ANSWER_OBJECT,  true,  true},
    {EP_AUTH_ME,                 "GET",    "/api/auth/me",                    BODY_NONE,         nullptr,               ANSWER_OBJECT,  false, false},
    {EP_AUTH_LOGOUT,             "POST",   "/api/auth/logout",                BODY_NONE,         nullptr,               ANSWER_IGNORED, true,  false},
    {EP_SETTINGS,                "GET",    "/api/settings",                   BODY_NONE,         nullptr,               ANSWER_OBJECT,  false, false},
    {EP_SETTINGS_UPDATE,         "PUT",    "/api/settings",                   BODY_SETTING,      nullptr,               ANSWER_OBJECT,  false, false},
    {EP_ECONOMY_ME,              "GET",    "/api/economy/me",                 BODY_NONE,         nullptr,               ANSWER_OBJECT,  false, false},
    {EP_RELEASES,                "GET",    "/api/releases",                   BODY_NONE,         nullptr,               ANSWER_OBJECT,  false, false},
    {EP_RELEASES_READ,           "POST",   "/api/releases/read",              BODY_NONE,         nullptr,               ANSWER_IGNORED, false, false},
    {EP_FRIENDS_ACTIVITY,        "GET",    "/api/friends/activity",           BODY_NONE,         nullptr,               ANSWER_ARRAY,   false, false},
    {EP_LIKED,                   "GET",    "/api/liked",                      BODY_NONE,         nullptr,               ANSWER_ARRAY,   false, false},
    {EP_LIKED_ADD,               "POST",   "/api/liked",                      BODY_TRACK,        nullptr,               ANSWER_IGNORED, false, false},
    {EP_LIKED_REMOVE,            "DELETE", "/api/liked/%s",                   BODY_NONE,         nullptr,               ANSWER_IGNORED, false, false},
    {EP_PLAYLISTS,               "GET",    "/api/playlists",                  BODY_NONE,         nullptr,               ANSWER_ARRAY,   false, false},
    {EP_PLAYLIST_CREATE,         "POST",   "/api/playlists",                  BODY_MEMBERS,      "name",                ANSWER_OBJECT,  false, false},
    {EP_PLAYLIST_DELETE,         "DELETE", "/api/playlists/%s",               BODY_NONE,         nullptr,               ANSWER_IGNORED, false, false},
    {EP_PLAYLIST_RENAME,         "PUT",    "/api/playlists/%s",               BODY_MEMBERS,      "name",                ANSWER_OBJECT,  false, false},
    {EP_PLAYLIST_ADD_TRACK,      "POST",   "/api/playlists/%s/tracks",        BODY_TRACK,        nullptr,               ANSWER_IGNORED, false, false},
    {EP_PLAYLIST_REMOVE_TRACK,   "DELETE", "/api/playlists/%s/tracks/%s",     BODY_NONE,         nullptr,               ANSWER_IGNORED, false, false},
    {EP_PLAYLISTS_COLLABORATIVE, "GET",    "/api/playlists/collaborative",    BODY_NONE,         nullptr,               ANSWER_ARRAY,   false, false},
    {EP_PLAYLISTS_FOLLOWED,      "GET",    "/api/playlists/followed",         BODY_NONE,         nullptr,               ANSWER_ARRAY,   false, false},
    {EP_LIKED_ALBUMS,            "GET",    "/api/liked-albums",               BODY_NONE,         nullptr,               ANSWER_ARRAY,   false, false},
    {EP_LIKED_ALBUM_ADD,         "POST",   "/api/liked-albums",               BODY_MEMBERS,      "albumId,name,artist,thumbnail,year", ANSWER_IGNORED, false, false},
    {EP_LIKED_ALBUM_REMOVE,      "DELETE", "/api/liked-albums/%s",            BODY_NONE,         nullptr,               ANSWER_IGNORED, false, false},
    {EP_PINNED_ARTISTS,          "GET",    "/api/pinned-artists",             BODY_NONE,         nullptr,               ANSWER_ARRAY,   false, false},
    {EP_PINNED_ARTIST_ADD,       "POST",   "/api/pinned-artists",             BODY_MEMBERS,      "artistId,name,thumbnail", ANSWER_IGNORED, false, false},
    {EP_PINNED_ARTIST_REMOVE,    "DELETE", "/api/pinned-artists/%s",          BODY_NONE,         nullptr,               ANSWER_IGNORED, false, false},
    {EP_ALBUM,                   "GET",    "/api/album/%s",                   BODY_NONE,         nullptr,               ANSWER_OBJECT,  false, false},
    {EP_ARTIST,                  "GET",    "/api/search/artist/%s",           BODY_NONE,         nullptr,               ANSWER_OBJECT,  false, false},
    {EP_USER,                    "GET",    "/api/users/%s",                   BODY_NONE,         nullptr,               ANSWER_OBJECT,  false, false},
    {EP_USER_PLAYLISTS,          "GET",    "/api/users/%s/playlists",         BODY_NONE,         nullptr,               ANSWER_ANY,     false, false},
    {EP_USER_PLAYLIST,           "GET",    "/api/users/%s/playlists/%s",      BODY_NONE,         nullptr,               ANSWER_ANY,     false, false},
    {EP_SEARCH,                  "GET",    "/api/search?type=%s&q=%s",        BODY_NONE,         nullptr,               ANSWER_ARRAY,   false, false},
    {EP_USER_SEARCH,             "GET",    "/api/users/search?q=%s",          BODY_NONE,         nullptr,               ANSWER_OBJECT,  false, false},
    {EP_RECENT,                  "GET",    "/api/recent?limit=30",            BODY_NONE,         nullptr,               ANSWER_ANY,     false, false},
    {EP_RADIO_FOR_YOU,           "GET",    "/api/radio/for-you",              BODY_NONE,         nullptr,               ANSWER_ANY,     false, false},
    {EP_RADIO_MEMORIES,          "GET",    "/api/radio/memories",             BODY_NONE,         nullptr,               ANSWER_ANY,     false, false},
    {EP_CHARTS_TOP50,            "GET",    "/api/charts/top50",               BODY_NONE,         nullptr,               ANSWER_ANY,     false, false},
    {EP_RADIO_DAILY_MIXES,       "GET",    "/api/radio/daily-mixes",          BODY_NONE,         nullptr,               ANSWER_ANY,     false, false},
    {EP_RADIO_DISCOVER,          "GET",    "/api/radio/discover",             BODY_NONE,         nullptr,               ANSWER_ANY,     false, false},
    {EP_RADIO_TRACK,             "GET",    "/api/radio/track/%s",             BODY_NONE,         nullptr,               ANSWER_ANY,     false, false},
    {EP_RADIO_ARTIST,            "GET",    "/api/radio/artist/%s",            BODY_NONE,         nullptr,               ANSWER_ANY,     false, false},
    {EP_RADIO_AUTOPLAY,          "POST",   "/api/radio/autoplay",             BODY_MEMBERS,      "seeds,exclude,limit", ANSWER_ANY,     false, false},
    {EP_STATS_PLAY_START,        "POST",   "/api/stats/play/start",           BODY_MEMBERS,      "track",               ANSWER_OBJECT,  false, false},
    {EP_STATS_PLAY,              "POST",   "/api/stats/play",                 BODY_MEMBERS,      "track,listenedMs,ticket", ANSWER_OBJECT, false, false},
    {EP_NOW_PLAYING,             "POST",   "/api/now-playing",                BODY_MEMBERS,      "track,positionMs,playing", ANSWER_IGNORED, false, false},
    {EP_LYRICS,                  "GET",    "/api/lyrics/%s?title=%s&artist=%s&duration=%d", BODY_NONE, nullptr,     ANSWER_OBJECT,  false, false},
    {EP_PODCASTS_POPULAR,        "GET",    "/api/podcasts/popular",           BODY_NONE,         nullptr,               ANSWER_ANY,     false, false},
    {EP_PODCASTS_SEARCH,         "GET",    "/api/podcasts/search?q=%s",       BODY_NONE,         nullptr,               ANSWER_ANY,     false, false},
    {EP_PODCASTS_EPISODES,       "GET",    "/api/podcasts/episodes?source=%s&id=%s", BODY_NONE,  nullptr,               ANSWER_ANY,     false, false},
    {EP_RADIO_COUNTRIES,         "GET",    "/api/radio-stations/countries",   BODY_NONE,         nullptr,               ANSWER_ARRAY,   false, false},
    {EP_RADIO_STATIONS,          "GET",    "/api/radio-stations/stations/%s", BODY_NONE,         nullptr,               ANSWER_ARRAY,   false, false},
    {EP_SHOP,                    "GET",    "/api/economy/shop",               BODY_NONE,         nullptr,               ANSWER_OBJECT,  false, false},
    {EP_BATTLEPASS,              "GET",    "/api/economy/battlepass",         BODY_NONE,         nullptr,               ANSWER_OBJECT,  false, false},
    {EP_LEADERBOARD,             "GET",    "/api/economy/leaderboard",        BODY_NONE,         nullptr,               ANSWER_OBJECT,  false, false},
    {EP_BUY,                     "POST",   "/api/economy/buy",                BODY_MEMBERS,      "itemId",              ANSWER_OBJECT,  false, false},
    {EP_DAILY,                   "POST",   "/api/economy/daily",              BODY_EMPTY_OBJECT, nullptr,               ANSWER_OBJECT,  false, false},
    {EP_BATTLEPASS_BUY,          "POST",   "/api/economy/battlepass/buy",     BODY_EMPTY_OBJECT, nullptr,               ANSWER_OBJECT,  false, false},
    {EP_BATTLEPASS_CLAIM,        "POST",   "/api/economy/battlepass/claim",   BODY_MEMBERS,      "level",               ANSWER_OBJECT,  false, false},
    {EP_EQUIP,                   "POST",   "/api/economy/equip",              BODY_MEMBERS,      "type,itemId",         ANSWER_OBJECT,  false, false},
    {EP_STATS,                   "GET",    "/api/stats?range=%s",             BODY_NONE,         nullptr,               ANSWER_OBJECT,  false, false},
};
// clang-format on

const char *const ENDPOINT_STREAM_PATHS[STREAM_COUNT] = {
    "/api/stream/mp3/%s",
    "/api/radio-stations/stream/%s?format=mp3",
    "/api/podcasts/audio?url=%s",
};

namespace {
// True when text is an optional "-" followed by at least one decimal digit, nothing else.
bool is_decimal(std::string_view text)
{
    // One sign at most is removed: "-12" goes on as "12", while "--1" keeps a "-" that the loop
    // rejects. "+5" and " 5" are rejected as well.
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    // Needed for "" and a lone "-", which the loop below would accept because it has no character
    // to reject.
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    // The value has no range check: a string of thirty digits passes, since it is pasted into the
    // path as text and not converted to a number.
    return true;
}
} // namespace

bool endpoint_path(EndpointId id, std::initializer_list<std::string_view> args, char *out, size_t size)
{
    // Emptied before any check, so a refusal for a bad id, a wrong argument count or a bad integer
    // leaves "" in out and not a half-built path.
    str_copy(out, size, "");
    // EP_COUNT is the number of rows and not a call, so it is refused together with values cast
    // from outside the enum. The callers below rely on this test before they index the table
    // themselves.
    if (id < 0 || id >= EP_COUNT)
        return false;
    std::string path;
    const std::string_view *arg = args.begin();
    // Walks the pattern once, copying plain characters and replacing each slot with the next
    // argument. For EP_PLAYLIST_REMOVE_TRACK, the arguments "7" and "a1" turn
    // "/api/playlists/%s/tracks/%s" into "/api/playlists/7/tracks/a1".
    for (const char *p = ENDPOINT_TABLE[id].path; *p != '\0'; p++) {
        // Reading p[1] stays inside the string, because p[0] is not the terminator and p[1] is at
        // worst the terminator. A "%" followed by another character is copied as it stands.
        if (p[0] != '%' || (p[1] != 's' && p[1] != 'd')) {
            path += *p;
            continue;
        }
        // The pattern has more slots than the caller gave arguments.
        if (arg == args.end())
            return false;
        if (p[1] == 'd') {
            // The integer goes in unescaped, which works because digits and "-" need no escaping
            // in a URL; the check is what guarantees that nothing else gets through.
            if (!is_decimal(*arg))
                return false;
            path += *arg;
        } else {
            // Escaping keeps an argument within its slot: a "/" in an id cannot add a path
            // segment, and an "&" in a search text cannot start another query parameter.
            path += http_url_escape(*arg);
        }
        arg++;
        // Steps from "%" to its letter; the loop's own increment then moves past the letter.
        p++;
    }
    // Arguments left over are an error too, so passing an id to a call without slots, such as
    // EP_SETTINGS, fails instead of dropping the id silently.
    if (arg != args.end())
        return false;
    // The length is tested here, on the finished path, and a cut copy gives false. Callers must
    // then ignore out, which may hold the beginning of the path.
    return str_copy(out, size, path);
}

namespace {
// True when the comma-separated names are all members of object.
bool has_members(const json_t *object, const char *names)
{
    // Names are cut off the front of this view one at a time: "type,itemId" gives "type", then
    // "itemId", then an empty view that ends the loop. Spaces are not trimmed, so the lists in the
    // table must not contain them.
    std::string_view rest(names);
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        // The copy supplies the terminator that json_object_get needs. Without a comma, the length
        // is npos and substr takes the whole rest, which is the last name.
        std::string name(rest.substr(0, comma));
        // Only presence counts: a member whose value is JSON null is an object of its own and
        // passes.
        if (json_object_get(object, name.c_str()) == nullptr)
            return false;
        // The last name needs its own case: npos + 1 wraps to 0, so substr would return the same
        // text and the loop would not end.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return true;
}
} // namespace

bool endpoint_body_fits(EndpointId id, const json_t *body)
{
    if (id < 0 || id >= EP_COUNT)
        return false;
    // Rows are found by position, and the row's id field is not compared, so the table must keep
    // the order of EndpointId. A row added in the wrong place would send another call's method and
    // path.
    const Endpoint &row = ENDPOINT_TABLE[id];
    // Tested before the object check because here a null body is the right one. Any other body is
    // refused, even an empty object.
    if (row.body == BODY_NONE)
        return body == nullptr;
    // json_is_object is false for null, so a call that needs a body is refused when none is given.
    if (!json_is_object(body))
        return false;
    switch (row.body) {
    case BODY_MEMBERS:
        // The list is a minimum: extra members pass, and value types are not looked at. A
        // BODY_MEMBERS row must have a non-null members string, because has_members builds a
        // string_view from it directly.
        return has_members(body, row.members);
    case BODY_TRACK:
        return json_get_text(body, "id")[0] != '\0';
    case BODY_SETTING:
        // One of the two is enough, so a caller can send just the setting that changed.
        return json_object_get(body, "theme") != nullptr || json_object_get(body, "discoverable") != nullptr;
    case BODY_EMPTY_OBJECT:
        // Stricter than the other object kinds: a single member makes the body unfit.
        return json_object_size(body) == 0;
    // Already answered above; naming it here keeps the switch complete, so a compiler can warn
    // when a new body kind has no case.
    case BODY_NONE:
        break;
    }
    return false;
}

bool endpoint_answer_fits(EndpointId id, const json_t *answer)
{
    // A null pointer means no answer at all and fails for every call, ANSWER_IGNORED included.
    // JSON null is a value and is judged by the switch. endpoint_submit and endpoint_call_sync do
    // not make this check on what they receive.
    if (id < 0 || id >= EP_COUNT || answer == nullptr)
        return false;
    switch (ENDPOINT_TABLE[id].answer) {
    case ANSWER_OBJECT:
        return json_is_object(answer);
    case ANSWER_ARRAY:
        return json_is_array(answer);
    case ANSWER_ANY:
        // Either container will do, but a bare string, number or JSON null does not fit.
        return json_is_object(answer) || json_is_array(answer);
    case ANSWER_IGNORED:
        return true;
    }
    return false;
}

bool endpoint_submit(EndpointId id, std::initializer_list<std::string_view> args, JsonPtr body,
                     api_completion done, ApiContext context, api_prepare prepare)
{
    // The body arrives by value, so a refusal below destroys it on return. done is not called in
    // that case, and the caller has to act on the false result itself. endpoint_path runs first in
    // the test because it also rejects a bad id, which makes the table lookup after it valid.
    char path[PATH_SIZE];
    // The workers always send the current token; a call that must go without one is
    // made with the blocking form.
    if (!endpoint_path(id, args, path, sizeof path) || !endpoint_body_fits(id, body.get()) ||
        ENDPOINT_TABLE[id].without_token)
        return false;
    api_submit(ENDPOINT_TABLE[id].method, path, std::move(body), done, std::move(context),
               ENDPOINT_TABLE[id].answer == ANSWER_IGNORED, prepare);
    // True says that the call passed the checks and was handed to api_submit, not that the service
    // accepted it; the outcome goes to done.
    return true;
}

JsonPtr endpoint_call_sync(EndpointId id, std::initializer_list<std::string_view> args, const json_t *body,
                           int &status, char *error, size_t error_size)
{
    // Set before the checks, so a refused call does not leave the caller's old status in place.
    // The caller sees 0, as after a transport failure, and can tell the two apart by the error
    // text.
    status = 0;
    char path[PATH_SIZE];
    if (!endpoint_path(id, args, path, sizeof path) || !endpoint_body_fits(id, body)) {
        str_copy(error, error_size, "Requête invalide");
        return JsonPtr();
    }
    // The index is valid here because endpoint_path has already refused an id outside the table.
    // The body is borrowed, unlike in endpoint_submit: the caller still owns it afterwards, which
    // lets auth_sign_in wipe the password in it.
    const Endpoint &row = ENDPOINT_TABLE[id];
    // EP_AUTH_TOKEN is the one row with this flag: signing in is what obtains a token, so none is
    // sent with it.
    if (row.without_token)
        return api_call_sync_without_token(row.method, path, body, status, error, error_size);
    return api_call_sync(row.method, path, body, status, error, error_size);
}

bool endpoint_stream_path(StreamId id, std::string_view arg, char *out, size_t size)
{
    str_copy(out, size, "");
    if (id < 0 || id >= STREAM_COUNT)
        return false;
    // The code below counts on each stream pattern having one "%s". Without one, find returns
    // npos, and slot + 2 wraps to 1 instead of pointing behind the slot; a second one would stay
    // in the path as text.
    std::string_view pattern(ENDPOINT_STREAM_PATHS[id]);
    size_t slot = pattern.find("%s");
    std::string path(pattern.substr(0, slot));
    // A podcast argument is a complete URL. Escaped, its own "?" and "&" stay part of the url
    // parameter.
    path += http_url_escape(arg);
    // For STREAM_STATION the slot is at 27, so the tail from 29 is "?format=mp3" and the argument
    // "abc" gives "/api/radio-stations/stream/abc?format=mp3".
    path += pattern.substr(slot + 2);
    // The caller chooses the buffer size here, so a long podcast URL may need more than the
    // request paths do; a false result means out is not to be used.
    return str_copy(out, size, path);
}
