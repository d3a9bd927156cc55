// audio: the sound-server output of the player thread.
//
// Wraps one pa_simple playback connection and the format it was opened with. The
// player thread keeps an AudioOutput for as long as the decoded frames keep that
// format (across tracks) and replaces it when the format changes.
//
// The server holds up to a second of sound (kBufferMs), so that a busy machine that
// leaves the player thread or the sound server waiting does not make the sound drop
// out. What the user does is still heard at once: the output keeps the last second it
// was given, before the volume, and a pause takes back from the server what it has not
// played (audio_hold) and gives it again on resume (audio_release); a new volume is
// applied to what the server holds in the same way (audio_restyle); a seek, a new track
// and a stop flush.
#include "tui/playback/audio.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

#include "common/str.h"

// Decoded samples are native int16; the stream is declared little-endian.
static_assert(std::endian::native == std::endian::little, "samples are written as s16le");

namespace {

// Sound the server is asked to hold ahead of what is heard.
constexpr int kBufferMs = 1000;

// PulseAudio's simple API: one blocking playback stream on the default server and
// device, with a target length of kBufferMs so that the writes pace the player.
void *pulse_open(int rate, int channels, char *error, size_t error_size)
{
    pa_sample_spec sample{};
    sample.format = PA_SAMPLE_S16LE;
    sample.rate = static_cast<uint32_t>(rate);
    sample.channels = static_cast<uint8_t>(channels);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(static_cast<int64_t>(rate) * channels * 2 * kBufferMs / 1000);
    // Playing starts (and starts again after a flush or a run dry) once 200 ms are
    // there, not the whole target: a slow stream is heard as soon as before.
    attr.prebuf = static_cast<uint32_t>(rate * channels * 2 / 5);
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

// Frames of one piece written from the kept sound (a pause's or a new volume's rewrite).
constexpr size_t kRewriteFrames = 1152;

struct AudioOutput {
    const AudioBackend *backend;   // the one that opened the stream
    void *stream;
    int32_t rate = 0;
    int32_t channels = 0;
    // The last frames written, before the volume: a ring of kept_capacity frames, the
    // newest ending at kept_end, kept_fill of them valid (player thread only, like the
    // whole record).
    std::unique_ptr<int16_t[]> kept;
    size_t kept_capacity = 0;
    size_t kept_end = 0;
    size_t kept_fill = 0;
    size_t held = 0;               // newest kept frames a pause took back from the server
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
    // Left uninitialised: pages become resident as sound is kept.
    out->kept_capacity = static_cast<size_t>(rate) * kBufferMs / 1000;
    out->kept.reset(new int16_t[out->kept_capacity * static_cast<size_t>(channels)]);
    return out;
}

namespace {

// Adds frames to the ring of kept sound (only the newest kept_capacity of them stay).
void keep(AudioOutput *out, const int16_t *samples, size_t frames)
{
    size_t ch = static_cast<size_t>(out->channels);
    if (frames > out->kept_capacity) {
        samples += (frames - out->kept_capacity) * ch;
        frames = out->kept_capacity;
    }
    while (frames > 0) {
        size_t piece = std::min(frames, out->kept_capacity - out->kept_end);
        std::copy(samples, samples + piece * ch, out->kept.get() + out->kept_end * ch);
        out->kept_end = (out->kept_end + piece) % out->kept_capacity;
        samples += piece * ch;
        frames -= piece;
        out->kept_fill = std::min(out->kept_capacity, out->kept_fill + piece);
    }
}

// Writes the newest `frames` kept frames again, at volume.
bool rewrite_kept(AudioOutput *out, size_t frames, int volume)
{
    size_t ch = static_cast<size_t>(out->channels);
    size_t at = (out->kept_end + out->kept_capacity - frames) % out->kept_capacity;
    std::unique_ptr<int16_t[]> piece(new int16_t[kRewriteFrames * ch]);
    while (frames > 0) {
        size_t n = std::min({frames, kRewriteFrames, out->kept_capacity - at});
        std::copy(out->kept.get() + at * ch, out->kept.get() + (at + n) * ch, piece.get());
        audio_scale_volume(piece.get(), n * ch, volume);
        if (!out->backend->write(out->stream, piece.get(), n * ch * sizeof(int16_t)))
            return false;
        at = (at + n) % out->kept_capacity;
        frames -= n;
    }
    return true;
}

}  // namespace

// Keeps the frames as they are, scales them to volume in place and hands them to the
// server, blocking while its buffer is full.
bool audio_write(AudioOutput *out, int16_t *samples, size_t frames, int volume)
{
    if (out == nullptr)
        return false;
    size_t count = frames * static_cast<size_t>(out->channels);
    keep(out, samples, frames);
    out->held = 0;
    audio_scale_volume(samples, count, volume);
    return out->backend->write(out->stream, samples, count * sizeof(int16_t));
}

// Drops what the server still holds (seek, new track, stop, error) and forgets it.
void audio_flush(AudioOutput *out)
{
    if (out == nullptr)
        return;
    out->backend->flush(out->stream);
    out->kept_fill = 0;
    out->held = 0;
}

// Takes back what the server has not played yet; returns how many frames that was.
int64_t audio_hold(AudioOutput *out)
{
    if (out == nullptr || out->held > 0)
        return 0;
    int64_t before = audio_latency_frames(out);
    out->backend->flush(out->stream);
    // What the sound card was already given is still heard (when the server cannot
    // take it back); only the rest was dropped.
    int64_t after = audio_latency_frames(out);
    int64_t taken = std::clamp<int64_t>(before - after, 0, static_cast<int64_t>(out->kept_fill));
    out->held = static_cast<size_t>(taken);
    return taken;
}

// Writes again, at volume, what audio_hold took back; returns the frames written
// (0 when nothing was held), -1 when a write fails.
int64_t audio_release(AudioOutput *out, int volume)
{
    if (out == nullptr || out->held == 0)
        return 0;
    size_t frames = out->held;
    out->held = 0;
    return rewrite_kept(out, frames, volume) ? static_cast<int64_t>(frames) : -1;
}

// What the server holds and has not played is played at volume instead; false when a
// write fails.
bool audio_restyle(AudioOutput *out, int volume)
{
    if (out == nullptr || out->held > 0 || out->kept_fill == 0)
        return true;
    int64_t taken = audio_hold(out);
    return audio_release(out, volume) == taken;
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
