// Reading a started program's output: everything it wrote arrives, its exit status is
// kept, a refusing reader stops it, and a stray holder of the pipe's write end (another
// process started at the same moment) does not hold the reader until it exits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "common/child.h"

namespace {

struct Started {
    pid_t pid;
    int read_fd;
};

// Runs /bin/sh -c script with its standard output on a new pipe.
Started start_shell(const char *script)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {-1, -1};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        execl("/bin/sh", "sh", "-c", script, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

bool append(std::string_view block, void *user)
{
    static_cast<std::string *>(user)->append(block);
    return true;
}

TEST(ChildCollect, OutputAndStatusArriveWhole)
{
    struct Case {
        const char *script;
        size_t size;
        int exit_code;
    } cases[] = {
        {"printf hello", 5, 0},
        {"exit 3", 0, 3},
        // More than a pipe holds: the reader must keep the writer going.
        {"head -c 300000 /dev/zero; exit 1", 300000, 1},
    };
    for (const Case &c : cases) {
        Started s = start_shell(c.script);
        ASSERT_GT(s.pid, 0);
        std::string out;
        int status = child_collect(s.pid, s.read_fd, append, &out);
        close(s.read_fd);
        EXPECT_EQ(out.size(), c.size) << c.script;
        ASSERT_TRUE(WIFEXITED(status)) << c.script;
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << c.script;
    }
}

TEST(ChildCollect, ARefusedBlockStopsTheProgram)
{
    Started s = start_shell("while :; do echo more; done");
    ASSERT_GT(s.pid, 0);
    int blocks = 0;
    int status = child_collect(
        s.pid, s.read_fd, [](std::string_view, void *user) { return ++*static_cast<int *>(user) < 3; }, &blocks);
    close(s.read_fd);
    EXPECT_EQ(blocks, 3);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(waitpid(s.pid, nullptr, WNOHANG), -1) << "the program was reaped";
}

TEST(ChildCollect, AStrayCopyOfTheWriteEndDoesNotHoldTheReader)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The program writes and ends at once; a second process, started in the same window
    // and inheriting the write end, lives on.
    pid_t writer = fork();
    if (writer == 0) {
        dup2(fds[1], 1);
        execl("/bin/sh", "sh", "-c", "printf done", static_cast<char *>(nullptr));
        _exit(127);
    }
    pid_t stray = fork();
    if (stray == 0) {
        execl("/bin/sleep", "sleep", "60", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    auto start = std::chrono::steady_clock::now();
    std::string out;
    int status = child_collect(writer, fds[0], append, &out);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kill(stray, SIGKILL);
    waitpid(stray, nullptr, 0);
    close(fds[0]);
    EXPECT_EQ(out, "done");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Waiting for the end of the pipe would take the stray's 60 s.
    EXPECT_LT(seconds, 30.0);
}

}  // namespace
