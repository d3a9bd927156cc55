// screen_file_tool: compares a screen captured outside this process (the real client in
// tmux) with an expected-screen file, through the same file format and comparison as the
// widget tests.
//
//   screen_file_tool PATH COMMENT < cells
//
// The cells come on standard input: a first line "size COLUMNS ROWS", then one line per
// cell, row by row, "FG<TAB>BG<TAB>ATTRIBUTES<TAB>WIDTH<TAB>TEXT" with FG and BG as 6 hex
// digits or "default", ATTRIBUTES the ATTR_* bits in decimal and WIDTH 0 (the right half
// of a wide glyph, drawn with it), 1 or 2. Exit status 0 when the
// file matches (or was rewritten under TUNORA_UPDATE_SCREENS=1), 1 with the differences
// on standard output, 2 for unreadable input.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "screen_file.h"
#include "tui/term/screen.h"

namespace {

bool parse_colour(const std::string &text, uint32_t *out)
{
    if (text == "default") {
        *out = COLOR_DEFAULT;
        return true;
    }
    char *end = nullptr;
    unsigned long value = strtoul(text.c_str(), &end, 16);
    if (text.size() != 6 || end == nullptr || *end != '\0')
        return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

// One "FG BG ATTRIBUTES WIDTH TEXT" line drawn at (x, y); false when malformed.
bool put_cell(const std::string &line, int x, int y)
{
    std::string fields[5];
    size_t start = 0;
    for (int i = 0; i < 4; i++) {
        size_t tab = line.find('\t', start);
        if (tab == std::string::npos)
            return false;
        fields[i] = line.substr(start, tab - start);
        start = tab + 1;
    }
    fields[4] = line.substr(start);
    uint32_t fg = 0, bg = 0;
    if (!parse_colour(fields[0], &fg) || !parse_colour(fields[1], &bg))
        return false;
    int attributes = atoi(fields[2].c_str());
    int width = atoi(fields[3].c_str());
    if (width > 0)
        screen_put_text(x, y, width, fields[4], fg, bg, attributes);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: screen_file_tool PATH COMMENT < cells\n");
        return 2;
    }
    std::string line;
    int columns = 0, rows = 0;
    if (!std::getline(std::cin, line) || sscanf(line.c_str(), "size %d %d", &columns, &rows) != 2 ||
        columns < 1 || rows < 1) {
        fprintf(stderr, "screen_file_tool: no size line\n");
        return 2;
    }
    screen_begin_frame_size(columns, rows);
    int x = 0, y = 0;
    while (y < rows && std::getline(std::cin, line)) {
        if (!put_cell(line, x, y)) {
            fprintf(stderr, "screen_file_tool: bad cell line '%s'\n", line.c_str());
            return 2;
        }
        if (++x >= columns) {
            x = 0;
            y++;
        }
    }
    std::string report = screen_file_check_path(argv[1], argv[2]);
    if (!report.empty()) {
        std::cout << report << "\n";
        return 1;
    }
    return 0;
}
