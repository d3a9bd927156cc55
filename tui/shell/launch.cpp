// launch: the double fork that starts the desktop application.
#include "tui/shell/launch.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/session.h"
#include "common/str.h"

// Longest /proc/self/exe target read.
static constexpr size_t LAUNCH_EXE_MAX = 4080;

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

// The grandchild: only async-signal-safe calls from here to the exec (the parent has
// other threads).
[[noreturn]] static void launch_exec(const char *path)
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

bool launch_desktop_app()
{
    session_remove();

    char exe[LAUNCH_EXE_MAX + 1];
    char path[LAUNCH_EXE_MAX + 16] = "";
    ssize_t n = readlink("/proc/self/exe", exe, LAUNCH_EXE_MAX);
    if (n > 0) {
        exe[n] = '\0';
        launch_program_path(exe, path, sizeof path);
    }

    pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0)
            launch_exec(path);
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
