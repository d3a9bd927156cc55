// title: the terminal window's title, written straight to standard output.
#pragma once

#include <cstddef>

// Writes the title sequence: the current track's title and artist, "Tunora" without one.
void title_set();
// Builds "\33]0;TEXT\a" into out, where TEXT is "title · artist" when a title is given and
// "Tunora" otherwise. Control characters and bytes that are not part of valid UTF-8
// become spaces; the text is cut to 600 bytes and
// the sequence to 700. Returns the sequence length.
size_t title_format_sequence(const char *title, const char *artist, char *out, size_t size);
