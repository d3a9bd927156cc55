// The frame decoder: header parsing, framing through junk and tags, and the
// one-frame-per-call contract the player's decode loop relies on.
//
// data/ holds 1 s of a 440 Hz sine made with sox and encoded with lame:
//   tone440-cbr.mp3     44.1 kHz stereo, -b 128 (Info header with seek table)
//   tone440-vbr.mp3     44.1 kHz stereo, -V 4 (Xing header with seek table)
//   tone440-mono22k.mp3 22.05 kHz mono MPEG-2, -b 32 (frames too small for an Info header)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tui/playback/mp3.h"

namespace {

std::vector<uint8_t> read_fixture(const char *name)
{
    const char *root = std::getenv("TUNORA_SOURCE_DIR");
    std::string path = std::string(root != nullptr ? root : ".") + "/tests/playback/data/" + name;
    return mp3_read_file(path.c_str());
}

struct Decoded {
    std::vector<int16_t> samples;   // interleaved
    int frames = 0;
    int skipped_calls = 0;
    int hz = 0, channels = 0, layer = 0;
    size_t left = 0;
    size_t size = 0;                // of the whole input
};

// Collects one step of mp3_decode_all.
void collect_frame(void *user, size_t start, const int16_t *pcm, int n, const Mp3FrameInfo &info)
{
    Decoded &out = *static_cast<Decoded *>(user);
    EXPECT_LE(size_t(info.frame_bytes), out.size - start);
    if (n == 0) {
        out.skipped_calls++;
        return;
    }
    out.frames++;
    out.hz = info.hz;
    out.channels = info.channels;
    out.layer = info.layer;
    out.samples.insert(out.samples.end(), pcm, pcm + n * info.channels);
}

// Decodes a whole buffer the way the player does at the end of a stream.
Decoded decode_all(const std::vector<uint8_t> &data)
{
    Decoded out;
    out.size = data.size();
    EXPECT_TRUE(mp3_decode_all(data.data(), data.size(), collect_frame, &out, &out.left));
    return out;
}

// Offsets of the frames of a clean file, from the headers.
std::vector<size_t> frame_offsets(const std::vector<uint8_t> &data)
{
    std::vector<size_t> starts;
    size_t pos = 0;
    Mp3Header h;
    while (pos + 4 <= data.size() && mp3_parse_header(data.data() + pos, &h)) {
        starts.push_back(pos);
        pos += size_t(h.frame_bytes);
    }
    return starts;
}

// Frequency of the first channel from its zero crossings over the middle 80 %
// (away from the encoder's silent start and the fade of the end).
double tone_frequency(const std::vector<int16_t> &s, int channels, int rate)
{
    size_t frames = s.size() / channels;
    size_t from = frames / 10, to = frames - frames / 10;
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = from + 1; i < to; i++) {
        if ((s[(i - 1) * channels] < 0) != (s[i * channels] < 0)) {
            if (crossings == 0)
                first = i;
            last = i;
            crossings++;
        }
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) / 2.0 / (double(last - first) / rate);
}

TEST(Mp3Header, Fields)
{
    struct Case {
        uint8_t b[4];
        bool valid;
        int version, layer, kbps, rate, channels, spf, bytes;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, true, 1, 3, 128, 44100, 2, 1152, 417},
        {{0xFF, 0xFB, 0x92, 0x64}, true, 1, 3, 128, 44100, 2, 1152, 418},   // padded
        {{0xFF, 0xFB, 0x94, 0xC4}, true, 1, 3, 128, 48000, 1, 1152, 384},
        {{0xFF, 0xFB, 0xE8, 0x00}, true, 1, 3, 320, 32000, 2, 1152, 1440},
        {{0xFF, 0xF3, 0x40, 0xC4}, true, 2, 3, 32, 22050, 1, 576, 104},
        {{0xFF, 0xE3, 0x18, 0x00}, true, 25, 3, 8, 8000, 2, 576, 72},
        {{0xFF, 0xFD, 0xC4, 0x00}, true, 1, 2, 256, 48000, 2, 1152, 768},
        {{0xFF, 0xFF, 0x90, 0x00}, true, 1, 1, 288, 44100, 2, 384, 312},
        {{0xFF, 0xFB, 0x00, 0x00}, false, 0, 0, 0, 0, 0, 0, 0},   // free format
        {{0xFF, 0xFB, 0xF0, 0x00}, false, 0, 0, 0, 0, 0, 0, 0},   // bad bit rate
        {{0xFF, 0xFB, 0x9C, 0x00}, false, 0, 0, 0, 0, 0, 0, 0},   // reserved rate
        {{0xFF, 0xEB, 0x90, 0x00}, false, 0, 0, 0, 0, 0, 0, 0},   // reserved version
        {{0xFF, 0xF9, 0x90, 0x00}, false, 0, 0, 0, 0, 0, 0, 0},   // reserved layer
        {{0xFE, 0xFB, 0x90, 0x00}, false, 0, 0, 0, 0, 0, 0, 0},   // no sync
        {{0xFF, 0xDB, 0x90, 0x00}, false, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        Mp3Header h{};
        ASSERT_EQ(mp3_parse_header(c.b, &h), c.valid) << std::hex << int(c.b[1]) << int(c.b[2]);
        if (!c.valid)
            continue;
        EXPECT_EQ(h.version, c.version);
        EXPECT_EQ(h.layer, c.layer);
        EXPECT_EQ(h.bitrate_kbps, c.kbps);
        EXPECT_EQ(h.sample_rate, c.rate);
        EXPECT_EQ(h.channels, c.channels);
        EXPECT_EQ(h.samples_per_frame, c.spf);
        EXPECT_EQ(h.frame_bytes, c.bytes) << std::hex << int(c.b[1]) << int(c.b[2]);
    }
}

TEST(Mp3Decode, WholeFilesFrameByFrame)
{
    // The two 44.1 kHz files carry the encoder's delay and padding: their Info frame
    // gives nothing and exactly the 44,100 encoded samples per channel come out. The
    // 22.05 kHz one has no room for the tag: every frame plays whole.
    struct Case {
        const char *file;
        int hz, channels, samples_per_frame;
        int skipped;              // frames that gave no samples
        size_t source_samples;    // per channel, 0 when every frame plays whole
    } cases[] = {
        {"tone440-cbr.mp3", 44100, 2, 1152, 1, 44100},
        {"tone440-vbr.mp3", 44100, 2, 1152, 1, 44100},
        {"tone440-mono22k.mp3", 22050, 1, 576, 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> data = read_fixture(c.file);
        ASSERT_FALSE(data.empty()) << c.file;
        Decoded d = decode_all(data);
        size_t frames = frame_offsets(data).size();
        EXPECT_EQ(size_t(d.frames), frames - c.skipped) << c.file;
        EXPECT_EQ(d.skipped_calls, c.skipped) << c.file;
        EXPECT_EQ(d.left, 0u) << c.file;
        EXPECT_EQ(d.hz, c.hz) << c.file;
        EXPECT_EQ(d.channels, c.channels) << c.file;
        EXPECT_EQ(d.layer, 3) << c.file;
        size_t expected = c.source_samples > 0 ? c.source_samples : frames * c.samples_per_frame;
        EXPECT_EQ(d.samples.size(), expected * c.channels) << c.file;
        EXPECT_NEAR(tone_frequency(d.samples, c.channels, c.hz), 440.0, 4.4) << c.file;
    }
}

TEST(Mp3Decode, JunkAndTagsBetweenFramesChangeNothing)
{
    std::vector<uint8_t> clean = read_fixture("tone440-cbr.mp3");
    ASSERT_FALSE(clean.empty());
    Decoded reference = decode_all(clean);
    std::vector<size_t> starts = frame_offsets(clean);
    ASSERT_GT(starts.size(), 30u);

    std::mt19937 rng(7);
    std::vector<uint8_t> random_bytes(3000);
    for (uint8_t &b : random_bytes)
        b = uint8_t(rng());
    // A frame header alone: a false sync whose frame the next header does not confirm.
    std::vector<uint8_t> lone_header = {0xFF, 0xFB, 0x90, 0x64, 'x', 'y', 'z'};
    std::vector<uint8_t> id3v1(128, ' ');
    id3v1[0] = 'T', id3v1[1] = 'A', id3v1[2] = 'G';
    std::vector<uint8_t> id3v2 = {'I', 'D', '3', 3, 0, 0, 0, 0, 2, 0};
    id3v2.resize(10 + 256, 0xFF);   // a tag full of sync bytes
    struct Case {
        const char *name;
        std::vector<uint8_t> junk;
    } cases[] = {
        {"random bytes", random_bytes},
        {"lone frame header", lone_header},
        {"ID3v1 tag", id3v1},
        {"ID3v2 tag of 0xFF bytes", id3v2},
        {"one byte", {0x00}},
        {"sync byte", {0xFF}},
    };
    for (const Case &c : cases) {
        // Junk in front of frames 0, 5 and 20 and after the last one.
        std::vector<uint8_t> dirty;
        for (size_t i = 0; i < starts.size(); i++) {
            if (i == 0 || i == 5 || i == 20)
                dirty.insert(dirty.end(), c.junk.begin(), c.junk.end());
            size_t end = i + 1 < starts.size() ? starts[i + 1] : clean.size();
            dirty.insert(dirty.end(), clean.begin() + starts[i], clean.begin() + end);
        }
        dirty.insert(dirty.end(), c.junk.begin(), c.junk.end());
        Decoded d = decode_all(dirty);
        EXPECT_EQ(d.frames, reference.frames) << c.name;
        EXPECT_TRUE(d.samples == reference.samples) << c.name;
    }
}

// An ID3v2 tag of `body` bytes of UTF-16 text: every 136 bytes a byte-order mark and a
// letter, "FF FE 41 00", which read as a Layer I header at 44.1 kHz whose frame is 136
// bytes long: a chain of agreeing false headers all through the tag.
std::vector<uint8_t> utf16_tag(size_t body, uint8_t version = 3)
{
    std::vector<uint8_t> tag = {'I', 'D', '3', version, 0, 0,
                                uint8_t((body >> 21) & 0x7F), uint8_t((body >> 14) & 0x7F),
                                uint8_t((body >> 7) & 0x7F), uint8_t(body & 0x7F)};
    for (size_t i = 0; i < body; i++) {
        static const uint8_t kText[4] = {0xFF, 0xFE, 0x41, 0x00};
        tag.push_back(i % 136 < 4 ? kText[i % 136] : uint8_t('a' + i % 26));
    }
    return tag;
}

// An APE tag with its header, items whose text holds the same false headers, and footer.
std::vector<uint8_t> ape_tag()
{
    std::vector<uint8_t> items = utf16_tag(600);
    items.erase(items.begin(), items.begin() + 10);
    uint32_t size = uint32_t(items.size() + 32);
    auto block = [&](bool header) {
        std::vector<uint8_t> b = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07, 0, 0};
        for (int i = 0; i < 4; i++)
            b.push_back(uint8_t(size >> (8 * i)));
        b.insert(b.end(), {1, 0, 0, 0});
        b.insert(b.end(), {0, 0, 0, uint8_t(header ? 0xA0 : 0x80)});
        b.resize(32, 0);
        return b;
    };
    std::vector<uint8_t> tag = block(true);
    tag.insert(tag.end(), items.begin(), items.end());
    std::vector<uint8_t> footer = block(false);
    tag.insert(tag.end(), footer.begin(), footer.end());
    return tag;
}

TEST(Mp3Decode, TagsBeforeAndAfterTheAudioAreNeverAudio)
{
    std::vector<uint8_t> clean = read_fixture("tone440-cbr.mp3");
    ASSERT_FALSE(clean.empty());
    Decoded reference = decode_all(clean);
    ASSERT_EQ(reference.samples.size(), 44100u * 2);
    std::vector<uint8_t> id3v1(128, ' ');
    id3v1[0] = 'T', id3v1[1] = 'A', id3v1[2] = 'G';
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char *name;
        std::vector<uint8_t> before, after;
        size_t other;   // bytes of them that are no tag (zeros, an ID3v1 tag)
    } cases[] = {
        {"one tag of false headers", utf16_tag(5000), {}, 0},
        // Tags of 218 KB, 220 KB and 1 KB one after another, then 1 KB of zeros: more
        // than the player's search limit, none of it audio.
        {"three tags in a row, then zeros",
         join({utf16_tag(218000), utf16_tag(220000, 4), utf16_tag(1000, 4), std::vector<uint8_t>(1024, 0)}), {}, 1024},
        {"a tag appended after the audio", {}, join({utf16_tag(3000, 4), id3v1}), 128},
        {"an APE tag after the audio", {}, join({ape_tag(), id3v1}), 128},
        {"tags before and after", utf16_tag(2000), join({utf16_tag(2000), ape_tag()}), 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = join({c.before, clean, c.after});
        Decoded d = decode_all(bytes);
        EXPECT_EQ(d.frames, reference.frames) << c.name;
        EXPECT_TRUE(d.samples == reference.samples) << c.name;
        EXPECT_EQ(d.hz, 44100) << c.name;
        EXPECT_EQ(d.layer, 3) << c.name;

        // Arriving a chunk at a time, 16 KiB held back until the end as the player does:
        // the same samples, the tags counted as tags, the first frame where the audio
        // begins.
        Mp3Decoder *dec = mp3_decoder_new();
        ASSERT_NE(dec, nullptr);
        std::vector<uint8_t> buffer;
        std::vector<int16_t> samples;
        int16_t pcm[MP3_MAX_SAMPLES_PER_FRAME];
        size_t tag_bytes = 0, fed = 0;
        while (fed < bytes.size() || !buffer.empty()) {
            size_t take = std::min<size_t>(4096, bytes.size() - fed);
            buffer.insert(buffer.end(), bytes.begin() + fed, bytes.begin() + fed + take);
            fed += take;
            bool end = fed == bytes.size();
            size_t pos = 0;
            while (buffer.size() - pos >= (end ? 1 : 16384)) {
                Mp3FrameInfo info;
                int n = mp3_decode_frame(dec, buffer.data() + pos, buffer.size() - pos, pcm, &info);
                if (info.frame_bytes == 0) {
                    if (end)
                        pos = buffer.size();
                    break;
                }
                ASSERT_LE(size_t(info.frame_bytes), buffer.size() - pos);
                tag_bytes += size_t(info.tag_bytes);
                pos += size_t(info.frame_bytes);
                samples.insert(samples.end(), pcm, pcm + n * info.channels);
            }
            buffer.erase(buffer.begin(), buffer.begin() + pos);
        }
        EXPECT_TRUE(samples == reference.samples) << c.name;
        EXPECT_EQ(tag_bytes, c.before.size() + c.after.size() - c.other) << c.name;
        XingInfo xing{};
        int64_t first = -1;
        ASSERT_TRUE(mp3_decoder_first_frame(dec, &xing, &first)) << c.name;
        EXPECT_EQ(first, int64_t(c.before.size())) << c.name;
        EXPECT_TRUE(xing.valid && xing.has_encoder_gap) << c.name;
        mp3_decoder_free(dec);
    }
}

TEST(Mp3Decode, AFormatChangeNeedsTwoAgreeingFollowers)
{
    // 44.1 kHz stereo audio, then junk holding one pair of agreeing 48 kHz Layer I
    // headers (a false change of format) and then a real change: 22.05 kHz mono frames.
    std::vector<uint8_t> a = read_fixture("tone440-cbr.mp3");
    std::vector<uint8_t> b = read_fixture("tone440-mono22k.mp3");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    Decoded da = decode_all(a), db = decode_all(b);
    // FF FF 44 00: MPEG-1 Layer I, 128 kb/s, 48 kHz, a frame of 128 bytes.
    std::vector<uint8_t> pair(256, 'z');
    for (size_t at : {size_t{0}, size_t{128}}) {
        pair[at] = 0xFF, pair[at + 1] = 0xFF, pair[at + 2] = 0x44, pair[at + 3] = 0x00;
    }
    pair.resize(300, 'z');
    std::vector<uint8_t> bytes = a;
    bytes.insert(bytes.end(), pair.begin(), pair.end());
    bytes.insert(bytes.end(), b.begin(), b.end());
    std::vector<int> rates;
    Decoded d;
    d.size = bytes.size();
    struct Seen {
        Decoded *d;
        std::vector<int> *rates;
    } seen{&d, &rates};
    ASSERT_TRUE(mp3_decode_all(
        bytes.data(), bytes.size(),
        [](void *user, size_t start, const int16_t *pcm, int n, const Mp3FrameInfo &info) {
            auto *s = static_cast<Seen *>(user);
            if (n > 0 && (s->rates->empty() || s->rates->back() != info.hz))
                s->rates->push_back(info.hz);
            collect_frame(s->d, start, pcm, n, info);
        },
        &seen, nullptr));
    EXPECT_EQ(rates, (std::vector<int>{44100, 22050}));
    // Every frame of both streams: the first one's gapless window, the second's frames
    // whole (it has no Info frame; the stream's first frame was the first file's).
    EXPECT_EQ(d.samples.size(), da.samples.size() + db.samples.size());
}

TEST(Mp3Decode, NeverDecodesNoise)
{
    for (unsigned seed = 1; seed <= 20; seed++) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> noise(65536);
        for (uint8_t &b : noise)
            b = uint8_t(rng());
        Decoded d = decode_all(noise);
        EXPECT_EQ(d.frames, 0) << "seed " << seed;
        // What is left is at most one frame's worth that never completed.
        EXPECT_LT(d.left, 2882u) << "seed " << seed;
    }
}

TEST(Mp3Decode, ArrivingInPiecesGivesTheSameSamples)
{
    std::vector<uint8_t> data = read_fixture("tone440-vbr.mp3");
    ASSERT_FALSE(data.empty());
    Decoded reference = decode_all(data);
    for (size_t piece : {1u, 7u, 100u, 417u, 1000u}) {
        // The buffer grows piece by piece; frames are taken as soon as the call allows.
        Mp3Decoder *d = mp3_decoder_new();
        int16_t pcm[MP3_MAX_SAMPLES_PER_FRAME];
        std::vector<int16_t> samples;
        size_t pos = 0, have = 0;
        while (have < data.size()) {
            have = std::min(data.size(), have + piece);
            for (;;) {
                Mp3FrameInfo info;
                int n = mp3_decode_frame(d, data.data() + pos, have - pos, pcm, &info);
                if (info.frame_bytes == 0)
                    break;
                pos += size_t(info.frame_bytes);
                samples.insert(samples.end(), pcm, pcm + n * info.channels);
            }
        }
        mp3_decoder_free(d);
        EXPECT_TRUE(samples == reference.samples) << "pieces of " << piece;
    }
}

TEST(Mp3Decode, IncompleteFrameWaitsForMoreData)
{
    std::vector<uint8_t> data = read_fixture("tone440-cbr.mp3");
    ASSERT_GT(data.size(), 2000u);
    Mp3Decoder *d = mp3_decoder_new();
    int16_t pcm[MP3_MAX_SAMPLES_PER_FRAME];
    Mp3FrameInfo info;
    // Half a frame: nothing decoded, nothing consumed.
    EXPECT_EQ(mp3_decode_frame(d, data.data(), 200, pcm, &info), 0);
    EXPECT_EQ(info.frame_bytes, 0);
    // Junk then half a frame: only the junk is consumed.
    std::vector<uint8_t> junk(50, 0x11);
    junk.insert(junk.end(), data.begin(), data.begin() + 200);
    EXPECT_EQ(mp3_decode_frame(d, junk.data(), junk.size(), pcm, &info), 0);
    EXPECT_EQ(info.frame_bytes, 50);
    // Fewer than 4 bytes: nothing.
    EXPECT_EQ(mp3_decode_frame(d, data.data(), 3, pcm, &info), 0);
    EXPECT_EQ(info.frame_bytes, 0);
    mp3_decoder_free(d);
}

// A sweep of the given length made with sox and encoded with lame (extra lame options
// in lame_args): the source's samples (interleaved) and the MP3's bytes.
struct Encoded {
    std::vector<int16_t> source;
    std::vector<uint8_t> mp3;
};

Encoded encode_sweep(const char *name, int rate, int channels, int samples, const char *lame_args)
{
    std::string raw = ::testing::TempDir() + name + ".raw";
    std::string mp3 = ::testing::TempDir() + name + ".mp3";
    std::string command = "sox -V1 -r " + std::to_string(rate) + " -n -c " + std::to_string(channels) +
                          " -b 16 -e signed-integer -t raw '" + raw + "' synth " + std::to_string(samples) +
                          "s sine 200-3000 vol 0.5 && lame --quiet -r -s " + std::to_string(rate / 1000.0) +
                          " --bitwidth 16 --signed --little-endian -m " + (channels == 1 ? "m " : "s ") +
                          lame_args + " - '" + mp3 + "' < '" + raw + "' 2>/dev/null";
    Encoded out;
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "could not make " << name << ": " << command;
        return out;
    }
    std::vector<uint8_t> bytes = mp3_read_file(raw.c_str());
    out.source.resize(bytes.size() / 2);
    std::memcpy(out.source.data(), bytes.data(), out.source.size() * 2);
    out.mp3 = mp3_read_file(mp3.c_str());
    std::remove(raw.c_str());
    std::remove(mp3.c_str());
    return out;
}

// The shift (in samples per channel) at which the decoded first channel matches the
// source's best, searched over [-max_lag, max_lag]; *error gets the mean squared
// difference there relative to the source's mean square.
int best_lag(const std::vector<int16_t> &source, const std::vector<int16_t> &decoded, int channels,
             int max_lag, double *error)
{
    size_t from = size_t(max_lag) + 1000, to = from + 4000;
    double power = 0;
    for (size_t i = from; i < to; i++)
        power += double(source[i * channels]) * source[i * channels];
    int best = 0;
    double best_sum = -1;
    for (int lag = -max_lag; lag <= max_lag; lag++) {
        double sum = 0;
        for (size_t i = from; i < to; i++) {
            size_t j = size_t(int64_t(i) + lag);
            double d = j * channels < decoded.size() ? double(decoded[j * channels]) - source[i * channels] : 1e9;
            sum += d * d;
        }
        if (best_sum < 0 || sum < best_sum) {
            best_sum = sum;
            best = lag;
        }
    }
    *error = best_sum / power;
    return best;
}

TEST(Mp3Gapless, DecodesExactlyTheEncodedSamples)
{
    // 50,000 samples per channel: not a whole number of frames, so that the encoder pads.
    const int kSamples = 50000;
    struct Case {
        const char *name;
        int rate, channels;
        const char *lame_args;
        bool gap;
    } cases[] = {
        {"cbr44", 44100, 2, "-b 128", true},
        {"vbr44", 44100, 2, "-V 2", true},
        {"mono24", 24000, 1, "-b 64", true},   // MPEG-2: 576 samples a frame
        {"untagged44", 44100, 2, "-b 128 -t", false},
    };
    for (const Case &c : cases) {
        Encoded e = encode_sweep(c.name, c.rate, c.channels, kSamples, c.lame_args);
        ASSERT_EQ(e.source.size(), size_t(kSamples) * c.channels) << c.name;
        ASSERT_FALSE(e.mp3.empty()) << c.name;
        Decoded d = decode_all(e.mp3);
        ASSERT_EQ(d.channels, c.channels) << c.name;
        double error = 0;
        int lag = best_lag(e.source, d.samples, c.channels, 3000, &error);
        EXPECT_LT(error, 0.02) << c.name;
        if (c.gap) {
            // Sample for sample the source: same count, no leading silence.
            EXPECT_EQ(d.samples.size(), e.source.size()) << c.name;
            EXPECT_EQ(lag, 0) << c.name;
        } else {
            // Without the tag nothing is trimmed: every frame whole, the source after the
            // encoder delay (576) and the synthesis lag (529).
            size_t frames = frame_offsets(e.mp3).size();
            EXPECT_EQ(d.samples.size(), frames * 1152 * c.channels) << c.name;
            EXPECT_EQ(lag, 576 + 529) << c.name;
        }
    }
}

TEST(Mp3Gapless, GapValuesAsTheFileGivesThem)
{
    // 1,000 samples: an Info frame and two frames (2,304 samples) of which 576 are the
    // encoder's delay and 728 its padding.
    Encoded e = encode_sweep("short44", 44100, 2, 1000, "-b 128");
    ASSERT_GT(e.mp3.size(), 192u);
    const size_t ext = 156;   // the extension after the Info fields of an MPEG-1 stereo frame
    ASSERT_EQ(std::memcmp(e.mp3.data() + ext, "LAME", 4), 0);
    EXPECT_EQ(decode_all(e.mp3).samples.size(), 1000u * 2);

    auto set_gap = [&](std::vector<uint8_t> &f, int delay, int padding) {
        f[ext + 21] = uint8_t(delay >> 4);
        f[ext + 22] = uint8_t(((delay & 0x0F) << 4) | (padding >> 8));
        f[ext + 23] = uint8_t(padding);
    };
    auto fix_checksum = [&](std::vector<uint8_t> &f) {
        uint16_t crc = 0;
        for (size_t i = 0; i < ext + 34; i++) {
            crc ^= f[i];
            for (int bit = 0; bit < 8; bit++)
                crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
        }
        f[ext + 34] = uint8_t(crc >> 8);
        f[ext + 35] = uint8_t(crc);
    };
    std::vector<uint8_t> absurd = e.mp3;
    set_gap(absurd, 4095, 4095);
    fix_checksum(absurd);
    std::vector<uint8_t> unchecked = e.mp3;
    set_gap(unchecked, 1152, 728);   // the checksum no longer holds, the writer is known
    std::vector<uint8_t> stranger = unchecked;
    std::memcpy(stranger.data() + ext, "Xyzw", 4);   // nor is the writer
    struct Case {
        const char *name;
        const std::vector<uint8_t> &bytes;
        int frames;
        size_t samples;   // per channel
    } cases[] = {
        // Delay and padding cover both frames: no track is left.
        {"gap longer than the stream", absurd, 0, 0},
        // Some encoder versions wrote a wrong checksum: their values still hold.
        {"checksum broken", unchecked, 1, 2 * 1152 - 1152 - 728},
        // Unknown bytes with a wrong checksum are no gap: both frames whole, the Info
        // frame still not audio.
        {"checksum broken, unknown writer", stranger, 2, 2 * 1152},
    };
    for (const Case &c : cases) {
        Decoded d = decode_all(c.bytes);
        EXPECT_EQ(d.frames, c.frames) << c.name;
        EXPECT_EQ(d.samples.size(), c.samples * 2) << c.name;
    }
}

TEST(Mp3Gapless, OnlyAPlayFromTheStartIsTrimmed)
{
    Encoded e = encode_sweep("jump44", 44100, 2, 50000, "-b 128");
    ASSERT_FALSE(e.mp3.empty());
    std::vector<size_t> starts = frame_offsets(e.mp3);
    ASSERT_GT(starts.size(), 40u);
    Mp3Decoder *d = mp3_decoder_new();
    int16_t pcm[MP3_MAX_SAMPLES_PER_FRAME];
    // Decodes from a frame to the end; returns the samples per channel of each frame.
    auto decode_from = [&](size_t frame) {
        std::vector<int> counts;
        size_t pos = starts[frame];
        for (;;) {
            Mp3FrameInfo info;
            int n = mp3_decode_frame(d, e.mp3.data() + pos, e.mp3.size() - pos, pcm, &info);
            if (info.frame_bytes == 0)
                break;
            pos += size_t(info.frame_bytes);
            counts.push_back(n);
        }
        return counts;
    };
    std::vector<int> from_start = decode_from(0);
    EXPECT_EQ(std::accumulate(from_start.begin(), from_start.end(), 0), 50000);

    // A jump lands somewhere in the stream: no frame there is the first, the end is not
    // cut (where the decoder stands is unknown); the first frame may lack its reservoir.
    mp3_decoder_jump(d);
    std::vector<int> after_jump = decode_from(20);
    ASSERT_EQ(after_jump.size(), starts.size() - 20);
    EXPECT_EQ(std::count(after_jump.begin() + 1, after_jump.end(), 1152), long(after_jump.size() - 1));

    // Back to the start: trimmed again.
    mp3_decoder_reset(d);
    std::vector<int> again = decode_from(0);
    EXPECT_EQ(again, from_start);
    mp3_decoder_free(d);
}

}  // namespace

TEST(Mp3DecodeFile, ReadsInBlocksWithTheSameResultAsTheWholeBuffer)
{
    // Longer than the reading window, with junk (and a false sync word) spread so that
    // frames straddle the window's edges, and a cut-off frame at the very end.
    std::vector<uint8_t> cbr = read_fixture("tone440-cbr.mp3");
    std::vector<uint8_t> vbr = read_fixture("tone440-vbr.mp3");
    ASSERT_FALSE(cbr.empty());
    ASSERT_FALSE(vbr.empty());
    std::vector<uint8_t> data;
    std::mt19937 random(7);
    for (int i = 0; i < 16; i++) {
        const std::vector<uint8_t> &piece = i % 3 == 2 ? vbr : cbr;
        data.insert(data.end(), piece.begin(), piece.end());
        for (int j = 0, n = 100 + int(random() % 3000); j < n; j++)
            data.push_back(j == 50 ? 0xFF : uint8_t(random() % 0xFF));
    }
    data.insert(data.end(), cbr.begin(), cbr.begin() + 1000);
    ASSERT_GT(data.size(), 65536u * 3);
    std::string path = ::testing::TempDir() + "mp3_decode_file.mp3";
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);

    Decoded whole = decode_all(data);
    Decoded streamed;
    streamed.size = data.size();
    ASSERT_TRUE(mp3_decode_file(path.c_str(), collect_frame, &streamed, &streamed.left));
    EXPECT_GT(whole.frames, 16 * 30);
    EXPECT_EQ(streamed.frames, whole.frames);
    EXPECT_EQ(streamed.left, whole.left);
    EXPECT_TRUE(streamed.samples == whole.samples);
    std::remove(path.c_str());

    EXPECT_FALSE(mp3_decode_file("/nonexistent/tunora.mp3", collect_frame, &streamed, nullptr));
}

TEST(Mp3FreeFormat, EveryFramePlaysAndTheGapIsTrimmed)
{
    // Bit-rate index 0: each frame's length is the distance to the next header. With an
    // Info frame the encoded samples come out exactly; without one every frame plays.
    struct Case {
        const char *name;
        int rate, channels;
        const char *args;
        bool info;
    } cases[] = {
        {"free44", 44100, 2, "--freeformat -b 400", true},
        {"free44t", 44100, 2, "--freeformat -b 400 -t", false},
        {"free22m", 22050, 1, "--freeformat -b 100", true},
    };
    for (const Case &c : cases) {
        Encoded e = encode_sweep(c.name, c.rate, c.channels, 30000, c.args);
        ASSERT_FALSE(e.mp3.empty()) << c.name;
        ASSERT_EQ(e.mp3[2] >> 4, 0) << c.name << ": not free format";
        Decoded d = decode_all(e.mp3);
        EXPECT_EQ(d.hz, c.rate) << c.name;
        EXPECT_EQ(d.channels, c.channels) << c.name;
        EXPECT_EQ(d.left, 0u) << c.name;
        double error = 1;
        int lag = best_lag(e.source, d.samples, c.channels, 3000, &error);
        EXPECT_LT(error, 0.05) << c.name;
        int spf = c.rate == 44100 ? 1152 : 576;
        if (c.info) {
            EXPECT_EQ(d.samples.size(), e.source.size()) << c.name;
            EXPECT_EQ(lag, 0) << c.name;
        } else {
            EXPECT_EQ(d.samples.size() % (size_t(spf) * c.channels), 0u) << c.name;
            EXPECT_GE(d.samples.size(), e.source.size() + size_t(576 + 529) * c.channels) << c.name;
            EXPECT_EQ(lag, 576 + 529) << c.name;
        }
        // Arriving in pieces, as over the network: the same samples.
        Mp3Decoder *dec = mp3_decoder_new();
        int16_t pcm[MP3_MAX_SAMPLES_PER_FRAME];
        std::vector<int16_t> samples;
        size_t pos = 0, have = 0;
        while (have < e.mp3.size()) {
            have = std::min(e.mp3.size(), have + 700);
            for (;;) {
                Mp3FrameInfo info;
                int n = mp3_decode_frame(dec, e.mp3.data() + pos, have - pos, pcm, &info);
                if (info.frame_bytes == 0)
                    break;
                pos += size_t(info.frame_bytes);
                samples.insert(samples.end(), pcm, pcm + n * info.channels);
            }
        }
        // The end of the stream: what is left is decoded down to the last byte.
        while (pos < e.mp3.size()) {
            Mp3FrameInfo info;
            int n = mp3_decode_frame(dec, e.mp3.data() + pos, e.mp3.size() - pos, pcm, &info);
            if (info.frame_bytes == 0)
                break;
            pos += size_t(info.frame_bytes);
            samples.insert(samples.end(), pcm, pcm + n * info.channels);
        }
        mp3_decoder_free(dec);
        EXPECT_TRUE(samples == d.samples) << c.name << " in pieces";
    }
}
