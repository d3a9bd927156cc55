// Untrusted text (titles, names, lyrics) through UTF-8 decoding, width, text_fit and
// drawing: every code point uses 1 to 4 of the remaining bytes, a fitted text is valid,
// NUL-terminated within its buffer and never wider than asked, and no drawn cell carries
// a code point that is never drawn (bidirectional controls, invisible format characters,
// Hangul fillers).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tui/term/screen.h"
#include "tui/term/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Two leading bytes choose the column limit and the output buffer size.
    int max_columns = data[0] % 40;
    size_t out_size = 1 + data[1] % 64;
    std::string_view text(reinterpret_cast<const char *>(data + 2), size - 2);

    for (size_t pos = 0; pos < text.size();) {
        size_t used = 0;
        uint32_t cp = text_utf8_next(text.data() + pos, text.size() - pos, &used);
        if (used == 0 || used > 4 || used > text.size() - pos || cp > 0x10ffff)
            std::abort();
        int w = text_char_width(cp);
        if (w < 0 || w > 2)
            std::abort();
        pos += used;
    }
    int total = text_width(text);
    if (total < 0)
        std::abort();

    char out[64 + 8];
    std::memset(out, 0x7f, sizeof out);
    int fitted = text_fit(text, max_columns, out, out_size);
    if (std::memchr(out, '\0', out_size) == nullptr)
        std::abort();
    if (fitted < 0 || fitted > max_columns)
        std::abort();
    bool has_nul = std::memchr(text.data(), '\0', text.size()) != nullptr;
    if (!has_nul && fitted != text_width(out))
        std::abort();
    if (out[out_size] != 0x7f)   // nothing written past the buffer given
        std::abort();

    screen_begin_frame_size(40, 1);
    screen_put_text(0, 0, 40, text, 0, 0, 0);
    for (int column = 0; column < 40; column++) {
        const char *cell = screen_cell(column, 0)->text;
        size_t length = std::strlen(cell);
        for (size_t pos = 0; pos < length;) {
            size_t used = 0;
            uint32_t cp = text_utf8_next(cell + pos, length - pos, &used);
            if (used == 0 || text_never_drawn(cp))
                std::abort();
            pos += used;
        }
    }
    return 0;
}
