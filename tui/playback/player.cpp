// player: the stream player engine.
//
// Data flow: player_play and friends (UI thread) write requests into the Player record
// under its mutex and cancel the running transfer through the published StreamSink.
// The player thread takes the requests, runs http_stream, and in the chunk consumer
// skips tags and ignored-Range bytes, buffers, decodes frame by frame (mp3), scales the
// volume and writes to the AudioOutput; it publishes Loading/Playing/Paused/Ended/Error,
// the position and the duration into PlayerStatus under the same mutex. A transfer
// that breaks after audio has started is resumed from the first undecoded byte.
#include "tui/playback/player.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "common/str.h"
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

constexpr char kTextUnsupported[] = "Format audio non pris en charge par le terminal";
constexpr char kTextOutputFailed[] = "La sortie audio a échoué";
constexpr char kTextBroken[] = "Flux interrompu";
constexpr char kTextSession[] = "Session expirée, reconnecte-toi";
constexpr char kTextUnavailable[] = "Titre indisponible";
constexpr char kTextFailed[] = "Lecture impossible";

struct Player {
    std::mutex mu;   // protects every field of this block
    PlayerStatus status{};
    std::string url, token;          // requested, owned copies
    int64_t hint_ms = 0;
    int32_t requested_generation = 0;
    int32_t generation_counter = 0;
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
    std::string url, token;
    int32_t generation = 0;
    double hint = 0;                 // seconds
    double known_duration = 0;       // seconds
    int64_t total_length = -1;
    int64_t id3_size = 0;
    XingInfo xing{};
    bool xing_checked = false;
    int64_t stream_pos = 0;          // absolute offset of the next byte to arrive
    int64_t transfer_offset = 0;     // where the running transfer was asked to start
    int64_t discard = 0;
    int64_t id3_skip = 0;
    int64_t bytes_before_audio = 0;
    bool first_chunk = false;
    std::unique_ptr<uint8_t[]> buffer;
    size_t fill = 0;
    Mp3Decoder *decoder = nullptr;
    int16_t pcm[MP3_MAX_SAMPLES_PER_FRAME];
    AudioOutput *output = nullptr;
    double position_base = 0;
    int64_t frames_written = 0;
    bool audio_started = false;
    bool paused_shown = false;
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

// The engine's play is the published one (caller holds mu).
bool current_locked(const Engine &e)
{
    return g_player.status.generation == e.generation;
}

// Makes the running transfer end at its next callback (caller holds mu).
void cancel_transfer_locked()
{
    if (g_player.sink != nullptr)
        g_player.sink->cancel.store(1);
}

// Sleeps the calling thread.
void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Publishes the position after the frames written so far (caller holds mu).
void publish_position_locked(const Engine &e, int64_t latency)
{
    if (!current_locked(e))
        return;
    g_player.status.position =
        audio_position(e.position_base, e.frames_written, latency, audio_rate(e.output));
    if (e.known_duration > 0)
        g_player.status.duration = e.known_duration;
}

// Waits while paused. Returns false when a request ends the transfer instead.
bool wait_while_paused(Engine &e)
{
    std::unique_lock lock(g_player.mu);
    for (;;) {
        if (request_pending_locked())
            return false;
        if (!g_player.paused)
            break;
        if (!e.paused_shown && current_locked(e))
            g_player.status.state = PLAYER_PAUSED;
        e.paused_shown = true;
        lock.unlock();
        sleep_ms(30);
        lock.lock();
    }
    if (e.paused_shown && current_locked(e) && g_player.status.state == PLAYER_PAUSED)
        g_player.status.state = PLAYER_PLAYING;
    e.paused_shown = false;
    return true;
}

// Decodes and plays the buffered bytes. Normal mode keeps 16 KiB in reserve (a frame
// may still be arriving); end-of-stream mode decodes down to the last byte. Returns
// false when playing must stop: an output failure (text in e.error) or a request.
bool decode_buffer(Engine &e, bool end_of_stream)
{
    size_t minimum = end_of_stream ? 1 : kDecodeMinimum;
    size_t pos = 0;
    bool ok = true;
    while (e.fill - pos >= minimum) {
        if (!e.xing_checked) {
            e.xing_checked = true;
            e.xing = player_xing_parse(e.buffer.get() + pos, e.fill - pos);
            double d = player_xing_duration(e.xing);
            if (d > 0)
                e.known_duration = d;
        }
        Mp3FrameInfo info;
        int samples = mp3_decode_frame(e.decoder, e.buffer.get() + pos, e.fill - pos, e.pcm, &info);
        if (info.frame_bytes == 0) {
            if (end_of_stream)
                pos = e.fill;
            break;
        }
        pos += static_cast<size_t>(info.frame_bytes);
        if (samples == 0)
            continue;
        if (e.output == nullptr || audio_rate(e.output) != info.hz ||
            audio_channels(e.output) != info.channels) {
            audio_close(e.output);
            e.output = audio_open(info.hz, info.channels, e.error, sizeof e.error);
            if (e.output == nullptr) {
                ok = false;
                break;
            }
        }
        if (!wait_while_paused(e)) {
            ok = false;
            break;
        }
        int volume;
        {
            std::lock_guard lock(g_player.mu);
            volume = g_player.volume;
        }
        size_t count = static_cast<size_t>(samples) * static_cast<size_t>(info.channels);
        audio_scale_volume(e.pcm, count, volume);
        if (!audio_write(e.output, e.pcm, static_cast<size_t>(samples))) {
            str_copy(e.error, kTextOutputFailed);
            ok = false;
            break;
        }
        e.frames_written += samples;
        int64_t latency = audio_latency_frames(e.output);
        bool pending;
        {
            std::lock_guard lock(g_player.mu);
            if (!e.audio_started) {
                e.audio_started = true;
                if (current_locked(e))
                    g_player.status.state = PLAYER_PLAYING;
            }
            publish_position_locked(e, latency);
            pending = request_pending_locked();
        }
        if (pending) {
            ok = false;
            break;
        }
    }
    std::memmove(e.buffer.get(), e.buffer.get() + pos, e.fill - pos);
    e.fill -= pos;
    return ok;
}

// Chunk consumer of http_stream: discard, tag skip, buffering and decoding.
bool consume_chunk(StreamSink *sink, const uint8_t *bytes, size_t count)
{
    Engine &e = *static_cast<Engine *>(sink->user);
    if (e.first_chunk) {
        e.first_chunk = false;
        if (sink->status == 200) {
            if (e.transfer_offset > 0)
                e.discard = e.transfer_offset;   // the server ignored the Range
            if (sink->total_length > 0)
                e.total_length = sink->total_length;
        } else if (sink->status == 206 && sink->total_length > 0) {
            e.total_length = sink->total_length;
        }
        std::lock_guard lock(g_player.mu);
        if (current_locked(e))
            g_player.status.http_status = sink->status;
    }
    if (e.discard > 0) {
        size_t drop = static_cast<size_t>(std::min<int64_t>(e.discard, static_cast<int64_t>(count)));
        e.discard -= static_cast<int64_t>(drop);
        bytes += drop;
        count -= drop;
    }
    if (count > 0 && e.stream_pos == 0 && e.fill < 10 && e.id3_skip == 0) {
        size_t take = std::min(10 - e.fill, count);
        std::memcpy(e.buffer.get() + e.fill, bytes, take);
        e.fill += take;
        bytes += take;
        count -= take;
        if (e.fill < 10)
            return true;
        int64_t tag = player_id3_size(e.buffer.get());
        e.stream_pos = 10;
        if (tag > 0) {
            e.fill = 0;
            e.id3_size = tag;
            e.id3_skip = tag - 10;
        }
    }
    if (e.id3_skip > 0 && count > 0) {
        size_t drop = static_cast<size_t>(std::min<int64_t>(e.id3_skip, static_cast<int64_t>(count)));
        e.id3_skip -= static_cast<int64_t>(drop);
        e.stream_pos += static_cast<int64_t>(drop);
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
            e.bytes_before_audio += static_cast<int64_t>(take);
            if (e.bytes_before_audio > kBytesWithoutAudioLimit) {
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

enum class Outcome { Request, Complete, Failed };

// One transfer from offset, then what it means for the track. On Failed the text is
// in error.
Outcome run_transfer(Engine &e, int64_t offset, char *error)
{
    if (offset == 0)
        e.id3_skip = 0;
    e.fill = 0;
    e.discard = 0;
    e.bytes_before_audio = 0;
    e.error[0] = '\0';
    e.first_chunk = true;
    e.stream_pos = offset;
    e.transfer_offset = offset;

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
    bool ok = http_stream(e.url.c_str(), e.token.c_str(), offset, &sink, text, sizeof text);
    {
        std::lock_guard lock(g_player.mu);
        g_player.sink = nullptr;
        e.last_http_status = sink.status;
        if (current_locked(e))
            g_player.status.http_status = sink.status;
        if (request_pending_locked())
            return Outcome::Request;
    }

    if (e.error[0] != '\0') {
        str_copy(error, kErrorSize, e.error);
        return Outcome::Failed;
    }
    if (ok) {
        if (!decode_buffer(e, true)) {
            if (request_pending())
                return Outcome::Request;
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
    int32_t status = sink.status;
    if (status == 401)
        str_copy(error, kErrorSize, kTextSession);
    else if (status == 400 || status == 404 || status == 502)
        str_copy(error, kErrorSize, kTextUnavailable);
    else if ((status == 200 || status == 206 || e.audio_started) && is_broken_stream_text(text))
        str_copy(error, kErrorSize, kTextBroken);
    else
        str_copy(error, kErrorSize, text[0] != '\0' ? text : kTextFailed);
    return Outcome::Failed;
}

// Takes a new track's request (caller holds mu).
void take_track_locked(Engine &e)
{
    e.url = std::move(g_player.url);
    e.token = std::move(g_player.token);
    g_player.url.clear();
    g_player.token.clear();
    e.generation = g_player.requested_generation;
    e.hint = static_cast<double>(g_player.hint_ms) / 1000.0;
    g_player.new_track = false;
    g_player.stop = false;
    g_player.seek = -1;
    // The paused flag was cleared by player_play; a pause asked for since then stands.
    e.xing = XingInfo{};
    e.xing_checked = false;
    e.position_base = 0;
    e.frames_written = 0;
    e.stream_pos = 0;
    e.id3_size = 0;
    e.id3_skip = 0;
    e.total_length = -1;
    e.audio_started = false;
    e.paused_shown = false;
    e.retries = 0;
    e.known_duration = e.hint;
}

// Waits up to 1 s before a reconnection; a request ends the wait at once.
void wait_before_reconnecting()
{
    for (int step = 0; step < 20; step++) {
        if (request_pending())
            return;
        sleep_ms(50);
    }
}

// The player thread: takes requests, runs transfers and decides what follows them.
void player_thread_main()
{
    auto engine = std::make_unique<Engine>();
    Engine &e = *engine;
    e.buffer = std::make_unique<uint8_t[]>(kDecodeBufferBytes);
    e.decoder = mp3_decoder_new();
    bool active = false;

    for (;;) {
        int64_t offset = 0;
        std::unique_lock lock(g_player.mu);
        if (g_player.quit)
            break;
        if (g_player.new_track) {
            take_track_locked(e);
            lock.unlock();
            active = true;
            audio_flush(e.output);   // the previous track's tail is not heard over the new one
            mp3_decoder_reset(e.decoder);
            offset = 0;
        } else if (g_player.stop) {
            g_player.stop = false;
            g_player.seek = -1;
            if (active && current_locked(e)) {
                g_player.status.state = PLAYER_IDLE;
                g_player.status.position = 0;
            }
            lock.unlock();
            active = false;
            sleep_ms(20);
            continue;
        } else if (g_player.seek >= 0) {
            double target = g_player.seek;
            g_player.seek = -1;
            lock.unlock();
            if (!active) {
                sleep_ms(20);
                continue;
            }
            audio_flush(e.output);
            SeekFacts facts{e.known_duration, e.hint, e.total_length, e.id3_size, &e.xing};
            SeekTarget where = player_seek_offset(target, facts);
            e.position_base = where.position;
            e.frames_written = 0;
            e.id3_skip = 0;
            {
                std::lock_guard relock(g_player.mu);
                if (current_locked(e))
                    g_player.status.position = where.position;
            }
            mp3_decoder_reset(e.decoder);
            offset = where.offset;
        } else {
            lock.unlock();
            if (!active) {
                sleep_ms(20);
                continue;
            }
            // The last transfer broke off: resume from the first undecoded byte.
            audio_flush(e.output);
            if (e.stream_pos > 0 && e.audio_started && audio_rate(e.output) > 0) {
                e.position_base += static_cast<double>(e.frames_written) / audio_rate(e.output);
                e.frames_written = 0;
                offset = std::max<int64_t>(0, e.stream_pos - static_cast<int64_t>(e.fill));
            } else {
                e.position_base = 0;
                e.frames_written = 0;
                mp3_decoder_reset(e.decoder);
                offset = 0;
            }
        }

        char error[kErrorSize] = "";
        // Without a decoder nothing can play: the track fails with "Lecture impossible".
        Outcome outcome = e.decoder != nullptr ? run_transfer(e, offset, error) : Outcome::Failed;
        if (outcome == Outcome::Request)
            continue;
        if (outcome == Outcome::Complete) {
            audio_drain(e.output);
            int64_t latency = audio_latency_frames(e.output);
            std::lock_guard relock(g_player.mu);
            // A request that came while the last samples played out is handled with the
            // track still active: a seek then plays on from its target instead of being
            // dropped with the status left at Playing.
            if (request_pending_locked())
                continue;
            if (current_locked(e)) {
                publish_position_locked(e, latency);
                g_player.status.state = PLAYER_ENDED;
            }
            active = false;
            continue;
        }
        // Once sound has been heard, a body that broke off and a reconnection that got
        // no answer at all (status 0: refused, timed out, closed before the headers) are
        // both a flaky network: each costs one of the track's reconnections. An HTTP
        // refusal stays final.
        int32_t last = e.last_http_status;
        bool resumable = e.audio_started && (last == 200 || last == 206 || last == 0) &&
                         e.retries < kMaxReconnections;
        if (resumable) {
            e.retries++;
            wait_before_reconnecting();
            continue;
        }
        audio_flush(e.output);
        {
            std::lock_guard relock(g_player.mu);
            if (current_locked(e)) {
                g_player.status.state = PLAYER_ERROR;
                str_copy(g_player.status.error, error[0] != '\0' ? error : kTextFailed);
            }
        }
        active = false;
    }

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
        g_player.token.clear();
        g_player.hint_ms = 0;
        g_player.requested_generation = 0;
        g_player.generation_counter = 0;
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
    g_player.thread.join();
    g_player.running = false;
    std::lock_guard lock(g_player.mu);
    g_player.url = std::string();
    g_player.token = std::string();
}

// Asks for a new track; the thread takes it at its next turn.
int32_t player_play(const char *url, const char *token, int64_t duration_hint_ms)
{
    std::lock_guard lock(g_player.mu);
    g_player.url = url != nullptr ? url : "";
    g_player.token = token != nullptr ? token : "";
    g_player.hint_ms = duration_hint_ms > 0 ? duration_hint_ms : 0;
    g_player.new_track = true;
    int32_t generation = ++g_player.generation_counter;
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
    return generation;
}

// Asks the thread to stop playing.
void player_stop()
{
    std::lock_guard lock(g_player.mu);
    g_player.stop = true;
    g_player.new_track = false;
    g_player.paused = false;
    g_player.status.state = PLAYER_IDLE;
    g_player.status.position = 0;
    cancel_transfer_locked();
}

// Stores the paused flag and shows it on a Playing or Paused status (caller holds mu).
static void set_paused_locked(bool paused)
{
    g_player.paused = paused;
    if (paused && g_player.status.state == PLAYER_PLAYING)
        g_player.status.state = PLAYER_PAUSED;
    else if (!paused && g_player.status.state == PLAYER_PAUSED)
        g_player.status.state = PLAYER_PLAYING;
}

// Pauses or resumes writing to the output.
void player_set_paused(bool paused)
{
    std::lock_guard lock(g_player.mu);
    set_paused_locked(paused);
}

// Pauses when playing, resumes when paused.
void player_toggle_pause()
{
    bool paused;
    {
        std::lock_guard lock(g_player.mu);
        paused = g_player.paused;
    }
    std::lock_guard lock(g_player.mu);
    set_paused_locked(!paused);
}

// Asks for a jump to another position of the current track.
void player_seek(double seconds)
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
