// lyrics: parsing of lyrics answers and the lyrics call.
#include "tui/net/lyrics.h"

#include <new>

#include "common/str.h"
#include "tui/net/http.h"

static const size_t LYRICS_PATH_SIZE = 1500;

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

void lyrics_path(const TrackRecord &track, char *out, size_t size)
{
    str_format(out, size, "/api/lyrics/%s?title=%s&artist=%s&duration=%d", url_escape(track.id).c_str(),
               url_escape(track.title).c_str(), url_escape(track.artist).c_str(), track.duration_ms / 1000);
}

void lyrics_request(const TrackRecord &track, api_completion done, void *user_data)
{
    char path[LYRICS_PATH_SIZE];
    lyrics_path(track, path, sizeof path);
    api_submit("GET", path, JsonPtr(), done, user_data);
}
