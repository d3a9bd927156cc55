// endpoint: the catalogue of service calls as data, and the way to issue any of them.
// It is the one place where the client names a service path: every call goes through
// endpoint_submit or endpoint_call_sync, every audio path through endpoint_stream_path.
//
// Each row names a call: its method, its path pattern ("%s" for an escaped argument,
// "%d" for an integer argument), the body it carries and the JSON type of the answer
// its caller keeps. endpoint_path formats the path with escaped arguments;
// endpoint_submit and endpoint_call_sync check the body against the row and send it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "tui/net/api.h"

enum EndpointId {
    EP_AUTH_TOKEN,
    EP_AUTH_ME,
    EP_AUTH_LOGOUT,
    EP_SETTINGS,
    EP_SETTINGS_UPDATE,
    EP_ECONOMY_ME,
    EP_RELEASES,
    EP_RELEASES_READ,
    EP_FRIENDS_ACTIVITY,
    EP_LIKED,
    EP_LIKED_ADD,
    EP_LIKED_REMOVE,
    EP_PLAYLISTS,
    EP_PLAYLIST_CREATE,
    EP_PLAYLIST_DELETE,
    EP_PLAYLIST_RENAME,
    EP_PLAYLIST_ADD_TRACK,
    EP_PLAYLIST_REMOVE_TRACK,
    EP_PLAYLISTS_COLLABORATIVE,
    EP_PLAYLISTS_FOLLOWED,
    EP_LIKED_ALBUMS,
    EP_LIKED_ALBUM_ADD,
    EP_LIKED_ALBUM_REMOVE,
    EP_PINNED_ARTISTS,
    EP_PINNED_ARTIST_ADD,
    EP_PINNED_ARTIST_REMOVE,
    EP_ALBUM,
    EP_ARTIST,
    EP_USER,
    EP_USER_PLAYLISTS,
    EP_USER_PLAYLIST,
    EP_SEARCH,
    EP_USER_SEARCH,
    EP_RECENT,
    EP_RADIO_FOR_YOU,
    EP_RADIO_MEMORIES,
    EP_CHARTS_TOP50,
    EP_RADIO_DAILY_MIXES,
    EP_RADIO_DISCOVER,
    EP_RADIO_TRACK,
    EP_RADIO_ARTIST,
    EP_RADIO_AUTOPLAY,
    EP_STATS_PLAY_START,
    EP_STATS_PLAY,
    EP_NOW_PLAYING,
    EP_LYRICS,
    EP_PODCASTS_POPULAR,
    EP_PODCASTS_SEARCH,
    EP_PODCASTS_EPISODES,
    EP_RADIO_COUNTRIES,
    EP_RADIO_STATIONS,
    EP_SHOP,
    EP_BATTLEPASS,
    EP_LEADERBOARD,
    EP_BUY,
    EP_DAILY,
    EP_BATTLEPASS_BUY,
    EP_BATTLEPASS_CLAIM,
    EP_EQUIP,
    EP_STATS,
    EP_COUNT
};

// What a call sends.
enum EndpointBody {
    BODY_NONE,         // no body
    BODY_MEMBERS,      // an object holding every member named in Endpoint::members
    BODY_TRACK,        // a copy of a track object (an object with a non-empty "id")
    BODY_SETTING,      // an object holding "theme" or "discoverable"
    BODY_EMPTY_OBJECT  // {}
};

// What the caller keeps of the answer.
enum EndpointAnswer { ANSWER_OBJECT, ANSWER_ARRAY, ANSWER_ANY, ANSWER_IGNORED };

struct Endpoint {
    EndpointId id;
    const char *method;
    const char *path;     // pattern; "%s" and "%d" take the arguments in order
    EndpointBody body;
    const char *members;  // BODY_MEMBERS: required member names, comma-separated
    EndpointAnswer answer;
    bool sync;            // made with the blocking call
    bool without_token;   // sent without a bearer token
};

// The catalogue, indexed by EndpointId.
extern const Endpoint ENDPOINT_TABLE[EP_COUNT];

// Formats the path of call id into out (size bytes) with args in order: "%s" gets the
// escaped argument, "%d" an argument that must be a decimal integer. False when the
// argument count or an integer does not match, or the path was cut.
bool endpoint_path(EndpointId id, std::initializer_list<std::string_view> args, char *out, size_t size);
// True when body is what call id sends (nullptr for calls without a body).
bool endpoint_body_fits(EndpointId id, const json_t *body);
// True when answer is of the JSON type the caller of call id keeps.
bool endpoint_answer_fits(EndpointId id, const json_t *answer);

// Queues call id with its arguments and body; the 2xx answer of an ANSWER_IGNORED call is
// not parsed (its completion gets JSON null). False (body released, nothing queued)
// when the path cannot be formatted, the body does not fit the call, or the call must
// go without a bearer token (the workers always send it).
// prepare (may be nullptr) runs on the worker for a 2xx answer (see api_prepare).
bool endpoint_submit(EndpointId id, std::initializer_list<std::string_view> args, JsonPtr body,
                     api_completion done, ApiContext context = {}, api_prepare prepare = nullptr);
// Blocking form; on a path or body that does not fit: no answer, status 0, "Requête invalide".
JsonPtr endpoint_call_sync(EndpointId id, std::initializer_list<std::string_view> args, const json_t *body,
                           int &status, char *error, size_t error_size);

// Paths the player streams audio from: not calls of the request layer, but paths on the
// same origin. "%s" takes the escaped argument.
enum StreamId {
    STREAM_TRACK,         // a catalogue track, by id
    STREAM_STATION,       // a radio station, by uuid
    STREAM_PODCAST_AUDIO, // a podcast episode, by the URL of its audio
    STREAM_COUNT
};
extern const char *const ENDPOINT_STREAM_PATHS[STREAM_COUNT];

// Formats the stream path id with the escaped argument into out (size bytes); false
// when it was cut.
bool endpoint_stream_path(StreamId id, std::string_view arg, char *out, size_t size);
