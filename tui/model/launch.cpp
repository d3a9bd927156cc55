// launch: the double fork that starts the desktop application.
#include "tui/model/launch.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

#include "common/session.h"
#include "common/str.h"

namespace {
// Longest /proc/self/exe target read.
constexpr size_t LAUNCH_EXE_MAX = 4080;
// How long the desktop program is watched after its start: ending with an error within
// this time means it could not open (no display, missing library).
constexpr int LAUNCH_WATCH_MS = 5000;
constexpr int LAUNCH_WATCH_STEP_MS = 50;

// Bytes the watcher writes into the pipe, one per launch.
constexpr char LAUNCH_BYTE_STARTED = 'S';
constexpr char LAUNCH_BYTE_NOT_FOUND = 'N';
constexpr char LAUNCH_BYTE_FAILED = 'F';

// The launch being watched; UI thread only.
struct LaunchWatch {
    int fd = -1;          // read end of the watcher's pipe, non-blocking; -1: none
    pid_t watcher = -1;   // the first child, reaped once its byte or end has come
};
LaunchWatch g_launch;
// First children of earlier launches still to reap (a launch replaced by a new one).
pid_t g_launch_orphans[8];
int g_launch_orphan_count = 0;
} // namespace

bool launch_program_path(const char *exe_path, char *out, size_t size)
{
    str_copy(out, size, "");
    const char *slash = exe_path != nullptr ? strrchr(exe_path, '/') : nullptr;
    if (slash == nullptr)
        return false;
    int dir_length = static_cast<int>(slash - exe_path + 1);
    if (!str_format(out, size, "%.*stunora", dir_length, exe_path)) {
        str_copy(out, size, "");
        return false;
    }
    return true;
}

namespace {
// The grandchild: only async-signal-safe calls from here to the exec (the parent has
// other threads).
[[noreturn]] void launch_exec(const char *path)
{
    setsid();
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        if (null_fd > 2)
            close(null_fd);
    }
    // Nothing of ours leaks into the desktop application: no terminal, socket or pipe
    // descriptor, no ignored SIGPIPE, no blocked signal.
    syscall(SYS_close_range, 3U, ~0U, 0U);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (path[0] != '\0')
        execl(path, "tunora", static_cast<char *>(nullptr));
    execlp("tunora", "tunora", static_cast<char *>(nullptr));
    _exit(127);
}

// The first child: starts the desktop program as its own child, watches it for
// LAUNCH_WATCH_MS and writes what became of it into fd, then exits, leaving the program
// to init. Only async-signal-safe calls (the parent has other threads).
[[noreturn]] void launch_watch(const char *path, int fd)
{
    pid_t grandchild = fork();
    if (grandchild == 0)
        launch_exec(path);
    char outcome = LAUNCH_BYTE_FAILED;
    if (grandchild > 0) {
        outcome = LAUNCH_BYTE_STARTED;
        for (int waited = 0; waited < LAUNCH_WATCH_MS; waited += LAUNCH_WATCH_STEP_MS) {
            int status = 0;
            if (waitpid(grandchild, &status, WNOHANG) == grandchild) {
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    outcome = LAUNCH_BYTE_STARTED;
                else if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
                    outcome = LAUNCH_BYTE_NOT_FOUND;
                else
                    outcome = LAUNCH_BYTE_FAILED;
                break;
            }
            struct timespec step = {0, LAUNCH_WATCH_STEP_MS * 1000000L};
            nanosleep(&step, nullptr);
        }
    }
    ssize_t ignored = write(fd, &outcome, 1);
    (void)ignored;
    _exit(0);
}

// Reaps the first children of replaced launches that have ended.
void launch_reap_orphans()
{
    for (int i = 0; i < g_launch_orphan_count;) {
        int status;
        if (waitpid(g_launch_orphans[i], &status, WNOHANG) != 0)
            g_launch_orphans[i] = g_launch_orphans[--g_launch_orphan_count];
        else
            i++;
    }
}

// Stops watching the current launch; its first child is reaped later.
void launch_forget()
{
    if (g_launch.fd >= 0)
        close(g_launch.fd);
    if (g_launch.watcher > 0) {
        launch_reap_orphans();
        if (g_launch_orphan_count < static_cast<int>(sizeof g_launch_orphans / sizeof g_launch_orphans[0]))
            g_launch_orphans[g_launch_orphan_count++] = g_launch.watcher;
    }
    g_launch = LaunchWatch{};
}
} // namespace

LaunchOutcome launch_poll()
{
    launch_reap_orphans();
    if (g_launch.fd < 0)
        return LAUNCH_IDLE;
    char byte = 0;
    ssize_t n = read(g_launch.fd, &byte, 1);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return LAUNCH_WATCHING;
    close(g_launch.fd);
    g_launch.fd = -1;
    // The watcher exits right after its byte.
    int status = 0;
    while (waitpid(g_launch.watcher, &status, 0) < 0 && errno == EINTR) {
    }
    g_launch.watcher = -1;
    if (n == 1 && byte == LAUNCH_BYTE_NOT_FOUND)
        return LAUNCH_NOT_FOUND;
    if (n == 1 && byte == LAUNCH_BYTE_STARTED)
        return LAUNCH_STARTED;
    return LAUNCH_FAILED;
}

bool launch_desktop_app()
{
    session_remove();
    launch_forget();

    char exe[LAUNCH_EXE_MAX + 1];
    char path[LAUNCH_EXE_MAX + 16] = "";
    ssize_t n = readlink("/proc/self/exe", exe, LAUNCH_EXE_MAX);
    if (n > 0) {
        exe[n] = '\0';
        launch_program_path(exe, path, sizeof path);
    }

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        launch_watch(path, fds[1]);
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    g_launch.fd = fds[0];
    g_launch.watcher = child;
    return true;
}
