// Downloaded cover bytes through decoding and reduction with the loaders' limits.
#include <cstdint>
#include <cstdlib>

#include "tui/artwork/artwork_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t thumb[ARTWORK_THUMB_BYTES];
    uint32_t average = 0;
    if (artwork_decode(data, size, thumb, &average) && average > 0xffffff)
        std::abort();
    return 0;
}
