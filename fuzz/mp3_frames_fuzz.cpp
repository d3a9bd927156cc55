// Stream bytes through the frame finder and decoder the way the player reads them: every
// header that parses describes a possible frame, and every step of a whole-stream decode
// stays inside the data and gives at most one frame of samples. The same bytes arriving
// in pieces (the first byte picks their size) go through the tag skipping, free-format
// measuring and format-change paths with partial data: every step stays inside what was
// given, tag bytes are part of the step, and the stream's first frame lies inside it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "tui/playback/mp3.h"

namespace {

struct Walk {
    size_t size;
    size_t covered;
};

void visit(void *user, size_t start, const int16_t *pcm, int samples, const Mp3FrameInfo &info)
{
    auto *walk = static_cast<Walk *>(user);
    if (start != walk->covered || info.frame_bytes <= 0 || start + info.frame_bytes > walk->size)
        std::abort();
    if (samples < 0 || samples * (info.channels > 0 ? info.channels : 1) > MP3_MAX_SAMPLES_PER_FRAME)
        std::abort();
    if (samples > 0 && pcm == nullptr)
        std::abort();
    walk->covered = start + static_cast<size_t>(info.frame_bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (size_t i = 0; i + 4 <= size && i < 4096; i++) {
        Mp3Header h;
        if (mp3_parse_header(data + i, &h)) {
            if (h.frame_bytes < 4 || h.frame_bytes > 2881 || h.channels < 1 || h.channels > 2 ||
                h.sample_rate < 8000 || h.sample_rate > 48000)
                std::abort();
        }
    }
    Walk walk = {size, 0};
    size_t left = 0;
    if (mp3_decode_all(data, size, visit, &walk, &left) && walk.covered + left != size)
        std::abort();

    Mp3Decoder *d = mp3_decoder_new();
    if (d == nullptr || size == 0) {
        mp3_decoder_free(d);
        return 0;
    }
    size_t piece = 1 + data[0] % 64 * 37;
    int16_t pcm[MP3_MAX_SAMPLES_PER_FRAME];
    size_t pos = 0, have = 0;
    while (have < size) {
        have = std::min(size, have + piece);
        for (;;) {
            Mp3FrameInfo info;
            int n = mp3_decode_frame(d, data + pos, have - pos, pcm, &info);
            if (info.frame_bytes < 0 || size_t(info.frame_bytes) > have - pos || info.tag_bytes < 0 ||
                info.tag_bytes > info.frame_bytes || n < 0 ||
                n * (info.channels > 0 ? info.channels : 1) > MP3_MAX_SAMPLES_PER_FRAME)
                std::abort();
            if (info.frame_bytes == 0)
                break;
            pos += size_t(info.frame_bytes);
        }
    }
    XingInfo xing{};
    int64_t first = -1;
    if (mp3_decoder_first_frame(d, &xing, &first) && (first < 0 || size_t(first) >= size))
        std::abort();
    mp3_decoder_free(d);
    return 0;
}
