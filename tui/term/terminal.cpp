// terminal: take-over and restore, signal flags, the event wait, the input decoder and
// the output buffer.
//
// Data flow, input: poll(stdin, wake fd) -> read up to 512 bytes into g_input ->
// terminal_input_decode -> one InputEvent per call. When the buffer ends inside a sequence the
// wait for the rest (30 ms) happens here, then terminal_input_decode runs again, with at_end set
// when nothing came. Signal handlers only set g_quit / g_resized and poke the wake
// descriptor so that a poll already under way returns at once.
//
// Data flow, output: terminal_out_write appends to g_out; terminal_out_flush writes all of it to standard
// output, finishing writes cut short by signals.
#include "tui/term/terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "common/str.h"
#include "common/wake.h"

namespace {

constexpr int SEQUENCE_WAIT_MS = 30;
constexpr size_t INPUT_CAPACITY = 512;
constexpr size_t OUTPUT_FIRST_CAPACITY = 65536;

constexpr char ENTER_SEQUENCE[] = "\x1b[?1049h\x1b[?25l\x1b[2J\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[?1004h";
constexpr char LEAVE_SEQUENCE[] = "\x1b[?1004l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[0m\x1b[?25h\x1b[?1049l";

struct TerminalState {
    termios saved{};                        // attributes found at take-over
    bool active = false;                    // between take-over and restore
    unsigned char input[INPUT_CAPACITY]{};  // read, not yet decoded
    size_t input_length = 0;
};

struct OutBuffer {
    char *data = nullptr;   // malloc'd; grows by doubling, never shrinks
    size_t length = 0;
    size_t capacity = 0;
};

// The queries of terminal_query_graphics: a 1 x 1 picture-protocol query (a=q: the
// terminal answers without keeping anything), the cell size in pixels, the number of
// sixel colour registers, and the primary
// device attributes last — every terminal answers those, and in order, so their answer
// says the others have come or never will.
constexpr char GRAPHICS_QUERY[] =
    "\x1b_Gi=4207,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[?1;1;0S\x1b[c";

TerminalState g_term;  // UI thread only
TerminalGraphics g_graphics{};  // UI thread only
OutBuffer g_out;       // UI thread only

// One more descriptor the event wait watches (the session bus); -1 for none.
struct WatchedFd {
    int fd = -1;
    short events = 0;
};
WatchedFd g_watch;     // UI thread only

volatile sig_atomic_t g_quit = 0;     // set by SIGTERM/SIGHUP/SIGINT handlers, end of input
volatile sig_atomic_t g_resized = 0;  // set by the SIGWINCH handler

// What one sequence at the front of the buffer turned out to be.
enum StepKind { STEP_EVENT, STEP_DROPPED, STEP_PARTIAL };
struct Step {
    StepKind kind;
    size_t used;
};

void on_quit_signal(int)
{
    int saved_errno = errno;
    g_quit = 1;
    wake_signal();
    errno = saved_errno;
}

void on_resize_signal(int)
{
    int saved_errno = errno;
    g_resized = 1;
    wake_signal();
    errno = saved_errno;
}

// Reads a decimal number (optional sign) at p, clamped to +-1,000,000; returns the
// position after it, or p when no digit is there.
const unsigned char *parse_number(const unsigned char *p, const unsigned char *end, int *value)
{
    const unsigned char *start = p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        p++;
    }
    if (p == end || *p < '0' || *p > '9')
        return start;
    long v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (v < 1000000)
            v = v * 10 + (*p - '0');
        p++;
    }
    if (v > 1000000)
        v = 1000000;
    *value = static_cast<int>(negative ? -v : v);
    return p;
}

// An SGR mouse report "ESC [ < b ; x ; y M|m" (seq excludes nothing, final is M or m).
Step decode_sgr_mouse(const unsigned char *seq, size_t length, InputEvent *event)
{
    const unsigned char *p = seq + 3;            // after "ESC [ <"
    const unsigned char *end = seq + length - 1;  // the final byte
    int values[3];
    for (int i = 0; i < 3; i++) {
        if (i > 0) {
            if (p == end || *p != ';')
                return {STEP_DROPPED, length};
            p++;
        }
        const unsigned char *next = parse_number(p, end, &values[i]);
        if (next == p)
            return {STEP_DROPPED, length};
        p = next;
    }
    if (values[1] < 1 || values[2] < 1)
        return {STEP_DROPPED, length};   // positions start at 1; anything else is no cell
    int b = values[0];
    bool release = seq[length - 1] == 'm';
    event->kind = EVENT_MOUSE;
    event->column = values[1] - 1;
    event->row = values[2] - 1;
    if ((b & 64) == 0) {
        event->button = b & 3;
        event->action = (b & 32) != 0 ? MOUSE_DRAG : release ? MOUSE_RELEASE : MOUSE_PRESS;
    } else if ((b & 2) == 0) {
        event->action = MOUSE_WHEEL_UP + (b & 1);
    } else {
        *event = InputEvent{};
        return {STEP_DROPPED, length}; // horizontal wheel
    }
    return {STEP_EVENT, length};
}

// The terminal's answers to terminal_query_graphics that come as CSI sequences: primary
// device attributes "ESC [ ? Pa ; Pb ... c" (attribute 4 is sixel graphics) and the cell
// size "ESC [ 6 ; height ; width t". False for any other sequence.
bool decode_csi_reply(const unsigned char *seq, size_t length, InputEvent *event)
{
    unsigned char final = seq[length - 1];
    const unsigned char *p = seq + 2;
    const unsigned char *end = seq + length - 1;
    if (final == 'c' && p < end && *p == '?') {
        event->kind = EVENT_REPLY;
        event->key = REPLY_ATTRIBUTES;
        for (p++; p < end;) {
            int value = -1;
            const unsigned char *next = parse_number(p, end, &value);
            if (value == 4)
                event->button = 1;
            p = next == p ? p + 1 : next;
            if (p < end && *p == ';')
                p++;
        }
        return true;
    }
    if (final == 'S' && p < end && *p == '?') {
        // Graphics attributes: "ESC [ ? 1 ; status ; registers S" (status 0: success).
        int values[3] = {0, -1, 0};
        p++;
        int i = 0;
        while (p < end && i < 3) {
            const unsigned char *next = parse_number(p, end, &values[i]);
            if (next == p)
                return false;
            i++;
            p = next < end && *next == ';' ? next + 1 : next;
        }
        if (i != 3 || values[0] != 1 || values[1] != 0)
            return false;
        event->kind = EVENT_REPLY;
        event->key = REPLY_COLORS;
        event->column = std::clamp(values[2], 0, 65536);
        return true;
    }
    if (final == 't') {
        int values[3] = {0, 0, 0};
        for (int &value : values) {
            const unsigned char *next = parse_number(p, end, &value);
            if (next == p)
                return false;
            p = next < end && *next == ';' ? next + 1 : next;
        }
        if (values[0] != 6 || p != end)
            return false;
        event->kind = EVENT_REPLY;
        event->key = REPLY_CELL_SIZE;
        event->column = values[2] > 0 ? values[2] : 0;
        event->row = values[1] > 0 ? values[1] : 0;
        return true;
    }
    return false;
}

// A complete CSI sequence (ESC [ ... final) of length bytes.
Step decode_csi(const unsigned char *seq, size_t length, InputEvent *event)
{
    unsigned char final = seq[length - 1];
    if (length >= 4 && seq[2] == '<' && (final == 'M' || final == 'm'))
        return decode_sgr_mouse(seq, length, event);
    if (length == 3 && (final == 'I' || final == 'O')) {
        // Focus reporting: the terminal gained (I) or lost (O) the focus.
        event->kind = EVENT_FOCUS;
        event->action = final == 'I' ? 1 : 0;
        return {STEP_EVENT, length};
    }
    if (decode_csi_reply(seq, length, event))
        return {STEP_EVENT, length};

    const unsigned char *params = seq + 2;
    const unsigned char *end = seq + length - 1;
    int modifier = 1;
    const unsigned char *semicolon = static_cast<const unsigned char *>(memchr(params, ';', end - params));
    if (semicolon != nullptr) {
        int m = 0;
        parse_number(semicolon + 1, end, &m);
        if (m >= 1)
            modifier = m; // a missing or zero parameter means no modifier
    }
    static constexpr struct { unsigned char final; int key; } FINAL_KEYS[] = {
        {'A', KEY_UP}, {'B', KEY_DOWN}, {'C', KEY_RIGHT}, {'D', KEY_LEFT},
        {'F', KEY_END}, {'H', KEY_HOME}, {'Z', KEY_BACKTAB},
    };
    static constexpr struct { int number; int key; } TILDE_KEYS[] = {
        {1, KEY_HOME}, {7, KEY_HOME}, {3, KEY_DELETE}, {4, KEY_END}, {8, KEY_END},
        {5, KEY_PAGE_UP}, {6, KEY_PAGE_DOWN},
    };
    int key = 0;
    if (final == '~') {
        int number = 0;
        parse_number(params, end, &number);
        for (const auto &k : TILDE_KEYS) {
            if (k.number == number)
                key = k.key;
        }
    } else {
        for (const auto &k : FINAL_KEYS) {
            if (k.final == final)
                key = k.key;
        }
    }
    if (key == 0)
        return {STEP_DROPPED, length};
    event->kind = EVENT_KEY;
    event->key = key;
    event->shift = ((modifier - 1) & 1) != 0;
    event->alt = ((modifier - 1) & 2) != 0;
    event->ctrl = ((modifier - 1) & 4) != 0;
    return {STEP_EVENT, length};
}

// One byte sequence that does not start with ESC.
Step decode_plain(const unsigned char *b, size_t n, bool at_end, InputEvent *event)
{
    unsigned char c = b[0];
    event->kind = EVENT_KEY;
    if (c == 10 || c == 13) {
        event->key = KEY_ENTER;
        return {STEP_EVENT, 1};
    }
    if (c == 9) {
        event->key = KEY_TAB;
        return {STEP_EVENT, 1};
    }
    if (c == 127 || c == 8) {
        event->key = KEY_BACKSPACE;
        return {STEP_EVENT, 1};
    }
    if (c >= 1 && c <= 26) {
        event->key = KEY_CHAR;
        event->ctrl = 1;
        event->text[0] = static_cast<char>(c + 96);
        return {STEP_EVENT, 1};
    }
    if (c < 32) {
        *event = InputEvent{};
        return {STEP_DROPPED, 1};
    }
    event->key = KEY_CHAR;
    size_t need = 1;
    if (c >= 0x80) {
        if ((c & 0xE0) == 0xC0)
            need = 2;
        else if ((c & 0xF0) == 0xE0)
            need = 3;
        else if ((c & 0xF8) == 0xF0)
            need = 4;
    }
    // Continuation bytes present; a byte that cannot continue the sequence ends it
    // early so that it is decoded as its own key instead of being swallowed.
    size_t have = 1;
    while (have < need && have < n && (b[have] & 0xC0) == 0x80)
        have++;
    if (have < need && have == n) {
        if (!at_end) {
            *event = InputEvent{};
            return {STEP_PARTIAL, 0};
        }
        *event = InputEvent{};
        return {STEP_DROPPED, n};
    }
    memcpy(event->text, b, have);
    return {STEP_EVENT, have};
}

// A control string "ESC x ... ST" (ST is ESC \ or BEL) at the front of b, x one of
// P ] _ ^ X. Only the answer to the picture-protocol query ("ESC _ G <keys> ; <message>
// ST", message "OK" when accepted) is an event; other strings are dropped whole.
Step decode_string(const unsigned char *b, size_t n, InputEvent *event)
{
    size_t end = 2;
    size_t terminator = 0;
    for (; end < n; end++) {
        if (b[end] == 7) {
            terminator = 1;
            break;
        }
        if (b[end] == 27 && end + 1 < n && b[end + 1] == '\\') {
            terminator = 2;
            break;
        }
    }
    if (terminator == 0)
        return {STEP_PARTIAL, 0};
    if (b[1] == '_' && end > 2 && b[2] == 'G') {
        const unsigned char *semicolon =
            static_cast<const unsigned char *>(memchr(b + 3, ';', end - 3));
        event->kind = EVENT_REPLY;
        event->key = REPLY_GRAPHICS;
        event->button = semicolon != nullptr && b + end - semicolon == 3 &&
                        semicolon[1] == 'O' && semicolon[2] == 'K';
        return {STEP_EVENT, end + terminator};
    }
    return {STEP_DROPPED, end + terminator};
}

// One sequence at the front of b (n >= 1 bytes).
Step decode_step(const unsigned char *b, size_t n, bool at_end, InputEvent *event)
{
    if (b[0] != 27)
        return decode_plain(b, n, at_end, event);

    // A run of ESCs: all but the last are Alt prefixes for what the last one starts.
    size_t run = 1;
    while (run < n && b[run] == 27)
        run++;
    bool alt = run > 1;
    size_t skip = run - 1;
    b += skip;
    n -= skip;

    Step step{};
    if (n == 1) {
        if (!at_end)
            return {STEP_PARTIAL, 0};
        event->kind = EVENT_KEY;
        event->key = KEY_ESCAPE;
        step = {STEP_EVENT, 1};
    } else if (b[1] == '[') {
        size_t final = 2;
        while (final < n && (b[final] < 0x40 || b[final] > 0x7E))
            final++;
        if (final == n) {
            if (!at_end)
                return {STEP_PARTIAL, 0};
            return {STEP_DROPPED, skip + n};
        }
        step = decode_csi(b, final + 1, event);
    } else if (b[1] == '_' || b[1] == 'P' || b[1] == ']' || b[1] == '^' || b[1] == 'X') {
        step = decode_string(b, n, event);
        if (step.kind == STEP_PARTIAL) {
            if (!at_end)
                return step;
            // Never finished: it was Alt and a key after all.
            step = decode_plain(b + 1, n - 1, at_end, event);
            step.used += 1;
            alt = true;
        }
    } else if (b[1] == 'O') {
        if (n == 2) {
            if (!at_end)
                return {STEP_PARTIAL, 0};
            return {STEP_DROPPED, skip + n};
        }
        static constexpr struct { unsigned char code; int key; } SS3_KEYS[] = {
            {'A', KEY_UP}, {'B', KEY_DOWN}, {'C', KEY_RIGHT}, {'D', KEY_LEFT},
            {'F', KEY_END}, {'H', KEY_HOME},
        };
        step = {STEP_DROPPED, 3};
        for (const auto &k : SS3_KEYS) {
            if (k.code == b[2]) {
                event->kind = EVENT_KEY;
                event->key = k.key;
                step = {STEP_EVENT, 3};
            }
        }
    } else {
        // Alt+key: the ESC is a prefix for the next key.
        step = decode_plain(b + 1, n - 1, at_end, event);
        if (step.kind == STEP_PARTIAL)
            return step;
        step.used += 1;
        alt = true;
    }
    if (step.kind == STEP_EVENT && alt)
        event->alt = 1;
    if (step.kind != STEP_EVENT)
        *event = InputEvent{};
    step.used += skip;
    return step;
}

long long monotonic_ms()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads what standard input has into the free part of the input buffer. Returns the
// byte count; end of input or a read error sets the quit flag.
ssize_t input_read()
{
    size_t room = INPUT_CAPACITY - g_term.input_length;
    if (room == 0)
        return 0;
    ssize_t n = read(STDIN_FILENO, g_term.input + g_term.input_length, room);
    if (n > 0) {
        g_term.input_length += static_cast<size_t>(n);
        return n;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
        g_quit = 1;
    return 0;
}

// Waits up to 30 ms for the rest of a sequence; true when bytes were appended.
bool input_wait_more()
{
    if (g_term.input_length >= INPUT_CAPACITY)
        return false;
    long long deadline = monotonic_ms() + SEQUENCE_WAIT_MS;
    for (;;) {
        long long left = deadline - monotonic_ms();
        if (left < 0 || g_quit)
            return false;
        struct pollfd pfd {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        return input_read() > 0;
    }
}

// Keeps what a terminal answer says; true when it was the last one awaited.
bool graphics_note_reply(const InputEvent &reply)
{
    g_graphics.replies++;
    switch (reply.key) {
    case REPLY_COLORS:
        g_graphics.colors = reply.column;
        return false;
    case REPLY_GRAPHICS:
        g_graphics.kitty = reply.button != 0;
        return false;
    case REPLY_CELL_SIZE:
        if (reply.column > 0 && reply.row > 0) {
            g_graphics.cell_width = reply.column;
            g_graphics.cell_height = reply.row;
        }
        return false;
    case REPLY_ATTRIBUTES:
        g_graphics.sixel = reply.button != 0;
        g_graphics.answered = g_graphics.queried;
        return g_graphics.answered;
    default:
        return false;
    }
}

void input_consume(size_t used)
{
    if (used >= g_term.input_length) {
        g_term.input_length = 0;
        return;
    }
    memmove(g_term.input, g_term.input + used, g_term.input_length - used);
    g_term.input_length -= used;
}

// Decodes the buffered bytes into one event, waiting for unfinished sequences.
bool input_decode_buffered(InputEvent *event)
{
    while (g_term.input_length > 0) {
        InputDecodeResult r = terminal_input_decode(g_term.input, g_term.input_length, false, event);
        if (r.status == INPUT_PARTIAL) {
            input_consume(r.used);
            if (input_wait_more())
                continue;
            r = terminal_input_decode(g_term.input, g_term.input_length, true, event);
        }
        input_consume(r.used);
        return r.status == INPUT_EVENT;
    }
    return false;
}

} // namespace

InputDecodeResult terminal_input_decode(const unsigned char *bytes, size_t length, bool at_end,
                                        InputEvent *event)
{
    *event = InputEvent{};
    size_t pos = 0;
    while (pos < length) {
        Step step = decode_step(bytes + pos, length - pos, at_end, event);
        if (step.kind == STEP_PARTIAL)
            return {INPUT_PARTIAL, pos};
        pos += step.used;
        if (step.kind == STEP_EVENT)
            return {INPUT_EVENT, pos};
        *event = InputEvent{};
    }
    return {INPUT_NONE, pos};
}

bool terminal_open(char *error, size_t error_size)
{
    if (g_term.active)
        return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        str_copy(error, error_size, "Tunora doit être lancé dans un terminal");
        return false;
    }
    if (tcgetattr(STDIN_FILENO, &g_term.saved) != 0) {
        str_copy(error, error_size, "Terminal inutilisable");
        return false;
    }
    termios raw = g_term.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | INPCK | ISTRIP | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;

    // The handlers come first: a SIGTERM that arrived once the terminal is raw but
    // before they were there would end the process and leave the terminal raw. One
    // that arrives from here on is a quit event, seen by the first wait.
    g_quit = 0;
    g_resized = 0;
    // No SA_RESTART: a signal must end a poll that is under way.
    struct sigaction quit_action {};
    quit_action.sa_handler = on_quit_signal;
    sigemptyset(&quit_action.sa_mask);
    struct sigaction resize_action {};
    resize_action.sa_handler = on_resize_signal;
    sigemptyset(&resize_action.sa_mask);
    const int quit_signals[] = {SIGTERM, SIGHUP, SIGINT};
    struct sigaction previous[4] {};
    for (int i = 0; i < 3; i++)
        sigaction(quit_signals[i], &quit_action, &previous[i]);
    sigaction(SIGWINCH, &resize_action, &previous[3]);

    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) {
        // The terminal is as it was: so are the signals.
        for (int i = 0; i < 3; i++)
            sigaction(quit_signals[i], &previous[i], nullptr);
        sigaction(SIGWINCH, &previous[3], nullptr);
        str_copy(error, error_size, "Terminal inutilisable");
        return false;
    }
    signal(SIGPIPE, SIG_IGN);

    g_term.active = true;
    g_term.input_length = 0;
    terminal_out_write(ENTER_SEQUENCE, sizeof ENTER_SEQUENCE - 1);
    terminal_out_flush();
    return true;
}

void terminal_restore()
{
    if (!g_term.active)
        return;
    g_term.active = false;
    terminal_out_write(LEAVE_SEQUENCE, sizeof LEAVE_SEQUENCE - 1);
    terminal_out_flush();
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_term.saved);
}

void terminal_watch(int fd, short events)
{
    g_watch.fd = events != 0 ? fd : -1;
    g_watch.events = events;
}

int terminal_next_event(InputEvent *event, int timeout_ms)
{
    for (;;) {
        *event = InputEvent{};
        if (g_quit) {
            event->kind = EVENT_QUIT;
            return 1;
        }
        if (g_resized) {
            g_resized = 0;
            event->kind = EVENT_RESIZE;
            return 1;
        }
        if (g_term.input_length > 0 && input_decode_buffered(event)) {
            if (event->kind != EVENT_REPLY)
                return 1;
            bool last = graphics_note_reply(*event);
            *event = InputEvent{};
            if (last)
                return 0;
            continue;
        }

        // The wake descriptor and the watched one sit after standard input; a slot with
        // descriptor -1 is skipped by poll.
        struct pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {wake_fd(), POLLIN, 0},
                                {g_watch.fd, g_watch.events, 0}};
        nfds_t count = g_watch.fd >= 0 ? 3 : fds[1].fd >= 0 ? 2 : 1;
        int ready = poll(fds, count, timeout_ms);
        if (ready > 0) {
            if (fds[1].fd >= 0 && (fds[1].revents & POLLIN) != 0)
                wake_drain();
            if ((fds[0].revents & POLLNVAL) != 0) {
                g_quit = 1;
            } else if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                if (input_read() > 0) {
                    if (!input_decode_buffered(event))
                        return 0;
                    if (event->kind != EVENT_REPLY)
                        return 1;
                    bool last = graphics_note_reply(*event);
                    *event = InputEvent{};
                    if (last)
                        return 0;
                    continue;
                }
            }
        }
        if (!g_quit && !g_resized)
            return 0;
    }
}

bool terminal_resize_pending()
{
    return g_resized != 0;
}

void terminal_query_graphics()
{
    if (!g_term.active || g_graphics.queried)
        return;
    g_graphics.queried = true;
    terminal_out_write(GRAPHICS_QUERY, sizeof GRAPHICS_QUERY - 1);
    terminal_out_flush();
}

TerminalGraphics terminal_graphics_known()
{
    return g_graphics;
}

TerminalGraphics terminal_graphics()
{
    TerminalGraphics graphics = g_graphics;
    if (graphics.cell_width <= 0 || graphics.cell_height <= 0) {
        struct winsize size {};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0 &&
            size.ws_xpixel > 0 && size.ws_ypixel > 0) {
            graphics.cell_width = size.ws_xpixel / size.ws_col;
            graphics.cell_height = size.ws_ypixel / size.ws_row;
        }
    }
    return graphics;
}

void terminal_out_write(const void *bytes, size_t length)
{
    if (length == 0)
        return;
    OutBuffer &o = g_out;
    if (length > SIZE_MAX / 2 - o.length)
        return;
    size_t need = o.length + length;
    if (need > o.capacity) {
        size_t capacity = o.capacity == 0 ? OUTPUT_FIRST_CAPACITY : o.capacity;
        while (capacity < need)
            capacity *= 2;
        char *grown = static_cast<char *>(realloc(o.data, capacity));
        if (grown == nullptr)
            return;
        o.data = grown;
        o.capacity = capacity;
    }
    memcpy(o.data + o.length, bytes, length);
    o.length += length;
}

void terminal_out_write(std::string_view text)
{
    terminal_out_write(text.data(), text.size());
}

void terminal_out_flush_fd(int fd)
{
    OutBuffer &o = g_out;
    size_t done = 0;
    while (done < o.length) {
        ssize_t n = write(fd, o.data + done, o.length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by someone else: wait until it takes more.
            struct pollfd pfd {fd, POLLOUT, 0};
            if (poll(&pfd, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        break;
    }
    o.length = 0;
}

void terminal_out_flush()
{
    terminal_out_flush_fd(STDOUT_FILENO);
}

size_t terminal_out_pending_length()
{
    return g_out.length;
}

void terminal_out_take(std::string *out)
{
    OutBuffer &o = g_out;
    out->assign(o.data != nullptr ? o.data : "", o.length);
    o.length = 0;
}
