// lyrics: the lyrics of a track, synced lines and plain text, and the call that asks
// the service for them.
//
// The side panel sends lyrics_request for the current track and parses the answer into
// a LyricsRecord in its completion (UI thread).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tui/net/api.h"
#include "tui/net/track.h"

// One synced line.
struct LyricsLine {
    double time = 0;   // seconds from the start of the track
    std::string text;  // "" when the line has no text
};

// Lyrics of one track (owned by the side panel, UI thread).
struct LyricsRecord {
    std::vector<LyricsLine> lines; // synced lines in answer order
    std::string plain;             // plain text, "" when none
};

// Fills record from a lyrics answer (an object with "synced" and "lyrics"); false with an
// empty record when answer is not an object or memory runs out. An object without either
// member is a valid, empty result.
bool lyrics_parse(const json_t *answer, LyricsRecord &record);
// Empties the record.
void lyrics_release(LyricsRecord &record);

// Writes the lyrics path of track into out (size bytes): id, title and artist escaped,
// the duration in whole seconds. False when it does not fit.
bool lyrics_path(const TrackRecord &track, char *out, size_t size);
// Queues the lyrics call for track; done receives the answer for lyrics_parse. False
// when the call could not be queued (its path does not fit).
bool lyrics_request(const TrackRecord &track, api_completion done, ApiContext context);
