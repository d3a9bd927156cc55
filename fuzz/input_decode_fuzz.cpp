// Terminal input bytes through the decoder, event after event, the way the terminal
// loop feeds it: each result must use bytes it was given and fill a well-formed event.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tui/term/terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t pos = 0;
    while (pos < size) {
        // Decode once as if more may come, then as if the wait timed out.
        for (bool at_end : {false, true}) {
            InputEvent event;
            std::memset(&event, 0x5a, sizeof event);
            InputDecodeResult r = terminal_input_decode(data + pos, size - pos, at_end, &event);
            if (r.used > size - pos)
                std::abort();
            if (at_end && r.status == INPUT_PARTIAL)
                std::abort();
            if (r.status == INPUT_EVENT) {
                // Resize and quit come from signals, never from bytes.
                if (r.used == 0 || (event.kind != EVENT_KEY && event.kind != EVENT_MOUSE &&
                                    event.kind != EVENT_REPLY && event.kind != EVENT_FOCUS))
                    std::abort();
                if (event.kind == EVENT_REPLY &&
                    (event.key < REPLY_GRAPHICS || event.key > REPLY_COLORS || event.column < 0 ||
                     event.row < 0 || (event.button != 0 && event.button != 1)))
                    std::abort();
                if (std::memchr(event.text, '\0', sizeof event.text) == nullptr)
                    std::abort();
                if (event.kind == EVENT_MOUSE && (event.column < 0 || event.row < 0))
                    std::abort();
            }
            if (r.status == INPUT_PARTIAL && !at_end)
                continue;   // ask again with at_end, as the terminal loop does
            pos += r.used;
            if (r.used == 0)
                return 0;   // nothing left that makes an event
            break;
        }
    }
    return 0;
}
