// Playback benchmarks: the frame decoder alone, the volume scaling, and (when
// playback_bench.py provides a stream URL and a sound server) the time from
// player_play to the first frame written.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tui/net/http.h"
#include "tui/playback/audio.h"
#include "tui/playback/mp3.h"
#include "tui/playback/player.h"

namespace {

// The file to decode: TUNORA_BENCH_MP3, else the small tone of the tests.
std::vector<uint8_t> load_mp3()
{
    const char *env = std::getenv("TUNORA_BENCH_MP3");
    std::string path = env != nullptr ? env : std::string(TUNORA_SOURCE_DIR) + "/tests/playback/data/tone440-cbr.mp3";
    return mp3_read_file(path.c_str());
}

// Adds the seconds of audio of each decoded frame to a total.
void count_audio(void *user, size_t, const int16_t *pcm, int samples, const Mp3FrameInfo &info)
{
    if (samples > 0)
        *static_cast<double *>(user) += static_cast<double>(samples) / info.hz;
    benchmark::DoNotOptimize(pcm[0]);
}

// Whole-file decoding, frame by frame: reports seconds of audio decoded per second.
void BM_Mp3DecodeFile(benchmark::State &state)
{
    std::vector<uint8_t> data = load_mp3();
    if (data.empty()) {
        state.SkipWithError("no MP3 file");
        return;
    }
    double audio_seconds = 0;
    for (auto _ : state)
        mp3_decode_all(data.data(), data.size(), count_audio, &audio_seconds, nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["audio_s_per_s"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mp3DecodeFile)->Unit(benchmark::kMillisecond);

// Software volume over one frame of stereo samples.
void BM_AudioScaleVolume(benchmark::State &state)
{
    std::vector<int16_t> frame(MP3_MAX_SAMPLES_PER_FRAME);
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
    for (auto _ : state) {
        audio_scale_volume(frame.data(), frame.size(), static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_AudioScaleVolume)->Arg(80)->Arg(100);

// From player_play to the Playing state (published right after the first frame is
// written), against TUNORA_BENCH_STREAM_URL with TUNORA_BENCH_TOKEN.
void BM_PlayerFirstFrame(benchmark::State &state)
{
    const char *url = std::getenv("TUNORA_BENCH_STREAM_URL");
    const char *token = std::getenv("TUNORA_BENCH_TOKEN");
    if (url == nullptr) {
        state.SkipWithError("TUNORA_BENCH_STREAM_URL not set (run playback_bench.py)");
        return;
    }
    http_global_init();
    player_init();
    player_set_volume(0);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int32_t g = player_play(url, token, 0);
        PlayerStatus s;
        for (;;) {
            player_snapshot(&s);
            if (s.generation == g && s.state != PLAYER_LOADING)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(took);
        if (s.state != PLAYER_PLAYING) {
            state.SkipWithError(s.error);
            break;
        }
        player_stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    player_shutdown();
    http_global_cleanup();
}
BENCHMARK(BM_PlayerFirstFrame)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
