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

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>
#pragma GCC diagnostic pop

void Pixels::set(int x, int y, uint32_t colour)
{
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

static void append_bytes(void *context, void *data, int size)
{
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    auto *bytes = static_cast<uint8_t *>(data);
    out->insert(out->end(), bytes, bytes + size);
}

std::vector<uint8_t> encode_png(const Pixels &pixels)
{
    std::vector<uint8_t> out;
    stbi_write_png_to_func(append_bytes, &out, pixels.width, pixels.height, 3, pixels.rgb.data(),
                           pixels.width * 3);
    return out;
}

std::vector<uint8_t> encode_jpeg(const Pixels &pixels, int quality)
{
    std::vector<uint8_t> out;
    stbi_write_jpg_to_func(append_bytes, &out, pixels.width, pixels.height, 3, pixels.rgb.data(),
                           quality);
    return out;
}

std::vector<uint8_t> encode_bmp(const Pixels &pixels)
{
    std::vector<uint8_t> out;
    stbi_write_bmp_to_func(append_bytes, &out, pixels.width, pixels.height, 3, pixels.rgb.data());
    return out;
}

uint32_t thumb_at(const uint8_t thumb[ARTWORK_THUMB_BYTES], int x, int y)
{
    const uint8_t *p = thumb + (y * ARTWORK_THUMB_SIDE + x) * 3;
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

bool colour_near(uint32_t a, uint32_t b, int tolerance)
{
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
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8;
}

Ramp::Ramp(uint8_t tag)
{
    for (int y = 0; y < ARTWORK_THUMB_SIDE; y++) {
        for (int x = 0; x < ARTWORK_THUMB_SIDE; x++) {
            uint8_t *p = bytes + (y * ARTWORK_THUMB_SIDE + x) * 3;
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
    return artwork_state(url.c_str());
}

FixtureServer::FixtureServer()
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    listen(listener_, 64);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (pipe(stop_pipe_) != 0)
        std::abort();
    thread_ = std::thread([this] { run(); });
}

FixtureServer::~FixtureServer()
{
    char byte = 1;
    if (write(stop_pipe_[1], &byte, 1) != 1)
        std::abort();
    thread_.join();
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
    files_.emplace_back(path, std::move(body));
}

void FixtureServer::release()
{
    std::lock_guard lock(mu_);
    for (int fd : clients_) {
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }
    clients_.clear();
}

// Accepts connections and reads each request's head; answers the served paths only.
void FixtureServer::run()
{
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            return;
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::string head;
        char buf[1024];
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
        std::string path = second != std::string::npos ? head.substr(first + 1, second - first - 1) : "";
        std::lock_guard lock(mu_);
        paths_.push_back(path);
        auto file = std::find_if(files_.begin(), files_.end(), [&](const auto &f) { return f.first == path; });
        if (file == files_.end()) {
            clients_.push_back(fd);
            continue;
        }
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                            std::to_string(file->second.size()) + "\r\nConnection: close\r\n\r\n";
        reply.append(file->second.begin(), file->second.end());
        size_t sent = 0;
        while (sent < reply.size()) {
            ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        close(fd);
    }
}
