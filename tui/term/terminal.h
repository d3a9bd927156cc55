// terminal: the terminal session, its input decoder and its output buffer.
//
// terminal_open takes the terminal over (raw mode, alternate screen, hidden cursor, mouse
// reporting with SGR encoding, focus reporting) and installs the signal handlers; terminal_restore undoes
// it. terminal_next_event reads standard input without blocking into a 512-byte buffer
// and turns the bytes into InputEvents one at a time; it also reports the resize and quit
// flags set by the signal handlers and returns early, with no event, when a helper thread
// signals the wake descriptor (common/wake.h).
//
// The decoder itself is terminal_input_decode: a pure function over a byte buffer that returns one
// event and the bytes it used, or says that the buffer ends inside a sequence. The waits
// for the rest of a sequence (30 ms) live in terminal_next_event only.
//
// All terminal output goes through one growable buffer: terminal_out_write appends, terminal_out_flush
// writes it all to standard output (terminal_out_flush_fd to another descriptor). Everything here
// belongs to the UI thread except the signal flags, which the handlers only set.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// InputEvent kinds.
enum : int {
    EVENT_NONE = 0,
    EVENT_KEY = 1,
    EVENT_MOUSE = 2,
    EVENT_RESIZE = 3,
    EVENT_QUIT = 4,
    EVENT_REPLY = 5,    // the terminal answered a query (see REPLY_*); not user input
    EVENT_FOCUS = 6,    // the terminal gained (action 1) or lost (action 0) the focus
};

// What a terminal answer (EVENT_REPLY, in `key`) says.
enum : int {
    REPLY_GRAPHICS = 1,     // the picture-protocol query: `button` 1 when it was accepted
    REPLY_ATTRIBUTES = 2,   // primary device attributes: `button` 1 when sixel is listed
    REPLY_CELL_SIZE = 3,    // cell size in pixels: `column` wide, `row` high
    REPLY_COLORS = 4,       // sixel colour registers: `column` of them
};

// Key codes of key events.
enum : int {
    KEY_CHAR = 1,       // text holds the character (or the letter of Ctrl+letter)
    KEY_ENTER = 2,
    KEY_ESCAPE = 3,
    KEY_BACKSPACE = 4,
    KEY_TAB = 5,
    KEY_BACKTAB = 6,
    KEY_UP = 7,
    KEY_DOWN = 8,
    KEY_LEFT = 9,
    KEY_RIGHT = 10,
    KEY_HOME = 11,
    KEY_END = 12,
    KEY_PAGE_UP = 13,
    KEY_PAGE_DOWN = 14,
    KEY_DELETE = 15,
};

// Mouse actions and buttons.
enum : int {
    MOUSE_PRESS = 0,
    MOUSE_RELEASE = 1,
    MOUSE_DRAG = 2,
    MOUSE_WHEEL_UP = 3,
    MOUSE_WHEEL_DOWN = 4,
};
enum : int {
    MOUSE_LEFT = 0,
    MOUSE_MIDDLE = 1,
    MOUSE_RIGHT = 2,
};

// One input event; every field not named by its kind is 0.
struct InputEvent {
    int kind;       // EVENT_*
    int key;        // KEY_*, key events only
    char text[8];   // KEY_CHAR: the character's UTF-8 bytes and a NUL; for Ctrl+letter
                    // the lower-case letter
    int ctrl;       // Ctrl was held
    int alt;        // Alt (meta) was held
    int shift;      // Shift was held (cursor and editing keys only)
    int action;     // MOUSE_* action
    int button;     // MOUSE_LEFT, MOUSE_MIDDLE or MOUSE_RIGHT
    int column;     // mouse position, 0-based (REPLY_CELL_SIZE: pixels)
    int row;
};

// What terminal_input_decode found at the front of the buffer.
enum InputDecodeStatus : int {
    INPUT_EVENT,     // an event was filled; `used` bytes belong to it (and to dropped
                     // sequences before it)
    INPUT_NONE,      // no event: the `used` bytes were dropped and nothing else is left
    INPUT_PARTIAL,   // the buffer ends inside a sequence: drop `used` bytes, keep the
                     // rest and decode again once more bytes arrived (or with at_end)
};

struct InputDecodeResult {
    InputDecodeStatus status;
    size_t used;
};

// Decodes one event from the front of bytes. With at_end set, no more bytes are coming
// (the wait for them timed out): a lone ESC becomes the Escape key and any other
// unfinished sequence is dropped, so the status is never INPUT_PARTIAL. Control strings
// (ESC P, ESC ], ESC _, ESC ^, ESC X up to ST or BEL) never become keys: the answer to the
// picture-protocol query is an EVENT_REPLY, the others are dropped; so are the device
// attributes and cell-size answers, which become EVENT_REPLY too.
InputDecodeResult terminal_input_decode(const unsigned char *bytes, size_t length, bool at_end,
                                        InputEvent *event);

// Takes the terminal over (nothing to do when it already is). Returns false and writes
// the French reason into error.
bool terminal_open(char *error, size_t error_size);
// Gives the terminal back as it was found; does nothing when it is not taken over.
void terminal_restore();
// Waits up to timeout_ms for one event. Returns 1 with event filled, or 0 when nothing
// arrived in time or the wake descriptor was signalled.
int terminal_next_event(InputEvent *event, int timeout_ms);
// Also waits for fd to be ready for events (poll bits) in terminal_next_event, which then
// returns 0 like a wake; fd -1 or events 0 watches nothing.
void terminal_watch(int fd, short events);
// True when a resize arrived that terminal_next_event has not reported yet.
bool terminal_resize_pending();

// What the terminal said it can draw, from the answers to terminal_query_graphics.
struct TerminalGraphics {
    bool queried;       // the queries were sent
    bool answered;      // the device attributes came back (the answers before it are in)
    bool kitty;         // the picture-protocol query was accepted
    bool sixel;         // sixel graphics are listed in the device attributes
    int cell_width;     // pixels of one cell, 0 when unknown
    int cell_height;
    int colors;         // sixel colour registers the terminal reported, 0 when unknown
    int replies;        // answers received so far (a change means something new is known)
};

// Asks the terminal what it can draw (picture-protocol query, cell size, primary device
// attributes). The answers arrive as input: terminal_next_event keeps them (never
// reporting them as events) and returns 0 once the device attributes came, so the caller
// draws again with what it knows. Never waits.
void terminal_query_graphics();
// What is known so far; the cell size from TIOCGWINSZ when the terminal gave none.
TerminalGraphics terminal_graphics();
// The answers alone, without asking the kernel for the cell size (cheap, every turn).
TerminalGraphics terminal_graphics_known();

// Appends bytes to the output buffer (dropped when the buffer cannot grow).
void terminal_out_write(const void *bytes, size_t length);
void terminal_out_write(std::string_view text);
// Writes the whole buffer to standard output and empties it.
void terminal_out_flush();
// Writes the whole buffer to fd and empties it, even when a write fails.
void terminal_out_flush_fd(int fd);
// Bytes waiting in the output buffer.
size_t terminal_out_pending_length();
// Moves the pending bytes into out (replacing its content) and empties the buffer.
void terminal_out_take(std::string *out);
