// artwork_image: pixels in, pixels out — decoding a downloaded cover, reducing it to the
// cache's 48 x 48 thumbnail, and sampling a thumbnail for any cell rectangle.
//
// Cover bytes come from outside hosts and are hostile input. Only PNG and JPEG are
// decoded (artwork_codec.cpp, over libpng and libjpeg-turbo), and only images of at most
// 4,096 pixels a side: the header is read first so that an oversized image is refused
// before any pixel memory is allocated. Large JPEGs are decoded straight to a reduced
// size (1/2, 1/4 or 1/8) that still covers every thumbnail pixel with several decoded
// pixels. Everything here is pure and safe to call from any thread.
#include "tui/artwork/artwork_internal.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr int SIDE = ARTWORK_THUMB_SIDE;

// [begin, end) of box i of count boxes over length source units: at least one unit,
// clipped to the source.
void box_range(int64_t i, int64_t count, int64_t length, int64_t *begin, int64_t *end)
{
    int64_t b = i * length / count;
    int64_t e = (i + 1) * length / count;
    if (e <= b)
        e = b + 1;
    if (e > length)
        e = length;
    if (b > length - 1)
        b = length - 1;
    *begin = b;
    *end = e;
}

bool starts_with(const uint8_t *bytes, size_t length, std::initializer_list<uint8_t> magic)
{
    return length >= magic.size() && std::equal(magic.begin(), magic.end(), bytes);
}

} // namespace

// Format by signature, decode with the header checked first, then reduce.
bool artwork_decode(const uint8_t *bytes, size_t length, uint8_t thumb[ARTWORK_THUMB_BYTES],
                    uint32_t *average)
{
    if (bytes == nullptr || length == 0 || length >= ARTWORK_FETCH_LIMIT)
        return false;
    ArtworkPixels pixels;
    bool decoded = false;
    if (starts_with(bytes, length, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}))
        decoded = artwork_read_png(bytes, length, &pixels);
    else if (starts_with(bytes, length, {0xff, 0xd8}))
        decoded = artwork_read_jpeg(bytes, length, ARTWORK_JPEG_MIN_SIDE, &pixels);
    if (!decoded)
        return false;
    artwork_reduce(pixels.rgb.get(), pixels.width, pixels.height, thumb, average);
    return true;
}

// Format by signature; JPEG decoded at the smallest reduced size that still covers the
// picture; then cropped to the picture's shape and scaled to it.
bool artwork_decode_picture(const uint8_t *bytes, size_t length, int width, int height,
                            PictureImage *out)
{
    if (bytes == nullptr || length == 0 || length >= ARTWORK_FETCH_LIMIT || width <= 0 ||
        height <= 0 || width > ARTWORK_PICTURE_MAX_SIDE || height > ARTWORK_PICTURE_MAX_SIDE)
        return false;
    ArtworkPixels pixels;
    bool decoded = false;
    if (starts_with(bytes, length, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}))
        decoded = artwork_read_png(bytes, length, &pixels);
    else if (starts_with(bytes, length, {0xff, 0xd8}))
        decoded = artwork_read_jpeg(bytes, length, std::max(width, height), &pixels);
    if (!decoded)
        return false;
    picture_scale_cover(pixels.rgb.get(), pixels.width, pixels.height, width, height, &out->rgb);
    out->width = width;
    out->height = height;
    return true;
}

// Centred square, then one box average per thumbnail pixel; the mean of the thumbnail.
void artwork_reduce(const uint8_t *rgb, int width, int height,
                    uint8_t thumb[ARTWORK_THUMB_BYTES], uint32_t *average)
{
    int64_t s = std::min(width, height);
    int64_t ox = (width - s) / 2;
    int64_t oy = (height - s) / 2;
    uint64_t total[3] = {0, 0, 0};
    for (int ty = 0; ty < SIDE; ty++) {
        int64_t y0, y1;
        box_range(ty, SIDE, s, &y0, &y1);
        for (int tx = 0; tx < SIDE; tx++) {
            int64_t x0, x1;
            box_range(tx, SIDE, s, &x0, &x1);
            uint64_t sum[3] = {0, 0, 0};
            for (int64_t y = y0; y < y1; y++) {
                const uint8_t *row = rgb + ((oy + y) * width + ox) * 3;
                for (int64_t x = x0; x < x1; x++) {
                    sum[0] += row[x * 3];
                    sum[1] += row[x * 3 + 1];
                    sum[2] += row[x * 3 + 2];
                }
            }
            uint64_t count = static_cast<uint64_t>((y1 - y0) * (x1 - x0));
            uint8_t *out = thumb + (ty * SIDE + tx) * 3;
            for (int c = 0; c < 3; c++) {
                out[c] = static_cast<uint8_t>(sum[c] / count);
                total[c] += out[c];
            }
        }
    }
    const uint64_t n = SIDE * SIDE;
    *average = static_cast<uint32_t>(total[0] / n) << 16 |
               static_cast<uint32_t>(total[1] / n) << 8 | static_cast<uint32_t>(total[2] / n);
}

// Round mask first, then the box average of the thumbnail under the half-cell pixel.
uint32_t artwork_pixel_colour(const uint8_t thumb[ARTWORK_THUMB_BYTES], int columns, int rows,
                              int column, int half_row, bool round, uint32_t round_background)
{
    int64_t half_rows = int64_t{2} * rows;
    if (round) {
        double cx = (columns - 1) / 2.0;
        double cy = (half_rows - 1) / 2.0;
        double radius = static_cast<double>(std::min<int64_t>(half_rows, columns)) / 2.0;
        double dx = column - cx;
        double dy = half_row - cy;
        if (dx * dx + dy * dy > radius * radius)
            return round_background;
    }
    int64_t x0, x1, y0, y1;
    box_range(column, columns, SIDE, &x0, &x1);
    box_range(half_row, half_rows, SIDE, &y0, &y1);
    uint64_t sum[3] = {0, 0, 0};
    for (int64_t y = y0; y < y1; y++) {
        for (int64_t x = x0; x < x1; x++) {
            const uint8_t *p = thumb + (y * SIDE + x) * 3;
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
        }
    }
    uint64_t count = static_cast<uint64_t>((y1 - y0) * (x1 - x0));
    return static_cast<uint32_t>(sum[0] / count) << 16 |
           static_cast<uint32_t>(sum[1] / count) << 8 | static_cast<uint32_t>(sum[2] / count);
}
