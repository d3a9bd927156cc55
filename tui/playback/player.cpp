// player: the stream player engine.
//
// Data flow: player_play and friends (UI thread) write requests into the Player record
// under its mutex, wake the player thread through its condition variable and cancel
// the running transfer through the published StreamSink. The player thread sleeps on
// that condition variable while it has nothing to do; it takes one request at a time
// (new track, stop, seek) or resumes a broken transfer, runs http_stream, and in the
// chunk consumer skips ignored-Range bytes, buffers, decodes (mp3, which also passes
// over the tags, for a stream as for a file), scales the volume and writes to the
// AudioOutput. It publishes Loading/Playing/Paused/Ended/Error,
// the position and the duration into PlayerStatus under the same mutex, and only for
// the play that is current and was not stopped.
//
// A track that plays to its end shows Ended as soon as its last samples are written,
// while the output still holds them (its tail), and wakes the UI thread: the next
// track the queue asks for then follows in the same stream, without a flush, so that
// an album plays without a gap. With no such request the thread lets the tail play out
// and drains the output once it would have run dry; a stop leaves the tail playing.
#include "tui/playback/player.h"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/str.h"
#include "common/wake.h"
#include "tui/net/http.h"
#include "tui/playback/audio.h"
#include "tui/playback/mp3.h"
#include "tui/playback/player_core.h"

namespace {

constexpr size_t kDecodeBufferBytes = 262144;        // 256 KiB, allocated once
constexpr size_t kDecodeMinimum = 16384;             // bytes buffered before a frame is decoded
constexpr int64_t kBytesWithoutAudioLimit = 98304;   // 96 KiB without a playable frame
constexpr int kMaxReconnections = 3;
constexpr int kErrorSize = 160;
constexpr size_t kTokenSize = 256;                   // bearer token with its terminator
// Decoded frames handed to the output in one write: about 100 ms at 44.1 kHz. Each
// write and latency query costs the sound server's client thread a wake-up, which
// costs more than decoding the frames; a request waits at most one such write.
constexpr int kFramesPerWrite = 4;

constexpr char kTextUnsupported[] = "Format audio non pris en charge par le terminal";
constexpr char kTextOutputFailed[] = "La sortie audio a échoué";
constexpr char kTextBroken[] = "Flux interrompu";
constexpr char kTextSession[] = "Session expirée, reconnecte-toi";
constexpr char kTextUnavailable[] = "Titre indisponible";
constexpr char kTextFailed[] = "Lecture impossible";

struct Player {
    std::mutex mu;                   // protects every field of this block
    std::condition_variable wake;    // signalled by every request, pause and quit
    PlayerStatus status{};
    std::string url;                 // requested, owned copy
    char token[kTokenSize] = "";     // requested; wiped once taken or replaced
    int64_t hint_ms = 0;
    int32_t requested_generation = 0;
    int32_t generation_counter = 0;
    int32_t stopped_generation = 0;  // the play player_stop ended: it never publishes again
    bool new_track = false;
    bool stop = false;
    bool quit = false;
    double seek = -1;                // seconds, -1 when none
    bool paused = false;
    int volume = 80;
    StreamSink *sink = nullptr;      // of the running transfer, nullptr between transfers

    std::thread thread;              // UI thread only (init and shutdown)
    bool running = false;            // UI thread only
};

Player g_player;

// Everything below is touched only by the player thread.
struct Engine {
    bool active = false;             // a track is being played (or is due a reconnection)
    std::string url;
    char token[kTokenSize] = "";     // wiped when the track ends
    int32_t generation = 0;
    double hint = 0;                 // seconds
    double known_duration = 0;       // seconds
    int64_t total_length = -1;
    int64_t id3_size = 0;
    XingInfo xing{};
    bool xing_checked = false;
    CbrFacts cbr{};                  // filled for each seek from the decoder
    double pending_seek = -1;        // a seek asked before the first frame, done at it
    SeekTarget restart{-1, 0};       // where that seek jumps to (offset -1: nowhere)
    int64_t stream_pos = 0;          // absolute offset of the next byte to arrive
    int64_t transfer_offset = 0;     // where the running transfer was asked to start
    bool range_mismatch = false;     // a 206 answer started elsewhere than asked
    int64_t discard = 0;
    int64_t bytes_before_audio = 0;
    int64_t tag_bytes_before_audio = 0;   // of those, the tags the decoder passed over
    bool first_chunk = false;
    std::unique_ptr<uint8_t[]> buffer;
    size_t fill = 0;
    Mp3Decoder *decoder = nullptr;
    int16_t pcm[MP3_MAX_SAMPLES_PER_FRAME * kFramesPerWrite];   // decoded, not yet written
    size_t pcm_frames = 0;           // sample frames (per channel) held in pcm
    int pcm_frames_decoded = 0;      // MPEG frames held in pcm
    int pcm_rate = 0, pcm_channels = 0;
    AudioOutput *output = nullptr;
    bool tail = false;               // the output holds the end of a track that ended and
                                     // nothing has been written after it
    std::chrono::steady_clock::time_point tail_end;   // when that end will have played out
    double position_base = 0;
    int64_t frames_written = 0;
    bool audio_started = false;
    bool paused_shown = false;
    int volume = -1;                 // of the last frames written, -1 before any
    int retries = 0;
    int32_t last_http_status = 0;
    char error[kErrorSize] = "";     // set by the consumer or the decode loop
};

// True when the UI asked for something that ends the current transfer (caller holds mu).
bool request_pending_locked()
{
    return g_player.quit || g_player.new_track || g_player.stop || g_player.seek >= 0;
}

// Same, taking the lock.
bool request_pending()
{
    std::lock_guard lock(g_player.mu);
    return request_pending_locked();
}

// The engine's play is the published one and was not stopped (caller holds mu).
bool current_locked(const Engine &e)
{
    return g_player.status.generation == e.generation && g_player.stopped_generation != e.generation;
}

// The engine may publish a change now: its play is current and no request is about to
// replace what it would show (caller holds mu).
bool may_publish_locked(const Engine &e)
{
    return current_locked(e) && !request_pending_locked();
}

// Makes the running transfer end at its next callback (caller holds mu).
void cancel_transfer_locked()
{
    if (g_player.sink != nullptr)
        g_player.sink->cancel.store(1);
}

// Publishes the position after the frames written so far (caller holds mu).
void publish_position_locked(const Engine &e, int64_t latency)
{
    if (!may_publish_locked(e))
        return;
    g_player.status.position =
        audio_position(e.position_base, e.frames_written, latency, audio_rate(e.output));
    if (e.known_duration > 0)
        g_player.status.duration = e.known_duration;
}

// Forgets the stream's token once nothing will be fetched with it any more.
void wipe_token(char *token)
{
    explicit_bzero(token, kTokenSize);
}

// What the seek computation knows about the engine's track.
SeekFacts seek_facts(Engine &e)
{
    bool cbr = mp3_decoder_cbr(e.decoder, &e.cbr);
    return SeekFacts{e.known_duration, e.hint, e.total_length, e.id3_size, &e.xing, cbr ? &e.cbr : nullptr};
}

// Before a frame is written: waits while paused (showing Paused once, Playing again on
// resume) and reads the volume. False when a request ends the transfer instead. A pause
// takes back from the output what it has not played, so that it is heard at once; the
// frames written count only what was heard until the resume writes them again.
bool before_write(Engine &e, int *volume)
{
    std::unique_lock lock(g_player.mu);
    for (;;) {
        if (request_pending_locked())
            return false;
        if (!g_player.paused)
            break;
        if (!e.paused_shown) {
            if (current_locked(e))
                g_player.status.state = PLAYER_PAUSED;
            e.paused_shown = true;
            lock.unlock();
            e.frames_written -= audio_hold(e.output);
            lock.lock();
            continue;
        }
        g_player.wake.wait(lock);
    }
    if (e.paused_shown && current_locked(e) && g_player.status.state == PLAYER_PAUSED)
        g_player.status.state = PLAYER_PLAYING;
    e.paused_shown = false;
    *volume = g_player.volume;
    return true;
}

// After a frame was written: the first one of a play shows Playing; the position
// follows. False when a request came meanwhile.
bool after_write(Engine &e, int64_t latency)
{
    std::lock_guard lock(g_player.mu);
    if (!e.audio_started) {
        e.audio_started = true;
        if (may_publish_locked(e))
            g_player.status.state = PLAYER_PLAYING;
    }
    publish_position_locked(e, latency);
    return !request_pending_locked();
}

// At the first frame of a play that was asked to seek before its length was known:
// true when the seek needs a transfer from another offset (e.restart), false when it
// lands at the start, where the play already is.
bool first_frame_seek(Engine &e)
{
    double target = e.pending_seek;
    e.pending_seek = -1;
    SeekTarget where = player_seek_offset(target, seek_facts(e));
    if (where.offset >= 1) {
        e.restart = where;
        return true;
    }
    std::lock_guard lock(g_player.mu);
    if (may_publish_locked(e))
        g_player.status.position = 0;
    return false;
}

// Makes sure the output matches the frame's format. False with the text in e.error.
bool ensure_output(Engine &e, const Mp3FrameInfo &info)
{
    if (e.output != nullptr && audio_rate(e.output) == info.hz && audio_channels(e.output) == info.channels)
        return true;
    // The end of the track before this one is heard before its stream goes, and so is
    // what this play wrote in the old format; the time that took carries the position.
    if (e.tail) {
        audio_drain(e.output);
    } else if (e.output != nullptr && e.frames_written > 0) {
        audio_drain(e.output);
        e.position_base += static_cast<double>(e.frames_written) / std::max(1, audio_rate(e.output));
        e.frames_written = 0;
    }
    e.tail = false;
    audio_close(e.output);
    e.output = audio_open(info.hz, info.channels, e.error, sizeof e.error);
    return e.output != nullptr;
}

// Writes the decoded samples held in pcm: waits while paused, scales the volume, writes,
// and publishes Playing (first write of a play) and the position. False when playing
// must stop: an output failure (text in e.error) or a request.
bool write_pcm(Engine &e)
{
    if (e.pcm_frames == 0)
        return true;
    size_t frames = e.pcm_frames;
    e.pcm_frames = 0;
    e.pcm_frames_decoded = 0;
    int volume = 100;
    if (!before_write(e, &volume))
        return false;
    // After a pause, what it took back is heard first; a new volume applies to what the
    // output still holds as well as to these frames.
    int64_t again = audio_release(e.output, volume);
    if (again < 0 || (again == 0 && e.volume >= 0 && volume != e.volume && !audio_restyle(e.output, volume))) {
        str_copy(e.error, kTextOutputFailed);
        return false;
    }
    e.frames_written += again;
    e.volume = volume;
    if (!audio_write(e.output, e.pcm, frames, volume)) {
        str_copy(e.error, kTextOutputFailed);
        return false;
    }
    e.frames_written += static_cast<int64_t>(frames);
    e.tail = false;
    return after_write(e, audio_latency_frames(e.output));
}

// Decodes and plays the buffered bytes. Normal mode keeps 16 KiB in reserve (a frame
// may still be arriving); end-of-stream mode decodes down to the last byte. Frames are
// gathered in pcm and written a few at a time; what is gathered is written before
// returning. Returns false when playing must stop: an output failure (text in
// e.error), a request, or a seek that was waiting for the first frame (e.restart).
bool decode_buffer(Engine &e, bool end_of_stream)
{
    size_t minimum = end_of_stream ? 1 : kDecodeMinimum;
    size_t pos = 0;
    bool ok = true;
    while (e.fill - pos >= minimum) {
        Mp3FrameInfo info;
        // After the frames already gathered (fewer than kFramesPerWrite, so one more fits).
        int16_t *slot = e.pcm + e.pcm_frames * static_cast<size_t>(e.pcm_channels);
        int samples = mp3_decode_frame(e.decoder, e.buffer.get() + pos, e.fill - pos, slot, &info);
        if (info.frame_bytes == 0) {
            if (end_of_stream)
                pos = e.fill;
            break;
        }
        pos += static_cast<size_t>(info.frame_bytes);
        e.tag_bytes_before_audio += info.tag_bytes;
        if (!e.xing_checked && mp3_decoder_first_frame(e.decoder, &e.xing, &e.id3_size)) {
            // Seeks count from that first frame: the tags and junk before it are not audio.
            e.xing_checked = true;
            double d = player_xing_duration(e.xing);
            if (d > 0)
                e.known_duration = d;
        }
        if (samples == 0)
            continue;
        if (!e.audio_started && e.pending_seek >= 0 && first_frame_seek(e)) {
            ok = false;
            break;
        }
        if (e.pcm_frames > 0 && (info.hz != e.pcm_rate || info.channels != e.pcm_channels)) {
            // Another format: what was gathered goes to the output it was decoded for,
            // then this frame starts the next batch.
            std::vector<int16_t> frame(slot, slot + static_cast<size_t>(samples) * info.channels);
            if (!write_pcm(e)) {
                ok = false;
                break;
            }
            std::copy(frame.begin(), frame.end(), e.pcm);
        }
        if (!ensure_output(e, info)) {
            ok = false;
            break;
        }
        e.pcm_rate = info.hz;
        e.pcm_channels = info.channels;
        e.pcm_frames += static_cast<size_t>(samples);
        if (++e.pcm_frames_decoded >= kFramesPerWrite && !write_pcm(e)) {
            ok = false;
            break;
        }
    }
    if (ok)
        ok = write_pcm(e);
    e.pcm_frames = 0;
    e.pcm_frames_decoded = 0;
    std::memmove(e.buffer.get(), e.buffer.get() + pos, e.fill - pos);
    e.fill -= pos;
    return ok;
}

// First chunk of a transfer: what the answer says about the resource. False when a
// partial answer does not start where it was asked to.
bool take_answer(Engine &e, const StreamSink *sink)
{
    if (sink->status == 200) {
        if (e.transfer_offset > 0)
            e.discard = e.transfer_offset;   // the server ignored the Range
        if (sink->total_length > 0)
            e.total_length = sink->total_length;
    } else if (sink->status == 206) {
        if (sink->range_start != e.transfer_offset) {
            e.range_mismatch = true;
            return false;
        }
        if (sink->total_length > 0)
            e.total_length = sink->total_length;
    }
    std::lock_guard lock(g_player.mu);
    if (current_locked(e))
        g_player.status.http_status = sink->status;
    return true;
}

// Chunk consumer of http_stream: discard, tag skip, buffering and decoding.
bool consume_chunk(StreamSink *sink, const uint8_t *bytes, size_t count)
{
    Engine &e = *static_cast<Engine *>(sink->user);
    if (e.first_chunk) {
        e.first_chunk = false;
        if (!take_answer(e, sink))
            return false;
    }
    if (e.discard > 0) {
        size_t drop = static_cast<size_t>(std::min<int64_t>(e.discard, static_cast<int64_t>(count)));
        e.discard -= static_cast<int64_t>(drop);
        bytes += drop;
        count -= drop;
    }
    while (count > 0) {
        size_t take = std::min(kDecodeBufferBytes - e.fill, count);
        if (take == 0) {
            // A full buffer the decoder cannot get through holds no audio we can play.
            str_copy(e.error, kTextUnsupported);
            return false;
        }
        if (!e.audio_started) {
            // Tags the decoder passed over do not count: they may be of any size.
            e.bytes_before_audio += static_cast<int64_t>(take);
            if (e.bytes_before_audio - e.tag_bytes_before_audio > kBytesWithoutAudioLimit) {
                str_copy(e.error, kTextUnsupported);
                return false;
            }
        }
        std::memcpy(e.buffer.get() + e.fill, bytes, take);
        e.fill += take;
        e.stream_pos += static_cast<int64_t>(take);
        bytes += take;
        count -= take;
        if (!decode_buffer(e, false))
            return false;
    }
    return true;
}

// Library texts for a body that broke off or a connection closed before any answer:
// shown to the user as a broken stream.
bool is_broken_stream_text(const char *text)
{
    static const CURLcode kBroken[] = {CURLE_PARTIAL_FILE, CURLE_RECV_ERROR, CURLE_GOT_NOTHING};
    for (CURLcode code : kBroken)
        if (std::strcmp(text, curl_easy_strerror(code)) == 0)
            return true;
    return false;
}

enum class Outcome { Request, Restart, Complete, Failed };

// The text of a transfer that did not succeed.
void failure_text(const Engine &e, int32_t status, const char *text, char *error)
{
    if (e.range_mismatch)
        str_copy(error, kErrorSize, kTextBroken);
    else if (status == 401)
        str_copy(error, kErrorSize, kTextSession);
    else if (status == 400 || status == 404 || status == 502)
        str_copy(error, kErrorSize, kTextUnavailable);
    else if ((status == 200 || status == 206 || e.audio_started) && is_broken_stream_text(text))
        str_copy(error, kErrorSize, kTextBroken);
    else
        str_copy(error, kErrorSize, text[0] != '\0' ? text : kTextFailed);
}

// One transfer from offset, then what it means for the track. On Failed the text is
// in error.
Outcome run_transfer(Engine &e, int64_t offset, char *error)
{
    e.fill = 0;
    e.discard = 0;
    e.bytes_before_audio = 0;
    e.tag_bytes_before_audio = 0;
    e.error[0] = '\0';
    e.first_chunk = true;
    e.stream_pos = offset;
    e.transfer_offset = offset;
    e.range_mismatch = false;
    e.restart = SeekTarget{-1, 0};

    StreamSink sink;
    sink.consume = consume_chunk;
    sink.user = &e;
    {
        std::lock_guard lock(g_player.mu);
        if (request_pending_locked())
            return Outcome::Request;
        g_player.sink = &sink;
    }
    char text[kErrorSize] = "";
    bool ok = http_stream(e.url.c_str(), e.token, offset, &sink, text, sizeof text);
    {
        std::lock_guard lock(g_player.mu);
        g_player.sink = nullptr;
        e.last_http_status = sink.status;
        if (current_locked(e))
            g_player.status.http_status = sink.status;
        if (request_pending_locked())
            return Outcome::Request;
    }
    if (e.restart.offset >= 0)
        return Outcome::Restart;
    if (e.error[0] != '\0') {
        str_copy(error, kErrorSize, e.error);
        return Outcome::Failed;
    }
    if (!ok) {
        failure_text(e, sink.status, text, error);
        return Outcome::Failed;
    }
    if (!decode_buffer(e, true)) {
        if (request_pending())
            return Outcome::Request;
        if (e.restart.offset >= 0)
            return Outcome::Restart;
        str_copy(error, kErrorSize, e.error);
        return Outcome::Failed;
    }
    if (!e.audio_started) {
        // The whole answer arrived and not one frame in it could be played.
        str_copy(error, kErrorSize, kTextUnsupported);
        return Outcome::Failed;
    }
    if (e.total_length < 0 || e.stream_pos >= e.total_length)
        return Outcome::Complete;
    str_copy(error, kErrorSize, kTextBroken);
    return Outcome::Failed;
}

// The track is over for this thread: nothing more is fetched for it.
void end_track(Engine &e)
{
    e.active = false;
    e.pending_seek = -1;
    wipe_token(e.token);
}

// Drops what the output holds of the current track. The end of a track that ended
// before it, with nothing of this one written yet, is left to play.
void drop_buffered(Engine &e)
{
    if (!e.tail)
        audio_flush(e.output);
}

// Moves the play to a seek target: what the server holds is dropped, the position
// shows the target. Returns the byte offset to fetch from.
int64_t jump_to(Engine &e, const SeekTarget &where)
{
    drop_buffered(e);
    e.position_base = where.position;
    e.frames_written = 0;
    // Only a play from the very start has its encoder delay trimmed again.
    if (where.offset > 0)
        mp3_decoder_jump(e.decoder);
    else
        mp3_decoder_reset(e.decoder);
    std::lock_guard lock(g_player.mu);
    if (may_publish_locked(e))
        g_player.status.position = where.position;
    return where.offset;
}

// The whole stream was written: Ended shows at once, with the position at the end of
// the track, while the output still plays its tail (see next_step), and the UI thread
// is woken so that the next track can follow before the tail runs out.
void finish_track(Engine &e)
{
    int64_t latency = audio_latency_frames(e.output);
    {
        std::lock_guard lock(g_player.mu);
        // A request that came since the last write is handled with the track still
        // active: a seek then plays on from its target instead of being dropped.
        if (request_pending_locked())
            return;
        if (current_locked(e)) {
            publish_position_locked(e, 0);
            g_player.status.state = PLAYER_ENDED;
        }
        end_track(e);
        e.tail = e.output != nullptr;
        int rate = std::max(1, audio_rate(e.output));
        e.tail_end = std::chrono::steady_clock::now() + std::chrono::microseconds(latency * 1000000 / rate);
    }
    wake_signal();
}

// Waits up to 1 s before a reconnection; a request ends the wait at once.
void wait_before_reconnecting()
{
    std::unique_lock lock(g_player.mu);
    g_player.wake.wait_for(lock, std::chrono::seconds(1), [] { return request_pending_locked(); });
}

// A transfer failed: once sound has been heard, a body that broke off and a
// reconnection that got no answer at all (status 0: refused, timed out, closed before
// the headers) are both a flaky network and cost one of the track's reconnections (the
// track stays active and is resumed next). An HTTP refusal stays final.
void fail_or_retry(Engine &e, const char *error)
{
    int32_t last = e.last_http_status;
    bool resumable = e.audio_started && (last == 200 || last == 206 || last == 0) &&
                     e.retries < kMaxReconnections;
    if (resumable) {
        e.retries++;
        wait_before_reconnecting();
        return;
    }
    drop_buffered(e);
    {
        std::lock_guard lock(g_player.mu);
        if (current_locked(e)) {
            g_player.status.state = PLAYER_ERROR;
            str_copy(g_player.status.error, error[0] != '\0' ? error : kTextFailed);
        }
    }
    end_track(e);
}

// Runs transfers from offset until the track completes, fails, is due a reconnection
// or a request comes.
void play_from(Engine &e, int64_t offset)
{
    for (;;) {
        char error[kErrorSize] = "";
        // Without a decoder nothing can play: the track fails with "Lecture impossible".
        Outcome outcome = e.decoder != nullptr ? run_transfer(e, offset, error) : Outcome::Failed;
        switch (outcome) {
        case Outcome::Request:
            return;
        case Outcome::Restart:
            offset = jump_to(e, e.restart);
            continue;
        case Outcome::Complete:
            finish_track(e);
            return;
        case Outcome::Failed:
            fail_or_retry(e, error);
            return;
        }
    }
}

// Takes a new track's request (caller holds mu).
void take_track_locked(Engine &e)
{
    e.url = std::move(g_player.url);
    g_player.url.clear();
    str_copy(e.token, g_player.token);
    wipe_token(g_player.token);
    e.generation = g_player.requested_generation;
    e.hint = static_cast<double>(g_player.hint_ms) / 1000.0;
    g_player.new_track = false;
    g_player.stop = false;
    // A seek asked since player_play belongs to this track and stays pending; the
    // paused flag was cleared by player_play, so a pause asked since then stands too.
    e.active = true;
    e.xing = XingInfo{};
    e.xing_checked = false;
    e.pending_seek = -1;
    e.position_base = 0;
    e.frames_written = 0;
    e.stream_pos = 0;
    e.id3_size = 0;
    e.total_length = -1;
    e.audio_started = false;
    e.paused_shown = false;
    e.retries = 0;
    e.known_duration = e.hint;
}

// A new track: what is left of a track cut short is not heard over it; after a track
// that ended, the new one follows its tail in the same stream.
void on_new_track(Engine &e)
{
    drop_buffered(e);
    mp3_decoder_reset(e.decoder);
    play_from(e, 0);
}

// A seek: before the first frame the length and the Xing table are not known yet, so
// the play starts (again) from the beginning and jumps at its first frame.
void on_seek(Engine &e, double target)
{
    if (!e.active)
        return;
    if (!e.audio_started) {
        e.pending_seek = target;
        e.position_base = 0;
        e.frames_written = 0;
        mp3_decoder_reset(e.decoder);
        play_from(e, 0);
        return;
    }
    play_from(e, jump_to(e, player_seek_offset(target, seek_facts(e))));
}

// The last transfer broke off: resume from the first undecoded byte. What the output
// still holds plays on meanwhile (nothing is flushed) and the resumed frames follow it,
// so the position simply carries on.
void on_reconnect(Engine &e)
{
    int64_t offset = 0;
    if (e.stream_pos > 0 && e.audio_started && audio_rate(e.output) > 0) {
        offset = std::max<int64_t>(0, e.stream_pos - static_cast<int64_t>(e.fill));
    } else {
        drop_buffered(e);
        e.position_base = 0;
        e.frames_written = 0;
        mp3_decoder_reset(e.decoder);
    }
    play_from(e, offset);
}

// A stop: what the output holds of a track cut short is not heard; the end of a track
// that ended plays out.
void on_stop(Engine &e)
{
    drop_buffered(e);
    end_track(e);
}

enum class Step { Quit, NewTrack, Stop, Seek, Reconnect };

// Sleeps until there is something to do and takes it: a request, or the reconnection
// of a track that is still active. While the tail of a track that ended plays and
// nothing comes, the output is drained once it would have run dry.
Step next_step(Engine &e, double *seek_target)
{
    std::unique_lock lock(g_player.mu);
    auto ready = [&] { return request_pending_locked() || e.active; };
    if (e.tail && !g_player.wake.wait_until(lock, e.tail_end, ready)) {
        lock.unlock();
        audio_drain(e.output);
        e.tail = false;
        lock.lock();
    }
    g_player.wake.wait(lock, ready);
    if (g_player.quit)
        return Step::Quit;
    if (g_player.new_track) {
        take_track_locked(e);
        return Step::NewTrack;
    }
    if (g_player.stop) {
        g_player.stop = false;
        g_player.seek = -1;
        return Step::Stop;
    }
    if (g_player.seek >= 0) {
        *seek_target = g_player.seek;
        g_player.seek = -1;
        return Step::Seek;
    }
    return Step::Reconnect;
}

// The player thread: one step per request, until the quit request.
void player_thread_main()
{
    pthread_setname_np(pthread_self(), "tunora-player");
    auto engine = std::make_unique<Engine>();
    Engine &e = *engine;
    // Left uninitialised: only the part the stream fills becomes resident.
    e.buffer.reset(new uint8_t[kDecodeBufferBytes]);
    e.decoder = mp3_decoder_new();
    for (;;) {
        double target = -1;
        Step step = next_step(e, &target);
        if (step == Step::Quit)
            break;
        switch (step) {
        case Step::NewTrack: on_new_track(e); break;
        case Step::Stop: on_stop(e); break;
        case Step::Seek: on_seek(e, target); break;
        case Step::Reconnect: on_reconnect(e); break;
        case Step::Quit: break;
        }
    }
    wipe_token(e.token);
    // The last track's end is heard before the stream goes (at most the output's second).
    if (e.tail)
        audio_drain(e.output);
    audio_close(e.output);
    e.output = nullptr;
    mp3_decoder_free(e.decoder);
    e.decoder = nullptr;
}

}  // namespace

// Resets the requests and the status and starts the player thread.
bool player_init()
{
    if (g_player.running)
        return true;
    {
        std::lock_guard lock(g_player.mu);
        g_player.status = PlayerStatus{};
        g_player.status.state = PLAYER_IDLE;
        g_player.url.clear();
        wipe_token(g_player.token);
        g_player.hint_ms = 0;
        g_player.requested_generation = 0;
        g_player.generation_counter = 0;
        g_player.stopped_generation = 0;
        g_player.new_track = g_player.stop = g_player.quit = g_player.paused = false;
        g_player.seek = -1;
        g_player.volume = 80;
        g_player.sink = nullptr;
    }
    try {
        g_player.thread = std::thread(player_thread_main);
    } catch (const std::system_error &) {
        return false;
    }
    g_player.running = true;
    return true;
}

// Ends the player thread; it closes the output on its way out.
void player_shutdown()
{
    if (!g_player.running)
        return;
    {
        std::lock_guard lock(g_player.mu);
        g_player.quit = true;
        cancel_transfer_locked();
    }
    g_player.wake.notify_all();
    g_player.thread.join();
    g_player.running = false;
    std::lock_guard lock(g_player.mu);
    g_player.url = std::string();
    wipe_token(g_player.token);
}

// Asks for a new track; the thread takes it at once.
int32_t player_play(const char *url, const char *token, int64_t duration_hint_ms)
{
    int32_t generation;
    {
        std::lock_guard lock(g_player.mu);
        g_player.url = url != nullptr ? url : "";
        wipe_token(g_player.token);
        str_copy(g_player.token, token != nullptr ? token : "");
        g_player.hint_ms = duration_hint_ms > 0 ? duration_hint_ms : 0;
        g_player.new_track = true;
        g_player.seek = -1;   // a seek asked before belonged to the previous play
        generation = ++g_player.generation_counter;
        g_player.requested_generation = generation;
        g_player.paused = false;
        PlayerStatus &s = g_player.status;
        s.generation = generation;
        s.state = PLAYER_LOADING;
        s.position = 0;
        s.http_status = 0;
        s.error[0] = '\0';
        s.duration = static_cast<double>(g_player.hint_ms) / 1000.0;
        cancel_transfer_locked();
    }
    g_player.wake.notify_all();
    return generation;
}

// Asks the thread to stop playing; the stopped play never publishes again.
void player_stop()
{
    {
        std::lock_guard lock(g_player.mu);
        g_player.stop = true;
        g_player.new_track = false;
        g_player.paused = false;
        g_player.stopped_generation = g_player.status.generation;
        g_player.status.state = PLAYER_IDLE;
        g_player.status.position = 0;
        cancel_transfer_locked();
    }
    g_player.wake.notify_all();
}

namespace {
// Stores the paused flag and shows it on a Playing or Paused status (caller holds mu).
void set_paused_locked(bool paused)
{
    g_player.paused = paused;
    if (paused && g_player.status.state == PLAYER_PLAYING)
        g_player.status.state = PLAYER_PAUSED;
    else if (!paused && g_player.status.state == PLAYER_PAUSED)
        g_player.status.state = PLAYER_PLAYING;
}
} // namespace

// Pauses or resumes writing to the output.
void player_set_paused(bool paused)
{
    {
        std::lock_guard lock(g_player.mu);
        set_paused_locked(paused);
    }
    g_player.wake.notify_all();
}

// Pauses when playing, resumes when paused, in one step.
void player_toggle_pause()
{
    {
        std::lock_guard lock(g_player.mu);
        set_paused_locked(!g_player.paused);
    }
    g_player.wake.notify_all();
}

// Asks for a jump to another position of the current track.
void player_seek(double seconds)
{
    {
        std::lock_guard lock(g_player.mu);
        PlayerState state = g_player.status.state;
        if (state != PLAYER_LOADING && state != PLAYER_PLAYING && state != PLAYER_PAUSED)
            return;
        if (!(seconds > 0))
            seconds = 0;
        g_player.seek = seconds;
        g_player.status.position = seconds;
        cancel_transfer_locked();
    }
    g_player.wake.notify_all();
}

// Sets the software volume of the next frames.
void player_set_volume(int volume)
{
    std::lock_guard lock(g_player.mu);
    g_player.volume = volume < 0 ? 0 : volume > 100 ? 100 : volume;
}

// The volume last set.
int player_get_volume()
{
    std::lock_guard lock(g_player.mu);
    return g_player.volume;
}

// Copies the published status for the UI thread.
void player_snapshot(PlayerStatus *out)
{
    std::lock_guard lock(g_player.mu);
    *out = g_player.status;
}

// Name of a state as tools print it.
const char *player_state_name(PlayerState state)
{
    switch (state) {
    case PLAYER_IDLE: return "idle";
    case PLAYER_LOADING: return "loading";
    case PLAYER_PLAYING: return "playing";
    case PLAYER_PAUSED: return "paused";
    case PLAYER_ENDED: return "ended";
    case PLAYER_ERROR: return "error";
    }
    return "unknown";
}
