// Stream bytes through the frame finder and decoder the way the player reads them: every
// header that parses describes a possible frame, and every step of a whole-stream decode
// stays inside the data and gives at most one frame of samples.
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
    return 0;
}
