// Terminal screen and input: the cost of a frame (compose + flush) and of decoding input.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "tui/term/screen.h"
#include "tui/term/terminal.h"

namespace {

constexpr int COLUMNS = 200;
constexpr int ROWS = 60;

const char *const SAMPLES[] = {
    "Bonjour tout le monde",
    "Caf\xc3\xa9 cr\xc3\xa8me \xe2\x80\x94 d\xc3\xa9j\xc3\xa0 vu",
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c",
    "\xf0\x9f\x8e\xb5 Playlist \xe2\x99\xab \xe2\x97\x8f",
    "Ame\xcc\x81lie \xe2\x80\x93 Les Valses",
    "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80 \xe2\x96\x80\xe2\x96\x80 3:45",
};

// A full frame: background, a sidebar, rows of mixed text in several colours, and a
// strip of half-blocks; `shift` changes the content from frame to frame.
void compose(int shift)
{
    screen_begin_frame_size(COLUMNS, ROWS);
    screen_fill(0, 0, COLUMNS, ROWS, 0xFFFFFF, 0x121212, 0);
    screen_fill(0, 0, 30, ROWS, 0xB3B3B3, 0x000000, 0);
    for (int row = 0; row < ROWS; row++) {
        int col = 0;
        int n = 0;
        while (col < COLUMNS) {
            const char *text = SAMPLES[(row + n + shift) % 6];
            uint32_t fg = (n + shift) % 3 == 0 ? 0x1DB954 : (n % 2 ? 0xFFFFFF : 0x9B9B9B);
            int used = screen_put_text(col, row, COLUMNS - col, text, fg, 0x121212, n % 4 == 0 ? ATTR_BOLD : 0);
            col += used + 1;
            n++;
            if (used == 0)
                break;
        }
    }
    for (int c = 0; c < 40; c++)
        screen_put_halfblock(150 + c, ROWS - 1, (c * 0x060504 + shift) & 0xFFFFFF, 0x282828);
}

int null_fd()
{
    static int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return fd;
}

// Renders and writes the frame to /dev/null; returns the bytes written.
size_t flush_frame()
{
    screen_render();
    size_t bytes = terminal_out_pending_length();
    terminal_out_flush_fd(null_fd());
    return bytes;
}

// One frame per iteration: draw(turn) composes it, the flush writes it to /dev/null.
// Turn 0 is drawn and flushed before timing starts, so that each timed flush writes the
// difference from the frame before it.
void run_frames(benchmark::State &state, void (*draw)(int turn))
{
    draw(0);
    flush_frame();
    size_t bytes = 0;
    int turn = 0;
    for (auto _ : state) {
        draw(++turn);
        bytes = flush_frame();
    }
    state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}

// Every frame different and fully repainted: the worst case (first frame, resize).
void BM_FrameFullRepaint(benchmark::State &state)
{
    run_frames(state, [](int turn) {
        compose(turn);
        screen_invalidate();
    });
}
BENCHMARK(BM_FrameFullRepaint)->Unit(benchmark::kMicrosecond);

// Every frame's text moves: most cells change, written as a difference.
void BM_FrameAllTextChanged(benchmark::State &state)
{
    run_frames(state, compose);
}
BENCHMARK(BM_FrameAllTextChanged)->Unit(benchmark::kMicrosecond);

// The idle case: the same frame again.
void BM_FrameUnchanged(benchmark::State &state)
{
    run_frames(state, [](int) { compose(0); });
}
BENCHMARK(BM_FrameUnchanged)->Unit(benchmark::kMicrosecond);

// A ticking clock: one cell differs from the previous frame.
void BM_FrameOneCellChanged(benchmark::State &state)
{
    run_frames(state, [](int turn) {
        compose(0);
        char digit[2] = {static_cast<char>('0' + turn % 10), 0};
        screen_put_text(100, 30, 1, digit, 0xFFFFFF, 0x121212, 0);
    });
}
BENCHMARK(BM_FrameOneCellChanged)->Unit(benchmark::kMicrosecond);

// A 1 MB paste of mixed text, decoded one event per call through a 512-byte window as
// the terminal reads it.
void BM_DecodePaste(benchmark::State &state)
{
    std::string paste;
    while (paste.size() < (1u << 20)) {
        for (const char *s : SAMPLES) {
            paste += s;
            paste += '\n';
        }
    }
    paste.resize(1u << 20);
    const auto *bytes = reinterpret_cast<const unsigned char *>(paste.data());
    size_t events = 0;
    for (auto _ : state) {
        size_t pos = 0;
        events = 0;
        while (pos < paste.size()) {
            size_t window = std::min<size_t>(512, paste.size() - pos);
            InputEvent e;
            InputDecodeResult r = terminal_input_decode(bytes + pos, window, pos + window == paste.size(), &e);
            if (r.status == INPUT_PARTIAL)
                r = terminal_input_decode(bytes + pos, paste.size() - pos, true, &e);
            pos += r.used;
            events += r.status == INPUT_EVENT;
        }
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(paste.size()));
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_DecodePaste)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
