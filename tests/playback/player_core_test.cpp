// Pure rules of the player: ID3v2 size, Xing/Info parsing, seek offsets, volume scaling
// and the position formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tui/playback/audio.h"
#include "tui/playback/player_core.h"

namespace {

// Builds the ten bytes of an ID3v2 header. The size goes into four bytes of seven bits each, high
// group first, so that no size byte has its top bit set: 4096 becomes 0, 0, 0x20, 0. Bits of the
// size above the 28th are dropped, which makes 0x0FFFFFFF the largest size that can be written.
std::vector<uint8_t> id3_header(uint8_t flags, uint32_t size)
{
    return {'I', 'D', '3', 4, 0, flags, uint8_t((size >> 21) & 0x7F), uint8_t((size >> 14) & 0x7F),
            uint8_t((size >> 7) & 0x7F), uint8_t(size & 0x7F)};
}

// The expected size is the header's own 10 bytes plus the size it states, plus 10 more when flag
// 0x10 announces a footer. A return of 0 means "no tag here", which is why an empty tag must give
// 10 and not 0.
TEST(PlayerId3, SizeIncludesHeaderAndFooter)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int64_t size;
    } cases[] = {
        {"4096-byte tag", id3_header(0, 4096), 4106},
        {"footer flag adds 10", id3_header(0x10, 4096), 4116},
        {"other flags ignored", id3_header(0x40, 100), 110},
        {"largest synchsafe size", id3_header(0, 0x0FFFFFFF), 0x0FFFFFFF + 10},
        {"empty tag", id3_header(0, 0), 10},
        {"top bit set in a size byte", {'I', 'D', '3', 4, 0, 0, 0, 0, 0x80, 0}, 0},
        {"top bit set in the first size byte", {'I', 'D', '3', 4, 0, 0, 0x80, 0, 0, 0}, 0},
        {"no magic", {'I', 'D', '4', 4, 0, 0, 0, 0, 0x20, 0}, 0},
        {"frame header", {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0, 0, 0}, 0},
    };
    // The function gets a pointer and no length, so each row has to supply a full ten bytes, also
    // the rows that are not a tag.
    for (const Case &c : cases)
        EXPECT_EQ(player_id3_size(c.bytes.data()), c.size) << c.name;
}

// A frame header followed by a Xing/Info tag at the given offset.
std::vector<uint8_t> xing_frame(const uint8_t header[4], size_t at, const char *magic, uint32_t flags,
                                uint32_t frames, uint32_t bytes, bool toc, size_t cut = 0)
{
    // The space between the four header bytes and the tag stands for the side information and
    // stays zero. `at` must be at least 4, or the copy of the header would run past the vector.
    std::vector<uint8_t> f(at, 0);
    std::memcpy(f.data(), header, 4);
    f.insert(f.end(), magic, magic + 4);
    auto be32 = [&](uint32_t v) {
        f.push_back(uint8_t(v >> 24));
        f.push_back(uint8_t(v >> 16));
        f.push_back(uint8_t(v >> 8));
        f.push_back(uint8_t(v));
    };
    // The flags are written as given, but whether the table follows is decided by `toc` and not by
    // bit 4, so callers must keep the two in step. Bit 8 (quality) adds nothing here;
    // GapFrame::bytes appends that field itself.
    be32(flags);
    if (flags & 1)
        be32(frames);
    if (flags & 2)
        be32(bytes);
    // Entry i is the share of the bytes, in 256ths, reached at i percent of the time. This table
    // is a straight line: entry 50 is 50 * 256 / 100 = 128.
    if (toc)
        for (int i = 0; i < 100; i++)
            f.push_back(uint8_t(i * 256 / 100));
    // Shortens the finished frame from its end, so a row can lose part of its last field while the
    // flags still promise it. `cut` must not exceed the frame's size, since the subtraction is
    // unsigned.
    f.resize(f.size() - cut);
    return f;
}

// The tag's place depends on version and channel count: 4 header bytes plus 32 bytes of side
// information give 36 for MPEG-1 stereo, 17 bytes give 21 for MPEG-1 mono and MPEG-2 stereo, and 9
// bytes give 13 for MPEG-2 mono. A tag at another kind's offset must not be accepted.
TEST(PlayerXing, ParsesTagAfterSideInformation)
{
    const uint8_t mpeg1_stereo[4] = {0xFF, 0xFB, 0x90, 0x64};
    const uint8_t mpeg1_mono[4] = {0xFF, 0xFB, 0x90, 0xC4};
    const uint8_t mpeg2_stereo[4] = {0xFF, 0xF3, 0x90, 0x64};   // 22,050 Hz
    const uint8_t mpeg2_mono[4] = {0xFF, 0xF3, 0x94, 0xC4};     // 24,000 Hz
    const uint8_t mpeg25_stereo[4] = {0xFF, 0xE3, 0x98, 0x64};  // 8,000 Hz
    const uint8_t layer2[4] = {0xFF, 0xFD, 0x90, 0x64};
    const uint8_t reserved_version[4] = {0xFF, 0xEB, 0x90, 0x64};
    const uint8_t reserved_rate[4] = {0xFF, 0xFB, 0x9C, 0x64};
    struct Case {
        const char *name;
        std::vector<uint8_t> frame;
        bool valid;
        // A field whose flag is not set is expected to read as 0, as the byte count does in the
        // row with flags 1.
        uint32_t frames, bytes;
        bool toc;
        int rate, spf;
    } cases[] = {
        {"MPEG-1 stereo Xing, all fields", xing_frame(mpeg1_stereo, 36, "Xing", 7, 1000, 500000, true), true, 1000, 500000, true, 44100, 1152},
        {"MPEG-1 stereo Info", xing_frame(mpeg1_stereo, 36, "Info", 3, 41, 17135, false), true, 41, 17135, false, 44100, 1152},
        {"MPEG-1 mono at 21", xing_frame(mpeg1_mono, 21, "Xing", 1, 77, 0, false), true, 77, 0, false, 44100, 1152},
        {"MPEG-2 stereo at 21", xing_frame(mpeg2_stereo, 21, "Xing", 5, 12, 0, true), true, 12, 0, true, 22050, 576},
        {"MPEG-2 mono at 13", xing_frame(mpeg2_mono, 13, "Xing", 2, 0, 999, false), true, 0, 999, false, 24000, 576},
        {"MPEG-2.5 quarter rate", xing_frame(mpeg25_stereo, 21, "Xing", 1, 5, 0, false), true, 5, 0, false, 8000, 576},
        {"MPEG-1 tag at the mono offset", xing_frame(mpeg1_stereo, 21, "Xing", 1, 5, 0, false), false, 0, 0, false, 0, 0},
        {"no tag", xing_frame(mpeg1_stereo, 36, "LAME", 1, 5, 0, false), false, 0, 0, false, 0, 0},
        {"seek table cut short", xing_frame(mpeg1_stereo, 36, "Xing", 7, 1, 2, true, 1), false, 0, 0, false, 0, 0},
        {"byte count cut short", xing_frame(mpeg1_stereo, 36, "Xing", 3, 1, 2, false, 2), false, 0, 0, false, 0, 0},
        {"Layer II", xing_frame(layer2, 36, "Xing", 1, 5, 0, false), false, 0, 0, false, 0, 0},
        {"reserved version", xing_frame(reserved_version, 36, "Xing", 1, 5, 0, false), false, 0, 0, false, 0, 0},
        {"reserved rate", xing_frame(reserved_rate, 36, "Xing", 1, 5, 0, false), false, 0, 0, false, 0, 0},
        {"too short", {0xFF, 0xFB, 0x90}, false, 0, 0, false, 0, 0},
    };
    for (const Case &c : cases) {
        XingInfo x = player_xing_parse(c.frame.data(), c.frame.size());
        EXPECT_EQ(x.valid, c.valid) << c.name;
        // For a rejected frame only `valid` is checked; the zeros in those rows are fillers that
        // are never compared.
        if (!c.valid)
            continue;
        EXPECT_EQ(x.frames, c.frames) << c.name;
        EXPECT_EQ(x.bytes, c.bytes) << c.name;
        EXPECT_EQ(x.has_toc, c.toc) << c.name;
        EXPECT_EQ(x.sample_rate, c.rate) << c.name;
        EXPECT_EQ(x.samples_per_frame, c.spf) << c.name;
        if (c.toc) {
            EXPECT_EQ(x.toc[0], 0) << c.name;
            EXPECT_EQ(x.toc[50], 128) << c.name;
        }
    }
    // Uses the first row again, so that row has to keep its 1000 frames at 44,100 Hz: 1000 * 1152
    // / 44100 is about 26.12 s.
    XingInfo x = player_xing_parse(cases[0].frame.data(), cases[0].frame.size());
    EXPECT_NEAR(player_xing_duration(x), 1152.0 * 1000 / 44100, 1e-9);
}

// CRC-16 (reflected 0x8005) that an encoder puts at the end of its extension.
uint16_t crc16(const uint8_t *p, size_t n)
{
    // Starts from 0 and takes the bits lowest first, hence the right shifts and 0xA001, which is
    // 0x8005 with its bits reversed.
    uint16_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// A Xing frame (frame count 100) followed by an encoder extension with the given name,
// delay and padding, checksummed unless crc_delta says how far off to make it.
struct GapFrame {
    const uint8_t *header = kMpeg1Stereo;
    // Has to suit `header`: a row that changes the header to MPEG-2 mono must also move the tag to
    // 13, or the parser will not find it.
    size_t at = 36;
    uint32_t flags = 15;   // frames, bytes, table, quality
    uint32_t frames = 100;
    // At most nine bytes are copied into the extension; a shorter name is followed by zeros.
    const char *name = "LAME3.100";
    // Each is stored in 12 bits, so 4095 is the largest value a row can use.
    int delay = 576, padding = 1368;
    int crc_delta = 0;
    size_t cut = 0;

    static constexpr uint8_t kMpeg1Stereo[4] = {0xFF, 0xFB, 0x90, 0x64};

    // Appends a 36-byte extension to the tag in an order that matters: the fields are filled in
    // first, then the checksum is taken over everything before it, and only then is the end cut
    // off.
    std::vector<uint8_t> bytes() const
    {
        // Passing bit 4 of the flags as `toc` keeps the table and its flag in agreement.
        std::vector<uint8_t> f = xing_frame(header, at, "Info", flags, frames, 417 * frames, (flags & 4) != 0);
        if (flags & 8)
            f.insert(f.end(), {0, 0, 0, 57});
        // The extension begins right after the last field present, so its offset moves when a row
        // drops the quality field or another one.
        size_t ext = f.size();
        f.resize(ext + 36, 0);
        std::memcpy(f.data() + ext, name, std::min<size_t>(9, std::strlen(name)));
        // Delay and padding share three bytes, 12 bits each. With 576 (0x240) and 1368 (0x558) the
        // bytes are 0x24, 0x05, 0x58.
        f[ext + 21] = uint8_t(delay >> 4);
        f[ext + 22] = uint8_t(((delay & 0x0F) << 4) | (padding >> 8));
        f[ext + 23] = uint8_t(padding);
        // Covers the frame from its first header byte up to the checksum itself, not just the
        // extension. A later change to any of those bytes would make the checksum wrong.
        uint16_t crc = uint16_t(crc16(f.data(), ext + 34) + crc_delta);
        f[ext + 34] = uint8_t(crc >> 8);
        f[ext + 35] = uint8_t(crc);
        f.resize(f.size() - cut);
        return f;
    }
};

// Starts from the defaults and lets a row change only what it is about. The parameter is a plain
// function pointer, so the lambdas cannot capture anything; that is why `mpeg2_mono` in the test
// below is static.
GapFrame gap_frame(void (*change)(GapFrame &))
{
    GapFrame g;
    change(g);
    return g;
}

TEST(PlayerXing, EncoderGapOnlyFromASoundExtension)
{
    static const uint8_t mpeg2_mono[4] = {0xFF, 0xF3, 0x94, 0xC4};   // 24,000 Hz, 576 a frame
    struct Case {
        const char *name;
        GapFrame frame;
        bool gap;
        int delay, padding;
    } cases[] = {
        {"lame extension", GapFrame{}, true, 576, 1368},
        {"another encoder's name", gap_frame([](GapFrame &g) { g.name = "Lavc58.13"; g.delay = 1105; }), true, 1105, 1368},
        {"largest values that leave samples", gap_frame([](GapFrame &g) { g.frames = 8; g.delay = 4095; g.padding = 4095; }), true, 4095, 4095},
        {"no quality field", gap_frame([](GapFrame &g) { g.flags = 7; }), true, 576, 1368},
        {"MPEG-2 mono", gap_frame([](GapFrame &g) { g.header = mpeg2_mono; g.at = 13; g.delay = 576; g.padding = 300; }), true, 576, 300},
        // A known writer's values stand even with a wrong checksum (some versions wrote
        // one); any other name needs the checksum to hold, whatever its bytes.
        {"lame, checksum off by one", gap_frame([](GapFrame &g) { g.crc_delta = 1; }), true, 576, 1368},
        {"Lavf, checksum off by one", gap_frame([](GapFrame &g) { g.name = "Lavf58.76"; g.crc_delta = 1; }), true, 576, 1368},
        {"other writer, checksum off by one", gap_frame([](GapFrame &g) { g.name = "Xyzw1.000"; g.crc_delta = 1; }), false, 0, 0},
        {"name is not text, checksum holds", gap_frame([](GapFrame &g) { g.name = "\x01\x02\x03\x04"; }), true, 576, 1368},
        {"name is not text, checksum off", gap_frame([](GapFrame &g) { g.name = "\x01\x02\x03\x04"; g.crc_delta = 1; }), false, 0, 0},
        // A gap that covers every frame leaves no track at all.
        {"delay and padding cover every sample", gap_frame([](GapFrame &g) { g.frames = 2; g.delay = 1152; g.padding = 1152; }), true, 1152, 1152},
        {"more padding than samples", gap_frame([](GapFrame &g) { g.frames = 1; g.delay = 0; g.padding = 4095; }), true, 0, 4095},
        {"no frame count", gap_frame([](GapFrame &g) { g.flags = 14; }), false, 0, 0},
        {"checksum cut off", gap_frame([](GapFrame &g) { g.cut = 1; }), false, 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = c.frame.bytes();
        XingInfo x = player_xing_parse(bytes.data(), bytes.size());
        // A rejected extension costs only the gap: the Xing tag before it must still be valid.
        ASSERT_TRUE(x.valid) << c.name;
        EXPECT_EQ(x.has_encoder_gap, c.gap) << c.name;
        // Values no real window has, so that the check on `begin` below can tell that a refused
        // call left it alone.
        GapWindow w{-1, -1, -1};
        EXPECT_EQ(player_xing_window(x, &w), c.gap) << c.name;
        double spf = x.samples_per_frame, total = spf * x.frames;
        if (!c.gap) {
            EXPECT_EQ(w.begin, -1) << c.name;
            // The row without a frame count has no total from which to expect a duration.
            if (x.frames > 0) {
                EXPECT_NEAR(player_xing_duration(x), total / x.sample_rate, 1e-9) << c.name;
            }
            continue;
        }
        EXPECT_EQ(x.encoder_delay, c.delay) << c.name;
        EXPECT_EQ(x.encoder_padding, c.padding) << c.name;
        // The track lies between the delay and the padding, both shifted by the lag of
        // the synthesis; what follows the counted frames is no longer the track's gap.
        EXPECT_EQ(w.begin, std::min<int64_t>(c.delay + 529, int64_t(total) + 529)) << c.name;
        // With the default frame the total is 115,200 samples, so the track runs from 1,105 to
        // 115200 - 1368 + 529 = 114,361, which is 113,256 samples. When the gap covers everything,
        // `end` is held at `begin` and the window is empty instead of reversed: 2 frames with
        // 1,152 at each side give 1,681 for both.
        EXPECT_EQ(w.end, std::max(w.begin, int64_t(total) - c.padding + 529)) << c.name;
        EXPECT_EQ(w.after, int64_t(total) + 529) << c.name;
        EXPECT_NEAR(player_xing_duration(x), std::max(0.0, total - c.delay - c.padding) / x.sample_rate, 1e-9)
            << c.name;
    }
}

// A 200 s track: a Xing table whose first half covers only a quarter of the bytes.
XingInfo skewed_table()
{
    XingInfo x{};
    x.valid = true;
    // The cast drops a fraction (7656.25 becomes 7656), so the table's duration is slightly under
    // 200 s. The tests therefore ask player_xing_duration for it where the exact value matters.
    x.frames = static_cast<uint32_t>(200.0 * 44100 / 1152);
    x.bytes = 3200000;
    x.has_toc = true;
    // Entry 50 is 64, and 64 / 256 of 3,200,000 bytes is 800,000. A linear estimate for the middle
    // would be 1,600,000, so a result shows which of the two ways was used.
    for (int i = 0; i < 100; i++)
        x.toc[i] = uint8_t(i < 50 ? i * 64 / 50 : 64 + (i - 50) * 192 / 50);
    x.sample_rate = 44100;
    x.samples_per_frame = 1152;
    return x;
}

// Each row gives a target in seconds and expects both the byte offset and the position to show.
// The two must agree after a limit was applied: a target of 500 s in a 200 s track lands at 199 s,
// byte 3,184,000, and reports 199.
TEST(PlayerSeek, OffsetAndPosition)
{
    XingInfo table = skewed_table();
    double table_duration = player_xing_duration(table);
    XingInfo no_toc = table;
    no_toc.has_toc = false;
    // With an encoder gap a position counts from the track's first sample, which the
    // table (over every frame) places 576 + 529 samples in.
    XingInfo gapped = table;
    gapped.has_encoder_gap = true;
    gapped.encoder_delay = 576;
    gapped.encoder_padding = 1368;
    double lead = 1105.0 / 44100;
    struct Case {
        const char *name;
        double target;
        // In order: known duration, the hint used when that is 0, stream length (-1 when unknown),
        // bytes of the tag at the front, and the Xing record. The length includes the tag, so it
        // is taken off before the estimate and added again after: (3204106 - 4106) / 4 + 4106.
        SeekFacts facts;
        int64_t offset;
        double position;
    } cases[] = {
        {"start", 0, {200, 0, 3200000, 0, nullptr}, 0, 0},
        {"negative target", -5, {200, 0, 3200000, 0, nullptr}, 0, 0},
        {"linear estimate", 50, {200, 0, 3200000, 0, nullptr}, 800000, 50},
        {"hint when no known duration", 50, {0, 200, 3200000, 0, nullptr}, 800000, 50},
        {"ID3 tag counted", 50, {200, 0, 3204106, 4106, nullptr}, 800000 + 4106, 50},
        {"past the end lands 1 s before it", 500, {200, 0, 3200000, 0, nullptr}, int64_t(199.0 / 200 * 3200000), 199},
        {"within the last second", 199.5, {200, 0, 3200000, 0, nullptr}, int64_t(199.0 / 200 * 3200000), 199},
        {"one-second track restarts", 0.5, {1, 0, 3200000, 0, nullptr}, 0, 0},
        {"unknown duration, no table", 30, {0, 0, 3200000, 0, nullptr}, 0, 0},
        {"unknown length, no table", 30, {200, 0, -1, 0, nullptr}, 0, 0},
        {"table used at half the duration", table_duration / 2, {table_duration, 0, 3200000, 0, &table}, 800000, table_duration / 2},
        {"table plus ID3", table_duration / 2, {table_duration, 0, 3204106, 4106, &table}, 800000 + 4106, table_duration / 2},
        {"table without duration", table_duration / 2, {0, 0, -1, 0, &table}, 800000, table_duration / 2},
        {"no table: linear", table_duration / 2, {table_duration, 0, 3200000, 0, &no_toc}, 1600000, table_duration / 2},
        {"table interpolates between entries", table_duration * 0.25, {table_duration, 0, 3200000, 0, &table}, 400000, table_duration * 0.25},
        {"offset below one byte", 0.00001, {200, 0, 3200000, 0, nullptr}, 0, 0},
        {"table past the encoder delay", table_duration / 2 - lead, {table_duration, 0, 3200000, 0, &gapped}, 800000, table_duration / 2 - lead},
    };
    for (const Case &c : cases) {
        SeekTarget s = player_seek_offset(c.target, c.facts);
        // Two bytes of slack absorb the rounding of the offset; the position has to match almost
        // exactly.
        EXPECT_NEAR(double(s.offset), double(c.offset), 2.0) << c.name;
        EXPECT_NEAR(s.position, c.position, 1e-9) << c.name;
    }
}

TEST(PlayerSeek, FramesOfOneSizeAreFoundExactly)
{
    // 128 kb/s at 44.1 kHz: 417.96 bytes a frame on average; the audio starts at 5,000
    // (after a tag and the Info frame).
    CbrFacts cbr{5000, 1152.0 / 8 * 128000 / 44100, 1152, 44100};
    XingInfo info = skewed_table();   // a table that would land far off
    // Marks the record as "Info", for which the frame size decides and not the table. `vbr` below
    // is the same table without this mark.
    info.info_tag = true;
    XingInfo info_gap = info;
    info_gap.has_encoder_gap = true;
    info_gap.encoder_delay = 576;
    info_gap.encoder_padding = 1368;
    XingInfo vbr = skewed_table();
    struct Case {
        const char *name;
        double target;
        const XingInfo *xing;
        int64_t frame;   // the frame that must hold the target (-1: the start)
        int64_t lead;    // samples of the gap before the track
    } cases[] = {
        {"no Xing record", 100, nullptr, int64_t(100.0 * 44100 / 1152), 0},
        {"Info record: its table is not used", 100, &info, int64_t(100.0 * 44100 / 1152), 0},
        {"Info record with the encoder's gap", 100, &info_gap, int64_t((100.0 * 44100 + 1105) / 1152), 1105},
        {"near the end", 198.5, &info_gap, int64_t((198.5 * 44100 + 1105) / 1152), 1105},
        {"inside the gap's first frame: the start", 0.001, &info_gap, -1, 1105},
    };
    // The gap can move the result by a frame. For 100 s, 4,410,000 / 1152 gives frame 3828, but
    // with the 1,105 samples of lead 4,411,105 / 1152 gives 3829.
    for (const Case &c : cases) {
        SeekFacts facts{200, 0, 3205000, 5000, c.xing, &cbr};
        SeekTarget s = player_seek_offset(c.target, facts);
        // 0.001 s is about 44 samples; with the lead of 1,105 that is still below 1,152, so the
        // target is in frame 0. The play then restarts at offset 0, not at byte 5,000 where the
        // audio begins.
        if (c.frame < 0) {
            EXPECT_EQ(s.offset, 0) << c.name;
            EXPECT_EQ(s.position, 0) << c.name;
            continue;
        }
        // At most 2 bytes before the frame's first byte (the padding spreads it by one).
        double start = 5000 + c.frame * cbr.frame_bytes;
        // Landing even slightly after the frame's first byte would miss its header, and decoding
        // would begin one frame late.
        EXPECT_LE(double(s.offset), start) << c.name;
        EXPECT_GE(double(s.offset), start - 3) << c.name;
        // The position shown is the target, which the frame's start is within one frame
        // of and never after.
        EXPECT_EQ(s.position, c.target) << c.name;
        // Time of the frame's first sample on the track's own clock, which starts after the lead.
        // Frame 3828 without a gap starts at about 99.997 s, less than one frame (26 ms) before
        // the target.
        double frame_start = double(c.frame * 1152 - c.lead) / 44100;
        EXPECT_LE(frame_start, c.target) << c.name;
        EXPECT_GT(frame_start, c.target - 1152.0 / 44100) << c.name;
    }
    // Without a known length (nothing to keep the target inside) the play restarts.
    SeekTarget unknown = player_seek_offset(100, SeekFacts{0, 0, 3205000, 5000, nullptr, &cbr});
    EXPECT_EQ(unknown.offset, 0);
    EXPECT_EQ(unknown.position, 0);
    // A VBR stream's Xing table still decides.
    double d = player_xing_duration(vbr);
    // The frame size is supplied here too, but half the time must still give the table's 800,000
    // bytes.
    SeekTarget s = player_seek_offset(d / 2, SeekFacts{d, 0, 3200000, 0, &vbr, &cbr});
    EXPECT_NEAR(double(s.offset), 800000, 2.0);
}

TEST(PlayerSeek, LastTableEntryInterpolatesTowardsTheEnd)
{
    XingInfo x = skewed_table();
    x.toc[99] = 250;
    // The known duration passed below is twice this value, which keeps the target clear of the
    // limit one second before the end. It also shows that the share of time is taken from the
    // table's own duration: 99.5 % of `d`, not 49.75 % of the longer one.
    double d = player_xing_duration(x);
    // 99.5 % lies halfway between entry 99 (250) and the end (256).
    SeekTarget s = player_seek_offset(d * 0.995, SeekFacts{d * 2, 0, 3200000, 0, &x});
    EXPECT_NEAR(double(s.offset), 253.0 / 256 * 3200000, 2.0);
}

// The factor is (volume / 100) squared, so 50 scales by 0.25. Exact halves go to the even
// neighbour: 2 becomes 0.5 and then 0, 6 becomes 1.5 and then 2. Volumes outside 0 to 100 act like
// the nearer limit.
TEST(AudioVolume, ScalesBySquareLawRoundedToNearest)
{
    struct Case {
        int volume;
        std::vector<int16_t> in, out;
    } cases[] = {
        {100, {32767, -32768, 1, -1, 12345}, {32767, -32768, 1, -1, 12345}},
        {50, {4, -4, 3, -3, 32767, -32768, 2, 6}, {1, -1, 1, -1, 8192, -8192, 0, 2}},
        {0, {32767, -32768, 1, -1}, {0, 0, 0, 0}},
        {10, {100, -100, 32767}, {1, -1, 328}},
        {99, {32767, -32768}, {32115, -32116}},
        {-20, {500}, {0}},
        {150, {500}, {500}},
    };
    for (const Case &c : cases) {
        // The scaling works in place, so each row is copied first.
        std::vector<int16_t> s = c.in;
        audio_scale_volume(s.data(), s.size(), c.volume);
        EXPECT_EQ(s, c.out) << "volume " << c.volume;
    }
}

// The position is the base plus the frames already heard, (written - latency) / rate: (44100 -
// 6615) / 44100 = 0.85 s. It never falls below the base when the latency exceeds what was written,
// and a rate of 0 gives the base without a division.
TEST(AudioPosition, SubtractsLatencyFromFramesWritten)
{
    struct Case {
        const char *name;
        double base;
        int64_t written, latency;
        int rate;
        double position;
    } cases[] = {
        {"150 ms latency after 1 s", 0, 44100, 6615, 44100, 0.85},
        {"no latency", 0, 44100, 0, 44100, 1.0},
        {"from a seek base", 42, 48000, 4800, 48000, 42.9},
        {"latency beyond what was written", 10, 1000, 5000, 44100, 10},
        {"no rate", 7, 44100, 0, 0, 7},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(audio_position(c.base, c.written, c.latency, c.rate), c.position, 1e-9) << c.name;
}

}  // namespace
