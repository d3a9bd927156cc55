// The shell: the title sequence, event routing, the frame, and turns of the loop on a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "tests/support/pty_terminal.h"
#include "tui/net/api.h"
#include "common/str.h"
#include "tui/model/account.h"
#include "tui/shell/app.h"
#include "tui/shell/app_state.h"
#include "tui/model/clock.h"
#include "tui/model/layout.h"
#include "tui/shell/frame.h"
#include "tui/shell/loop.h"
#include "tui/model/title.h"
#include "tui/model/toast.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/term/terminal.h"
#include "tui/ui/theme.h"

namespace {

std::string title_of(const char *title, const char *artist)
{
    char out[800];
    size_t n = title_format_sequence(title, artist, out, sizeof out);
    EXPECT_EQ(n, strlen(out));
    return out;
}

bool valid_utf8(const std::string &s)
{
    size_t pos = 0;
    while (pos < s.size()) {
        size_t used = 0;
        uint32_t cp = text_utf8_next(s.data() + pos, s.size() - pos, &used);
        if (cp == 0xFFFD)
            return false;
        pos += used;
    }
    return true;
}

TEST(Title, Sequence)
{
    const struct {
        const char *title;
        const char *artist;
        std::string expected;
    } cases[] = {
        {nullptr, nullptr, "\33]0;Tunora\a"},
        {"Nuit", "Orage", "\33]0;Nuit \xc2\xb7 Orage\a"},
        {"Nuit", nullptr, "\33]0;Nuit \xc2\xb7 \a"},
        // Control characters cannot end the sequence early or start another one.
        {"A\x1b]0;x\x07" "B", "C\nD", "\33]0;A ]0;x B \xc2\xb7 C D\a"},
        {"A\x7f" "B", "\xc2\x9b" "31m", "\33]0;A B \xc2\xb7   31m\a"},
        {"caf\xc3\xa9", "\xe2\x99\xab", "\33]0;caf\xc3\xa9 \xc2\xb7 \xe2\x99\xab\a"},
        // Bytes outside valid UTF-8 are blanked: a stray 0x80..0x9F byte is a C1 control
        // (0x9B: CSI, 0x9D: OSC) to a terminal that reads 8-bit controls.
        {"A\x9b" "31mB", "\x9d" "0;x\x9c", "\33]0;A 31mB \xc2\xb7  0;x \a"},
        {"\xe2\x9b" "31m", "\xc0\x9b" "1m", "\33]0;  31m \xc2\xb7   1m\a"},
        {"caf\xe9\x85", "\xed\xa0\x80", "\33]0;caf   \xc2\xb7    \a"},
        {"\xef\xbf\xbd", "\xf0\x9f\x8e\xb5", "\33]0;\xef\xbf\xbd \xc2\xb7 \xf0\x9f\x8e\xb5\a"},
        // Bidirectional controls, invisible format characters and Hangul fillers are
        // dropped, as from every cell: the title reads as the player bar does.
        {"\xe2\x80\xae" "Nuit\xe2\x81\xa6" "A\xe2\x81\xa9", "\xe2\x80\x8f" "Or\xd8\x9c" "age\xe2\x80\x8e",
         "\33]0;NuitA \xc2\xb7 Orage\a"},
        {"\xe2\x80\xaa" "a\xe2\x80\xab" "b\xe2\x80\xac" "c\xe2\x80\xad", "\xe2\x81\xa7" "d\xe2\x81\xa8",
         "\33]0;abc \xc2\xb7 d\a"},
        {"\xe1\x85\xa0\xe3\x85\xa4\xef\xbe\xa0", "x\xe2\x80\x8b" "y\xef\xbb\xbf", "\33]0; \xc2\xb7 xy\a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(title_of(c.title, c.artist), c.expected) << (c.title ? c.title : "(none)");
}

TEST(Title, LongTextIsCutAtACharacter)
{
    std::string title(598, 'a');
    title += "\xc3\xa9\xc3\xa9";
    std::string seq = title_of(title.c_str(), "artist");
    ASSERT_GE(seq.size(), 5u);
    EXPECT_EQ(seq.substr(0, 4), "\33]0;");
    EXPECT_EQ(seq.back(), '\a');
    std::string text = seq.substr(4, seq.size() - 5);
    EXPECT_EQ(text, std::string(598, 'a') + "\xc3\xa9");
    EXPECT_LE(seq.size(), 700u);
    EXPECT_TRUE(valid_utf8(text));

    title = std::string(599, 'a') + "\xc3\xa9";
    text = title_of(title.c_str(), "x");
    EXPECT_EQ(text, "\33]0;" + std::string(599, 'a') + "\a");
}

struct RouteCase {
    const char *name;
    InputEvent event;
    bool keeps_running;
};

InputEvent key_event(int key, const char *text, int ctrl, int alt)
{
    InputEvent e{};
    e.kind = EVENT_KEY;
    e.key = key;
    strcpy(e.text, text);
    e.ctrl = ctrl;
    e.alt = alt;
    return e;
}

InputEvent kind_event(int kind)
{
    InputEvent e{};
    e.kind = kind;
    return e;
}

TEST(Loop, RoutingQuitsOnlyOnQuitAndCtrlC)
{
    InputEvent click = kind_event(EVENT_MOUSE);
    click.column = 3;
    const RouteCase cases[] = {
        {"quit", kind_event(EVENT_QUIT), false},
        {"ctrl_c", key_event(KEY_CHAR, "c", 1, 0), false},
        {"alt_ctrl_c", key_event(KEY_CHAR, "c", 1, 1), false},
        {"plain_c", key_event(KEY_CHAR, "c", 0, 0), true},
        {"ctrl_d", key_event(KEY_CHAR, "d", 1, 0), true},
        {"escape", key_event(KEY_ESCAPE, "", 0, 0), true},
        {"resize", kind_event(EVENT_RESIZE), true},
        {"mouse", click, true},
    };
    for (const auto &c : cases) {
        g_app.running = 1;
        loop_route_event(c.event);
        EXPECT_EQ(g_app.running != 0, c.keeps_running) << c.name;
    }
}

TEST(Loop, ResizeRepaintsTheWholeScreen)
{
    screen_begin_frame_size(10, 2);
    screen_render();
    screen_begin_frame_size(10, 2);
    std::string bytes;
    terminal_out_take(&bytes);
    screen_render();
    terminal_out_take(&bytes);
    EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);

    loop_route_event(kind_event(EVENT_RESIZE));
    screen_begin_frame_size(10, 2);
    screen_render();
    terminal_out_take(&bytes);
    EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
}

// Signed out, the frame is the sign-in screen: the client's name centred on row 1 of a
// 24-row terminal, in the dark theme's colours.
TEST(Frame, SignInScreenInDarkTheme)
{
    if (isatty(STDOUT_FILENO))
        GTEST_SKIP() << "the frame takes the size of the terminal on standard output";
    theme_apply("dark", nullptr);
    frame_compose(); // no terminal: 80 x 24
    ASSERT_EQ(screen_width(), 80);
    ASSERT_EQ(screen_height(), 24);
    EXPECT_EQ(g_layout.columns, 80);
    EXPECT_EQ(g_layout.rows, 24);
    const int left = (80 - 8) / 2;
    const int top = 1;
    std::string row;
    for (int c = left; c < left + 8; c++)
        row += screen_cell(c, top)->text;
    EXPECT_EQ(row, "\xe2\x99\xab Tunora");
    EXPECT_EQ(screen_cell(left - 1, top)->text, std::string(" "));
    EXPECT_EQ(screen_cell(left + 8, top)->text, std::string(" "));
    EXPECT_EQ(screen_cell(left, top)->foreground, 0x1DB954u);
    EXPECT_EQ(screen_cell(left + 2, top)->foreground, 0x1DB954u);
    EXPECT_EQ(screen_cell(left + 2, top)->attributes & ATTR_BOLD, ATTR_BOLD);
    for (int r = 0; r < 24; r++) {
        EXPECT_EQ(screen_cell(0, r)->background, 0x121212u) << r;
        EXPECT_EQ(screen_cell(79, r)->background, 0x121212u) << r;
    }
    std::string discard;
    terminal_out_take(&discard);
}

// Turns of the loop on a terminal: each draws the frame and then waits for input up to
// the idle time-out; pending input or a helper's wake ends the wait at once.
class LoopOnTerminal : public PtyTerminal {
protected:
    void set_size(unsigned short columns, unsigned short rows)
    {
        struct winsize ws {};
        ws.ws_col = columns;
        ws.ws_row = rows;
        ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
    }

    // Runs one turn; returns how long it took (ms).
    long long timed_turn()
    {
        auto start = Clock::now();
        loop_turn();
        return elapsed_ms(start);
    }
};

TEST_F(LoopOnTerminal, TurnsDrawWaitAndFollowTheTerminal)
{
    set_size(40, 9);
    ASSERT_TRUE(wake_open());
    open_terminal();
    theme_apply("dark", nullptr);
    screen_invalidate();
    loop_want_frame();
    g_app.running = 1;

    // Nothing to read: the frame goes out, then the turn waits out the idle time-out.
    // 40 x 9 is below the minimum size: the frame is only the message asking for more.
    long long ms = timed_turn();
    EXPECT_TRUE(received("Agrandis la fen"));
    EXPECT_STREQ(screen_cell(1, 4)->text, "A");
    EXPECT_EQ(g_layout.columns, 40);
    EXPECT_EQ(g_layout.rows, 9);
    EXPECT_EQ(loop_input_wait_ms(), LOOP_IDLE_WAIT_MS);
    EXPECT_GE(ms, LOOP_IDLE_WAIT_MS - 10);

    // Input already there, or a helper's wake, ends the turn without the wait (a wait
    // so long that nothing else ends it while the test runs); neither stops the loop.
    const int endless = 30000;
    type("x");
    auto start = Clock::now();
    loop_turn_waiting(endless);
    EXPECT_LT(elapsed_ms(start), endless);
    wake_signal();
    start = Clock::now();
    loop_turn_waiting(endless);
    EXPECT_LT(elapsed_ms(start), endless);
    EXPECT_EQ(g_app.running, 1);

    // A resize: the turn that sees it marks the screen for a repaint, the next one
    // clears the terminal and draws the frame at the new size.
    set_size(30, 5);
    raise(SIGWINCH);
    clear_output();
    loop_turn();
    // That turn's frame already had the new size; wait until all of it has arrived.
    EXPECT_TRUE(received("\x1b[2J"));
    EXPECT_TRUE(received_last("\x1b[?2026l"));
    clear_output();
    type("y");
    loop_turn();
    EXPECT_TRUE(received("\x1b[2J"));
    EXPECT_TRUE(received("Agrandis la fen"));
    EXPECT_STREQ(screen_cell(0, 2)->text, "A");
    EXPECT_EQ(g_layout.columns, 30);
    EXPECT_EQ(g_layout.rows, 5);

    // Ctrl+C ends the loop after this turn.
    type("\x03");
    loop_turn();
    EXPECT_EQ(g_app.running, 0);
}

// A turn with nothing new composes no frame and writes nothing; what changes by itself
// (a toast appearing or running out, a time a drawing asked for) brings a frame and ends
// the wait in time, and so does input.
TEST_F(LoopOnTerminal, QuietTurnsComposeNothingUntilSomethingChanges)
{
    const std::string frame_start = "\x1b[?2026h";
    set_size(80, 24);
    ASSERT_TRUE(wake_open());
    open_terminal();
    theme_apply("dark", nullptr);
    g_app.running = 1;
    // Signed out: the session file's next try is far away.
    g_app.last_session_check = clock_now_ms() + LOOP_LONGEST_WAIT_MS;
    auto settle = [&] {
        loop_want_frame();
        loop_turn_waiting(0); // the frame asked for
        loop_turn_waiting(0); // one more, which finds no cell left to change
    };
    // Turns with nothing new write nothing: the marker written after them arrives alone
    // (once all that came before has arrived and been forgotten).
    auto quiet_turn = [&] {
        terminal_out_write("SYNC");
        terminal_out_flush();
        EXPECT_TRUE(received("SYNC"));
        clear_output();
        loop_turn_waiting(0);
        terminal_out_write("MARK");
        terminal_out_flush();
        EXPECT_TRUE(received("MARK"));
        return output(0) == "MARK";
    };
    settle();
    EXPECT_TRUE(received("Tunora"));
    EXPECT_TRUE(quiet_turn());
    EXPECT_TRUE(quiet_turn());

    const struct {
        const char *name;
        std::function<void(int64_t now)> change;
    } changes[] = {
        {"toast shown", [](int64_t now) { toast_show_at("Bonjour", TOAST_INFO, now); }},
        {"toast ran out", [](int64_t now) { toast_show_at("Bonjour", TOAST_INFO, now - TOAST_INFO_MS - 1); }},
        {"redraw asked", [](int64_t now) { clock_redraw_at(now); }},
    };
    for (const auto &c : changes) {
        settle();
        ASSERT_TRUE(quiet_turn()) << c.name;
        clear_output();
        c.change(clock_now_ms());
        loop_turn_waiting(0);
        EXPECT_TRUE(received(frame_start)) << c.name;
    }

    // The wait ends when the toast runs out or when a drawing asked for a frame, not at
    // the next minute or session try.
    settle();
    int64_t now = clock_now_ms();
    toast_show_at("Bonjour", TOAST_INFO, now - TOAST_INFO_MS + 40);
    settle();
    EXPECT_LE(loop_input_wait_ms(), 40);
    toast_show_at("Bonjour", TOAST_INFO, clock_now_ms() - TOAST_INFO_MS - 1);
    settle();
    ASSERT_TRUE(quiet_turn());
    clock_redraw_at(clock_now_ms() + 30);
    loop_turn_waiting(0); // nothing due yet: the asked time is only remembered
    EXPECT_LE(loop_input_wait_ms(), 30);

    // Input is shown in the frame of the next turn.
    settle();
    ASSERT_TRUE(quiet_turn());
    clear_output();
    type("x");
    loop_turn_waiting(LOOP_LONGEST_WAIT_MS);
    loop_turn_waiting(0);
    EXPECT_TRUE(received(frame_start));
}

} // namespace

namespace {
// A 401 on a signed-in session signs the client out locally once, without its token,
// with the reason for the sign-in screen; a later 401 changes nothing more.
char g_signed_out_message[200];
int g_signed_out_count;

void record_signed_out(const char *message)
{
    str_copy(g_signed_out_message, message);
    g_signed_out_count++;
}
} // namespace

TEST(Session, ExpiryRunsTheShellsSignOutOnce)
{
    // The sign-out deletes the session file: keep it away from the user's own.
    char config[] = "/tmp/tunora-shell-test-XXXXXX";
    ASSERT_NE(mkdtemp(config), nullptr);
    setenv("XDG_CONFIG_HOME", config, 1);
    g_app = AppState{};
    AccountHooks hooks{};
    hooks.signed_out = record_signed_out;
    account_set_hooks(hooks);
    app_install_session_hook();
    api_set_token("secret-token");
    api_set_signed_in(true);
    g_signed_out_count = 0;

    EXPECT_FALSE(api_check_session(401));
    EXPECT_FALSE(account_signed_in());
    EXPECT_FALSE(api_has_token());
    EXPECT_EQ(g_signed_out_count, 1);
    EXPECT_STREQ(g_signed_out_message, "Ta session a expiré. Reconnecte-toi.");

    // A later 401 finds the client signed out: the sign-out does not run again.
    EXPECT_TRUE(api_check_session(401));
    EXPECT_EQ(g_signed_out_count, 1);
    api_set_session_expired_hook(nullptr, nullptr);
    account_set_hooks(AccountHooks{});
    g_app = AppState{};
    unsetenv("XDG_CONFIG_HOME");
    rmdir(config);
}
