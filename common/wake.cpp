// wake: an eventfd counter. Writers add 1; the UI thread reads it back to zero.
#include "common/wake.h"

#include <atomic>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
std::atomic<int> g_wake_fd{-1}; // set once by the UI thread, read by any thread
} // namespace

bool wake_open()
{
    if (g_wake_fd.load() >= 0)
        return true;
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return false;
    g_wake_fd.store(fd);
    return true;
}

void wake_close()
{
    int fd = g_wake_fd.exchange(-1);
    if (fd >= 0)
        close(fd);
}

void wake_signal()
{
    int fd = g_wake_fd.load();
    if (fd < 0)
        return;
    uint64_t one = 1;
    ssize_t n = write(fd, &one, sizeof one);
    (void)n; // a full counter already wakes the reader
}

int wake_fd()
{
    return g_wake_fd.load();
}

void wake_drain()
{
    int fd = g_wake_fd.load();
    if (fd < 0)
        return;
    uint64_t value;
    ssize_t n = read(fd, &value, sizeof value);
    (void)n;
}
