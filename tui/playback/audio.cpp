// audio: the sound-server output of the player thread.
//
// Wraps one pa_simple playback connection and the format it was opened with. The
// player thread keeps an AudioOutput for as long as the decoded frames keep that
// format (across tracks) and replaces it when the format changes.
#include "tui/playback/audio.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <bit>
#include <cmath>

#include "common/str.h"

// Decoded samples are native int16; the stream is declared little-endian.
static_assert(std::endian::native == std::endian::little, "samples are written as s16le");

namespace {

// PulseAudio's simple API: one blocking playback stream on the default server and
// device, with a 200 ms target length so that the writes pace the player.
void *pulse_open(int rate, int channels, char *error, size_t error_size)
{
    pa_sample_spec sample{};
    sample.format = PA_SAMPLE_S16LE;
    sample.rate = static_cast<uint32_t>(rate);
    sample.channels = static_cast<uint8_t>(channels);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(rate * channels * 2 / 5);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    int pa_error = 0;
    pa_simple *stream = nullptr;
    if (rate > 0 && channels > 0 && channels <= static_cast<int>(PA_CHANNELS_MAX))
        stream = pa_simple_new(nullptr, "Tunora", PA_STREAM_PLAYBACK, nullptr, "Lecture", &sample,
                               nullptr, &attr, &pa_error);
    else
        pa_error = PA_ERR_INVALID;
    if (stream == nullptr) {
        char text[160];
        str_format(text, sizeof text, "Sortie audio indisponible (PulseAudio : %s)", pa_strerror(pa_error));
        if (error != nullptr && error_size > 0)
            str_copy(error, error_size, text);
    }
    return stream;
}

bool pulse_write(void *stream, const void *bytes, size_t size)
{
    int pa_error = 0;
    return pa_simple_write(static_cast<pa_simple *>(stream), bytes, size, &pa_error) == 0;
}

void pulse_flush(void *stream)
{
    int pa_error = 0;
    pa_simple_flush(static_cast<pa_simple *>(stream), &pa_error);
}

void pulse_drain(void *stream)
{
    int pa_error = 0;
    pa_simple_drain(static_cast<pa_simple *>(stream), &pa_error);
}

int64_t pulse_latency_usec(void *stream)
{
    int pa_error = 0;
    pa_usec_t usec = pa_simple_get_latency(static_cast<pa_simple *>(stream), &pa_error);
    return usec == static_cast<pa_usec_t>(-1) ? -1 : static_cast<int64_t>(usec);
}

void pulse_close(void *stream)
{
    pa_simple_free(static_cast<pa_simple *>(stream));
}

constexpr AudioBackend kPulse = {pulse_open, pulse_write, pulse_flush, pulse_drain, pulse_latency_usec,
                                 pulse_close};

// Immutable while a player thread runs (audio_set_backend's contract).
const AudioBackend *g_backend = &kPulse;

}  // namespace

struct AudioOutput {
    const AudioBackend *backend;   // the one that opened the stream
    void *stream;
    int32_t rate = 0;
    int32_t channels = 0;
    AudioOutput(const AudioBackend *b, void *s) : backend(b), stream(s) {}
    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;
    ~AudioOutput() { backend->close(stream); }
};

void audio_set_backend(const AudioBackend *backend)
{
    g_backend = backend != nullptr ? backend : &kPulse;
}

// Opens a blocking playback stream in the current back end.
AudioOutput *audio_open(int rate, int channels, char *error, size_t error_size)
{
    void *stream = g_backend->open(rate, channels, error, error_size);
    if (stream == nullptr)
        return nullptr;
    auto *out = new AudioOutput(g_backend, stream);
    out->rate = rate;
    out->channels = channels;
    return out;
}

// Hands frames to the server, blocking while its buffer is full.
bool audio_write(AudioOutput *out, const int16_t *samples, size_t frames)
{
    if (out == nullptr)
        return false;
    size_t bytes = frames * static_cast<size_t>(out->channels) * sizeof(int16_t);
    return out->backend->write(out->stream, samples, bytes);
}

// Drops what the server still holds (seek, new track, reconnection, error).
void audio_flush(AudioOutput *out)
{
    if (out != nullptr)
        out->backend->flush(out->stream);
}

// Waits until the server has played everything (end of a track).
void audio_drain(AudioOutput *out)
{
    if (out != nullptr)
        out->backend->drain(out->stream);
}

// How far behind the writes the listener is, in frames.
int64_t audio_latency_frames(AudioOutput *out)
{
    if (out == nullptr)
        return 0;
    int64_t usec = out->backend->latency_usec(out->stream);
    if (usec < 0)
        return 0;
    return static_cast<int64_t>(static_cast<uint64_t>(usec) * static_cast<uint64_t>(out->rate) / 1000000);
}

// Ends the stream and frees the record.
void audio_close(AudioOutput *out)
{
    delete out;
}

// Sample rate the stream was opened with.
int audio_rate(const AudioOutput *out)
{
    return out != nullptr ? out->rate : 0;
}

// Channel count the stream was opened with.
int audio_channels(const AudioOutput *out)
{
    return out != nullptr ? out->channels : 0;
}

// Software volume: a square law, so that the steps of 5 sound even.
void audio_scale_volume(int16_t *samples, size_t count, int volume)
{
    if (volume >= 100)
        return;
    if (volume < 0)
        volume = 0;
    double factor = (volume / 100.0) * (volume / 100.0);
    for (size_t i = 0; i < count; i++)
        samples[i] = static_cast<int16_t>(std::lrint(samples[i] * factor));
}

// What the listener hears now, from what was written and the latency.
double audio_position(double base, int64_t written, int64_t latency, int rate)
{
    if (rate <= 0)
        return base;
    int64_t heard = written - latency;
    if (heard < 0)
        heard = 0;
    return base + static_cast<double>(heard) / rate;
}
