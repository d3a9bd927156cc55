// Decoding and reduction to the 48 x 48 thumbnail, and the sampling of a thumbnail into
// half-cell pixels (box averages and the round mask).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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
