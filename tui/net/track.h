// track: the parsed record of the track that is playing, and its stream address.
//
// Service tracks stay JSON objects everywhere else; the queue and the side panel parse
// the current one into a TrackRecord (which keeps a reference to its source object).
// Durations come as "durationMs" (number) or "duration" ("m:ss", "h:mm:ss" or seconds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tui/net/json.h"

// Parsed copy of one track object (owned by whoever parsed it; UI thread in practice).
struct TrackRecord {
    std::string id;          // "id", else "videoId"; never empty in a parsed record
    std::string title;       // "" when missing
    std::string artist;      // "" when missing
    std::string album;       // "" when missing
    int32_t duration_ms = 0; // 0 when unknown
    JsonPtr source;          // one reference to the track object
};

// Fills record from a track object; false (record left empty) when value is not an
// object or has neither a non-empty "id" nor a non-empty "videoId".
bool track_parse(const json_t *value, TrackRecord &record);
// Frees the strings, drops the reference and zeroes the record.
void track_release(TrackRecord &record);
// Duration of a track object in milliseconds, by the "durationMs" then "duration" rule.
int32_t track_duration_ms(const json_t *track);

// True for a track of the service's catalogue, the one rule for likes, playlists,
// radios, autoplay seeds and listening reports: an object whose "id" has exactly 11
// characters (video platform) or more than 3 beginning with "sc-" (audio platform), not
// live, without a "streamUrl" member (stations and podcast episodes have one, whatever
// their id).
bool track_is_catalogue(const json_t *track);
// True for a catalogue track of the video platform (an "id" of 11 characters): the
// tracks a radio or autoplay can start from.
bool track_is_video(const json_t *track);

// Writes the address the player streams a track from into out (size bytes, cut when
// longer): the origin followed by "streamUrl" when that is a path on the origin (it
// begins with a single "/"), else the origin and the catalogue stream path of the "id".
void track_stream_url(const json_t *track, char *out, size_t size);
