// Expected-screen files: a drawn Screen kept as readable text plus colours, compared
// cell by cell.
//
// File layout (tests/ui/screens/NAME.screen, tests/pages/screens/NAME.screen):
//   # free comment lines
//   size 80x24
//   text                    one line per row between '|': the glyphs as a terminal
//   |...|                   shows them (a wide glyph covers two columns)
//   style                   one line per row between '|': one letter per cell naming
//   |aab...|                its colours and attributes in the legend
//   legend
//   a fg=ffffff bg=121212 bold
// Styles past the 68 ASCII letters take the accented letters from U+00C0 on.
// fg/bg are 6 hex digits or "default"; attributes are bold, dim, italic, underline,
// reverse. With TUNORA_UPDATE_SCREENS=1 in the environment the files are rewritten
// from what was drawn instead of compared (review the diff before committing it).
#pragma once

#include <string>

// Compares the current Screen with the file; returns "" when every cell matches, else
// a report of the differences. In update mode writes the file and returns "".
std::string screen_file_check(const std::string &name, const std::string &comment);
// Same, with the file named by its path (the widget tests keep theirs in tests/ui/screens,
// the page tests in tests/pages/screens).
std::string screen_file_check_path(const std::string &path, const std::string &comment);
