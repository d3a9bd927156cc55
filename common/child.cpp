// child: the read loop over a started program's output and its reaping.
#include "common/child.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How often the program's end is checked while its pipe is quiet.
constexpr int QUIET_CHECK_MS = 50;

int reap(pid_t pid)
{
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) == pid)
            return status;
        if (errno != EINTR)
            return -1;
    }
}

}  // namespace

int child_collect(pid_t pid, int fd, ChildSink sink, void *user)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    bool ended = false;
    int status = 0;
    char block[65536];
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n > 0) {
            if (!sink(std::string_view(block, static_cast<size_t>(n)), user)) {
                if (!ended)
                    kill(pid, SIGTERM);
                break;
            }
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        // Empty for now. Once the program has ended, what it wrote has been read: any
        // other holder of the write end is not ours to wait for.
        if (ended)
            break;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            ended = true;
            continue;
        }
        if (r < 0 && errno != EINTR)
            return -1;
        struct pollfd p {fd, POLLIN, 0};
        poll(&p, 1, QUIET_CHECK_MS);
    }
    return ended ? status : reap(pid);
}
