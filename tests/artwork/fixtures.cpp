// Image fixtures, waiting helpers and a stalling HTTP listener for the artwork tests.
#include "fixtures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <csetjmp>

#include <png.h>
#include <turbojpeg.h>

// Builds test images in memory as PNG, JPEG or BMP bytes, decodes them back for reference, and
// runs a small loopback HTTP server that hands such bytes to a client. Encoders read a Pixels
// buffer of packed 0xRRGGBB triples and return an empty vector when the library reports an error.
// The server runs one background thread that accepts connections one at a time; it shares the
// request log, served bodies and held sockets with the caller under one mutex. Destruction stops
// and joins that thread before any descriptor it uses is closed.
void Pixels::set(int x, int y, uint32_t colour)
{
    // Widening y first makes the whole offset size_t arithmetic. With width 10, pixel (3, 2)
    // starts at byte (2 * 10 + 3) * 3 = 69. Coordinates are not checked, so they must lie inside
    // the image.
    uint8_t *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    p[0] = colour >> 16 & 0xff;
    p[1] = colour >> 8 & 0xff;
    p[2] = colour & 0xff;
}

uint32_t Pixels::at(int x, int y) const
{
    const uint8_t *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

std::vector<uint8_t> encode_png(const Pixels &pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixels.width);
    image.height = static_cast<png_uint_32>(pixels.height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // The first pass only measures: it stores the encoded size in size, which then fixes the
    // buffer for the real write. Row stride 0 means tightly packed rows, which is how Pixels
    // stores them.
    if (!png_image_write_get_memory_size(image, size, 0, pixels.rgb.data(), 0, nullptr))
        return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.rgb.data(), 0, nullptr))
        return {};
    // The write updates size to the bytes actually produced, so the vector is cut to match.
    out.resize(size);
    return out;
}

// Uses libpng's full writer, because the simplified one cannot choose bit depth, palette or
// interlacing. Samples are first built one byte at a time per pixel, then packed if the depth is
// below 8, and all rows are handed over together.
std::vector<uint8_t> encode_png_as(const Pixels &pixels, int colour_type, int bit_depth, bool interlaced)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, for example for a colour type and bit depth that
    // do not go together. The caller then gets an empty vector.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, [](png_structp p, png_bytep data, size_t size) {
        auto *o = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + size);
    }, nullptr);
    const int w = pixels.width, h = pixels.height;
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), bit_depth, colour_type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<uint32_t> palette;
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        // Collects distinct colours in order of first appearance; a colour's position here is the
        // index written for its pixels below.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (std::find(palette.begin(), palette.end(), pixels.at(x, y)) == palette.end())
                    palette.push_back(pixels.at(x, y));
        std::vector<png_color> entries;
        for (uint32_t c : palette)
            entries.push_back({static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
        // The palette must be set before png_write_info, which writes the chunks that precede the
        // image data.
        png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
    }
    png_write_info(png, info);
    // Palette and plain grey images both carry one sample per pixel.
    const int channels = colour_type == PNG_COLOR_TYPE_RGB ? 3 : colour_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    const int bytes_per_sample = bit_depth == 16 ? 2 : 1;
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; y++) {
        std::vector<uint8_t> samples;
        for (int x = 0; x < w; x++) {
            uint32_t c = pixels.at(x, y);
            uint8_t rgb[3] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
            if (colour_type == PNG_COLOR_TYPE_PALETTE) {
                samples.push_back(static_cast<uint8_t>(std::find(palette.begin(), palette.end(), c) - palette.begin()));
                continue;
            }
            for (int k = 0; k < channels; k++) {
                // Colour layouts copy red, green and blue and then add alpha; grey layouts take
                // red as the grey level. Alpha is 0x80 in both.
                uint8_t v = channels >= 3 ? (k < 3 ? rgb[k] : 0x80) : (k == 0 ? rgb[0] : 0x80);
                // At 16 bits the byte is written twice, so 0x5a becomes 0x5a5a and its high byte
                // is still the original value.
                for (int b = 0; b < bytes_per_sample; b++)
                    samples.push_back(v);
            }
        }
        if (bit_depth < 8) {   // pack grey or index samples, most significant bits first
            // Rounds up to whole bytes: 37 pixels at 2 bits need (74 + 7) / 8 = 10 bytes.
            std::vector<uint8_t> packed((static_cast<size_t>(w) * bit_depth + 7) / 8, 0);
            for (int x = 0; x < w; x++) {
                // Grey keeps its top bits, so 0xaa at 2 bits becomes 2, while a palette index is
                // already a small number and must not be shifted.
                int v = colour_type == PNG_COLOR_TYPE_GRAY ? samples[x] >> (8 - bit_depth) : samples[x];
                size_t bit = static_cast<size_t>(x) * bit_depth;
                // At 2 bits, pixel 5 starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4. The
                // OR relies on the buffer starting at zero.
                packed[bit / 8] |= static_cast<uint8_t>(v << (8 - bit_depth - bit % 8));
            }
            samples = packed;
        }
        rows[y] = samples;
    }
    std::vector<png_bytep> pointers;
    for (auto &r : rows)
        pointers.push_back(r.data());
    // Takes every row at once because Adam7 passes revisit the whole image; rows must therefore
    // stay alive until this returns.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {
// Compresses with TurboJPEG from any pixel format.
std::vector<uint8_t> tj_encode(const uint8_t *samples, int width, int height, int format, int subsampling,
                               int quality, int flags)
{
    tjhandle tj = tjInitCompress();
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> out;
    // A null buffer lets TurboJPEG allocate the output, which is why it is released with tjFree
    // after copying. Pitch 0 means unpadded rows.
    if (tjCompress2(tj, samples, width, 0, height, format, &buffer, &size, subsampling, quality, flags) == 0)
        out.assign(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(tj);
    return out;
}
} // namespace

std::vector<uint8_t> encode_jpeg(const Pixels &pixels, int quality)
{
    // Full-resolution colour for high qualities, halved colour otherwise, as encoders do.
    int subsampling = quality >= 90 ? TJSAMP_444 : TJSAMP_420;
    return tj_encode(pixels.rgb.data(), pixels.width, pixels.height, TJPF_RGB, subsampling, quality, 0);
}

std::vector<uint8_t> encode_cmyk_jpeg(const std::vector<uint8_t> &cmyk, int width, int height)
{
    return tj_encode(cmyk.data(), width, height, TJPF_CMYK, TJSAMP_444, 95, 0);
}

std::vector<uint8_t> encode_progressive_jpeg(const Pixels &pixels, int quality)
{
    return tj_encode(pixels.rgb.data(), pixels.width, pixels.height, TJPF_RGB, TJSAMP_420, quality,
                     TJFLAG_PROGRESSIVE);
}

// 24-bit bottom-up BMP: a 14-byte file header, a 40-byte info header, rows padded to 4.
std::vector<uint8_t> encode_bmp(const Pixels &pixels)
{
    // Rounds the row size up to a multiple of 4: 10 pixels take 30 bytes, and (30 + 3) & ~3 gives
    // 32.
    size_t stride = (static_cast<size_t>(pixels.width) * 3 + 3) & ~size_t{3};
    size_t data = stride * pixels.height;
    std::vector<uint8_t> out(54 + data, 0);
    // Writes little-endian regardless of the host's byte order, as BMP requires.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<uint32_t>(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(pixels.width));
    put32(22, static_cast<uint32_t>(pixels.height));
    out[26] = 1;
    out[28] = 24;
    put32(34, static_cast<uint32_t>(data));
    for (int y = 0; y < pixels.height; y++) {
        // Rows are stored bottom-up, so image row 0 lands in the last stride. Padding bytes keep
        // the zeros from the allocation.
        uint8_t *row = &out[54 + stride * (pixels.height - 1 - y)];
        for (int x = 0; x < pixels.width; x++) {
            uint32_t c = pixels.at(x, y);
            // BMP stores blue first, the reverse of Pixels.
            row[x * 3] = c & 0xff;
            row[x * 3 + 1] = c >> 8 & 0xff;
            row[x * 3 + 2] = c >> 16 & 0xff;
        }
    }
    return out;
}

Pixels decode_full(const std::vector<uint8_t> &bytes)
{
    // The length test comes first because the signature check reads 8 bytes. Anything without a
    // PNG signature is tried as a JPEG.
    if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
            return Pixels(0, 0);
        image.format = PNG_FORMAT_RGB;
        Pixels p(static_cast<int>(image.width), static_cast<int>(image.height));
        if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr))
            return Pixels(0, 0);
        return p;
    }
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, space = 0;
    Pixels p(0, 0);
    if (tjDecompressHeader3(tj, bytes.data(), bytes.size(), &w, &h, &sub, &space) == 0) {
        // The header supplies the dimensions needed to size the buffer; p stays 0 x 0 unless the
        // full decode also succeeds.
        Pixels full(w, h);
        if (tjDecompress2(tj, bytes.data(), bytes.size(), full.rgb.data(), w, 0, h, TJPF_RGB, 0) == 0)
            p = std::move(full);
    }
    tjDestroy(tj);
    return p;
}

uint32_t thumb_at(const uint8_t thumb[ARTWORK_THUMB_BYTES], int x, int y)
{
    const uint8_t *p = thumb + (y * ARTWORK_THUMB_SIDE + x) * 3;
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

bool colour_near(uint32_t a, uint32_t b, int tolerance)
{
    // Compares blue, green and red in turn; a difference equal to tolerance still passes.
    for (int shift = 0; shift <= 16; shift += 8) {
        int ca = static_cast<int>(a >> shift & 0xff);
        int cb = static_cast<int>(b >> shift & 0xff);
        if (std::abs(ca - cb) > tolerance)
            return false;
    }
    return true;
}

uint32_t rg(int r, int g)
{
    // For example, rg(207, 27) is 0xcf1b00. Both arguments must be within 0 to 255, or green would
    // spill into red.
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8;
}

Ramp::Ramp(uint8_t tag)
{
    for (int y = 0; y < ARTWORK_THUMB_SIDE; y++) {
        for (int x = 0; x < ARTWORK_THUMB_SIDE; x++) {
            uint8_t *p = bytes + (y * ARTWORK_THUMB_SIDE + x) * 3;
            // With a side of 48 the largest value is 5 * 47 = 235, so no channel wraps and each
            // column and row stays distinguishable.
            p[0] = static_cast<uint8_t>(5 * x);
            p[1] = static_cast<uint8_t>(5 * y);
            p[2] = tag;
        }
    }
}

ArtworkState settle(const std::string &url)
{
    wait_for([&] {
        ArtworkState s = artwork_state(url.c_str());
        return s == ARTWORK_READY || s == ARTWORK_FAILED;
    });
    // Reads the state again instead of assuming success: if wait_for runs out of time, the result
    // can be neither ready nor failed.
    return artwork_state(url.c_str());
}

FixtureServer::FixtureServer()
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel pick a free port, which getsockname reports below, so servers can
    // run side by side.
    addr.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    listen(listener_, 64);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (pipe(stop_pipe_) != 0)
        std::abort();
    // Started last because run() uses the listener and the stop pipe at once. The socket is
    // already listening, so clients can connect as soon as the constructor returns.
    thread_ = std::thread([this] { run(); });
}

FixtureServer::~FixtureServer()
{
    char byte = 1;
    // The byte makes the pipe readable, which wakes the thread from its unlimited poll.
    if (write(stop_pipe_[1], &byte, 1) != 1)
        std::abort();
    thread_.join();
    // Runs after the join, so the thread can no longer add a connection that would be left open.
    release();
    close(listener_);
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
}

std::string FixtureServer::origin() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> FixtureServer::paths()
{
    std::lock_guard lock(mu_);
    return paths_;
}

void FixtureServer::serve(const std::string &path, std::vector<uint8_t> body)
{
    std::lock_guard lock(mu_);
    // Lookup takes the first match, so a path registered twice keeps its first body. Requests
    // already stalled are not answered by a later call.
    files_.emplace_back(path, std::move(body));
}

void FixtureServer::release()
{
    std::lock_guard lock(mu_);
    for (int fd : clients_) {
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }
    // Forgets the descriptors so that a second release(), such as the destructor's, does not close
    // them again.
    clients_.clear();
}

// Accepts connections and reads each request's head; answers the served paths only.
void FixtureServer::run()
{
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        // Checked before accepting, so a stop request wins over waiting connections.
        if (fds[1].revents != 0)
            return;
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::string head;
        char buf[1024];
        // Searches the whole accumulated head, since the blank line that ends it can be split
        // across two reads. Each wait is limited to 5 seconds.
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd one = {fd, POLLIN, 0};
            if (poll(&one, 1, 5000) <= 0)
                break;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            head.append(buf, static_cast<size_t>(n));
        }
        size_t first = head.find(' ');
        size_t second = first == std::string::npos ? first : head.find(' ', first + 1);
        // In "GET /a.png HTTP/1.1" the spaces are at 3 and 10, giving 6 characters from position
        // 4: "/a.png". A head without two spaces is recorded as an empty path.
        std::string path = second != std::string::npos ? head.substr(first + 1, second - first - 1) : "";
        // One lock covers logging the path and storing the socket, so once paths() shows a stalled
        // request, release() is certain to close it.
        std::lock_guard lock(mu_);
        paths_.push_back(path);
        auto file = std::find_if(files_.begin(), files_.end(), [&](const auto &f) { return f.first == path; });
        if (file == files_.end()) {
            // The socket stays open and now belongs to clients_; release() closes it.
            clients_.push_back(fd);
            continue;
        }
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                            std::to_string(file->second.size()) + "\r\nConnection: close\r\n\r\n";
        reply.append(file->second.begin(), file->second.end());
        size_t sent = 0;
        while (sent < reply.size()) {
            // send may accept only part of the reply, hence the loop. MSG_NOSIGNAL turns a client
            // that hung up into an error return instead of a SIGPIPE that would end the test
            // process.
            ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        close(fd);
    }
}
