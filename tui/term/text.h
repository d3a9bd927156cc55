// text: the text rules every drawing caller shares: UTF-8 decoding and encoding, the
// column width of a code point, measuring text and cutting it to a number of columns,
// and durations as text. Pure functions over bytes, usable from any thread; the width
// tables they walk are constant and private to text.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The code point that stands for malformed input.
constexpr uint32_t TEXT_REPLACEMENT = 0xFFFD;

// Code point decoded from the front of bytes, and the bytes it used (0 for an empty
// input). Malformed input gives U+FFFD: one byte for a bad lead byte, a cut-short sequence
// or a bad continuation byte; the whole sequence for an overlong form, a surrogate or a
// value above U+10FFFF.
uint32_t text_utf8_next(const char *bytes, size_t length, size_t *used);
// Encodes a code point (U+FFFD for surrogates and values above U+10FFFF) into out as 1 to
// 4 bytes plus a NUL; returns the byte count.
int text_utf8_write(uint32_t codepoint, char out[5]);
// True for the code points that are dropped wherever text is drawn (cells, window
// title): bidirectional controls, invisible format characters, Hangul fillers.
bool text_never_drawn(uint32_t codepoint);
// Terminal columns of a code point: 0, 1 or 2 (0 for those never drawn).
int text_char_width(uint32_t codepoint);
// Columns of a UTF-8 text (invalid sequences count one column each).
int text_width(std::string_view text);
inline int text_width(const char *text)
{
    return text != nullptr ? text_width(std::string_view(text)) : 0;
}
// Copies text into out (size bytes) shortened to max_columns, ending with "…" when cut
// (by the columns or by the buffer); returns the columns used, never more than
// max_columns. A buffer too small for the ellipsis gets the empty text.
int text_fit(std::string_view text, int max_columns, char *out, size_t size);
inline int text_fit(const char *text, int max_columns, char *out, size_t size)
{
    return text_fit(text != nullptr ? std::string_view(text) : std::string_view(),
                    max_columns, out, size);
}
// "m:ss" below an hour, "h:mm:ss" from an hour on; "0:00" for negative values and NaN.
void text_duration(double seconds, char *out, size_t size);
