// pulse_library: the sound-server entry points this program calls, defined here and
// forwarded to libpulse-simple.so.0 (and libpulse.so.0, which it depends on), opened the
// first time one of them runs (common/dynlib.h). The program is not linked with them, so
// their thirty-odd dependent libraries are not loaded before main, and not at all by a
// run that plays nothing. When the library cannot be opened, pa_simple_new fails with
// PA_ERR_NOTSUPPORTED and pa_strerror says why.
#include <pulse/error.h>
#include <pulse/simple.h>

#include "common/dynlib.h"

namespace {

#define PULSE_ENTRIES(X)                                                                      \
    X(pa_simple_new) X(pa_simple_free) X(pa_simple_write) X(pa_simple_drain)                  \
    X(pa_simple_flush) X(pa_simple_get_latency) X(pa_strerror)

enum PulseEntry { PULSE_ENTRIES(DYNLIB_SLOT) PULSE_ENTRY_COUNT };
const char *const PULSE_NAMES[PULSE_ENTRY_COUNT] = {PULSE_ENTRIES(DYNLIB_NAME)};
void *g_pulse_slots[PULSE_ENTRY_COUNT];
DynlibTable g_pulse{"libpulse-simple.so.0", PULSE_NAMES, g_pulse_slots, PULSE_ENTRY_COUNT, {}, false};

template <typename Fn>
Fn entry(PulseEntry which)
{
    return dynlib_entry<Fn>(&g_pulse, which);
}

// A call on a stream that cannot exist: the library never opened.
int unavailable(int *error)
{
    if (error != nullptr)
        *error = PA_ERR_NOTSUPPORTED;
    return -1;
}

} // namespace

pa_simple *pa_simple_new(const char *server, const char *name, pa_stream_direction_t dir, const char *dev,
                         const char *stream_name, const pa_sample_spec *ss, const pa_channel_map *map,
                         const pa_buffer_attr *attr, int *error)
{
    using Fn = pa_simple *(*)(const char *, const char *, pa_stream_direction_t, const char *, const char *,
                              const pa_sample_spec *, const pa_channel_map *, const pa_buffer_attr *, int *);
    if (auto fn = entry<Fn>(pa_simple_new_entry))
        return fn(server, name, dir, dev, stream_name, ss, map, attr, error);
    unavailable(error);
    return nullptr;
}

void pa_simple_free(pa_simple *s)
{
    if (auto fn = entry<void (*)(pa_simple *)>(pa_simple_free_entry))
        fn(s);
}

int pa_simple_write(pa_simple *s, const void *data, size_t bytes, int *error)
{
    auto fn = entry<int (*)(pa_simple *, const void *, size_t, int *)>(pa_simple_write_entry);
    return fn != nullptr ? fn(s, data, bytes, error) : unavailable(error);
}

int pa_simple_drain(pa_simple *s, int *error)
{
    auto fn = entry<int (*)(pa_simple *, int *)>(pa_simple_drain_entry);
    return fn != nullptr ? fn(s, error) : unavailable(error);
}

int pa_simple_flush(pa_simple *s, int *error)
{
    auto fn = entry<int (*)(pa_simple *, int *)>(pa_simple_flush_entry);
    return fn != nullptr ? fn(s, error) : unavailable(error);
}

pa_usec_t pa_simple_get_latency(pa_simple *s, int *error)
{
    auto fn = entry<pa_usec_t (*)(pa_simple *, int *)>(pa_simple_get_latency_entry);
    if (fn != nullptr)
        return fn(s, error);
    unavailable(error);
    return static_cast<pa_usec_t>(-1);
}

const char *pa_strerror(int error)
{
    auto fn = entry<const char *(*)(int)>(pa_strerror_entry);
    return fn != nullptr ? fn(error) : "libpulse-simple.so.0 indisponible";
}
