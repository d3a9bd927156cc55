// Expected-screen files: writing the Screen out and comparing a file with it (see
// screen_file.h for the format).
#include "screen_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <tuple>
#include <sstream>
#include <vector>

#include "common/str.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"

namespace {

// Turns the drawn screen into a readable text file and compares such a file with the screen again.
// Both directions share the style helpers: writing gives each distinct combination of colours and
// attributes a symbol and lists it in a legend, and reading parses that legend back before it
// looks at the cells. The check takes its input from the global screen, so the frame has to be
// drawn before the call. An environment variable selects writing; otherwise size, section markers
// and legend are verified first, and a failure there ends the check before any cell is compared.
struct Style {
    uint32_t fg, bg;
    uint8_t attributes;
    // Lets Style be the key of a std::map. The order must take in every field that operator==
    // compares, or two different styles would share one symbol.
    bool operator<(const Style &o) const
    {
        return std::tie(fg, bg, attributes) < std::tie(o.fg, o.bg, o.attributes);
    }
    bool operator==(const Style &o) const
    {
        return fg == o.fg && bg == o.bg && attributes == o.attributes;
    }
};

const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+*=%@&$";
// sizeof also counts the closing NUL, which must not become a symbol.
constexpr size_t LETTER_COUNT = sizeof LETTERS - 1;

// The symbol of the n-th style: the ASCII letters first, then the accented letters
// U+00C0 to U+017F (without the signs U+00D7 and U+00F7), each one column wide; "?" after
// those (a frame with covers in it can hold more than a hundred styles).
std::string style_symbol(size_t n)
{
    if (n < LETTER_COUNT)
        return std::string(1, LETTERS[n]);
    // Starts one before U+00C0 so that the first step lands on it. Number LETTER_COUNT gives
    // U+00C0, and LETTER_COUNT + 23 gives U+00D8, because the step after U+00D6 jumps over U+00D7.
    uint32_t cp = 0xBF;
    for (size_t k = LETTER_COUNT; k <= n; k++) {
        do
            cp++;
        while (cp == 0xD7 || cp == 0xF7);
    }
    if (cp > 0x17F)
        return "?";
    // Two-byte UTF-8, which is enough up to U+017F: U+00E9 becomes 0xC3 0xA9.
    char text[3] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), '\0'};
    return text;
}

// The code points of a line, each as its UTF-8 text.
std::vector<std::string> code_points(const std::string &line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        size_t used = 0;
        text_utf8_next(line.data() + i, line.size() - i, &used);
        // At least one byte is taken, so the loop moves on even if the decoder reports that it
        // used none.
        used = used > 0 ? used : 1;
        out.push_back(line.substr(i, used));
        i += used;
    }
    return out;
}
// The position in this array is the bit number in Style::attributes, for writing and for parsing.
// Reordering the names would change the meaning of existing files, and the loops over them count
// to 5.
const char *const ATTRIBUTE_NAMES[] = {"bold", "dim", "italic", "underline", "reverse"};

std::string colour_name(uint32_t c)
{
    if (c == COLOR_DEFAULT)
        return "default";
    char text[8];
    // Leading zeros are kept, so 0x00ff00 is written as 00ff00; six digits and the NUL fit in the
    // buffer.
    str_format(text, sizeof text, "%06x", c);
    return text;
}

// Attributes 3 with white on 0x121212 gives "fg=ffffff bg=121212 bold dim". parse_style reads this
// form back.
std::string style_text(const Style &s)
{
    std::string out = "fg=" + colour_name(s.fg) + " bg=" + colour_name(s.bg);
    for (int i = 0; i < 5; i++) {
        if (s.attributes & (1 << i))
            out += std::string(" ") + ATTRIBUTE_NAMES[i];
    }
    return out;
}

// Reverses style_text. The words may come in any order, but both colours have to be present and an
// unknown word fails the line. After a failure *s may be partly filled, so callers must not use
// it.
bool parse_style(const std::string &line, Style *s)
{
    std::istringstream in(line);
    std::string word;
    *s = Style{COLOR_DEFAULT, COLOR_DEFAULT, 0};
    bool fg = false, bg = false;
    while (in >> word) {
        // rfind with position 0 can match only at the start of the word, which makes it a prefix
        // test.
        if (word.rfind("fg=", 0) == 0 || word.rfind("bg=", 0) == 0) {
            std::string v = word.substr(3);
            uint32_t c = v == "default" ? COLOR_DEFAULT : static_cast<uint32_t>(strtoul(v.c_str(), nullptr, 16));
            (word[0] == 'f' ? s->fg : s->bg) = c;
            (word[0] == 'f' ? fg : bg) = true;
            continue;
        }
        bool known = false;
        for (int i = 0; i < 5; i++) {
            if (word == ATTRIBUTE_NAMES[i]) {
                s->attributes |= static_cast<uint8_t>(1 << i);
                known = true;
            }
        }
        if (!known)
            return false;
    }
    return fg && bg;
}

Style cell_style(const Cell *c)
{
    return Style{c->foreground, c->background, c->attributes};
}

// The source directory from the environment wins if it is set and not empty; otherwise the path
// built into the test is used. "menu.dark" leads to the file menu.dark.screen.
std::string screen_path(const std::string &name)
{
    const char *dir = getenv("TUNORA_SOURCE_DIR");
    std::string base = dir != nullptr && dir[0] != '\0' ? std::string(dir) + "/tests/ui/screens"
                                                         : std::string(UI_SCREENS_DIR);
    return base + "/" + name + ".screen";
}

// Builds the text and style sections in one pass. Symbols are handed out in the order styles first
// appear, row by row from the top left, so the same drawing gives the same file.
std::string render_file(const std::string &comment)
{
    int w = screen_width(), h = screen_height();
    std::map<Style, std::string> letters;
    std::vector<Style> order;
    std::string text, style;
    for (int y = 0; y < h; y++) {
        text += '|';
        style += '|';
        for (int x = 0; x < w; x++) {
            const Cell *c = screen_cell(x, y);
            text += c->text;
            Style s = cell_style(c);
            auto it = letters.find(s);
            if (it == letters.end()) {
                // The number of styles seen so far is the number of the new one, so it has to be
                // read before the push.
                size_t n = order.size();
                it = letters.emplace(s, style_symbol(n)).first;
                order.push_back(s);
            }
            style += it->second;
        }
        text += "|\n";
        style += "|\n";
    }
    std::string out = "# " + comment + "\nsize " + std::to_string(w) + "x" + std::to_string(h) + "\n";
    out += "text\n" + text + "style\n" + style + "legend\n";
    // Goes through the vector and not the map, which would list the legend sorted by colour
    // instead of by first appearance.
    for (const Style &s : order)
        out += letters[s] + " " + style_text(s) + "\n";
    return out;
}

// The cells a row of the text section describes: text and width of each column.
struct ExpectedCell {
    std::string text;
    int width;
};

// Rebuilds screen columns from glyphs. "東a" gives three cells: the wide glyph with width 2, an
// empty cell of width 0 for its right half, then "a". Without the empty cell, everything after a
// wide glyph would be compared one column off.
std::vector<ExpectedCell> split_row(const std::string &row)
{
    std::vector<ExpectedCell> cells;
    size_t i = 0;
    while (i < row.size()) {
        size_t used = 0;
        uint32_t cp = text_utf8_next(row.data() + i, row.size() - i, &used);
        ExpectedCell cell{row.substr(i, used), text_char_width(cp) == 2 ? 2 : 1};
        i += used;
        // Marks of width 0 stay with the glyph before them.
        while (i < row.size()) {
            size_t more = 0;
            uint32_t next = text_utf8_next(row.data() + i, row.size() - i, &more);
            if (text_char_width(next) != 0)
                break;
            cell.text += row.substr(i, more);
            i += more;
        }
        cells.push_back(cell);
        if (cell.width == 2)
            cells.push_back({"", 0});
    }
    return cells;
}

// Takes off one bar at each end, so a '|' drawn on the screen itself survives: "||a|" becomes
// "|a".
std::string strip_bars(const std::string &line)
{
    if (line.size() >= 2 && line.front() == '|' && line.back() == '|')
        return line.substr(1, line.size() - 2);
    return line;
}

} // namespace

std::string screen_file_check(const std::string &name, const std::string &comment)
{
    return screen_file_check_path(screen_path(name), comment);
}

std::string screen_file_check_path(const std::string &path, const std::string &comment)
{
    const char *update = getenv("TUNORA_UPDATE_SCREENS");
    if (update != nullptr && strcmp(update, "1") == 0) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << render_file(comment);
        // The stream remembers a failed open, so this test covers that case as well as a failed
        // write.
        return out ? "" : "cannot write " + path;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "missing " + path + " (run with TUNORA_UPDATE_SCREENS=1 to create it)";
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);

    size_t at = 0;
    while (at < lines.size() && (lines[at].empty() || lines[at][0] == '#'))
        at++;
    int w = 0, h = 0;
    if (at >= lines.size() || sscanf(lines[at].c_str(), "size %dx%d", &w, &h) != 2)
        return path + ": no size line";
    // Past this point w and h equal the drawn size, so the loops below ask the screen for cells
    // inside the frame only.
    if (w != screen_width() || h != screen_height())
        return path + ": size " + std::to_string(w) + "x" + std::to_string(h) + ", drawn " +
               std::to_string(screen_width()) + "x" + std::to_string(screen_height());
    at++;
    if (at + 2 * h + 3 > lines.size() + 1 || lines[at] != "text" || lines[at + 1 + h] != "style" ||
        lines[at + 2 + 2 * h] != "legend")
        return path + ": malformed sections";
    std::map<std::string, Style> legend;
    for (size_t i = at + 3 + 2 * h; i < lines.size(); i++) {
        Style s;
        // Two bytes are enough for any symbol style_symbol can produce; a one-byte symbol brings
        // the following space along as a second entry, which is ignored.
        std::vector<std::string> symbol = code_points(lines[i].substr(0, 2));
        // Where the style words begin: 2 after "a ", 3 after an accented letter. An empty line
        // gives 0, and the length test then rejects it before rest - 1 is used as an index.
        size_t rest = symbol.empty() ? 0 : symbol[0].size() + 1;
        if (lines[i].size() < rest + 1 || lines[i][rest - 1] != ' ' || !parse_style(lines[i].substr(rest), &s))
            return path + ": bad legend line '" + lines[i] + "'";
        legend[symbol[0]] = s;
    }

    std::ostringstream report;
    int differences = 0;
    for (int y = 0; y < h; y++) {
        std::vector<ExpectedCell> cells = split_row(strip_bars(lines[at + 1 + y]));
        // The style section has one symbol for each column, right halves of wide glyphs included,
        // so it is split by code point and not by glyph width.
        std::vector<std::string> styles = code_points(strip_bars(lines[at + 2 + h + y]));
        for (int x = 0; x < w; x++) {
            const Cell *c = screen_cell(x, y);
            ExpectedCell want = x < static_cast<int>(cells.size()) ? cells[x] : ExpectedCell{"<none>", 1};
            Style want_style{};
            // A missing symbol or one absent from the legend makes the cell differ, even where the
            // text agrees.
            bool known = x < static_cast<int>(styles.size()) && legend.count(styles[x]) != 0;
            if (known)
                want_style = legend[styles[x]];
            bool same = want.text == c->text && want.width == c->width && known &&
                        want_style == cell_style(c);
            if (same)
                continue;
            // Every difference is counted but at most 12 are described, so the total in the report
            // stays right while its length is bounded.
            if (++differences <= 12) {
                report << "  (" << x << "," << y << ") want '" << want.text << "' "
                       << (known ? style_text(want_style) : "unknown style") << ", got '" << c->text
                       << "' " << style_text(cell_style(c)) << "\n";
            }
        }
        // Catches rows with too many cells, which the column loop above would not notice because
        // it stops at w.
        if (static_cast<int>(cells.size()) != w && ++differences <= 12)
            report << "  row " << y << " has " << cells.size() << " cells in the file\n";
    }
    if (differences == 0)
        return "";
    return path + ": " + std::to_string(differences) + " cells differ\n" + report.str() +
           "(TUNORA_UPDATE_SCREENS=1 rewrites the file after a wanted change)";
}
