// picture: choosing the picture protocol, scaling covers to their cells and encoding
// pictures as sixel or picture-protocol commands.
//
// Sixel needs a palette: the image's colours are counted at 5 bits a channel (32,768
// bins), the bins split by median cut into at most `colors` boxes along their longest
// channel, and each pixel takes the mean colour of its bin's box. The bands are then
// written colour by colour, each row of six-pixel columns run-length coded.
#include "tui/term/picture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "tui/term/terminal.h"

namespace {

// Turns pixels into terminal escape sequences and decides which kind to use. A setting goes
// through picture_setting_parse and picture_choose; a cover is resampled by picture_scale_cover,
// and a picture is encoded whole as sixel, or sent as kitty data under an id that the place,
// remove and free commands refer to. The encoders append to the caller's string and write nothing
// to the terminal. No state is kept between calls, so transmitting before placing is up to the
// caller.
constexpr int BINS = 1 << 15;
constexpr size_t KITTY_CHUNK = 4096;

int bin_of(const uint8_t *pixel)
{
    // Red lands in bits 10 to 14, green in 5 to 9, blue in 0 to 4: (255, 128, 8) gives 31, 16 and
    // 1, so bin 32257.
    return (pixel[0] >> 3) << 10 | (pixel[1] >> 3) << 5 | (pixel[2] >> 3);
}

int bin_channel(int bin, int channel)
{
    return (bin >> (10 - 5 * channel)) & 31;
}

// A box of bins for median cut: a range of the sorted bin list.
struct Box {
    // first and count select a stretch of the shared bins vector. The boxes cover it without
    // overlap, and a split reorders only its own stretch, so the others stay valid.
    int first;
    int count;
    long long weight;   // pixels in the box
    int longest;        // channel of the largest spread
    int spread;         // that spread, in 5-bit steps
};

// Derives weight, longest and spread from the range, so it must run again after first or count
// changes. The range needs at least one bin: an empty one would give a spread of -31.
void box_measure(Box *box, const std::vector<int> &bins, const std::vector<uint32_t> &counts)
{
    int low[3] = {31, 31, 31};
    int high[3] = {0, 0, 0};
    box->weight = 0;
    for (int i = box->first; i < box->first + box->count; i++) {
        int bin = bins[i];
        box->weight += counts[bin];
        for (int c = 0; c < 3; c++) {
            low[c] = std::min(low[c], bin_channel(bin, c));
            high[c] = std::max(high[c], bin_channel(bin, c));
        }
    }
    box->longest = 0;
    for (int c = 1; c < 3; c++) {
        if (high[c] - low[c] > high[box->longest] - low[box->longest])
            box->longest = c;
    }
    box->spread = high[box->longest] - low[box->longest];
}

// Splits the bins into at most colors boxes; each box becomes one palette entry.
std::vector<Box> median_cut(std::vector<int> &bins, const std::vector<uint32_t> &counts, int colors)
{
    std::vector<Box> boxes;
    Box all{0, static_cast<int>(bins.size()), 0, 0, 0};
    box_measure(&all, bins, counts);
    boxes.push_back(all);
    while (static_cast<int>(boxes.size()) < colors) {
        // The box to split: the heaviest one that still spans more than one bin.
        int pick = -1;
        for (size_t i = 0; i < boxes.size(); i++) {
            if (boxes[i].count < 2 || boxes[i].spread == 0)
                continue;
            // The score weighs pixels by spread: 500 pixels over 9 steps (5000) beat 1000 over 3
            // (4000). On a tie the earlier box stays.
            if (pick < 0 || boxes[i].weight * (boxes[i].spread + 1) >
                                boxes[pick].weight * (boxes[pick].spread + 1))
                pick = static_cast<int>(i);
        }
        if (pick < 0)
            break;
        Box &box = boxes[pick];
        int channel = box.longest;
        auto begin = bins.begin() + box.first;
        auto end = begin + box.count;
        std::sort(begin, end, [channel](int a, int b) {
            int ca = bin_channel(a, channel);
            int cb = bin_channel(b, channel);
            return ca != cb ? ca < cb : a < b;
        });
        long long half = box.weight / 2;
        long long seen = 0;
        int cut = 1;
        // Cuts after the bin that reaches half the pixels: counts 10, 50, 20, 20 (half 50) split
        // two and two. Stopping before the last bin leaves the upper box at least one, as with 1,
        // 1, 98.
        for (int i = 0; i < box.count - 1; i++) {
            seen += counts[bins[box.first + i]];
            cut = i + 1;
            if (seen >= half)
                break;
        }
        // Built from the old count, so before box.count shrinks.
        Box upper{box.first + cut, box.count - cut, 0, 0, 0};
        box.count = cut;
        box_measure(&box, bins, counts);
        box_measure(&upper, bins, counts);
        // push_back may reallocate boxes and leave the reference box dangling, so its last use is
        // above.
        boxes.push_back(upper);
    }
    return boxes;
}

void append_number(std::string *out, long value)
{
    char text[24];
    int n = std::snprintf(text, sizeof text, "%ld", value);
    out->append(text, static_cast<size_t>(n));
}

// One run of the same sixel character, coded as "!count char" when that is shorter.
void append_run(std::string *out, char sixel, int count)
{
    // "!3x" is as long as "xxx"; from four on the coded form is shorter.
    if (count >= 4) {
        out->push_back('!');
        append_number(out, count);
        out->push_back(sixel);
    } else {
        out->append(static_cast<size_t>(count), sixel);
    }
}

void append_base64(std::string_view bytes, std::string *out)
{
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                     static_cast<uint8_t>(bytes[i + 2]);
        out->push_back(ALPHABET[v >> 18]);
        out->push_back(ALPHABET[(v >> 12) & 63]);
        out->push_back(ALPHABET[(v >> 6) & 63]);
        out->push_back(ALPHABET[v & 63]);
    }
    size_t left = bytes.size() - i;
    if (left > 0) {
        // The missing bytes count as zero and are marked by '=': the byte 0x4D becomes "TQ==",
        // 0x4D 0x61 becomes "TWE=".
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (left == 2)
            v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        out->push_back(ALPHABET[v >> 18]);
        out->push_back(ALPHABET[(v >> 12) & 63]);
        out->push_back(left == 2 ? ALPHABET[(v >> 6) & 63] : '=');
        out->push_back('=');
    }
}

} // namespace

bool picture_setting_parse(std::string_view text, PictureSetting *out)
{
    static constexpr struct { std::string_view name; PictureSetting setting; } NAMES[] = {
        {"auto", PICTURE_SETTING_AUTO}, {"blocks", PICTURE_SETTING_BLOCKS},
        {"sixel", PICTURE_SETTING_SIXEL}, {"kitty", PICTURE_SETTING_KITTY},
    };
    for (const auto &n : NAMES) {
        if (n.name == text) {
            *out = n.setting;
            return true;
        }
    }
    return false;
}

bool picture_in_multiplexer(const char *term, const char *tmux, const char *sty)
{
    if ((tmux != nullptr && tmux[0] != '\0') || (sty != nullptr && sty[0] != '\0'))
        return true;
    if (term == nullptr)
        return false;
    return std::strncmp(term, "screen", 6) == 0 || std::strncmp(term, "tmux", 4) == 0;
}

PictureProtocol picture_choose(PictureSetting setting, const TerminalGraphics &graphics,
                               bool in_multiplexer)
{
    // Comes before the setting: without a cell size even a forced protocol is refused.
    if (graphics.cell_width <= 0 || graphics.cell_height <= 0)
        return PICTURE_NONE;
    switch (setting) {
    case PICTURE_SETTING_BLOCKS:
        return PICTURE_NONE;
    case PICTURE_SETTING_SIXEL:
        return PICTURE_SIXEL;
    case PICTURE_SETTING_KITTY:
        return PICTURE_KITTY;
    case PICTURE_SETTING_AUTO:
        break;
    }
    // Only the automatic setting gets this far; a forced protocol is used even inside a
    // multiplexer or without an answer from the terminal.
    if (in_multiplexer || !graphics.answered)
        return PICTURE_NONE;
    if (graphics.kitty)
        return PICTURE_KITTY;
    return graphics.sixel ? PICTURE_SIXEL : PICTURE_NONE;
}

void picture_encode_sixel(const PictureImage &image, int colors, std::string *out)
{
    // The upper bound keeps palette numbers within the uint8_t of entry and index.
    colors = std::clamp(colors, 2, 256);
    const int width = image.width;
    const int height = image.height;
    if (width <= 0 || height <= 0 || image.rgb.size() < static_cast<size_t>(width) * height * 3)
        return;

    std::vector<uint32_t> counts(BINS, 0);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; i++)
        counts[bin_of(&image.rgb[i * 3])]++;
    std::vector<int> bins;
    for (int b = 0; b < BINS; b++) {
        if (counts[b] != 0)
            bins.push_back(b);
    }
    std::vector<Box> boxes = median_cut(bins, counts, colors);

    // Palette entry of each bin, and the boxes' mean colours (of the pixels, not the bins).
    std::vector<uint8_t> entry(BINS, 0);
    for (size_t k = 0; k < boxes.size(); k++) {
        for (int i = boxes[k].first; i < boxes[k].first + boxes[k].count; i++)
            entry[bins[i]] = static_cast<uint8_t>(k);
    }
    std::vector<std::array<uint64_t, 3>> sums(boxes.size(), {0, 0, 0});
    std::vector<uint8_t> index(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < index.size(); i++) {
        const uint8_t *pixel = &image.rgb[i * 3];
        int k = entry[bin_of(pixel)];
        index[i] = static_cast<uint8_t>(k);
        for (int c = 0; c < 3; c++)
            sums[k][c] += pixel[c];
    }

    // The second parameter, 1, leaves unset pixels as they are, which lets the colours of a band
    // be drawn over one another; the part after the quote gives a 1:1 pixel aspect and the size.
    out->append("\x1bP0;1;0q\"1;1;");
    append_number(out, width);
    out->push_back(';');
    append_number(out, height);
    for (size_t k = 0; k < boxes.size(); k++) {
        out->push_back('#');
        append_number(out, static_cast<long>(k));
        out->append(";2");
        for (int c = 0; c < 3; c++) {
            uint64_t weight = boxes[k].weight > 0 ? static_cast<uint64_t>(boxes[k].weight) : 1;
            long mean = static_cast<long>(sums[k][c] / weight);
            out->push_back(';');
            // Sixel colour levels run from 0 to 100; adding 127 rounds to nearest, so a mean of 2
            // gives 327 / 255 = 1, not 0.
            append_number(out, (mean * 100 + 127) / 255);
        }
    }

    std::vector<uint8_t> used(boxes.size());
    for (int top = 0; top < height; top += 6) {
        int band = std::min(6, height - top);
        std::fill(used.begin(), used.end(), 0);
        for (int y = top; y < top + band; y++) {
            for (int x = 0; x < width; x++)
                used[index[static_cast<size_t>(y) * width + x]] = 1;
        }
        bool first = true;
        for (size_t k = 0; k < boxes.size(); k++) {
            if (used[k] == 0)
                continue;
            // '$' returns to the left edge of the same band, so the next colour overlays the
            // previous one.
            if (!first)
                out->push_back('$');
            first = false;
            out->push_back('#');
            append_number(out, static_cast<long>(k));
            // 0 is no sixel character, so the first column starts a new run, and run at 0 keeps
            // this initial value from being output.
            char run_char = 0;
            int run = 0;
            for (int x = 0; x < width; x++) {
                int bits = 0;
                for (int dy = 0; dy < band; dy++) {
                    if (index[static_cast<size_t>(top + dy) * width + x] == k)
                        bits |= 1 << dy;
                }
                // Bit 0 is the top row: with rows 0 and 2 set, bits is 5 and the character is 'D'
                // (63 + 5). In a short last band the missing rows stay 0.
                char sixel = static_cast<char>('?' + bits);
                if (sixel == run_char) {
                    run++;
                    continue;
                }
                if (run > 0)
                    append_run(out, run_char, run);
                run_char = sixel;
                run = 1;
            }
            // Trailing empty columns change nothing (unset pixels are transparent).
            if (run > 0 && run_char != '?')
                append_run(out, run_char, run);
        }
        // Between bands only: a height of 20 has bands at 0, 6, 12 and 18 and three '-'.
        if (top + 6 < height)
            out->push_back('-');
    }
    out->append("\x1b\\");
}

void picture_encode_kitty_transmit(const PictureImage &image, std::string *out)
{
    size_t total = static_cast<size_t>(image.width) * image.height * 3;
    if (image.width <= 0 || image.height <= 0 || image.rgb.size() < total)
        return;
    std::string_view bytes(reinterpret_cast<const char *>(image.rgb.data()), total);
    // Chunks of 3,072 bytes give 4,096 characters of base64.
    constexpr size_t RAW_CHUNK = KITTY_CHUNK / 4 * 3;
    for (size_t at = 0; at < total; at += RAW_CHUNK) {
        // 30,000 bytes go out as ten commands, nine with m=1 and the last with m=0. As the chunk
        // is a multiple of 3, '=' padding can appear only in the last.
        bool last = at + RAW_CHUNK >= total;
        out->append("\x1b_G");
        if (at == 0) {
            // Stores the picture without showing it (a=t): 24-bit RGB, data inline, replies
            // silenced by q=2 so they do not arrive as input. Later chunks carry only m.
            out->append("a=t,f=24,t=d,q=2,s=");
            append_number(out, image.width);
            out->append(",v=");
            append_number(out, image.height);
            out->append(",i=");
            append_number(out, image.id);
            out->push_back(',');
        }
        out->append(last ? "m=0;" : "m=1;");
        append_base64(bytes.substr(at, RAW_CHUNK), out);
        out->append("\x1b\\");
    }
}

void picture_encode_kitty_place(uint32_t id, uint32_t placement, int columns, int rows,
                                std::string *out)
{
    // Draws the stored picture at the cursor, scaled to columns by rows cells, so the cursor must
    // be positioned first; C=1 keeps it there afterwards.
    out->append("\x1b_Ga=p,q=2,C=1,i=");
    append_number(out, id);
    out->append(",p=");
    append_number(out, placement);
    out->append(",c=");
    append_number(out, columns);
    out->append(",r=");
    append_number(out, rows);
    out->append("\x1b\\");
}

void picture_encode_kitty_remove(uint32_t id, uint32_t placement, std::string *out)
{
    // Lower-case d=i drops the placement but keeps the pixels, so the picture can be placed again
    // without sending it.
    out->append("\x1b_Ga=d,d=i,q=2,i=");
    append_number(out, id);
    out->append(",p=");
    append_number(out, placement);
    out->append("\x1b\\");
}

void picture_encode_kitty_free(uint32_t id, std::string *out)
{
    out->append("\x1b_Ga=d,d=I,q=2,i=");
    append_number(out, id);
    out->append("\x1b\\");
}

void picture_scale_cover(const uint8_t *rgb, int source_width, int source_height,
                         int width, int height, std::vector<uint8_t> *out)
{
    // out gets its full size, in black, before the checks, so an empty source still yields a
    // buffer of the expected length; a negative output size gives an empty one.
    out->assign(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0) * 3, 0);
    if (width <= 0 || height <= 0 || source_width <= 0 || source_height <= 0)
        return;
    // The centred part of the source with the output's aspect ratio.
    double crop_w = source_width;
    double crop_h = source_height;
    // Compares the aspect ratios without dividing. For 400 x 300 into 100 x 100, 40000 > 30000, so
    // crop_w is 300, left 50 and both steps 3.
    if (static_cast<double>(source_width) * height > static_cast<double>(source_height) * width)
        crop_w = static_cast<double>(source_height) * width / height;
    else
        crop_h = static_cast<double>(source_width) * height / width;
    double left = (source_width - crop_w) / 2;
    double top = (source_height - crop_h) / 2;
    double step_x = crop_w / width;
    double step_y = crop_h / height;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint8_t *pixel = &(*out)[(static_cast<size_t>(y) * width + x) * 3];
            // Shrinking averages a block of source pixels, enlarging interpolates between four.
            // The crop has the output's shape, so the two steps agree up to rounding.
            if (step_x >= 1 && step_y >= 1) {
                // Neighbouring blocks meet without overlap: with left 0 and a step of 2.5, pixel 0
                // takes columns 0 and 1, pixel 1 takes 2 to 4. The max keeps at least one column,
                // so n is not 0.
                int x0 = static_cast<int>(left + x * step_x);
                int x1 = std::max(x0 + 1, std::min(source_width, static_cast<int>(left + (x + 1) * step_x)));
                int y0 = static_cast<int>(top + y * step_y);
                int y1 = std::max(y0 + 1, std::min(source_height, static_cast<int>(top + (y + 1) * step_y)));
                uint64_t sum[3] = {0, 0, 0};
                for (int sy = y0; sy < y1; sy++) {
                    const uint8_t *row = rgb + (static_cast<size_t>(sy) * source_width + x0) * 3;
                    for (int sx = x0; sx < x1; sx++, row += 3) {
                        sum[0] += row[0];
                        sum[1] += row[1];
                        sum[2] += row[2];
                    }
                }
                uint64_t n = static_cast<uint64_t>(x1 - x0) * (y1 - y0);
                for (int c = 0; c < 3; c++)
                    pixel[c] = static_cast<uint8_t>(sum[c] / n);
                continue;
            }
            // Aligns pixel centres: enlarging 2 columns to 4 (step 0.5) puts pixel 1 at 0.25 and
            // pixel 0 at -0.25, which the clamp moves to 0.
            double sx = std::clamp(left + (x + 0.5) * step_x - 0.5, 0.0, source_width - 1.0);
            double sy = std::clamp(top + (y + 0.5) * step_y - 0.5, 0.0, source_height - 1.0);
            int x0 = static_cast<int>(sx);
            int y0 = static_cast<int>(sy);
            int x1 = std::min(x0 + 1, source_width - 1);
            int y1 = std::min(y0 + 1, source_height - 1);
            double fx = sx - x0;
            double fy = sy - y0;
            for (int c = 0; c < 3; c++) {
                auto at = [&](int px, int py) {
                    return static_cast<double>(rgb[(static_cast<size_t>(py) * source_width + px) * 3 + c]);
                };
                double top_mix = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
                double bottom_mix = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
                pixel[c] = static_cast<uint8_t>(top_mix * (1 - fy) + bottom_mix * fy + 0.5);
            }
        }
    }
}
