// str: bounded text for the fixed-size buffers that records and error texts use.
//
// Every fixed-size text buffer in the suite is filled through str_format or str_copy:
// text that does not fit is cut, never overflowed, and the cut never splits a UTF-8
// sequence, so a shortened French message is still valid text.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string_view>

// Formats into out (size bytes, always NUL-terminated when size > 0).
// Returns true when the whole text fitted, false when it was cut.
bool str_format(char *out, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
bool str_vformat(char *out, size_t size, const char *format, va_list args);

// Copies text into out; same cutting rule and result as str_format.
bool str_copy(char *out, size_t size, std::string_view text);

// Appends text at the end of the NUL-terminated out; same cutting rule.
bool str_append(char *out, size_t size, std::string_view text);

// Array forms: the size comes from the buffer itself.
template <size_t N>
bool str_copy(char (&out)[N], std::string_view text) { return str_copy(out, N, text); }
template <size_t N>
bool str_append(char (&out)[N], std::string_view text) { return str_append(out, N, text); }
