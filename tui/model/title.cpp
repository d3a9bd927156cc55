// title: the operating-system-command sequence that names the terminal window. It is
// written with its own write calls, outside the frame's output buffer, because it is not
// part of any frame.
#include "tui/model/title.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "common/str.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/playback/queue.h"

namespace {
constexpr size_t TITLE_TEXT_MAX = 600;
constexpr size_t TITLE_SEQUENCE_MAX = 700;

// Replaces with spaces every byte a terminal could take for a control: C0 controls and
// DEL, the C1 controls U+0080..U+009F, and every byte that is not part of valid UTF-8 (a
// terminal that reads 8-bit controls takes a stray 0x80..0x9F byte for one). Drops the
// characters no cell carries either (bidirectional controls, invisible format characters,
// Hangul fillers), so that the title cannot read other than the text drawn.
void title_sanitise(char *text)
{
    size_t length = strlen(text);
    size_t pos = 0;
    size_t kept = 0;
    while (pos < length) {
        size_t used = 0;
        uint32_t cp = text_utf8_next(text + pos, length - pos, &used);
        // U+FFFD stands for malformed input too; written out it is a character.
        bool malformed = cp == 0xFFFD && !(used == 3 && memcmp(text + pos, "\xEF\xBF\xBD", 3) == 0);
        if (malformed || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
            memset(text + kept, ' ', used);
            kept += used;
        } else if (!text_never_drawn(cp)) {
            memmove(text + kept, text + pos, used);
            kept += used;
        }
        pos += used;
    }
    text[kept] = '\0';
}
} // namespace

size_t title_format_sequence(const char *title, const char *artist, char *out, size_t size)
{
    char text[TITLE_TEXT_MAX + 1];
    if (title != nullptr)
        str_format(text, sizeof text, "%s · %s", title, artist != nullptr ? artist : "");
    else
        str_copy(text, "Tunora");
    title_sanitise(text);
    char sequence[TITLE_SEQUENCE_MAX + 1];
    str_format(sequence, sizeof sequence, "\33]0;%s\a", text);
    str_copy(out, size, sequence);
    return size > 0 ? strlen(out) : 0;
}

void title_set()
{
    char sequence[TITLE_SEQUENCE_MAX + 1];
    const PlayQueue &queue = queue_state();
    size_t length = queue.has_track ? title_format_sequence(queue.track.title.c_str(), queue.track.artist.c_str(),
                                                            sequence, sizeof sequence)
                                    : title_format_sequence(nullptr, nullptr, sequence, sizeof sequence);
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(STDOUT_FILENO, sequence + done, length - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
}
