// Service answers through the record parsers: track, user, lyrics, the endpoint
// catalogue's answer and body checks, and the tolerant accessors. The text each one
// writes into a fixed buffer must stay inside it and end with a NUL.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <jansson.h>

#include "tui/net/auth.h"
#include "tui/net/endpoint.h"
#include "tui/net/json.h"
#include "tui/net/lyrics.h"
#include "tui/net/track.h"

namespace {

// The search is bounded by size, so a missing NUL aborts here instead of sending the check past
// the buffer.
void check_terminated(const char *buffer, size_t size)
{
    if (std::memchr(buffer, '\0', size) == nullptr)
        std::abort();
}

// url_size must be 1 to 2048, the size of the local url buffer. Only that many bytes are searched,
// so a NUL beyond the size given to the writer does not count.
void visit_track(const json_t *value, size_t url_size)
{
    TrackRecord track;
    if (track_parse(value, track)) {
        if (track.id.empty() || track.duration_ms < 0)
            std::abort();
        char path[2048];
        lyrics_path(track, path, sizeof path);
        check_terminated(path, sizeof path);
    }
    // Runs after a rejected parse too, so release must cope with whatever track_parse left behind.
    track_release(track);
    track_duration_ms(value);
    char url[2048];
    track_stream_url(value, url, url_size);
    check_terminated(url, url_size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // One byte gives sizes 1 (for 0) to 256 (for 255), never zero.
    size_t url_size = 1 + data[0] % 2048;
    // JSON_DECODE_ANY admits bare strings, numbers and null, so the parsers also meet values that
    // are not objects.
    JsonPtr value = json_adopt(json_loadb(reinterpret_cast<const char *>(data + 1), size - 1,
                                          JSON_DECODE_ANY, nullptr));
    if (!value)
        return 0;

    visit_track(value.get(), url_size);
    if (json_is_array(value.get())) {
        size_t i;
        json_t *item;
        json_array_foreach(value.get(), i, item) visit_track(item, url_size);
    }

    UserRecord user;
    auth_parse_user(value.get(), user);
    // Without a "user" member this passes null. The record is reused and both results ignored, so
    // its fields must be terminated even after a refusal.
    auth_parse_user(json_object_get(value.get(), "user"), user);
    check_terminated(user.username, sizeof user.username);
    check_terminated(user.id, sizeof user.id);

    LyricsRecord lyrics;
    if (lyrics_parse(value.get(), lyrics)) {
        for (const LyricsLine &line : lyrics.lines)
            if (!std::isfinite(line.time))
                std::abort();
    }
    lyrics_release(lyrics);

    // Every endpoint's checks get the same value, whatever its shape; only a crash counts.
    for (int id = 0; id < EP_COUNT; id++) {
        endpoint_answer_fits(static_cast<EndpointId>(id), value.get());
        endpoint_body_fits(static_cast<EndpointId>(id), value.get());
    }

    if (json_is_object(value.get())) {
        const char *key;
        json_t *member;
        json_object_foreach(value.get(), key, member)
        {
            json_get_text(value.get(), key);
            json_get_int(value.get(), key);
        }
    }
    return 0;
}
