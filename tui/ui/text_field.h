// text_field: the single-line text editor (search box, sign-in form, prompts) and the
// text focus.
//
// A TextField holds at most TEXT_FIELD_MAX bytes of UTF-8 and a byte cursor that always
// sits on a character boundary; editing works on whole code points, so no operation ever
// splits a character. At most one field has the text focus: the active field, which
// receives typing (the main loop hands it the keys the page leaves) and shows the
// terminal cursor. The caller owns its fields; this module only remembers which one is
// active. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tui/term/terminal.h"

// Bytes of text a field holds (plus the NUL).
constexpr size_t TEXT_FIELD_MAX = 255;

struct TextField {
    char text[TEXT_FIELD_MAX + 1];  // UTF-8, NUL-terminated
    size_t cursor;                  // byte offset, on a character boundary
    bool masked;                    // drawn as one "•" per character (passwords)
};

// Copies at most TEXT_FIELD_MAX bytes of text (never half a character); cursor at the end.
void text_field_set(TextField *field, const char *text);

// Draws the field on one line: its background is background mixed 10% toward "--text";
// an empty field without the focus shows the placeholder (muted, italic). The text
// scrolls so that the cursor stays inside; the field with the focus shows the terminal
// cursor. A click region over the line gives the field the focus, cursor at the end.
void text_field_draw(TextField *field, int x, int y, int width, const char *placeholder,
                     uint32_t background);

// Editing keys: typed text (inserted when the result stays within TEXT_FIELD_MAX bytes),
// Backspace, Delete, Left, Right, Home, End, Ctrl+U (clear), Ctrl+W (delete the word
// before the cursor). True when the key was one of them; other Ctrl keys and all Alt
// keys are left alone.
bool text_field_edit(TextField *field, const InputEvent &event);

// The text focus.
TextField *text_field_active();           // nullptr when no field has it
void text_field_activate(TextField *field);
void text_field_deactivate();

// The pause after typing that starts a search: the text last seen and when it changed.
// Owned by the page whose field it watches (UI thread).
struct TypingPause {
    char seen[TEXT_FIELD_MAX + 1];
    int64_t changed_ms;
};

// Steps the pause with the field's text at now_ms; pure (no clock, no drawing). True
// when the text has stayed the same for more than pause_ms; otherwise due_ms is the time
// at which it will have.
bool text_field_pause_step(TypingPause &pause, const char *text, int64_t now_ms, int64_t pause_ms, int64_t &due_ms);
// Marks text as seen at now_ms without waiting (Enter, a genre chosen, a cleared field).
void text_field_pause_reset(TypingPause &pause, const char *text, int64_t now_ms);
