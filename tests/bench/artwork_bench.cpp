// Artwork benchmarks: the thumbnail of a 1,200 x 1,200 JPEG from memory (decode and
// reduce; at the reduced size the loaders use, and at full size), drawing a 16 x 8 cover
// from a ready thumbnail, and the memory of the cache.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/artwork/fixtures.h"
#include "tui/artwork/artwork.h"
#include "tui/artwork/artwork_internal.h"
#include "tui/net/http.h"
#include "tui/term/screen.h"

namespace {

// A 1,200 x 1,200 quality-85 JPEG with gradients and fine texture, like a cover photo.
std::vector<uint8_t> cover_jpeg()
{
    const int side = 1200;
    Pixels cover(side, side);
    for (int y = 0; y < side; y++) {
        for (int x = 0; x < side; x++) {
            double ripple = 40 * std::sin(x * 0.05) * std::cos(y * 0.07);
            uint32_t r = static_cast<uint8_t>(std::fmod(x * 0.2 + ripple + 128, 256));
            uint32_t g = static_cast<uint8_t>(std::fmod(y * 0.2 - ripple + 128, 256));
            uint32_t b = static_cast<uint32_t>((x ^ y) & 0xff);
            cover.set(x, y, r << 16 | g << 8 | b);
        }
    }
    return encode_jpeg(cover, 85);
}

// Resident memory of the process in bytes.
long resident_bytes()
{
    long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(f);
    return resident * sysconf(_SC_PAGESIZE);
}

// Runs first, in a fresh process. The slot table: its size, and the resident memory it adds once all 512 slots are used.
void BM_CacheMemory(benchmark::State &state)
{
    http_global_init();
    uint8_t thumb[ARTWORK_THUMB_BYTES] = {};
    long before = 0, after = 0;
    for (auto _ : state) {
        before = resident_bytes();
        artwork_init();
        for (int i = 0; i < ARTWORK_SLOT_COUNT; i++) {
            std::string url = "http://127.0.0.1:1/c" + std::to_string(i) + ".png";
            artwork_insert_ready(url.c_str(), thumb, 0);
        }
        after = resident_bytes();
        artwork_stop();
    }
    http_global_cleanup();
    state.counters["table_bytes"] = static_cast<double>(artwork_cache_bytes());
    state.counters["resident_growth_bytes"] = static_cast<double>(after - before);
}
BENCHMARK(BM_CacheMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ThumbnailFromJpeg1200(benchmark::State &state)
{
    std::vector<uint8_t> jpeg = cover_jpeg();
    uint8_t thumb[ARTWORK_THUMB_BYTES];
    uint32_t average = 0;
    for (auto _ : state) {
        bool ok = artwork_decode(jpeg.data(), jpeg.size(), thumb, &average);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(thumb);
    }
    state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_ThumbnailFromJpeg1200)->Unit(benchmark::kMillisecond);

// The same cover decoded at full size, then reduced: what the reduced-size decoding saves.
void BM_ThumbnailFromJpeg1200FullSize(benchmark::State &state)
{
    std::vector<uint8_t> jpeg = cover_jpeg();
    uint8_t thumb[ARTWORK_THUMB_BYTES];
    uint32_t average = 0;
    for (auto _ : state) {
        ArtworkPixels pixels;
        bool ok = artwork_read_jpeg(jpeg.data(), jpeg.size(), 1200, &pixels);
        benchmark::DoNotOptimize(ok);
        artwork_reduce(pixels.rgb.get(), pixels.width, pixels.height, thumb, &average);
        benchmark::DoNotOptimize(thumb);
    }
}
BENCHMARK(BM_ThumbnailFromJpeg1200FullSize)->Unit(benchmark::kMillisecond);

void BM_ReduceOnly1200(benchmark::State &state)
{
    std::vector<uint8_t> rgb(1200 * 1200 * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = static_cast<uint8_t>(i * 7);
    uint8_t thumb[ARTWORK_THUMB_BYTES];
    uint32_t average = 0;
    for (auto _ : state) {
        artwork_reduce(rgb.data(), 1200, 1200, thumb, &average);
        benchmark::DoNotOptimize(thumb);
    }
}
BENCHMARK(BM_ReduceOnly1200)->Unit(benchmark::kMillisecond);

// Drawing columns x rows cells from a ready thumbnail (lookup, copy, box averages).
void BM_DrawReadyCover(benchmark::State &state)
{
    const int columns = static_cast<int>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
    http_global_init();
    artwork_init();
    uint8_t thumb[ARTWORK_THUMB_BYTES];
    for (size_t i = 0; i < sizeof thumb; i++)
        thumb[i] = static_cast<uint8_t>(i * 13);
    const char *url = "http://127.0.0.1:1/bench-cover.png";
    artwork_insert_ready(url, thumb, 0x808080);
    screen_begin_frame_size(120, 60);
    for (auto _ : state)
        artwork_draw(url, 1, 1, columns, rows, 0, 0, nullptr, false, 0);
    artwork_stop();
    http_global_cleanup();
}
BENCHMARK(BM_DrawReadyCover)->Args({16, 8})->Args({96, 48})->Unit(benchmark::kMicrosecond);


} // namespace

BENCHMARK_MAIN();
