// Terminal session: the output buffer and its flush, and the real take-over, restore and
// event wait on a pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "tests/support/pty_terminal.h"
#include "tui/term/screen.h"
#include "tui/term/terminal.h"
#include "common/wake.h"

namespace {

// Armed by a test: the next tcsetattr that puts the terminal in raw mode is followed at
// once by a SIGTERM, as if one arrived at that moment. When SIGTERM still has its
// default action then, the signal is not sent (it would end the test program) and
// g_raw_without_handler is set instead.
std::atomic<bool> g_sigterm_after_raw{false};
std::atomic<bool> g_raw_without_handler{false};

} // namespace

// Stands in front of the C library's tcsetattr for the whole test program (the terminal
// code linked into it calls this one); does nothing more unless a test armed it.
extern "C" int tcsetattr(int fd, int action, const struct termios *attributes)
{
    using Real = int (*)(int, int, const struct termios *);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
    int result = real(fd, action, attributes);
    if (result == 0 && (attributes->c_lflag & ICANON) == 0 && g_sigterm_after_raw.exchange(false)) {
        struct sigaction current {};
        sigaction(SIGTERM, nullptr, &current);
        if (current.sa_handler == SIG_DFL)
            g_raw_without_handler = true;
        else
            raise(SIGTERM);
    }
    return result;
}

namespace {

std::string pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++)
        s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// Reads a pipe slowly until end of file, so that a big write blocks and is cut short.
std::string read_slowly(int fd)
{
    std::string got;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            got.append(chunk, static_cast<size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return got;
        }
    }
}

TEST(OutputBuffer, GrowsAndHandsOverEverything)
{
    std::string discard;
    terminal_out_take(&discard);
    std::string expected;
    for (int i = 0; i < 5000; i++) {
        std::string piece = std::to_string(i) + pattern(static_cast<size_t>(i % 97));
        terminal_out_write(piece.data(), piece.size());
        expected += piece;
    }
    ASSERT_GT(expected.size(), 3 * 65536u);
    EXPECT_EQ(terminal_out_pending_length(), expected.size());
    std::string taken;
    terminal_out_take(&taken);
    EXPECT_EQ(taken, expected);
    terminal_out_take(&taken);
    EXPECT_EQ(taken, "");
    EXPECT_EQ(terminal_out_pending_length(), 0u);
}

std::atomic<int> g_alarms{0};
void count_alarm(int)
{
    g_alarms++;
}

// Writes interrupted by signals (EINTR, or partial counts) are resumed until every byte
// is out.
TEST(OutputBuffer, FlushCompletesWritesInterruptedBySignals)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);

    // The reader must not take the signals: block them while it is created.
    sigset_t alarm_set, old_set;
    sigemptyset(&alarm_set);
    sigaddset(&alarm_set, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm_set, &old_set);
    std::string received;
    std::thread reader([&] { received = read_slowly(fds[0]); });
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);

    struct sigaction action {}, old_action {};
    action.sa_handler = count_alarm; // no SA_RESTART: writes fail with EINTR or come back short
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &old_action);
    struct itimerval every_ms {{0, 1000}, {0, 1000}}, off {};
    g_alarms = 0;
    setitimer(ITIMER_REAL, &every_ms, nullptr);

    std::string sent = pattern(4 << 20);
    terminal_out_write(sent.data(), sent.size());
    terminal_out_flush_fd(fds[1]);

    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old_action, nullptr);
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_GT(g_alarms.load(), 0) << "no signal arrived during the flush";
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

// A descriptor left non-blocking answers EAGAIN when full; the flush waits and goes on.
TEST(OutputBuffer, FlushCompletesOnNonBlockingDescriptor)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    std::string received;
    std::thread reader([&] { received = read_slowly(fds[0]); });
    std::string sent = pattern(1 << 20);
    terminal_out_write(sent.data(), sent.size());
    terminal_out_flush_fd(fds[1]);
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_TRUE(received == sent);
}

// Any other write error drops the rest; the buffer is empty afterwards either way.
TEST(OutputBuffer, FlushErrorDropsTheRest)
{
    signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    terminal_out_write("lost");
    terminal_out_flush_fd(fds[1]);
    close(fds[1]);
    std::string left;
    terminal_out_take(&left);
    EXPECT_EQ(left, "");
}

TEST_F(PtyTerminal, OpenTakesOverAndRestoreGivesBack)
{
    open_terminal();
    EXPECT_EQ(output(sizeof ENTER - 1), ENTER);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave_, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | IEXTEN | ISIG), 0u);
    EXPECT_EQ(raw.c_iflag & (BRKINT | INPCK | ISTRIP | ICRNL | IXON), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(raw.c_cc[VTIME], 0);

    terminal_restore();
    std::string all = output(sizeof ENTER - 1 + sizeof LEAVE - 1);
    EXPECT_EQ(all, std::string(ENTER) + LEAVE);
    termios back{};
    ASSERT_EQ(tcgetattr(slave_, &back), 0);
    EXPECT_EQ(back.c_lflag, original_.c_lflag);
    EXPECT_EQ(back.c_iflag, original_.c_iflag);
    EXPECT_EQ(back.c_oflag, original_.c_oflag);

    // A second restore does nothing: a mark written after it arrives right after the
    // first restore's bytes.
    terminal_restore();
    ASSERT_EQ(write(STDOUT_FILENO, "#", 1), 1);
    EXPECT_TRUE(received_last("#"));
    EXPECT_EQ(output(0), std::string(ENTER) + LEAVE + "#");
}

TEST_F(PtyTerminal, KeysArriveAsEventsWithoutSignals)
{
    open_terminal();
    type("\x03\x1b[1;5Aq");
    InputEvent e = next(1000);
    EXPECT_EQ(e.kind, EVENT_KEY);
    EXPECT_EQ(e.key, KEY_CHAR);
    EXPECT_STREQ(e.text, "c");
    EXPECT_EQ(e.ctrl, 1);
    e = next(1000);
    EXPECT_EQ(e.key, KEY_UP);
    EXPECT_EQ(e.ctrl, 1);
    e = next(1000);
    EXPECT_STREQ(e.text, "q");
    EXPECT_EQ(e.ctrl, 0);
}

TEST_F(PtyTerminal, LoneEscapeAfterTheWait)
{
    open_terminal();
    type("\x1b");
    // The sequence wait ends it, long before the caller's time-out.
    const int timeout = 30000;
    auto start = Clock::now();
    InputEvent e = next(timeout);
    long long ms = elapsed_ms(start);
    EXPECT_EQ(e.kind, EVENT_KEY);
    EXPECT_EQ(e.key, KEY_ESCAPE);
    EXPECT_EQ(e.alt, 0);
    EXPECT_GE(ms, 25);
    EXPECT_LT(ms, timeout);
}

TEST_F(PtyTerminal, SequenceSplitAcrossReadsWithinTheWait)
{
    open_terminal();
    std::thread writer([this] {
        type("\xe2\x99");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        type("\xab\x1b");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        type("x");
    });
    InputEvent first = next(1000);
    InputEvent second = next(1000);
    writer.join();
    EXPECT_EQ(first.key, KEY_CHAR);
    EXPECT_STREQ(first.text, "\xe2\x99\xab");
    EXPECT_EQ(second.key, KEY_CHAR);
    EXPECT_STREQ(second.text, "x");
    EXPECT_EQ(second.alt, 1);
}

TEST_F(PtyTerminal, TimeoutWithoutInput)
{
    open_terminal();
    auto start = Clock::now();
    InputEvent e{};
    EXPECT_EQ(terminal_next_event(&e, 100), 0);
    EXPECT_EQ(e.kind, EVENT_NONE);
    EXPECT_GE(elapsed_ms(start), 90);
}

TEST_F(PtyTerminal, WakeEndsTheWaitAtOnce)
{
    ASSERT_TRUE(wake_open());
    open_terminal();
    std::thread helper = after_ms(20, wake_signal);
    const int timeout = 30000;
    auto start = Clock::now();
    InputEvent e{};
    int got = terminal_next_event(&e, timeout);
    long long ms = elapsed_ms(start);
    helper.join();
    EXPECT_EQ(got, 0);
    EXPECT_EQ(e.kind, EVENT_NONE);
    EXPECT_GE(ms, 15);
    EXPECT_LT(ms, timeout);
    // The descriptor was drained: the next wait runs its whole time-out.
    start = Clock::now();
    EXPECT_EQ(terminal_next_event(&e, 60), 0);
    EXPECT_GE(elapsed_ms(start), 50);
}

TEST_F(PtyTerminal, SignalsBecomeEvents)
{
    ASSERT_TRUE(wake_open());
    open_terminal();
    std::thread helper = after_ms(20, [] { kill(getpid(), SIGWINCH); });
    // The signal ends the wait, long before its time-out.
    const int timeout = 30000;
    auto start = Clock::now();
    InputEvent e = next(timeout);
    helper.join();
    EXPECT_EQ(e.kind, EVENT_RESIZE);
    EXPECT_LT(elapsed_ms(start), timeout);
    // A resize is reported once.
    EXPECT_EQ(next(30).kind, EVENT_NONE);
    terminal_restore();

    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        open_terminal(); // clears the flags of the previous round
        raise(sig);
        EXPECT_EQ(next(1000).kind, EVENT_QUIT) << sig;
        EXPECT_EQ(next(1000).kind, EVENT_QUIT) << sig; // and stays reported
        terminal_restore();
    }
}

TEST_F(PtyTerminal, SigtermAsTheTerminalGoesRawIsAQuit)
{
    signal(SIGTERM, SIG_DFL);
    termios before {};
    ASSERT_EQ(tcgetattr(slave_, &before), 0);
    g_raw_without_handler = false;
    g_sigterm_after_raw = true;
    open_terminal();
    EXPECT_FALSE(g_sigterm_after_raw.load()) << "the terminal never went raw";
    EXPECT_FALSE(g_raw_without_handler.load()) << "a SIGTERM here would leave the terminal raw";
    EXPECT_EQ(next(1000).kind, EVENT_QUIT);
    terminal_restore();
    termios after {};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// A frame takes the size of the terminal on standard output; a size of zero (a terminal
// that does not know its size) gives 80 x 24.
TEST_F(PtyTerminal, FrameTakesTheTerminalSize)
{
    const struct {
        unsigned short columns, rows;
        int width, height;
    } cases[] = {{123, 45, 123, 45}, {1, 1, 1, 1}, {0, 0, 80, 24}, {100, 0, 80, 24}, {90, 30, 90, 30}};
    for (const auto &c : cases) {
        struct winsize ws {};
        ws.ws_col = c.columns;
        ws.ws_row = c.rows;
        ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
        screen_begin_frame();
        EXPECT_EQ(screen_width(), c.width) << c.columns << "x" << c.rows;
        EXPECT_EQ(screen_height(), c.height) << c.columns << "x" << c.rows;
    }
}

TEST_F(PtyTerminal, HangUpEndsInput)
{
    open_terminal();
    output(sizeof ENTER - 1);
    stop_reader();
    close(master_);
    master_ = -1;
    EXPECT_EQ(next(2000).kind, EVENT_QUIT);
}

} // namespace

namespace {

// The graphics queries go out once; the answers are kept, never reported as input, and
// the wait ends when the device attributes (always answered last) arrive.
TEST_F(PtyTerminal, GraphicsAnswersAreKeptNotTyped)
{
    open_terminal();
    EXPECT_FALSE(terminal_graphics_known().queried);
    terminal_query_graphics();
    terminal_query_graphics();
    const std::string query = "\x1b_Gi=4207,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[?1;1;0S\x1b[c";
    ASSERT_TRUE(received(query));
    std::string all = output(0);
    EXPECT_EQ(all.find(query), all.rfind(query)) << "sent twice";

    type("\x1b_Gi=4207;OK\x1b\\\x1b[6;18;9t\x1b[?1;0;1024S\x1b[?62;4;22c" "q");
    InputEvent e = next(1000);
    EXPECT_EQ(e.kind, EVENT_NONE);   // the answers end the wait, with no event
    TerminalGraphics g = terminal_graphics();
    EXPECT_TRUE(g.answered);
    EXPECT_TRUE(g.kitty);
    EXPECT_TRUE(g.sixel);
    EXPECT_EQ(g.cell_width, 9);
    EXPECT_EQ(g.cell_height, 18);
    EXPECT_EQ(g.colors, 1024);
    e = next(1000);
    EXPECT_EQ(e.kind, EVENT_KEY);
    EXPECT_STREQ(e.text, "q");
}

// A terminal that knows neither query answers only the device attributes.
TEST_F(PtyTerminal, GraphicsWithoutSupport)
{
    open_terminal();
    terminal_query_graphics();
    type("\x1b[?1;2c");
    EXPECT_EQ(next(1000).kind, EVENT_NONE);
    TerminalGraphics g = terminal_graphics_known();
    EXPECT_TRUE(g.answered);
    EXPECT_FALSE(g.kitty);
    EXPECT_FALSE(g.sixel);
}

} // namespace
