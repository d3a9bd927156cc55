// track: TrackRecord parsing and the stream address of a track object.
#include "tui/net/track.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/str.h"
#include "tui/net/api.h"
#include "tui/net/endpoint.h"
#include "tui/net/http.h"

namespace {
// Clamps a millisecond count into the record's 32-bit range.
int32_t clamp_ms(double ms)
{
    if (!(ms > INT32_MIN))
        return ms != ms ? 0 : INT32_MIN;
    if (ms >= INT32_MAX)
        return INT32_MAX;
    return static_cast<int32_t>(std::trunc(ms));
}

// Seconds of a "duration" text: up to three ":"-separated decimal fields, read with
// strtol, stopping after the third, when no ":" follows, or when ":" ends the text.
int64_t clock_text_seconds(const char *text)
{
    long fields[3] = {0, 0, 0};
    int count = 0;
    const char *p = text;
    while (count < 3) {
        char *end = nullptr;
        fields[count++] = strtol(p, &end, 10);
        if (*end != ':' || end[1] == '\0')
            break;
        p = end + 1;
    }
    // Wide arithmetic: absurd field values must not overflow.
    double seconds = 0;
    for (int i = 0; i < count; i++)
        seconds = seconds * 60 + static_cast<double>(fields[i]);
    if (seconds > 1e15)
        return static_cast<int64_t>(1e15);
    if (seconds < -1e15)
        return static_cast<int64_t>(-1e15);
    return static_cast<int64_t>(seconds);
}
} // namespace

int32_t track_duration_ms(const json_t *track)
{
    int32_t ms = 0;
    const json_t *exact = json_object_get(track, "durationMs");
    if (json_is_number(exact))
        ms = clamp_ms(json_number_value(exact));
    if (ms > 0)
        return ms;
    const json_t *duration = json_object_get(track, "duration");
    if (json_is_string(duration)) {
        const char *text = json_string_value(duration);
        ms = text[0] == '\0' ? 0 : clamp_ms(static_cast<double>(clock_text_seconds(text)) * 1000.0);
    } else if (json_is_number(duration)) {
        ms = clamp_ms(json_number_value(duration) * 1000.0);
    }
    // A negative length is no length.
    return ms > 0 ? ms : 0;
}

bool track_parse(const json_t *value, TrackRecord &record)
{
    track_release(record);
    if (!json_is_object(value))
        return false;
    const char *id = json_get_text(value, "id");
    if (id[0] == '\0')
        id = json_get_text(value, "videoId");
    if (id[0] == '\0')
        return false;
    record.id = id;
    record.title = json_get_text(value, "title");
    record.artist = json_get_text(value, "artist");
    record.album = json_get_text(value, "album");
    record.duration_ms = track_duration_ms(value);
    record.source = json_hold(const_cast<json_t *>(value));
    return true;
}

void track_release(TrackRecord &record)
{
    record.id.clear();
    record.title.clear();
    record.artist.clear();
    record.album.clear();
    record.duration_ms = 0;
    record.source.reset();
}

namespace {
// True when a "streamUrl" is a path on the service: one "/" and no second one (nor a
// backslash, which some URL readers take for one) that would start a host name.
bool is_service_path(const char *stream)
{
    return stream[0] == '/' && stream[1] != '/' && stream[1] != '\\';
}
} // namespace

void track_stream_url(const json_t *track, char *out, size_t size)
{
    std::string origin = api_origin();
    const char *stream = json_get_text(track, "streamUrl");
    // Anything else could name another host or port (the bearer token goes with the
    // stream): such a track is streamed like one without "streamUrl".
    if (is_service_path(stream))
        str_format(out, size, "%s%s", origin.c_str(), stream);
    else
    {
        char path[2048];
        endpoint_stream_path(STREAM_TRACK, json_get_text(track, "id"), path, sizeof path);
        str_format(out, size, "%s%s", origin.c_str(), path);
    }
}

bool track_is_catalogue(const json_t *track)
{
    if (!json_is_object(track) || json_object_get(track, "streamUrl") != nullptr ||
        json_is_true(json_object_get(track, "live")))
        return false;
    const char *id = json_get_text(track, "id");
    size_t length = strlen(id);
    return length == 11 || (length > 3 && strncmp(id, "sc-", 3) == 0);
}

bool track_is_video(const json_t *track)
{
    return track_is_catalogue(track) && strlen(json_get_text(track, "id")) == 11;
}
