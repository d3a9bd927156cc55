// mp3: MPEG audio frame decoding, one frame per call.
//
// Owns one libmpg123 handle per decoder, opened in feed mode with read-ahead off, so
// that every frame we feed is decoded at once and nothing is kept back (a free-format
// stream is the exception: libmpg123 measures those frames by the next header, so it
// reads ahead and each frame is fed with the next one's first 4 bytes). We do the
// framing ourselves: pass over ID3v2 and APE tags whole, scan for a header, check that
// the frame is whole and that the headers after it agree (one, or two for a change of
// a known format; none when it directly continues the previous frame), then feed
// exactly that frame. libmpg123 keeps the bit reservoir between frames.
//
// Gapless trimming is ours too (libmpg123 is told to trim nothing): the stream's first
// frame is read with the player's Xing reader and never decoded when it is a Xing, Info
// or VBRI frame; when its record gives the encoder's delay and padding, every later
// frame is cut to the window of the track's samples, counted from the frame after it.
// Frames past those the header counts (a stream appended to the track) are kept whole,
// and so is a stream of another format that follows.
#include "tui/playback/mp3.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/owned.h"
#include "tui/playback/player_core.h"

// Owned by the caller's thread, like the handle.
struct Mp3Decoder {
    mpg123_handle *handle = nullptr;
    bool synced = false;       // the previous frame decoded and last[] holds its header
    uint8_t last[4] = {};
    bool known = false;        // format[] holds the header of the stream's last frame
    uint8_t format[4] = {};
    int free_bytes = 0;        // length of the stream's free-format frames, padding aside
    uint8_t free_header[4] = {};
    bool free_mode = false;    // a free-format stream: libmpg123 reads ahead (see below)
    int fed_ahead = 0;         // bytes of the next frame already fed to libmpg123
    int64_t skip = 0;          // bytes of a tag still to pass over
    int64_t consumed = 0;      // bytes consumed since the last reset or jump
    bool at_start = true;      // the next frame found is the stream's first
    bool first_seen = false;   // the stream's first frame was found (since a reset)
    int64_t first_offset = 0;  // where it began, counted from the reset
    XingInfo xing{};           // what it says
    bool audio_seen = false;   // an audio frame was decoded since the reset
    bool one_size = false;     // and every one since had the header below's size
    uint8_t size_header[4] = {};
    int64_t first_audio = 0;   // where the first one began, counted from the reset
    bool trimming = false;     // window holds the track's samples
    uint8_t gap_format[4] = {};   // header of the frame that gave the window
    GapWindow window{0, 0, 0};
    int64_t decoded = 0;       // samples per channel decoded since the Info frame
};

namespace {

// Bit rates in kb/s by [MPEG-1 or not][layer - 1][index].
constexpr int kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

constexpr int kMpeg1Rates[3] = {44100, 48000, 32000};

}  // namespace

// Reads the fields of a 4-byte frame header.
bool mp3_parse_header(const uint8_t *b, Mp3Header *out)
{
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return false;
    int version_bits = (b[1] >> 3) & 3;
    int layer_bits = (b[1] >> 1) & 3;
    int bitrate_index = b[2] >> 4;
    int rate_index = (b[2] >> 2) & 3;
    if (version_bits == 1 || layer_bits == 0 || bitrate_index == 0 || bitrate_index == 15 ||
        rate_index == 3)
        return false;
    Mp3Header h{};
    h.version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
    h.layer = 4 - layer_bits;
    h.bitrate_kbps = kBitrates[h.version == 1 ? 0 : 1][h.layer - 1][bitrate_index];
    h.sample_rate = kMpeg1Rates[rate_index] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    h.channels = (b[3] >> 6) == 3 ? 1 : 2;
    int padding = (b[2] >> 1) & 1;
    int bps = h.bitrate_kbps * 1000;
    if (h.layer == 1) {
        h.samples_per_frame = 384;
        h.frame_bytes = (12 * bps / h.sample_rate + padding) * 4;
    } else if (h.layer == 2 || h.version == 1) {
        h.samples_per_frame = 1152;
        h.frame_bytes = 144 * bps / h.sample_rate + padding;
    } else {
        h.samples_per_frame = 576;
        h.frame_bytes = 72 * bps / h.sample_rate + padding;
    }
    if (out != nullptr)
        *out = h;
    return true;
}

namespace {

// Two headers of one stream agree on version, layer, rate and mono-ness.
bool headers_agree(const uint8_t *a, const uint8_t *b)
{
    return (a[1] & 0xFE) == (b[1] & 0xFE) && (a[2] & 0x0C) == (b[2] & 0x0C) &&
           ((a[3] >> 6) == 3) == ((b[3] >> 6) == 3);
}

// The header's fields when it is one, free format included (bit-rate index 0, with
// frame_bytes 0: the length is measured from the next header).
bool parse_any_header(const uint8_t *b, Mp3Header *h)
{
    if (mp3_parse_header(b, h))
        return true;
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0 || (b[2] >> 4) != 0)
        return false;
    uint8_t probe[4] = {b[0], b[1], static_cast<uint8_t>(b[2] | 0x10), b[3]};
    if (!mp3_parse_header(probe, h))
        return false;
    h->bitrate_kbps = 0;
    h->frame_bytes = 0;
    return true;
}

// Bytes the padding bit adds to a frame of this layer.
int padding_bytes(const uint8_t *b, const Mp3Header &h)
{
    return ((b[2] >> 1) & 1) * (h.layer == 1 ? 4 : 1);
}

// Free-format frames: the longest a frame may be, the shortest we look for the next.
constexpr size_t kFreeFormatMax = 8192;
constexpr size_t kFreeFormatMin = 24;

// A free-format header of the same stream: the same fields but the padding bit.
bool same_free_format(const uint8_t *a, const uint8_t *b)
{
    return b[0] == 0xFF && (b[1] & 0xFE) == (a[1] & 0xFE) && (b[2] & 0xFC) == (a[2] & 0xFC) &&
           ((a[3] >> 6) == 3) == ((b[3] >> 6) == 3);
}

enum class Found { Frame, No, More };

// Length of the frame whose header is at data[at]: from the header, or for free format
// from the length learned on the stream's earlier frames, else from the distance to the
// next header of the same kind, as decoders measure it.
Found frame_length(const Mp3Decoder *d, const uint8_t *data, size_t size, size_t at, size_t *length)
{
    Mp3Header h;
    if (!parse_any_header(data + at, &h))
        return Found::No;
    if (h.frame_bytes > 0) {
        *length = static_cast<size_t>(h.frame_bytes);
        return Found::Frame;
    }
    int pad = padding_bytes(data + at, h);
    if (d->free_bytes > 0 && same_free_format(d->free_header, data + at)) {
        *length = static_cast<size_t>(d->free_bytes + pad);
        return Found::Frame;
    }
    for (size_t j = at + kFreeFormatMin; j < at + kFreeFormatMax; j++) {
        if (j + 4 > size)
            return Found::More;
        if (same_free_format(data + at, data + j)) {
            *length = j - at;
            return *length > static_cast<size_t>(pad) ? Found::Frame : Found::No;
        }
    }
    return Found::No;
}

// Whether the frame at data[at] (of the given length) is followed by `need` headers
// that agree with it, each at the end of the one before.
Found chain_confirmed(const Mp3Decoder *d, const uint8_t *data, size_t size, size_t at, size_t length,
                      int need)
{
    size_t cur = at;
    for (int got = 0; got < need; got++) {
        size_t next = cur + length;
        if (next + 4 > size)
            return Found::More;
        if (!headers_agree(data + at, data + next))
            return Found::No;
        Found f = frame_length(d, data, size, next, &length);
        if (f != Found::Frame)
            return f;
        cur = next;
    }
    return Found::Frame;
}

// Following headers a candidate needs before it is believed: one, or two when the
// stream's format is known and the candidate changes it (a single agreeing pair of
// false syncs in a tag or junk is not that rare).
int confirmations_needed(const Mp3Decoder *d, const uint8_t *header)
{
    return d->known && !headers_agree(d->format, header) ? 2 : 1;
}

// A header at data[at] confirmed by the headers after it.
bool confirmed_at(const Mp3Decoder *d, const uint8_t *data, size_t size, size_t at)
{
    size_t length = 0;
    if (at + 4 > size || frame_length(d, data, size, at, &length) != Found::Frame)
        return false;
    return chain_confirmed(d, data, size, at, length, confirmations_needed(d, data + at)) == Found::Frame;
}

// Bytes of a tag that starts at data[0]: an ID3v2 tag (header, body and footer) or an
// APE tag's header (with its items and footer) or lone footer. Found::More when too few
// bytes are there to tell.
Found tag_length(const uint8_t *data, size_t size, int64_t *length)
{
    static const char kId3[] = "ID3";
    static const char kApe[] = "APETAGEX";
    if (data[0] == 'I') {
        if (size < 10)
            return std::memcmp(data, kId3, std::min<size_t>(size, 3)) == 0 ? Found::More : Found::No;
        // Versions 2.2 to 2.4 (a tag of an unknown version could be anything).
        if (data[3] < 2 || data[3] > 4 || data[4] == 0xFF)
            return Found::No;
        *length = player_id3_size(data);
        return *length > 0 ? Found::Frame : Found::No;
    }
    if (data[0] == 'A') {
        if (size < 32)
            return std::memcmp(data, kApe, std::min<size_t>(size, 8)) == 0 ? Found::More : Found::No;
        if (std::memcmp(data, kApe, 8) != 0)
            return Found::No;
        uint32_t body = data[12] | (data[13] << 8) | (data[14] << 16) | (uint32_t{data[15]} << 24);
        bool header = (data[23] & 0x20) != 0;
        *length = header ? 32 + int64_t{body} : 32;
        return Found::Frame;
    }
    return Found::No;
}

// Opens (or reopens) the libmpg123 feed: native rates only, signed 16-bit
// little-endian, mono or stereo as coded, every frame decoded (the Xing/Info frame
// included), no gapless trimming of its own (ours is done on its output), no
// read-ahead, no messages on stderr.
bool open_feed(Mp3Decoder *d)
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    if (d->handle == nullptr) {
        d->handle = mpg123_new(nullptr, nullptr);
        if (d->handle == nullptr)
            return false;
        mpg123_param(d->handle, MPG123_RESYNC_LIMIT, -1, 0.0);
        mpg123_format_none(d->handle);
        const long *rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; i++)
            mpg123_format(d->handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    } else {
        mpg123_close(d->handle);
    }
    long flags = MPG123_QUIET | MPG123_IGNORE_INFOFRAME | MPG123_SKIP_ID3V2 | MPG123_FORCE_ENDIAN |
                 MPG123_NO_PEEK_END | (d->free_mode ? 0 : MPG123_NO_READAHEAD);
    mpg123_param(d->handle, MPG123_FLAGS, flags, 0.0);
    d->synced = false;
    d->fed_ahead = 0;
    return mpg123_open_feed(d->handle) == MPG123_OK;
}

// Feeds one whole frame and copies its samples into pcm. Returns the samples per
// channel, 0 when libmpg123 could not decode it.
int decode_whole_frame(Mp3Decoder *d, const uint8_t *frame, size_t bytes, int16_t *pcm,
                       int *channels)
{
    if (mpg123_feed(d->handle, frame, bytes) != MPG123_OK)
        return 0;
    for (int attempt = 0; attempt < 3; attempt++) {
        off_t num = 0;
        unsigned char *audio = nullptr;
        size_t out_bytes = 0;
        int rc = mpg123_decode_frame(d->handle, &num, &audio, &out_bytes);
        if (rc == MPG123_NEW_FORMAT)
            continue;
        if (rc != MPG123_OK || audio == nullptr || out_bytes == 0)
            return 0;
        long rate = 0;
        int ch = 0, encoding = 0;
        mpg123_getformat(d->handle, &rate, &ch, &encoding);
        if (ch < 1 || ch > 2)
            return 0;
        size_t max_bytes = MP3_MAX_SAMPLES_PER_FRAME * sizeof(int16_t);
        if (out_bytes > max_bytes)
            out_bytes = max_bytes;
        std::memcpy(pcm, audio, out_bytes);
        *channels = ch;
        return static_cast<int>(out_bytes / sizeof(int16_t) / ch);
    }
    return 0;
}

// Cuts a decoded frame down to its parts inside the track's window or past the frames
// the header counts, moved to the start of pcm. Returns the samples per channel kept.
int trim_to_window(Mp3Decoder *d, int16_t *pcm, int samples, int channels)
{
    int64_t from = d->decoded;
    d->decoded += samples;
    const int64_t keep[2][2] = {{d->window.begin, d->window.end}, {d->window.after, INT64_MAX}};
    int64_t kept = 0;
    for (const auto &range : keep) {
        int64_t first = std::max(from, range[0]);
        int64_t last = std::min(d->decoded, range[1]);
        if (last <= first)
            continue;
        std::memmove(pcm + kept * channels, pcm + (first - from) * channels,
                     static_cast<size_t>((last - first) * channels) * sizeof(int16_t));
        kept += last - first;
    }
    return static_cast<int>(kept);
}

}  // namespace

// A decoder with a fresh libmpg123 feed.
Mp3Decoder *mp3_decoder_new()
{
    auto *d = new Mp3Decoder;
    if (!open_feed(d)) {
        mp3_decoder_free(d);
        return nullptr;
    }
    return d;
}

// Releases the decoder and its libmpg123 handle.
void mp3_decoder_free(Mp3Decoder *d)
{
    if (d == nullptr)
        return;
    if (d->handle != nullptr) {
        mpg123_close(d->handle);
        mpg123_delete(d->handle);
    }
    delete d;
}

// Starts over as for a new stream (bit reservoir, sync and encoder gap forgotten).
void mp3_decoder_reset(Mp3Decoder *d)
{
    if (d == nullptr)
        return;
    d->free_mode = false;
    open_feed(d);
    d->known = false;
    d->free_bytes = 0;
    d->skip = 0;
    d->consumed = 0;
    d->at_start = true;
    d->first_seen = false;
    d->audio_seen = false;
    d->xing = XingInfo{};
    d->trimming = false;
    d->decoded = 0;
}

// Starts over in the middle of a stream: no first frame to read, nothing to trim.
void mp3_decoder_jump(Mp3Decoder *d)
{
    if (d == nullptr)
        return;
    // The stream's format and free-format frame length stay what they were.
    bool known = d->known;
    uint8_t format[4];
    std::memcpy(format, d->format, 4);
    uint8_t free_header[4];
    std::memcpy(free_header, d->free_header, 4);
    int free_bytes = d->free_bytes;
    bool audio_seen = d->audio_seen;
    mp3_decoder_reset(d);
    d->audio_seen = audio_seen;   // one_size, size_header and first_audio are kept
    d->known = known;
    std::memcpy(d->format, format, 4);
    d->free_bytes = free_bytes;
    std::memcpy(d->free_header, free_header, 4);
    if (free_bytes > 0) {
        d->free_mode = true;
        open_feed(d);
    }
    d->at_start = false;
}

namespace {

// A VBRI header (another encoder's table of contents) right after the 32 bytes that
// follow a Layer III frame's header.
bool is_vbri_frame(const uint8_t *frame, size_t length)
{
    return length >= 40 && std::memcmp(frame + 36, "VBRI", 4) == 0;
}

// The first frame found since a reset: its Xing/Info record is read (the encoder's
// extension may run past a frame that an encoder cut short, so the bytes after the
// frame are read too, as the reference decoders do). True when the frame is such an
// information frame, which holds no audio of the track.
bool read_first_frame(Mp3Decoder *d, const uint8_t *data, size_t size, size_t at, size_t length)
{
    d->at_start = false;
    d->first_seen = true;
    d->first_offset = d->consumed + static_cast<int64_t>(at);
    d->xing = player_xing_parse(data + at, size - at);
    d->trimming = player_xing_window(d->xing, &d->window);
    std::memcpy(d->gap_format, data + at, 4);
    return d->xing.valid || is_vbri_frame(data + at, length);
}

// Finds, checks and decodes the first frame of data (see mp3_decode_frame); the caller
// adds what it consumed to d->consumed.
int decode_step(Mp3Decoder *d, const uint8_t *data, size_t size, int16_t *pcm, Mp3FrameInfo *info)
{
    if (d->skip > 0) {
        // The rest of a tag that did not fit in the data given last time.
        int64_t n = std::min<int64_t>(d->skip, static_cast<int64_t>(std::min<size_t>(size, INT32_MAX)));
        d->skip -= n;
        info->frame_bytes = static_cast<int>(n);
        info->tag_bytes = info->frame_bytes;
        return 0;
    }
    if (size < 4)
        return 0;
    for (size_t i = 0; i + 4 <= size; i++) {
        if (data[i] == 'I' || data[i] == 'A') {
            int64_t tag = 0;
            Found found = tag_length(data + i, size - i, &tag);
            if (found == Found::More) {
                info->frame_bytes = static_cast<int>(i);
                return 0;
            }
            if (found == Found::Frame) {
                if (i > 0) {
                    info->frame_bytes = static_cast<int>(i);   // the junk before it first
                    return 0;
                }
                int64_t n = std::min<int64_t>(tag, static_cast<int64_t>(std::min<size_t>(size, INT32_MAX)));
                d->skip = tag - n;
                info->frame_bytes = static_cast<int>(n);
                info->tag_bytes = info->frame_bytes;
                return 0;
            }
            continue;
        }
        if (data[i] != 0xFF)
            continue;
        size_t length = 0;
        Found found = frame_length(d, data, size, i, &length);
        if (found == Found::No)
            continue;
        if (found == Found::More || i + length > size) {
            // Not whole yet (or its length not measured yet): drop the junk before it and
            // wait for the rest.
            info->frame_bytes = static_cast<int>(i);
            return 0;
        }
        size_t next = i + length;
        // A frame right after the previous one is trusted even when no frame follows it
        // (the last frame before a tag or the end), unless a confirmed frame starts
        // inside it: then this header was a false sync in junk. Any other frame must be
        // followed by agreeing headers: one, or two when it would change the format of a
        // stream whose format is known.
        bool continuing = i == 0 && d->synced && headers_agree(d->last, data);
        int need = confirmations_needed(d, data + i);
        Found chain = chain_confirmed(d, data, size, i, length, need);
        if (chain == Found::No) {
            if (!continuing)
                continue;
            // Where the stream changes format the next frame does not agree with this one:
            // a confirmed frame right at its end vouches for it.
            bool inside = false;
            bool vouched = confirmed_at(d, data, size, next);
            for (size_t j = i + 1; j < next && !inside && !vouched; j++)
                inside = data[j] == 0xFF && confirmed_at(d, data, size, j);
            if (inside)
                continue;
        } else if (chain == Found::More && !continuing && !(next == size && need == 1 && d->known)) {
            // Its followers are not here yet (a frame that ends exactly where the data
            // ends, in a stream of its format, is taken: the last one of a stream; a
            // lone frame with nothing after it is not taken for a stream).
            info->frame_bytes = static_cast<int>(i);
            return 0;
        }
        info->frame_bytes = static_cast<int>(next);
        Mp3Header h;
        parse_any_header(data + i, &h);
        std::memcpy(d->format, data + i, 4);
        d->known = true;
        if (h.frame_bytes == 0 && d->free_bytes == 0) {
            d->free_bytes = static_cast<int>(length) - padding_bytes(data + i, h);
            std::memcpy(d->free_header, data + i, 4);
        }
        if (d->at_start && read_first_frame(d, data, size, i, length)) {
            // Information, not audio; the frame after it continues the stream.
            std::memcpy(d->last, data + i, 4);
            d->synced = true;
            return 0;
        }
        // libmpg123 measures a free-format frame by the next header and, without its
        // read-ahead, gets that wrong: in a free-format stream it reads ahead, and each
        // frame goes with the next one's first 4 bytes (not fed again with that frame).
        if (h.frame_bytes == 0 && !d->free_mode) {
            d->free_mode = true;
            open_feed(d);
        }
        size_t skip_fed = 0;
        if (d->fed_ahead > 0) {
            if (i == 0)
                skip_fed = static_cast<size_t>(d->fed_ahead);
            else
                open_feed(d);
            d->fed_ahead = 0;
        }
        size_t feed_end = next;
        if (d->free_mode && next + 4 <= size) {
            feed_end = next + 4;
            d->fed_ahead = 4;
        }
        int channels = 0;
        int samples = decode_whole_frame(d, data + i + skip_fed, feed_end - i - skip_fed, pcm, &channels);
        if (samples == 0) {
            // Undecodable: skip it, and start the next frame from a clean state.
            open_feed(d);
            return 0;
        }
        std::memcpy(d->last, data + i, 4);
        d->synced = true;
        if (!d->audio_seen) {
            d->audio_seen = true;
            d->one_size = h.frame_bytes > 0;
            std::memcpy(d->size_header, data + i, 4);
            d->first_audio = d->consumed + static_cast<int64_t>(i);
        } else if (d->one_size && ((data[i + 2] >> 4) != (d->size_header[2] >> 4) ||
                                   !headers_agree(d->size_header, data + i))) {
            d->one_size = false;
        }
        // A stream of another format that follows the track has no part in its gap.
        if (d->trimming && !headers_agree(d->gap_format, data + i))
            d->trimming = false;
        if (d->trimming) {
            samples = trim_to_window(d, pcm, samples, channels);
            if (samples == 0)
                return 0;
        }
        info->channels = channels;
        info->hz = h.sample_rate;
        info->layer = h.layer;
        info->bitrate_kbps = h.bitrate_kbps;
        return samples;
    }
    // No frame starts here; keep the last 3 bytes, which may begin a header.
    info->frame_bytes = static_cast<int>(size - 3);
    return 0;
}

}  // namespace

// Decodes the next frame and counts the bytes it used.
int mp3_decode_frame(Mp3Decoder *d, const uint8_t *data, size_t size, int16_t *pcm,
                     Mp3FrameInfo *info)
{
    *info = Mp3FrameInfo{};
    if (d == nullptr || d->handle == nullptr)
        return 0;
    int samples = decode_step(d, data, size, pcm, info);
    d->consumed += info->frame_bytes;
    return samples;
}

// The constant frame size of the stream, when it has one.
bool mp3_decoder_cbr(const Mp3Decoder *d, CbrFacts *out)
{
    if (d == nullptr || !d->audio_seen || !d->one_size)
        return false;
    Mp3Header h;
    if (!mp3_parse_header(d->size_header, &h))
        return false;
    out->first_audio = d->first_audio;
    out->frame_bytes = static_cast<double>(h.samples_per_frame) / 8 * h.bitrate_kbps * 1000 / h.sample_rate;
    out->samples_per_frame = h.samples_per_frame;
    out->sample_rate = h.sample_rate;
    return true;
}

// Where the stream's first frame began and what its Xing/Info record says.
bool mp3_decoder_first_frame(const Mp3Decoder *d, XingInfo *xing, int64_t *offset)
{
    if (d == nullptr || !d->first_seen)
        return false;
    *xing = d->xing;
    *offset = d->first_offset;
    return true;
}

// Walks a whole buffer frame by frame and reports each step to visit.
bool mp3_decode_all(const uint8_t *data, size_t size, Mp3FrameVisitor visit, void *user,
                    size_t *left)
{
    Mp3Decoder *d = mp3_decoder_new();
    if (d == nullptr) {
        if (left != nullptr)
            *left = size;
        return false;
    }
    int16_t pcm[MP3_MAX_SAMPLES_PER_FRAME];
    size_t pos = 0;
    while (pos < size) {
        Mp3FrameInfo info;
        int samples = mp3_decode_frame(d, data + pos, size - pos, pcm, &info);
        if (info.frame_bytes == 0)
            break;
        visit(user, pos, pcm, samples, info);
        pos += static_cast<size_t>(info.frame_bytes);
    }
    mp3_decoder_free(d);
    if (left != nullptr)
        *left = size - pos;
    return true;
}

// Walks a file frame by frame through a 64 KiB window.
bool mp3_decode_file(const char *path, Mp3FrameVisitor visit, void *user, size_t *left)
{
    OwnedPtr<FILE, std::fclose> f(std::fopen(path, "rb"));
    if (!f)
        return false;
    Mp3Decoder *d = mp3_decoder_new();
    if (d == nullptr)
        return false;
    std::vector<uint8_t> window(65536);
    int16_t pcm[MP3_MAX_SAMPLES_PER_FRAME];
    size_t fill = 0;
    size_t base = 0;   // file offset of window[0]
    bool eof = false;
    bool ok = true;
    for (;;) {
        if (!eof) {
            size_t n = std::fread(window.data() + fill, 1, window.size() - fill, f.get());
            fill += n;
            if (n == 0) {
                eof = true;
                ok = std::ferror(f.get()) == 0;
            }
        }
        size_t pos = 0;
        // Until the end of the file a frame may run past the window: the decoder then
        // asks for more (0 bytes), exactly as it would at the end of a short buffer.
        while (pos < fill) {
            Mp3FrameInfo info;
            int samples = mp3_decode_frame(d, window.data() + pos, fill - pos, pcm, &info);
            if (info.frame_bytes == 0)
                break;
            visit(user, base + pos, pcm, samples, info);
            pos += static_cast<size_t>(info.frame_bytes);
        }
        std::memmove(window.data(), window.data() + pos, fill - pos);
        fill -= pos;
        base += pos;
        if (eof && (pos == 0 || fill == 0))
            break;
    }
    mp3_decoder_free(d);
    if (left != nullptr)
        *left = fill;
    return ok;
}

// Reads path whole into memory.
std::vector<uint8_t> mp3_read_file(const char *path)
{
    std::vector<uint8_t> data;
    OwnedPtr<FILE, std::fclose> f(std::fopen(path, "rb"));
    if (!f)
        return data;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0)
        data.insert(data.end(), chunk, chunk + n);
    return data;
}
