// player_core: the player's pure rules over bytes and numbers.
//
// ID3v2 tag size from the first 10 bytes, the Xing/Info header of the first frame with
// the encoder's delay and padding when it records them, and the seek computation (seek
// table, else a linear estimate over the audio bytes, else the start) that the player
// thread applies before it restarts a transfer.
#include "tui/playback/player_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Reads a leading ID3v2 tag's size: "ID3", then 4 synchsafe size bytes (6 to 9).
int64_t player_id3_size(const uint8_t *b)
{
    if (b[0] != 'I' || b[1] != 'D' || b[2] != '3')
        return 0;
    if ((b[6] | b[7] | b[8] | b[9]) & 0x80)
        return 0;
    int64_t tag = (int64_t{b[6]} << 21) | (int64_t{b[7]} << 14) | (int64_t{b[8]} << 7) | b[9];
    if (b[5] & 0x10)
        tag += 10;
    return tag + 10;
}

namespace {
// A big-endian 32-bit field.
uint32_t read_be32(const uint8_t *p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// CRC-16 with the reflected polynomial 0x8005 from 0, the checksum of the encoder's
// extension.
uint16_t crc16(const uint8_t *p, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// Reads the encoder's extension that starts at data[at], right after the Xing fields:
// 9 bytes of encoder name and version, delay and padding as two 12-bit numbers at 21,
// and at 34 the checksum of every byte of the frame before it. Taken when the checksum
// holds, or when the name is that of an encoder known to write this extension (some
// versions wrote a wrong checksum, or cut the extension short at the frame's end: the
// bytes are then read past the frame, as decoders do), and when the frames hold the gap.
void read_encoder_gap(const uint8_t *data, size_t size, size_t at, XingInfo *x)
{
    if (at + 36 > size)
        return;
    const uint8_t *t = data + at;
    bool known_writer = std::memcmp(t, "LAME", 4) == 0 || std::memcmp(t, "Lavf", 4) == 0 ||
                        std::memcmp(t, "Lavc", 4) == 0;
    if (!known_writer && crc16(data, at + 34) != ((t[34] << 8) | t[35]))
        return;
    int delay = (t[21] << 4) | (t[22] >> 4);
    int padding = ((t[22] & 0x0F) << 8) | t[23];
    // A gap as long as the stream or longer leaves nothing of it to play.
    if (x->frames == 0)
        return;
    x->has_encoder_gap = true;
    x->encoder_delay = delay;
    x->encoder_padding = padding;
}
} // namespace

// Parses the Xing/Info tag that follows the side information of a Layer III frame.
XingInfo player_xing_parse(const uint8_t *data, size_t size)
{
    XingInfo x{};
    if (size < 4 || data[0] != 0xFF || data[1] < 0xE0)
        return x;
    int version_bits = (data[1] >> 3) & 3;   // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
    int layer_bits = (data[1] >> 1) & 3;     // 1 is Layer III
    int rate_index = (data[2] >> 2) & 3;
    if (version_bits == 1 || layer_bits != 1 || rate_index == 3)
        return x;
    bool mpeg1 = version_bits == 3;
    bool mono = data[3] >= 0xC0;
    size_t at = mpeg1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
    if (at + 8 > size)
        return x;
    if (std::memcmp(data + at, "Xing", 4) != 0 && std::memcmp(data + at, "Info", 4) != 0)
        return x;
    x.info_tag = std::memcmp(data + at, "Info", 4) == 0;
    uint32_t flags = read_be32(data + at + 4);
    at += 8;
    if (flags & 0x1) {
        if (at + 4 > size)
            return x;
        x.frames = read_be32(data + at);
        at += 4;
    }
    if (flags & 0x2) {
        if (at + 4 > size)
            return x;
        x.bytes = read_be32(data + at);
        at += 4;
    }
    if (flags & 0x4) {
        if (at + 100 > size)
            return x;
        std::memcpy(x.toc, data + at, 100);
        x.has_toc = true;
        at += 100;
    }
    if (flags & 0x8)
        at += 4;   // quality indicator
    static const int kRates[3] = {44100, 48000, 32000};
    x.sample_rate = kRates[rate_index] / (mpeg1 ? 1 : version_bits == 2 ? 2 : 4);
    x.samples_per_frame = mpeg1 ? 1152 : 576;
    x.valid = true;
    read_encoder_gap(data, size, at, &x);
    return x;
}

// Frames times samples per frame, less the encoder's gap, over the rate.
double player_xing_duration(const XingInfo &x)
{
    if (!x.valid || x.frames == 0 || x.sample_rate <= 0)
        return 0.0;
    double samples = static_cast<double>(x.samples_per_frame) * x.frames;
    if (x.has_encoder_gap)
        samples = std::max(0.0, samples - x.encoder_delay - x.encoder_padding);
    return samples / x.sample_rate;
}

// The track starts after the encoder delay and the synthesis lag, and ends as long
// before the end of the frames as the padding less that lag.
bool player_xing_window(const XingInfo &x, GapWindow *out)
{
    if (!x.valid || !x.has_encoder_gap)
        return false;
    int64_t total = int64_t{x.frames} * x.samples_per_frame;
    // A gap longer than the frames leaves an empty window at their end.
    out->after = total + PLAYER_DECODER_DELAY;
    out->begin = std::min<int64_t>(x.encoder_delay + PLAYER_DECODER_DELAY, out->after);
    out->end = std::max(out->begin, total - x.encoder_padding + PLAYER_DECODER_DELAY);
    return true;
}

// Turns a target in seconds into the byte to restart from and the position shown.
SeekTarget player_seek_offset(double t, const SeekFacts &f)
{
    double d = f.known_duration > 0 ? f.known_duration : f.hint_duration > 0 ? f.hint_duration : 0;
    if (d > 0 && t > d - 1)
        t = d > 1 ? d - 1 : 0;
    int64_t audio_bytes = f.total_length > 0 ? f.total_length - f.id3_size : -1;
    const XingInfo *x = f.xing;
    const CbrFacts *cbr = f.cbr;
    bool vbr_table = x != nullptr && x->valid && x->has_toc && !x->info_tag;
    double offset = 0;
    if (t <= 0) {
        offset = 0;
    } else if (cbr != nullptr && !vbr_table && d > 0 && cbr->frame_bytes > 0 && cbr->samples_per_frame > 0 &&
               cbr->sample_rate > 0) {
        // Frames of one size (and a known length to keep the target inside): the frame
        // that holds the target is found exactly (the track starts after the encoder's
        // gap, when recorded); the target stays the position shown, which that frame's
        // sound matches within its length. The request starts a bit before the frame's
        // first byte, so that the spread of the padding cannot put it inside the frame.
        GapWindow gap{0, 0, 0};
        int64_t lead = x != nullptr && player_xing_window(*x, &gap) ? gap.begin : 0;
        auto frame = static_cast<int64_t>((t * cbr->sample_rate + lead) / cbr->samples_per_frame);
        int64_t first_sample = frame * cbr->samples_per_frame - lead;
        if (first_sample <= 0)
            return SeekTarget{0, 0.0};
        int64_t at = cbr->first_audio + static_cast<int64_t>(frame * cbr->frame_bytes) - 2;
        return SeekTarget{std::max(at, cbr->first_audio), t};
    } else if (x != nullptr && x->valid && x->has_toc && x->bytes > 0 && x->frames > 0 &&
               x->sample_rate > 0) {
        // The table spans every frame; a position counts from the track's first sample.
        GapWindow gap{0, 0, 0};
        player_xing_window(*x, &gap);
        double lead = static_cast<double>(gap.begin) / x->sample_rate;
        double p = (t + lead) / (static_cast<double>(x->samples_per_frame) * x->frames / x->sample_rate) * 100;
        if (p > 99.999)
            p = 99.999;
        int i = static_cast<int>(p);
        double a = x->toc[i];
        double b = i < 99 ? x->toc[i + 1] : 256;
        offset = ((b - a) * (p - i) + a) / 256 * x->bytes;
    } else if (audio_bytes > 0 && d > 0) {
        offset = std::min(t / d, 0.999) * static_cast<double>(audio_bytes);
    }
    if (offset < 1)
        return SeekTarget{0, 0.0};
    return SeekTarget{static_cast<int64_t>(offset) + f.id3_size, t};
}
