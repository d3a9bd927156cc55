// text_field: byte-wise editing on UTF-8 boundaries, the drawing with masking and
// horizontal scrolling, and the text focus (kept as the click regions' focus).
//
// A byte from 0x80 to 0xBF continues a character; moving or deleting one character
// steps over a lead byte and its continuation bytes, so the text never holds half a
// character, and the length limit is checked before anything is inserted.
#include "tui/ui/text_field.h"

#include <algorithm>
#include <cstring>

#include "common/str.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"

// The field with the text focus is the click regions' focus (tui/ui/region.h): a press
// elsewhere takes it away.
TextField *text_field_active()
{
    return static_cast<TextField *>(region_focus());
}

void text_field_activate(TextField *field)
{
    region_set_focus(field);
}

void text_field_deactivate()
{
    region_set_focus(nullptr);
}

void text_field_set(TextField *field, const char *text)
{
    str_copy(field->text, text != nullptr ? text : "");
    field->cursor = strlen(field->text);
}

namespace {
bool is_continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The cursor brought onto a character boundary inside the text (callers may have set
// the record by hand).
size_t field_cursor(const TextField *field)
{
    size_t length = strlen(field->text);
    size_t cursor = std::min(field->cursor, length);
    while (cursor > 0 && is_continuation(field->text[cursor]))
        cursor--;
    return cursor;
}

size_t previous_boundary(const char *text, size_t at)
{
    if (at == 0)
        return 0;
    at--;
    while (at > 0 && is_continuation(text[at]))
        at--;
    return at;
}

size_t next_boundary(const char *text, size_t at, size_t length)
{
    if (at >= length)
        return length;
    at++;
    while (at < length && is_continuation(text[at]))
        at++;
    return at;
}

void erase(TextField *field, size_t from, size_t to)
{
    size_t length = strlen(field->text);
    memmove(field->text + from, field->text + to, length - to + 1);
    field->cursor = from;
}

// True when text is one or more whole, valid UTF-8 characters with no control codes.
bool typed_text_valid(const char *text)
{
    size_t left = strlen(text);
    if (left == 0)
        return false;
    const char *s = text;
    while (left > 0) {
        size_t used = 0;
        uint32_t c = text_utf8_next(s, left, &used);
        bool replacement = used == 3 && memcmp(s, "\xEF\xBF\xBD", 3) == 0;
        if ((c == 0xFFFD && !replacement) || c < 0x20 || c == 0x7F)
            return false;
        s += used;
        left -= used;
    }
    return true;
}
} // namespace

bool text_field_edit(TextField *field, const InputEvent &event)
{
    if (event.kind != EVENT_KEY || event.alt)
        return false;
    size_t length = strlen(field->text);
    size_t cursor = field_cursor(field);
    field->cursor = cursor;
    if (event.key == KEY_CHAR && event.ctrl) {
        if (strcmp(event.text, "u") == 0) {
            field->text[0] = '\0';
            field->cursor = 0;
            return true;
        }
        if (strcmp(event.text, "w") == 0) {
            size_t from = cursor;
            while (from > 0 && field->text[from - 1] == ' ')
                from--;
            while (from > 0 && field->text[from - 1] != ' ')
                from--;
            erase(field, from, cursor);
            return true;
        }
        return false;
    }
    if (event.ctrl)
        return false;
    switch (event.key) {
    case KEY_CHAR: {
        size_t n = strnlen(event.text, sizeof event.text);
        if (n == sizeof event.text || !typed_text_valid(event.text))
            return true;
        if (length + n <= TEXT_FIELD_MAX) {
            memmove(field->text + cursor + n, field->text + cursor, length - cursor + 1);
            memcpy(field->text + cursor, event.text, n);
            field->cursor = cursor + n;
        }
        return true;
    }
    case KEY_BACKSPACE:
        if (cursor > 0)
            erase(field, previous_boundary(field->text, cursor), cursor);
        return true;
    case KEY_DELETE:
        if (cursor < length) {
            erase(field, cursor, next_boundary(field->text, cursor, length));
            field->cursor = cursor;
        }
        return true;
    case KEY_LEFT:
        field->cursor = previous_boundary(field->text, cursor);
        return true;
    case KEY_RIGHT:
        field->cursor = next_boundary(field->text, cursor, length);
        return true;
    case KEY_HOME:
        field->cursor = 0;
        return true;
    case KEY_END:
        field->cursor = length;
        return true;
    default:
        return false;
    }
}

namespace {
// A click on the field gives it the focus with the cursor at the end.
void field_clicked(const ClickRegion &region, const InputEvent &, bool)
{
    auto *field = static_cast<TextField *>(region.data);
    field->cursor = strlen(field->text);
    text_field_activate(field);
}

// Characters (code points) in the first `bytes` bytes of text.
int count_characters(const char *text, size_t bytes)
{
    int count = 0;
    for (size_t i = 0; i < bytes; i++) {
        if (!is_continuation(text[i]))
            count++;
    }
    return count;
}
} // namespace

void text_field_draw(TextField *field, int x, int y, int width, const char *placeholder,
                     uint32_t background)
{
    const Palette &p = theme_palette();
    uint32_t field_bg = screen_color_mix(background, p.text, 0.1);
    screen_fill(x, y, width, 1, p.text, field_bg, 0);
    region_add(x, y, width, 1, field_clicked, nullptr, 0, 0, nullptr, field);

    bool focused = text_field_active() == field;
    if (field->text[0] == '\0' && !focused) {
        screen_put_text_fit(x + 1, y, width - 2, placeholder, p.text_muted, field_bg, ATTR_ITALIC);
        return;
    }
    size_t cursor = field_cursor(field);
    // What is shown, and the cursor's column in it.
    char bullets[1024];
    const char *shown = field->text;
    int column;
    if (field->masked) {
        bullets[0] = '\0';
        int characters = count_characters(field->text, strlen(field->text));
        for (int i = 0; i < characters; i++) {
            if (!str_append(bullets, "\u2022"))
                break;
        }
        shown = bullets;
        column = count_characters(field->text, cursor);
    } else {
        column = text_width(std::string_view(field->text, cursor));
    }
    // Leading characters scroll out until the cursor fits inside the field.
    size_t skip = 0;
    int skipped = 0;
    if (column >= width - 2) {
        size_t length = strlen(shown);
        while (skipped < column - width + 3 && skip < length) {
            size_t used = 0;
            uint32_t c = text_utf8_next(shown + skip, length - skip, &used);
            skipped += text_char_width(c);
            skip += used;
        }
    }
    screen_put_text(x + 1, y, width - 2, shown + skip, p.text, field_bg, 0);
    if (focused)
        screen_set_cursor(x + 1 + column - skipped, y, true);
}

bool text_field_pause_step(TypingPause &pause, const char *text, int64_t now_ms, int64_t pause_ms, int64_t &due_ms)
{
    if (strcmp(text, pause.seen) != 0)
        text_field_pause_reset(pause, text, now_ms);
    due_ms = pause.changed_ms + pause_ms + 1;
    return now_ms - pause.changed_ms > pause_ms;
}

void text_field_pause_reset(TypingPause &pause, const char *text, int64_t now_ms)
{
    str_copy(pause.seen, text);
    pause.changed_ms = now_ms;
}
