// audio: the sound-server output of the player thread.
//
// One blocking PulseAudio playback stream ("simple" API) per sample format: signed
// 16-bit little-endian interleaved samples at the decoded rate and channel count, with
// a one-second target length so that the blocking writes pace decoding and downloading
// and a busy machine does not make the sound drop out. The output keeps the last second
// it was given, so that a pause or a new volume is heard at once all the same.
// Only the player thread touches an AudioOutput. The volume scaling and the position
// formula are pure functions beside it.
#pragma once

#include <cstddef>
#include <cstdint>

struct AudioOutput;

// The sound-server calls behind an AudioOutput. PulseAudio's simple API unless another
// table is installed (tests install one whose writes they can hold back, to reach the
// moments between a write and what the player publishes after it).
struct AudioBackend {
    // A stream for rate and channels, or nullptr with the French text in error.
    void *(*open)(int rate, int channels, char *error, size_t error_size);
    // Blocks until the server has taken the bytes; false on failure.
    bool (*write)(void *stream, const void *bytes, size_t size);
    void (*flush)(void *stream);
    void (*drain)(void *stream);
    // Microseconds between what was written and what is heard; -1 when unknown.
    int64_t (*latency_usec)(void *stream);
    void (*close)(void *stream);
};

// Installs the back end of the outputs opened from now on; nullptr restores PulseAudio.
// Call only while no player thread runs.
void audio_set_backend(const AudioBackend *backend);

// Opens a stream for rate and channels; nullptr on failure with
// "Sortie audio indisponible (PulseAudio : ...)" in error.
AudioOutput *audio_open(int rate, int channels, char *error, size_t error_size);
// Keeps frames × channels samples, scales them in place to volume (0 to 100) and
// writes them; blocks until the server has taken them.
bool audio_write(AudioOutput *out, int16_t *samples, size_t frames, int volume);
// Discards what the server holds and has not played yet, and what was kept of it.
void audio_flush(AudioOutput *out);
// Pause: takes back what the server holds and has not played yet; returns the frames
// taken (0 when something is held already).
int64_t audio_hold(AudioOutput *out);
// Resume: writes again, at volume, what audio_hold took back; returns those frames (0
// when none), -1 when a write fails.
int64_t audio_release(AudioOutput *out, int volume);
// A new volume: what the server holds and has not played is played at volume instead.
// False when a write fails.
bool audio_restyle(AudioOutput *out, int volume);
// Blocks until everything written has been played.
void audio_drain(AudioOutput *out);
// The server's latency in frames, 0 when it cannot tell.
int64_t audio_latency_frames(AudioOutput *out);
// Closes the stream; accepts nullptr.
void audio_close(AudioOutput *out);
// Format of the stream; 0 for nullptr.
int audio_rate(const AudioOutput *out);
int audio_channels(const AudioOutput *out);

// Scales count samples in place by (volume / 100)², rounded to nearest; volume is
// 0 to 100 and 100 leaves the samples untouched.
void audio_scale_volume(int16_t *samples, size_t count, int volume);

// Playing position in seconds: base + max(0, written - latency) / rate, or the base
// alone when the rate is not positive.
double audio_position(double base, int64_t frames_written, int64_t latency_frames, int rate);
