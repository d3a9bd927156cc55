// title: the operating-system-command sequence that names the terminal window. It is
// written with its own write calls, outside the frame's output buffer, because it is not
// part of any frame.
#include "tui/shell/title.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "common/str.h"
#include "tui/playback/queue.h"

static constexpr size_t TITLE_TEXT_MAX = 600;
static constexpr size_t TITLE_SEQUENCE_MAX = 700;

// Replaces the bytes a terminal could take for controls with spaces: C0 controls and
// DEL, and the C1 controls U+0080..U+009F (UTF-8 C2 80..C2 9F, two spaces).
static void title_sanitise(char *text)
{
    for (unsigned char *p = reinterpret_cast<unsigned char *>(text); *p != 0; p++) {
        if (*p < 0x20 || *p == 0x7F) {
            *p = ' ';
        } else if (*p == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) {
            p[0] = ' ';
            p[1] = ' ';
            p++;
        }
    }
}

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

void set_terminal_title()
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
