// lyrics: parsing of lyrics answers and the lyrics call.
#include "tui/net/lyrics.h"

#include <new>

#include "common/str.h"
#include "tui/net/endpoint.h"

// Turns a lyrics answer into a LyricsRecord and builds the call that asks for one. Parsing empties
// the record first, so a failed parse leaves nothing of the previous track behind. lyrics_path and
// lyrics_request pass the same four values of a track to the endpoint helpers, so both describe
// the same address.
bool lyrics_parse(const json_t *answer, LyricsRecord &record)
{
    lyrics_release(record);
    if (!json_is_object(answer))
        return false;
    try {
        const json_t *synced = json_object_get(answer, "synced");
        if (json_is_array(synced) && json_array_size(synced) > 0) {
            record.lines.reserve(json_array_size(synced));
            size_t index;
            const json_t *element;
            json_array_foreach(synced, index, element) {
                const json_t *time = json_object_get(element, "time");
                // An element without a numeric time is skipped, so fewer lines than reserved may
                // result.
                if (!json_is_number(time))
                    continue;
                record.lines.push_back(LyricsLine{json_number_value(time), json_get_text(element, "text")});
            }
        }
        record.plain = json_get_text(answer, "lyrics");
    } catch (const std::bad_alloc &) {
        lyrics_release(record);
        return false;
    }
    return true;
}

void lyrics_release(LyricsRecord &record)
{
    record.lines.clear();
    record.lines.shrink_to_fit();
    record.plain.clear();
}

bool lyrics_path(const TrackRecord &track, char *out, size_t size)
{
    // Integer division drops the fraction: 215900 ms gives "215".
    std::string seconds = std::to_string(track.duration_ms / 1000);
    return endpoint_path(EP_LYRICS, {track.id, track.title, track.artist, seconds}, out, size);
}

bool lyrics_request(const TrackRecord &track, api_completion done, ApiContext context)
{
    std::string seconds = std::to_string(track.duration_ms / 1000);
    return endpoint_submit(EP_LYRICS, {track.id, track.title, track.artist, seconds}, JsonPtr(), done,
                           std::move(context));
}
