// Image fixtures, waiting helpers and a stalling HTTP listener for the artwork tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tui/artwork/artwork_internal.h"

// RGB pixels, 3 bytes each, rows top to bottom.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    Pixels(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {}
    void set(int x, int y, uint32_t colour);
    uint32_t at(int x, int y) const;
};

// Encoded images of pixels (libpng, TurboJPEG, and BMP written here).
std::vector<uint8_t> encode_png(const Pixels &pixels);
std::vector<uint8_t> encode_jpeg(const Pixels &pixels, int quality);
std::vector<uint8_t> encode_bmp(const Pixels &pixels);

// A PNG of pixels in another layout: colour type and bit depth as in the PNG header
// (grey takes the red channel, alpha is 0x80, 16-bit samples repeat the byte, palette
// images hold at most 256 distinct colours), Adam7 interlaced when asked.
std::vector<uint8_t> encode_png_as(const Pixels &pixels, int colour_type, int bit_depth, bool interlaced);
// A JPEG from CMYK samples (4 bytes a pixel, rows top to bottom).
std::vector<uint8_t> encode_cmyk_jpeg(const std::vector<uint8_t> &cmyk, int width, int height);
// A progressive JPEG of pixels.
std::vector<uint8_t> encode_progressive_jpeg(const Pixels &pixels, int quality);

// Full-size reference decoding of a PNG or JPEG outside the code under test (libpng's
// simplified reader, TurboJPEG); 0 x 0 pixels when it fails.
Pixels decode_full(const std::vector<uint8_t> &bytes);

// Colour of one thumbnail pixel.
uint32_t thumb_at(const uint8_t thumb[ARTWORK_THUMB_BYTES], int x, int y);

// True when every channel of a and b differs by at most tolerance.
bool colour_near(uint32_t a, uint32_t b, int tolerance);

// 0xRRGG00.
uint32_t rg(int r, int g);

// A thumbnail whose red channel is 5 × column, green channel 5 × row and blue channel tag.
struct Ramp {
    uint8_t bytes[ARTWORK_THUMB_BYTES];
    explicit Ramp(uint8_t tag = 0);
};

// Polls cond every 10 ms for up to 30 s; true as soon as it holds.
template <typename Cond>
bool wait_for(Cond cond)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

// Waits until the cover of url is ready or failed; returns its state then.
ArtworkState settle(const std::string &url);

// A loopback HTTP listener that records the path of each request. A path given to serve()
// is answered at once with its body; any other request gets no answer until release()
// closes every connection (the client then sees the transfer fail).
class FixtureServer {
public:
    FixtureServer();
    ~FixtureServer();
    FixtureServer(const FixtureServer &) = delete;
    FixtureServer &operator=(const FixtureServer &) = delete;

    std::string origin() const;                 // "http://127.0.0.1:PORT"
    std::vector<std::string> paths();           // request paths in arrival order
    // Answers GET path with 200 and body from now on.
    void serve(const std::string &path, std::vector<uint8_t> body);
    // Closes the stalled connections accepted so far.
    void release();

private:
    void run();
    int listener_ = -1;
    int port_ = 0;
    int stop_pipe_[2] = {-1, -1};
    std::mutex mu_;                             // protects paths_, files_ and clients_
    std::vector<std::string> paths_;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files_;
    std::vector<int> clients_;
    std::thread thread_;
};
