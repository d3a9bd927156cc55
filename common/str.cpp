// str: bounded formatting. The only place that decides how a too-long text is cut.
#include "common/str.h"

#include <cstdio>
#include <cstring>

namespace {
// Returns the length to keep of the first len bytes of text so that the end does not
// fall inside a UTF-8 sequence (a lead byte whose continuation bytes were cut off).
size_t utf8_safe_length(const char *text, size_t len)
{
    for (size_t back = 1; back <= 3 && back <= len; back++) {
        unsigned char c = static_cast<unsigned char>(text[len - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return need > back ? len - back : len;
    }
    return len;
}
} // namespace

bool str_vformat(char *out, size_t size, const char *format, va_list args)
{
    if (out == nullptr || size == 0)
        return false;
    int n = vsnprintf(out, size, format, args);
    if (n < 0) {
        out[0] = '\0';
        return false;
    }
    if (static_cast<size_t>(n) < size)
        return true;
    out[utf8_safe_length(out, size - 1)] = '\0';
    return false;
}

bool str_format(char *out, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    bool fitted = str_vformat(out, size, format, args);
    va_end(args);
    return fitted;
}

bool str_copy(char *out, size_t size, std::string_view text)
{
    if (out == nullptr || size == 0)
        return false;
    size_t n = text.size();
    bool fitted = n < size;
    if (!fitted) {
        n = utf8_safe_length(text.data(), size - 1);
    }
    memcpy(out, text.data(), n);
    out[n] = '\0';
    return fitted;
}

bool str_append(char *out, size_t size, std::string_view text)
{
    if (out == nullptr || size == 0)
        return false;
    size_t used = strnlen(out, size - 1);
    return str_copy(out + used, size - used, text);
}
