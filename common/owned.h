// owned: move-only owners for C handles.
//
// OwnedPtr<T, free_fn> holds one pointer from a C library and releases it with that
// library's own function; copying is impossible, so a handle can never be freed twice.
// OwnedFd does the same for file descriptors.
#pragma once

#include <memory>
#include <unistd.h>
#include <utility>

template <auto Free>
struct OwnedDeleter {
    template <typename T>
    void operator()(T *p) const
    {
        if (p != nullptr)
            Free(p);
    }
};

template <typename T, auto Free>
using OwnedPtr = std::unique_ptr<T, OwnedDeleter<Free>>;

class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFd &operator=(OwnedFd &&other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.fd_, -1));
        return *this;
    }
    OwnedFd(const OwnedFd &) = delete;
    OwnedFd &operator=(const OwnedFd &) = delete;
    ~OwnedFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};
