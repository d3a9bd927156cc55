// Decoding and reduction to the 48 x 48 thumbnail, and the sampling of a thumbnail into
// half-cell pixels (box averages and the round mask).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <turbojpeg.h>

#include "fixtures.h"
#include "tui/artwork/artwork_internal.h"

namespace {

struct Thumb {
    uint8_t bytes[ARTWORK_THUMB_BYTES];
    uint32_t average = 0;
    uint32_t at(int x, int y) const { return thumb_at(bytes, x, y); }
};

// Reduces pixels directly.
Thumb reduce(const Pixels &p)
{
    Thumb t;
    artwork_reduce(p.rgb.data(), p.width, p.height, t.bytes, &t.average);
    return t;
}

// 640 x 360 with a red left band and a blue right band around a centred 360 x 360 square
// made of four coloured quadrants (or the same turned upright).
const uint32_t TL = 0x00ff00, TR = 0xffff00, BL = 0xffffff, BR = 0xff00ff;
const uint32_t BAND_A = 0xff0000, BAND_B = 0x0000ff;
Pixels banded(bool landscape)
{
    int w = landscape ? 640 : 360, h = landscape ? 360 : 640;
    Pixels p(w, h);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int sx = landscape ? x - 140 : x;   // position inside the centred square
            int sy = landscape ? y : y - 140;
            uint32_t c;
            if (sx < 0 || sy < 0)
                c = BAND_A;
            else if (sx >= 360 || sy >= 360)
                c = BAND_B;
            else
                c = sy < 180 ? (sx < 180 ? TL : TR) : (sx < 180 ? BL : BR);
            p.set(x, y, c);
        }
    }
    return p;
}

TEST(ArtworkReduce, OnePixelGivesAUniformThumbnail)
{
    Pixels p(1, 1);
    p.set(0, 0, 0xe05a47);
    Thumb t = reduce(p);
    for (int y = 0; y < ARTWORK_THUMB_SIDE; y++)
        for (int x = 0; x < ARTWORK_THUMB_SIDE; x++)
            ASSERT_EQ(t.at(x, y), 0xe05a47u) << x << "," << y;
    EXPECT_EQ(t.average, 0xe05a47u);
}

TEST(ArtworkReduce, BoxesAverageWithIntegerDivision)
{
    // Grey level = column: 100 columns into 48 boxes of 2 or 3 columns.
    Pixels wide(100, 100);
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 100; x++)
            wide.set(x, y, 0x010101u * x);
    Thumb t = reduce(wide);
    struct Case {
        int x;
        uint32_t grey;
    } cases[] = {{0, 0}, {1, 2}, {24, 50}, {46, 95}, {47, 98}};
    for (const Case &c : cases)
        EXPECT_EQ(t.at(c.x, 17), 0x010101u * c.grey) << "box " << c.x;

    // 10 x 10 pixels: every thumbnail pixel repeats the one source pixel under it.
    Pixels small(10, 10);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
            small.set(x, y, static_cast<uint32_t>(x * 20) << 16 | static_cast<uint32_t>(y * 20) << 8);
    Thumb s = reduce(small);
    struct Point {
        int tx, ty, sx, sy;
    } points[] = {{0, 0, 0, 0}, {4, 4, 0, 0}, {5, 5, 1, 1}, {24, 9, 5, 1}, {47, 47, 9, 9}, {47, 0, 9, 0}};
    for (const Point &pt : points)
        EXPECT_EQ(s.at(pt.tx, pt.ty), small.at(pt.sx, pt.sy)) << pt.tx << "," << pt.ty;
}

TEST(ArtworkReduce, KeepsOnlyTheCentredSquare)
{
    for (bool landscape : {true, false}) {
        Thumb t = reduce(banded(landscape));
        // Quadrants of 24 x 24 thumbnail pixels, exactly.
        for (int y = 0; y < ARTWORK_THUMB_SIDE; y++) {
            for (int x = 0; x < ARTWORK_THUMB_SIDE; x++) {
                uint32_t expected = y < 24 ? (x < 24 ? TL : TR) : (x < 24 ? BL : BR);
                ASSERT_EQ(t.at(x, y), expected) << (landscape ? "landscape " : "portrait ") << x << "," << y;
            }
        }
        EXPECT_EQ(t.average, 0xbfbf7fu);
    }
}

TEST(ArtworkDecode, PngAndJpegOfTheBandedImage)
{
    Pixels p = banded(true);
    std::vector<uint8_t> png = encode_png(p);
    Thumb t;
    ASSERT_TRUE(artwork_decode(png.data(), png.size(), t.bytes, &t.average));
    EXPECT_EQ(t.at(0, 0), TL);
    EXPECT_EQ(t.at(47, 47), BR);
    EXPECT_EQ(t.average, 0xbfbf7fu);

    std::vector<uint8_t> jpeg = encode_jpeg(p, 95);
    ASSERT_TRUE(artwork_decode(jpeg.data(), jpeg.size(), t.bytes, &t.average));
    struct Case {
        int x, y;
        uint32_t colour;
    } inner[] = {{6, 6, TL}, {41, 6, TR}, {6, 41, BL}, {41, 41, BR}, {12, 12, TL}, {35, 35, BR}};
    for (const Case &c : inner)
        EXPECT_TRUE(colour_near(t.at(c.x, c.y), c.colour, 16)) << c.x << "," << c.y << " " << std::hex << t.at(c.x, c.y);
    // No trace of the bands anywhere, edges included.
    for (int y = 0; y < ARTWORK_THUMB_SIDE; y++)
        for (int x = 0; x < ARTWORK_THUMB_SIDE; x++)
            ASSERT_FALSE(colour_near(t.at(x, y), BAND_A, 80) || colour_near(t.at(x, y), BAND_B, 80))
                << x << "," << y << " " << std::hex << t.at(x, y);
}

TEST(ArtworkDecode, AcceptsOnlyPngAndJpegWithinTheLimits)
{
    auto png_of = [](int w, int h) {
        Pixels p(w, h);
        for (int x = 0; x < w; x++)
            p.set(x, 0, 0x336699);
        return encode_png(p);
    };
    std::vector<uint8_t> bmp = encode_bmp(Pixels(8, 8));
    std::vector<uint8_t> png = png_of(8, 8);
    std::vector<uint8_t> truncated(png.begin(), png.begin() + 30);
    std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    // A valid PNG padded to the largest accepted body, and to one byte more.
    std::vector<uint8_t> padded_max = png;
    padded_max.resize(ARTWORK_FETCH_LIMIT - 1, 0);
    std::vector<uint8_t> padded_over = png;
    padded_over.resize(ARTWORK_FETCH_LIMIT, 0);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        bool accepted;
    } cases[] = {
        {"png 8x8", png, true},
        {"jpeg 8x8", encode_jpeg(Pixels(8, 8), 90), true},
        {"png 4096x1", png_of(4096, 1), true},
        {"png 1x4096", png_of(1, 4096), true},
        {"png 4097x10", png_of(4097, 10), false},
        {"png 10x4097", png_of(10, 4097), false},
        {"bmp", bmp, false},
        {"truncated png", truncated, false},
        {"text", text, false},
        {"empty", {}, false},
        {"padded to limit - 1", padded_max, true},
        {"padded to limit", padded_over, false},
    };
    for (const Case &c : cases) {
        Thumb t;
        EXPECT_EQ(artwork_decode(c.bytes.data(), c.bytes.size(), t.bytes, &t.average), c.accepted) << c.name;
    }
}

TEST(ArtworkSample, BoxAveragesForRectangleSizes)
{
    Ramp ramp;
    struct Case {
        int columns, rows, column, half_row;
        uint32_t colour;
    } cases[] = {
        // 4 x 2: 12 x 12 boxes, average of 5 × (12k .. 12k + 11) = 60k + 27 (integer division).
        {4, 2, 0, 0, rg(27, 27)},
        {4, 2, 3, 0, rg(207, 27)},
        {4, 2, 1, 2, rg(87, 147)},
        {4, 2, 2, 3, rg(147, 207)},
        // 96 x 48: single pixels, each used by two half-cells.
        {96, 48, 0, 0, rg(0, 0)},
        {96, 48, 1, 1, rg(0, 0)},
        {96, 48, 2, 3, rg(5, 5)},
        {96, 48, 95, 95, rg(235, 235)},
        {96, 48, 50, 17, rg(125, 40)},
        // 5 x 3: boxes of 9 or 10 columns and 8 rows.
        {5, 3, 0, 0, rg(20, 17)},
        {5, 3, 4, 5, rg(212, 217)},
        // 200 columns: narrow boxes take at least one column.
        {200, 1, 4, 0, rg(0, 57)},
        {200, 1, 5, 0, rg(5, 57)},
        {200, 1, 199, 1, rg(235, 177)},
        // 1 x 1: the whole upper half, the whole lower half.
        {1, 1, 0, 0, rg(117, 57)},
        {1, 1, 0, 1, rg(117, 177)},
    };
    for (const Case &c : cases) {
        uint32_t got = artwork_pixel_colour(ramp.bytes, c.columns, c.rows, c.column, c.half_row, false, 0);
        EXPECT_EQ(got, c.colour) << c.columns << "x" << c.rows << " at " << c.column << "," << c.half_row
                                 << " got " << std::hex << got;
    }
}

TEST(ArtworkSample, RoundMaskKeepsTheInscribedCircle)
{
    Ramp ramp;
    const uint32_t bg = 0x123456;
    struct Case {
        int columns, rows, column, half_row;
        bool masked;
    } cases[] = {
        // 4 x 2: centre (1.5, 1.5), radius 2.
        {4, 2, 0, 0, true},
        {4, 2, 3, 0, true},
        {4, 2, 0, 3, true},
        {4, 2, 3, 3, true},
        {4, 2, 1, 0, false},
        {4, 2, 0, 1, false},
        {4, 2, 2, 2, false},
        // 8 x 4: centre (3.5, 3.5), radius 4.
        {8, 4, 0, 0, true},
        {8, 4, 1, 1, false},
        {8, 4, 0, 3, false},
        {8, 4, 1, 0, true},
        {8, 4, 7, 7, true},
        // 12 x 3 (wide): radius 3 around (5.5, 2.5); the sides are masked.
        {12, 3, 0, 2, true},
        {12, 3, 3, 2, false},
        {12, 3, 8, 3, false},
        {12, 3, 11, 2, true},
    };
    for (const Case &c : cases) {
        uint32_t plain = artwork_pixel_colour(ramp.bytes, c.columns, c.rows, c.column, c.half_row, false, bg);
        uint32_t round = artwork_pixel_colour(ramp.bytes, c.columns, c.rows, c.column, c.half_row, true, bg);
        EXPECT_EQ(round, c.masked ? bg : plain) << c.columns << "x" << c.rows << " at " << c.column << "," << c.half_row;
    }
}

} // namespace

namespace {

std::vector<uint8_t> hex_bytes(const char *hex)
{
    std::vector<uint8_t> out;
    for (const char *p = hex; p[0] != '\0' && p[1] != '\0'; p += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

// CRC-32 of PNG chunks (type and data).
uint32_t png_crc(const std::vector<uint8_t> &bytes, size_t begin, size_t end)
{
    uint32_t crc = 0xffffffffu;
    for (size_t i = begin; i < end; i++) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; k++)
            crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return ~crc;
}

void put_be32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// One PNG chunk with its length and a correct CRC.
std::vector<uint8_t> png_chunk(const char type[5], const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> out;
    put_be32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, png_crc(out, 4, out.size()));
    return out;
}

// Offset just past the next chunk of type in a PNG (after the signature), or 0.
size_t png_chunk_end(const std::vector<uint8_t> &png, const char *type, size_t *start)
{
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t length = static_cast<uint32_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        size_t end = at + 12 + length;
        if (std::memcmp(&png[at + 4], type, 4) == 0) {
            *start = at;
            return end;
        }
        at = end;
    }
    return 0;
}

// Offsets of the SOS markers of a JPEG and of the EOI at its end.
std::vector<size_t> jpeg_scans(const std::vector<uint8_t> &jpeg)
{
    std::vector<size_t> scans;
    for (size_t i = 2; i + 1 < jpeg.size(); i++)
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda)
            scans.push_back(i);
    return scans;
}

Pixels quadrants(int w, int h, const uint32_t colours[4])
{
    Pixels p(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            p.set(x, y, colours[(y >= h / 2) * 2 + (x >= w / 2)]);
    return p;
}

TEST(ArtworkDecode, EveryPngLayoutGivesTheSamePixels)
{
    const uint32_t colour[4] = {0xe05a47, 0x1f6fb2, 0xf2c14e, 0x2a9d55};
    const uint32_t grey[4] = {0x000000, 0x555555, 0xaaaaaa, 0xffffff};   // exact at 2 bits
    const uint32_t black_white[4] = {0x000000, 0xffffff, 0xffffff, 0x000000};
    struct Case {
        const char *name;
        int type, depth;
        bool interlaced;
        const uint32_t *colours;
    } cases[] = {
        {"rgb 8 interlaced", PNG_COLOR_TYPE_RGB, 8, true, colour},
        {"rgba 8 (alpha dropped)", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, colour},
        {"rgb 16 (high byte)", PNG_COLOR_TYPE_RGB, 16, false, colour},
        {"rgba 16 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, colour},
        {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false, colour},
        {"palette 2 interlaced", PNG_COLOR_TYPE_PALETTE, 2, true, colour},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, grey},
        {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false, grey},
        {"grey 2 interlaced", PNG_COLOR_TYPE_GRAY, 2, true, grey},
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false, black_white},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, grey},
        {"grey + alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, true, grey},
    };
    for (const Case &c : cases) {
        Pixels p = quadrants(37, 23, c.colours);
        std::vector<uint8_t> png = encode_png_as(p, c.type, c.depth, c.interlaced);
        ASSERT_FALSE(png.empty()) << c.name;
        Thumb want = reduce(p), got;
        ASSERT_TRUE(artwork_decode(png.data(), png.size(), got.bytes, &got.average)) << c.name;
        EXPECT_EQ(std::memcmp(got.bytes, want.bytes, sizeof want.bytes), 0) << c.name;
        EXPECT_EQ(got.average, want.average) << c.name;
    }
}

TEST(ArtworkDecode, GreyCmykAndProgressiveJpegs)
{
    const uint32_t colour[4] = {0xe05a47, 0x1f6fb2, 0xf2c14e, 0x2a9d55};
    Pixels p = quadrants(64, 64, colour);
    Thumb want = reduce(p), got;

    std::vector<uint8_t> progressive = encode_progressive_jpeg(p, 95);
    ASSERT_TRUE(artwork_decode(progressive.data(), progressive.size(), got.bytes, &got.average));
    for (auto [x, y] : {std::pair{6, 6}, {41, 6}, {6, 41}, {41, 41}})
        EXPECT_TRUE(colour_near(got.at(x, y), want.at(x, y), 16)) << x << "," << y << std::hex << " " << got.at(x, y);

    // Grey: three equal channels at the luma of each quadrant.
    tjhandle tj = tjInitCompress();
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(tj, p.rgb.data(), 64, 0, 64, TJPF_RGB, &buffer, &size, TJSAMP_GRAY, 95, 0), 0);
    std::vector<uint8_t> grey(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(tj);
    ASSERT_TRUE(artwork_decode(grey.data(), grey.size(), got.bytes, &got.average));
    uint32_t tl = got.at(6, 6);
    EXPECT_EQ(tl >> 16 & 0xff, tl & 0xff);
    EXPECT_EQ(tl >> 8 & 0xff, tl & 0xff);
    int luma = static_cast<int>(0.299 * 0xe0 + 0.587 * 0x5a + 0.114 * 0x47 + 0.5);
    EXPECT_NEAR(static_cast<int>(tl & 0xff), luma, 3);

    // CMYK as design tools write it (inverted ink values): colour = ink x black / 255.
    struct Ink {
        uint8_t c, m, y, k;
        uint32_t rgb;
    } inks[4] = {{255, 128, 0, 255, 0xff8000}, {255, 255, 255, 128, 0x808080},
                 {0, 0, 0, 255, 0x000000}, {200, 100, 50, 255, 0xc86432}};
    std::vector<uint8_t> cmyk(64 * 64 * 4);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const Ink &i = inks[(y >= 32) * 2 + (x >= 32)];
            uint8_t *q = &cmyk[(y * 64 + x) * 4];
            q[0] = i.c, q[1] = i.m, q[2] = i.y, q[3] = i.k;
        }
    std::vector<uint8_t> jpeg = encode_cmyk_jpeg(cmyk, 64, 64);
    ASSERT_TRUE(artwork_decode(jpeg.data(), jpeg.size(), got.bytes, &got.average));
    for (int q = 0; q < 4; q++) {
        int x = q % 2 ? 41 : 6, y = q / 2 ? 41 : 6;
        EXPECT_TRUE(colour_near(got.at(x, y), inks[q].rgb, 6)) << q << std::hex << " " << got.at(x, y);
    }
}

TEST(ArtworkDecode, LargeJpegsAreDecodedAtAReducedSize)
{
    // The smallest of 1/1, 1/2, 1/4, 1/8 whose shorter side keeps at least 96 pixels.
    struct Case {
        int width, height, out_width, out_height;
    } cases[] = {
        {1200, 1200, 150, 150}, {640, 360, 320, 180}, {300, 300, 150, 150}, {191, 500, 96, 250},
        {190, 190, 190, 190},   {800, 96, 800, 96},   {4096, 4096, 512, 512}, {1, 1, 1, 1},
    };
    for (const Case &c : cases) {
        Pixels p(c.width, c.height);
        std::vector<uint8_t> jpeg = encode_jpeg(p, 80);
        ArtworkPixels out;
        ASSERT_TRUE(artwork_read_jpeg(jpeg.data(), jpeg.size(), ARTWORK_JPEG_MIN_SIDE, &out)) << c.width;
        EXPECT_EQ(out.width, c.out_width) << c.width << "x" << c.height;
        EXPECT_EQ(out.height, c.out_height) << c.width << "x" << c.height;
    }
    std::vector<uint8_t> wide = encode_jpeg(Pixels(4097, 8), 80);
    ArtworkPixels out;
    EXPECT_FALSE(artwork_read_jpeg(wide.data(), wide.size(), ARTWORK_JPEG_MIN_SIDE, &out));
    EXPECT_EQ(out.rgb, nullptr);
}

TEST(ArtworkDecode, JpegDecoderMemoryIsCapped)
{
    // A progressive file keeps every coefficient of the image until its last scan: a
    // 4,096-pixel square takes about 100 MB with three full-size components (accepted)
    // and 134 MB with four (beyond the cap: refused before any pixel is decoded).
    const int side = ARTWORK_MAX_SIDE;
    Pixels grey(side, side);
    std::vector<uint8_t> rgb = encode_progressive_jpeg(grey, 10);
    ArtworkPixels out;
    EXPECT_TRUE(artwork_read_jpeg(rgb.data(), rgb.size(), ARTWORK_JPEG_MIN_SIDE, &out));

    std::vector<uint8_t> cmyk_samples(static_cast<size_t>(side) * side * 4, 100);
    tjhandle tj = tjInitCompress();
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(tj, cmyk_samples.data(), side, 0, side, TJPF_CMYK, &buffer, &size, TJSAMP_444, 10,
                          TJFLAG_PROGRESSIVE), 0);
    std::vector<uint8_t> cmyk(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(tj);
    out = ArtworkPixels{};
    EXPECT_FALSE(artwork_read_jpeg(cmyk.data(), cmyk.size(), ARTWORK_JPEG_MIN_SIDE, &out));
    EXPECT_EQ(out.rgb, nullptr);
}

TEST(ArtworkDecode, DamagedFilesAreRefused)
{
    const uint32_t colour[4] = {0xe05a47, 0x1f6fb2, 0xf2c14e, 0x2a9d55};
    std::vector<uint8_t> jpeg = encode_jpeg(quadrants(64, 64, colour), 90);
    std::vector<uint8_t> progressive = encode_progressive_jpeg(quadrants(64, 64, colour), 90);

    // A baseline JPEG cut in the middle of its entropy-coded data.
    std::vector<size_t> baseline_scans = jpeg_scans(jpeg);
    ASSERT_EQ(baseline_scans.size(), 1u);
    size_t half = baseline_scans[0] + (jpeg.size() - baseline_scans[0]) / 2;
    std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<long>(half));

    // A progressive JPEG whose last scan repeats: a handful of times still decodes, past
    // the scan limit it is refused.
    std::vector<size_t> scans = jpeg_scans(progressive);
    ASSERT_GE(scans.size(), 2u);
    std::vector<uint8_t> last_scan(progressive.begin() + static_cast<long>(scans.back()), progressive.end() - 2);
    auto repeated = [&](int times) {
        std::vector<uint8_t> out(progressive.begin(), progressive.end() - 2);
        for (int i = 0; i < times; i++)
            out.insert(out.end(), last_scan.begin(), last_scan.end());
        out.push_back(0xff);
        out.push_back(0xd9);
        return out;
    };

    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        bool accepted;
    } cases[] = {
        {"jpeg", jpeg, true},
        {"jpeg cut in its data", cut, false},
        {"progressive", progressive, true},
        {"last scan 10 more times", repeated(10), true},
        {"scans past the limit", repeated(ARTWORK_JPEG_MAX_SCANS), false},
        {"jpeg signature only", hex_bytes("ffd8"), false},
    };
    for (const Case &c : cases) {
        Thumb t;
        EXPECT_EQ(artwork_decode(c.bytes.data(), c.bytes.size(), t.bytes, &t.average), c.accepted) << c.name;
    }
}

// Inputs that corrupted memory in an earlier decoder. Each must be refused (or, for the
// valid PNG whose first IDAT is empty, decoded right) without touching memory it does not
// own; the sanitizer build runs these too.
TEST(ArtworkDecode, HostileInputsFromEarlierDecoders)
{
    // A Huffman table declaring more than 256 codes, 9 bytes.
    std::vector<uint8_t> huffman = hex_bytes("ffd8ffc4010101c4c4");
    // A frame and a scan that uses tables the file never defined.
    std::vector<uint8_t> undefined_table =
        hex_bytes("ffd8ffc00011080082003203012200021101031101ffda000c030100021103");
    // A valid JPEG with a restart marker in the middle of its entropy-coded data.
    const uint32_t colour[4] = {0xe05a47, 0x1f6fb2, 0xf2c14e, 0x2a9d55};
    std::vector<uint8_t> marker_in_data = encode_jpeg(quadrants(64, 64, colour), 90);
    std::vector<size_t> scans = jpeg_scans(marker_in_data);
    ASSERT_EQ(scans.size(), 1u);
    size_t data = scans[0] + 2 + (marker_in_data[scans[0] + 2] << 8 | marker_in_data[scans[0] + 3]);
    size_t middle = data + (marker_in_data.size() - data) / 2;
    if (marker_in_data[middle - 1] == 0xff)
        middle++;
    marker_in_data.insert(marker_in_data.begin() + static_cast<long>(middle), {0xff, 0xd3});
    // A 16 x 16 PNG whose IDAT declares 1.5 GB (header CRC left wrong, and made right).
    std::vector<uint8_t> huge_idat =
        hex_bytes("89504e470d0a1a0a0000000d4948445200000010000000100802000000000000006000000049444154789c");
    std::vector<uint8_t> huge_idat_crc = hex_bytes("89504e470d0a1a0a");
    std::vector<uint8_t> ihdr = png_chunk("IHDR", hex_bytes("00000010000000100802000000"));
    huge_idat_crc.insert(huge_idat_crc.end(), ihdr.begin(), ihdr.end());
    std::vector<uint8_t> tail = hex_bytes("6000000049444154789c");
    huge_idat_crc.insert(huge_idat_crc.end(), tail.begin(), tail.end());

    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    } refused[] = {
        {"huffman table of 257+ codes", huffman},
        {"scan with undefined tables", undefined_table},
        {"1.5 GB IDAT, bad header CRC", huge_idat},
        {"1.5 GB IDAT", huge_idat_crc},
    };
    for (const Case &c : refused) {
        Thumb t;
        EXPECT_FALSE(artwork_decode(c.bytes.data(), c.bytes.size(), t.bytes, &t.average)) << c.name;
    }

    // A stray restart marker costs the rows after it, not the decoder's memory: the image
    // is kept, with the rows before the marker intact.
    Thumb t;
    ASSERT_TRUE(artwork_decode(marker_in_data.data(), marker_in_data.size(), t.bytes, &t.average));
    EXPECT_TRUE(colour_near(t.at(6, 6), colour[0], 16)) << std::hex << t.at(6, 6);

    // An empty first IDAT is valid PNG: the image is read from the chunks after it.
    Pixels p = quadrants(16, 16, colour);
    std::vector<uint8_t> png = encode_png(p);
    size_t start = 0;
    size_t end = png_chunk_end(png, "IDAT", &start);
    ASSERT_GT(end, 0u);
    std::vector<uint8_t> empty_idat = png_chunk("IDAT", {});
    png.insert(png.begin() + static_cast<long>(start), empty_idat.begin(), empty_idat.end());
    Thumb want = reduce(p), got;
    ASSERT_TRUE(artwork_decode(png.data(), png.size(), got.bytes, &got.average));
    EXPECT_EQ(std::memcmp(got.bytes, want.bytes, sizeof want.bytes), 0);
}

} // namespace
