// The start of a stream through the ID3v2 size reader, the Xing/Info reader (with the
// encoder's delay and padding) and the seek computation that uses them: a tag size is 0
// or covers at least its header, a valid Xing record gives a finite duration, an encoder
// gap leaves a window inside the frames (empty when it covers them all), and a seek
// lands at a sane position and offset.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tui/playback/player_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 10)
        return 0;
    int64_t id3 = player_id3_size(data);
    if (id3 != 0 && (id3 < 10 || id3 > 10 + 268435455 + 10))
        std::abort();
    size_t frame = id3 > 0 && static_cast<uint64_t>(id3) < size ? static_cast<size_t>(id3) : 0;
    XingInfo xing = player_xing_parse(data + frame, size - frame);
    double duration = player_xing_duration(xing);
    if (!std::isfinite(duration) || duration < 0)
        std::abort();
    GapWindow gap{0, 0, 0};
    if (player_xing_window(xing, &gap) != (xing.valid && xing.has_encoder_gap))
        std::abort();
    if (xing.has_encoder_gap) {
        int64_t total = int64_t{xing.frames} * xing.samples_per_frame;
        if (xing.encoder_delay < 0 || xing.encoder_delay > 4095 || xing.encoder_padding < 0 ||
            xing.encoder_padding > 4095 || duration < 0)
            std::abort();
        // A gap may cover every frame: the window is then empty, never reversed.
        if (gap.begin < PLAYER_DECODER_DELAY || gap.begin > gap.end || gap.end > gap.after ||
            gap.after != total + PLAYER_DECODER_DELAY)
            std::abort();
    }

    // The first byte picks a seek target inside a track of the resource's length.
    int64_t total = static_cast<int64_t>(size) * 1000;
    SeekFacts facts = {duration, 180.0, total, id3, &xing};
    double target = data[0] / 255.0 * (duration > 0 ? duration : 180.0);
    SeekTarget seek = player_seek_offset(target, facts);
    if (!std::isfinite(seek.position) || seek.position < 0 || seek.position > target || seek.offset < 0)
        std::abort();
    // Without a seek table the offset is a share of the audio bytes; with one it follows
    // the table's own byte count, which a stream may overstate (the request then fails
    // like any range past the end).
    bool table = xing.valid && xing.has_toc && xing.bytes > 0 && xing.frames > 0;
    if (!table && id3 <= total && seek.offset > total)
        std::abort();
    return 0;
}
