// screen: the cell grid, its difference flush, and the shared text rules.
//
// Data: one Screen record (UI thread only) with two row-major cell arrays of the same
// size. `current` is the frame being composed; `shown` is what the terminal displays.
// screen_begin_frame blanks `current`; drawing calls write into it (clipped, and never
// leaving half of a wide character behind); screen_render compares it with `shown`,
// appends the escape sequences for the differing cells to the terminal output buffer and
// copies them into `shown`. A full repaint (first frame, size change, invalidate) writes
// every cell after clearing the terminal.
//
// screen_color_mix is a pure function; the text rules it once held live in text.cpp.
#include "tui/term/screen.h"
#include "tui/term/text.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/owned.h"
#include "common/str.h"
#include "tui/term/terminal.h"

namespace {

using CellArray = OwnedPtr<Cell, ::free>;

constexpr int CLIP_UNLIMITED = 1048576;

struct Screen {
    int columns = 0;              // size of both arrays (and of the frame)
    int rows = 0;
    CellArray current;            // frame being composed; null when allocation failed
    CellArray shown;              // what the terminal shows after the last flush
    bool full_repaint = true;     // next flush writes every cell after a clear
    int clip_left = 0, clip_top = 0;
    int clip_right = CLIP_UNLIMITED, clip_bottom = CLIP_UNLIMITED;
    int cursor_column = 0, cursor_row = 0;
    bool cursor_visible = false;
};

// A picture placed over a cell rectangle.
struct Placement {
    std::shared_ptr<const PictureImage> image;
    int column = 0;
    int row = 0;
    int columns = 0;
    int rows = 0;
};

bool placement_same(const Placement &a, const Placement &b)
{
    return a.image->id == b.image->id && a.column == b.column && a.row == b.row &&
           a.columns == b.columns && a.rows == b.rows;
}

// The picture protocol's placement id of a placement: its cell, so that one image shown
// in two places has two placements.
uint32_t placement_id(const Placement &p)
{
    return static_cast<uint32_t>(p.row) * 65536u + static_cast<uint32_t>(p.column) + 1u;
}

// Images the terminal keeps for the picture protocol, and sixel bytes already encoded.
constexpr size_t PICTURES_KEPT = 8;
constexpr uint16_t PLACEMENTS_PER_FRAME = 64;

struct Pictures {
    PictureProtocol protocol = PICTURE_NONE;
    int cell_width = 0;
    int cell_height = 0;
    int colors = 256;
    std::vector<Placement> placed;          // this frame's, in the order they were put
    std::vector<Placement> shown;           // on the terminal after the last flush
    PictureProtocol shown_protocol = PICTURE_NONE; // what those were drawn with
    std::vector<uint32_t> transmitted;      // picture protocol: ids the terminal holds,
                                            // least recently used first
    std::vector<std::pair<uint32_t, std::string>> encoded; // sixel: bytes by image id,
                                                           // least recently used first
};

Screen g_screen; // UI thread only
Pictures g_pictures; // UI thread only

// Zero-width code points that are dropped instead of joining the previous cell.
bool ignored_zero_width(uint32_t cp)
{
    return cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF);
}

Cell *cell_at(int column, int row)
{
    return &g_screen.current.get()[static_cast<size_t>(row) * g_screen.columns + column];
}

// True when a cell may be drawn at this position (screen and clip).
bool cell_drawable(int column, int row)
{
    const Screen &s = g_screen;
    return s.current != nullptr && column >= 0 && row >= 0 && column < s.columns &&
           row < s.rows && column >= s.clip_left && column < s.clip_right &&
           row >= s.clip_top && row < s.clip_bottom;
}

// A blank one-column cell keeping the colours and attributes of cell.
void cell_blank(Cell *cell)
{
    cell->text[0] = ' ';
    cell->text[1] = '\0';
    cell->width = 1;
}

// Before a cell is overwritten: when it is half of a wide character, the other half
// becomes a blank, as a terminal erases both halves when one is overwritten.
inline void cell_break_wide(int column, int row)
{
    Cell *cell = cell_at(column, row);
    if (cell->width == 0 && column > 0 && cell_at(column - 1, row)->width == 2)
        cell_blank(cell_at(column - 1, row));
    if (cell->width == 2 && column + 1 < g_screen.columns && cell_at(column + 1, row)->width == 0)
        cell_blank(cell_at(column + 1, row));
}

// Writes a cell's fields in place (text cut to the cell's room).
inline void cell_set(Cell *cell, std::string_view text, uint32_t foreground, uint32_t background,
                     int attributes, int width)
{
    size_t n = std::min(text.size(), sizeof cell->text - 1);
    if (n > 0)
        memcpy(cell->text, text.data(), n);
    cell->text[n] = '\0';
    cell->foreground = foreground;
    cell->background = background;
    cell->attributes = static_cast<uint8_t>(attributes);
    cell->width = static_cast<uint8_t>(width);
    cell->picture = 0;
}

// Sets count cells to value (copies of a growing prefix: a plain loop over the record
// is several times slower).
void cells_fill(Cell *cells, size_t count, const Cell &value)
{
    if (count == 0)
        return;
    cells[0] = value;
    size_t done = 1;
    while (done < count) {
        size_t n = std::min(done, count - done);
        memcpy(cells + done, cells, n * sizeof(Cell));
        done += n;
    }
}

bool cells_equal(const Cell &a, const Cell &b)
{
    return a.foreground == b.foreground && a.background == b.background &&
           a.attributes == b.attributes && a.width == b.width && strcmp(a.text, b.text) == 0;
}

// A short escape sequence assembled on the stack (a frame sends thousands; formatting
// them with printf costs more than everything else in the flush).
struct Sequence {
    char bytes[64];
    size_t length = 0;

    void add(std::string_view text)
    {
        memcpy(bytes + length, text.data(), text.size());
        length += text.size();
    }
    void add_number(unsigned value)
    {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0)
            bytes[length++] = digits[--n];
    }
    void add_colour(uint32_t colour)
    {
        add_number((colour >> 16) & 0xFF);
        add(";");
        add_number((colour >> 8) & 0xFF);
        add(";");
        add_number(colour & 0xFF);
    }
};

// Appends the SGR sequence that sets exactly this cell's attributes and colours.
void write_style(const Cell &cell)
{
    static constexpr struct { uint8_t bit; const char *code; } ATTRIBUTE_CODES[] = {
        {ATTR_BOLD, ";1"}, {ATTR_DIM, ";2"}, {ATTR_ITALIC, ";3"}, {ATTR_UNDERLINE, ";4"},
        {ATTR_REVERSE, ";7"},
    };
    Sequence seq;
    seq.add("\x1b[0");
    for (const auto &a : ATTRIBUTE_CODES) {
        if (cell.attributes & a.bit)
            seq.add(a.code);
    }
    if (cell.foreground == COLOR_DEFAULT) {
        seq.add(";39");
    } else {
        seq.add(";38;2;");
        seq.add_colour(cell.foreground);
    }
    if (cell.background == COLOR_DEFAULT) {
        seq.add(";49");
    } else {
        seq.add(";48;2;");
        seq.add_colour(cell.background);
    }
    seq.add("m");
    terminal_out_write(seq.bytes, seq.length);
}

// Appends a cursor move to a 0-based position.
void write_move(int column, int row)
{
    Sequence seq;
    seq.add("\x1b[");
    seq.add_number(static_cast<unsigned>(row + 1));
    seq.add(";");
    seq.add_number(static_cast<unsigned>(column + 1));
    seq.add("H");
    terminal_out_write(seq.bytes, seq.length);
}

// True when every cell of p's rectangle still belongs to the picture put as number tag.
bool placement_intact(const Placement &p, uint16_t tag)
{
    const Screen &s = g_screen;
    if (p.column < 0 || p.row < 0 || p.column + p.columns > s.columns || p.row + p.rows >= s.rows)
        return false;
    for (int row = p.row; row < p.row + p.rows; row++) {
        const Cell *cells = cell_at(p.column, row);
        for (int i = 0; i < p.columns; i++) {
            if (cells[i].picture != tag)
                return false;
        }
    }
    return true;
}

// True when a cell of p's rectangle differs from what the terminal shows.
bool placement_cells_changed(const Placement &p)
{
    const Screen &s = g_screen;
    for (int row = p.row; row < p.row + p.rows && row < s.rows; row++) {
        size_t base = static_cast<size_t>(row) * s.columns;
        for (int column = p.column; column < p.column + p.columns && column < s.columns; column++) {
            if (!cells_equal(s.current.get()[base + column], s.shown.get()[base + column]))
                return true;
        }
    }
    return false;
}

// The terminal's cells under p no longer match anything (a sixel drew over them), so the
// flush writes them again.
void placement_forget_cells(const Placement &p)
{
    const Screen &s = g_screen;
    for (int row = std::max(p.row, 0); row < p.row + p.rows && row < s.rows; row++) {
        size_t base = static_cast<size_t>(row) * s.columns;
        for (int column = std::max(p.column, 0); column < p.column + p.columns && column < s.columns; column++)
            s.shown.get()[base + column].width = 255;
    }
}

void kitty_show(const Placement &p)
{
    Pictures &pc = g_pictures;
    uint32_t id = p.image->id;
    std::string bytes;
    auto kept = std::find(pc.transmitted.begin(), pc.transmitted.end(), id);
    if (kept != pc.transmitted.end()) {
        pc.transmitted.erase(kept);
    } else {
        picture_encode_kitty_transmit(*p.image, &bytes);
        if (pc.transmitted.size() >= PICTURES_KEPT) {
            picture_encode_kitty_free(pc.transmitted.front(), &bytes);
            pc.transmitted.erase(pc.transmitted.begin());
        }
    }
    pc.transmitted.push_back(id);
    terminal_out_write(bytes);
    write_move(p.column, p.row);
    bytes.clear();
    picture_encode_kitty_place(id, placement_id(p), p.columns, p.rows, &bytes);
    terminal_out_write(bytes);
}

void sixel_show(const Placement &p)
{
    Pictures &pc = g_pictures;
    uint32_t id = p.image->id;
    auto kept = std::find_if(pc.encoded.begin(), pc.encoded.end(),
                             [id](const auto &e) { return e.first == id; });
    std::pair<uint32_t, std::string> entry{id, std::string()};
    if (kept != pc.encoded.end()) {
        entry = std::move(*kept);
        pc.encoded.erase(kept);
    } else {
        picture_encode_sixel(*p.image, pc.colors, &entry.second);
        if (pc.encoded.size() >= PICTURES_KEPT / 2)
            pc.encoded.erase(pc.encoded.begin());
    }
    write_move(p.column, p.row);
    terminal_out_write(entry.second);
    pc.encoded.push_back(std::move(entry));
}

// Before the cells are written: which of this frame's pictures can be shown and which
// must be sent, and the pictures that are gone taken off (their sixel cells forgotten so
// the cell pass writes them again).
std::vector<std::pair<Placement, bool>> pictures_before_cells(bool full)
{
    Pictures &pc = g_pictures;
    std::vector<Placement> valid;
    for (size_t i = 0; i < pc.placed.size(); i++) {
        if (placement_intact(pc.placed[i], static_cast<uint16_t>(i + 1)))
            valid.push_back(pc.placed[i]);
    }
    bool kitty_shown = !pc.shown.empty() && pc.shown_protocol == PICTURE_KITTY;
    if (full && kitty_shown) {
        terminal_out_write("\x1b_Ga=d,d=a,q=2\x1b\\");
    }
    for (const Placement &old : pc.shown) {
        bool stays = pc.shown_protocol == pc.protocol &&
                     std::any_of(valid.begin(), valid.end(),
                                 [&old](const Placement &v) { return placement_same(v, old); });
        if (stays || full)
            continue;
        if (pc.shown_protocol == PICTURE_KITTY) {
            std::string bytes;
            picture_encode_kitty_remove(old.image->id, placement_id(old), &bytes);
            terminal_out_write(bytes);
        } else {
            placement_forget_cells(old);
        }
    }
    std::vector<std::pair<Placement, bool>> shown;
    for (const Placement &v : valid) {
        bool was_shown = pc.shown_protocol == pc.protocol &&
                         std::any_of(pc.shown.begin(), pc.shown.end(),
                                     [&v](const Placement &old) { return placement_same(v, old); });
        bool send = full || !was_shown ||
                    (pc.protocol == PICTURE_SIXEL && placement_cells_changed(v));
        shown.emplace_back(v, send);
    }
    return shown;
}

// After the cells: the pictures that must be sent, over their cells.
void pictures_after_cells(const std::vector<std::pair<Placement, bool>> &valid)
{
    Pictures &pc = g_pictures;
    pc.shown.clear();
    for (const auto &[placement, send] : valid) {
        if (send) {
            if (pc.protocol == PICTURE_KITTY)
                kitty_show(placement);
            else
                sixel_show(placement);
        }
        pc.shown.push_back(placement);
    }
    pc.shown_protocol = pc.protocol;
}

} // namespace

void screen_begin_frame_size(int columns, int rows)
{
    Screen &s = g_screen;
    if (columns < 1 || rows < 1) {
        columns = 80;
        rows = 24;
    }
    if (s.current == nullptr || s.shown == nullptr || columns != s.columns || rows != s.rows) {
        s.current.reset();
        s.shown.reset();
        size_t count = static_cast<size_t>(columns) * static_cast<size_t>(rows);
        s.current.reset(static_cast<Cell *>(calloc(count, sizeof(Cell))));
        s.shown.reset(static_cast<Cell *>(calloc(count, sizeof(Cell))));
        if (s.current == nullptr || s.shown == nullptr) {
            s.current.reset();
            s.shown.reset();
        }
        s.columns = columns;
        s.rows = rows;
        s.full_repaint = true;
    }
    if (s.current != nullptr) {
        Cell blank{};
        blank.text[0] = ' ';
        blank.foreground = COLOR_DEFAULT;
        blank.background = COLOR_DEFAULT;
        blank.width = 1;
        cells_fill(s.current.get(), static_cast<size_t>(columns) * rows, blank);
    }
    screen_reset_clip();
    s.cursor_visible = false;
    g_pictures.placed.clear();
}

void screen_begin_frame()
{
    struct winsize ws {};
    int columns = 0;
    int rows = 0;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
        columns = ws.ws_col;
        rows = ws.ws_row;
    }
    screen_begin_frame_size(columns, rows);
}

bool screen_render()
{
    Screen &s = g_screen;
    if (s.current == nullptr || s.shown == nullptr)
        return false;
    terminal_out_write("\x1b[?2026h\x1b[?25l");
    bool full = s.full_repaint;
    bool wrote = full;
    if (full)
        terminal_out_write("\x1b[0m\x1b[2J");
    std::vector<std::pair<Placement, bool>> pictures = pictures_before_cells(full);

    bool cursor_known = false;   // where the terminal's cursor is, when known
    int cursor_column = 0;
    int cursor_row = 0;
    bool style_sent = false;     // the last attributes and colours sent, when any
    Cell style{};

    Cell *current = s.current.get();
    Cell *shown = s.shown.get();
    for (int row = 0; row < s.rows; row++) {
        size_t base = static_cast<size_t>(row) * s.columns;
        for (int column = 0; column < s.columns; column++) {
            const Cell &cell = current[base + column];
            Cell &old = shown[base + column];
            if (!full && cells_equal(cell, old))
                continue;
            wrote = true;
            if (cell.width == 0 && column > 0 && current[base + column - 1].width == 2) {
                old = cell;
                continue;
            }
            if (!cursor_known || cursor_row != row || cursor_column != column)
                write_move(column, row);
            if (!style_sent || style.attributes != cell.attributes ||
                style.foreground != cell.foreground || style.background != cell.background) {
                write_style(cell);
                style = cell;
                style_sent = true;
            }
            if (cell.text[0] != '\0')
                terminal_out_write(cell.text, strlen(cell.text));
            else
                terminal_out_write(" ", 1);
            old = cell;
            // An orphaned continuation drawn as a space still moves the cursor by one.
            int advance = cell.width == 0 ? 1 : cell.width;
            if (column + advance >= s.columns) {
                cursor_known = false;
            } else {
                cursor_known = true;
                cursor_row = row;
                cursor_column = column + advance;
            }
            if (cell.width == 2 && column + 1 < s.columns && current[base + column + 1].width == 0) {
                shown[base + column + 1] = current[base + column + 1];
                column++;
            }
        }
    }
    pictures_after_cells(pictures);
    terminal_out_write("\x1b[0m");
    if (s.cursor_visible && s.cursor_column >= 0 && s.cursor_row >= 0 &&
        s.cursor_column < s.columns && s.cursor_row < s.rows) {
        write_move(s.cursor_column, s.cursor_row);
        terminal_out_write("\x1b[?25h");
    }
    terminal_out_write("\x1b[?2026l");
    s.full_repaint = false;
    return wrote;
}

bool screen_flush()
{
    bool wrote = screen_render();
    terminal_out_flush();
    return wrote;
}

void screen_invalidate()
{
    g_screen.full_repaint = true;
}

int screen_width()
{
    return g_screen.columns;
}

int screen_height()
{
    return g_screen.rows;
}

const Cell *screen_cell(int column, int row)
{
    const Screen &s = g_screen;
    if (s.current == nullptr || column < 0 || row < 0 || column >= s.columns || row >= s.rows)
        return nullptr;
    return cell_at(column, row);
}

void screen_fill(int left, int top, int width, int height, uint32_t foreground,
                 uint32_t background, int attributes)
{
    const Screen &s = g_screen;
    if (s.current == nullptr || width <= 0 || height <= 0)
        return;
    long long right = std::min<long long>({static_cast<long long>(left) + width, s.columns, s.clip_right});
    long long bottom = std::min<long long>({static_cast<long long>(top) + height, s.rows, s.clip_bottom});
    int first_column = std::max({left, 0, s.clip_left});
    int first_row = std::max({top, 0, s.clip_top});
    Cell blank{};
    blank.text[0] = ' ';
    blank.foreground = foreground;
    blank.background = background;
    blank.attributes = static_cast<uint8_t>(attributes);
    blank.width = 1;
    if (first_column >= right)
        return;
    int last_column = static_cast<int>(right) - 1;
    for (int row = first_row; row < bottom; row++) {
        // Only the edges can cut a wide character in two; inside, both halves go.
        cell_break_wide(first_column, row);
        cell_break_wide(last_column, row);
        cells_fill(cell_at(first_column, row), static_cast<size_t>(last_column - first_column + 1), blank);
    }
}

int screen_put_text(int left, int top, int max_width, std::string_view text,
                    uint32_t foreground, uint32_t background, int attributes)
{
    const Screen &s = g_screen;
    if (text.empty() || top < 0 || top >= s.rows || max_width <= 0)
        return 0;
    long long limit = std::min<long long>(s.columns, static_cast<long long>(left) + max_width);
    if (left >= limit)
        return 0;

    long long column = left;
    int last_column = -1; // last cell written by this call, for combining marks
    size_t pos = 0;
    while (pos < text.size()) {
        size_t used = 1;
        uint32_t cp = static_cast<unsigned char>(text[pos]);
        int width = 1;
        if (cp < 0x20 || cp >= 0x7F) { // printable ASCII needs no decoding or table
            cp = text_utf8_next(text.data() + pos, text.size() - pos, &used);
            if (cp == '\t')
                cp = ' ';
            width = text_char_width(cp);
        }
        std::string_view bytes = cp == ' ' ? std::string_view(" ") : text.substr(pos, used);
        pos += used;
        if (width == 0) {
            if (ignored_zero_width(cp) || text_never_drawn(cp) || cp <= 0x2FF || last_column < 0 ||
                s.current == nullptr)
                continue;
            Cell *base = cell_at(last_column, top);
            size_t have = strlen(base->text);
            if (have + bytes.size() <= sizeof base->text - 1) {
                memcpy(base->text + have, bytes.data(), bytes.size());
                base->text[have + bytes.size()] = '\0';
            }
            continue;
        }
        if (column + width > limit)
            break;
        int c = static_cast<int>(column);
        if (cell_drawable(c, top) && (width == 1 || cell_drawable(c + 1, top))) {
            if (cp == TEXT_REPLACEMENT)
                bytes = "?";
            cell_break_wide(c, top);
            if (width == 2)
                cell_break_wide(c + 1, top);
            Cell *cell = cell_at(c, top);
            cell_set(cell, bytes, foreground, background, attributes, width);
            if (width == 2)
                cell_set(cell + 1, std::string_view(), foreground, background, attributes, 0);
            last_column = c;
        } else {
            // Marks after a character that is not drawn belong to it, not to the
            // character before.
            last_column = -1;
        }
        column += width;
    }
    return static_cast<int>(column - left);
}

int screen_put_text_fit(int left, int top, int max_width, std::string_view text,
                        uint32_t foreground, uint32_t background, int attributes)
{
    char fitted[1024];
    text_fit(text, max_width, fitted, sizeof fitted);
    return screen_put_text(left, top, max_width, std::string_view(fitted), foreground,
                           background, attributes);
}

void screen_put_halfblock(int column, int row, uint32_t upper, uint32_t lower)
{
    if (!cell_drawable(column, row))
        return;
    cell_break_wide(column, row);
    cell_set(cell_at(column, row), "\u2580", upper, lower, 0, 1);
}

void screen_set_clip(int left, int top, int width, int height)
{
    Screen &s = g_screen;
    s.clip_left = left;
    s.clip_top = top;
    s.clip_right = width < 0 ? left : static_cast<int>(std::min<long long>(static_cast<long long>(left) + width, CLIP_UNLIMITED));
    s.clip_bottom = height < 0 ? top : static_cast<int>(std::min<long long>(static_cast<long long>(top) + height, CLIP_UNLIMITED));
}

void screen_get_clip(int *left, int *top, int *right, int *bottom)
{
    const Screen &s = g_screen;
    if (left != nullptr)
        *left = s.clip_left;
    if (top != nullptr)
        *top = s.clip_top;
    if (right != nullptr)
        *right = s.clip_right;
    if (bottom != nullptr)
        *bottom = s.clip_bottom;
}

void screen_reset_clip()
{
    Screen &s = g_screen;
    s.clip_left = 0;
    s.clip_top = 0;
    s.clip_right = CLIP_UNLIMITED;
    s.clip_bottom = CLIP_UNLIMITED;
}

void screen_set_pictures(PictureProtocol protocol, int cell_width, int cell_height, int colors)
{
    Pictures &pc = g_pictures;
    if (cell_width <= 0 || cell_height <= 0)
        protocol = PICTURE_NONE;
    pc.protocol = protocol;
    pc.cell_width = protocol != PICTURE_NONE ? cell_width : 0;
    pc.cell_height = protocol != PICTURE_NONE ? cell_height : 0;
    int palette = std::clamp(colors, 2, 256);
    if (palette != pc.colors)
        pc.encoded.clear();
    pc.colors = palette;
}

PictureProtocol screen_pictures(int *cell_width, int *cell_height)
{
    const Pictures &pc = g_pictures;
    if (cell_width != nullptr)
        *cell_width = pc.cell_width;
    if (cell_height != nullptr)
        *cell_height = pc.cell_height;
    return pc.protocol;
}

void screen_put_picture(std::shared_ptr<const PictureImage> image, int column, int row,
                        int columns, int rows)
{
    Pictures &pc = g_pictures;
    const Screen &s = g_screen;
    if (pc.protocol == PICTURE_NONE || image == nullptr || s.current == nullptr ||
        columns <= 0 || rows <= 0 || pc.placed.size() >= PLACEMENTS_PER_FRAME)
        return;
    if (column < std::max(0, s.clip_left) || row < std::max(0, s.clip_top) ||
        static_cast<long long>(column) + columns > std::min(s.columns, s.clip_right) ||
        static_cast<long long>(row) + rows > std::min(s.rows - 1, s.clip_bottom))
        return;
    pc.placed.push_back(Placement{std::move(image), column, row, columns, rows});
    uint16_t tag = static_cast<uint16_t>(pc.placed.size());
    for (int r = row; r < row + rows; r++) {
        Cell *cells = cell_at(column, r);
        for (int i = 0; i < columns; i++)
            cells[i].picture = tag;
    }
}

void screen_release_pictures()
{
    Pictures &pc = g_pictures;
    if (!pc.transmitted.empty())
        terminal_out_write("\x1b_Ga=d,d=A,q=2\x1b\\");
    pc.transmitted.clear();
    pc.encoded.clear();
    pc.shown.clear();
    pc.placed.clear();
}

void screen_set_cursor(int column, int row, bool visible)
{
    Screen &s = g_screen;
    s.cursor_column = column;
    s.cursor_row = row;
    s.cursor_visible = visible;
}

uint32_t screen_color_mix(uint32_t a, uint32_t b, double fraction)
{
    if (!(fraction > 0))
        fraction = 0;
    if (fraction > 1)
        fraction = 1;
    uint32_t result = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        double ca = (a >> shift) & 0xFF;
        double cb = (b >> shift) & 0xFF;
        auto channel = static_cast<uint32_t>((cb - ca) * fraction + ca + 0.5);
        result |= (channel & 0xFF) << shift;
    }
    return result;
}
