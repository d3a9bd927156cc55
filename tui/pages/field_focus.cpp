// field_focus: one rule for entering and leaving a page's text field from the keyboard.
#include "tui/pages/field_focus.h"

#include <cstring>

#include "tui/model/nav.h"

FieldFocusKey field_focus_key(TextField *field, const InputEvent &event, bool at_top)
{
    if (event.kind != EVENT_KEY)
        return FIELD_FOCUS_NONE;
    // Tested before "/" so that a slash typed in the active field reaches its editor as text.
    if (text_field_active() == field) {
        if (event.key != KEY_ENTER && event.key != KEY_DOWN)
            return FIELD_FOCUS_EDIT;
        text_field_deactivate();
        // Leaving the field also hands the keyboard to the content area, so the next key acts on
        // the list.
        g_nav.focus = FOCUS_CONTENT;
        return FIELD_FOCUS_MOVED;
    }
    // Up counts only with at_top; elsewhere it moves the list's selection.
    bool slash = event.key == KEY_CHAR && !event.ctrl && !event.alt && strcmp(event.text, "/") == 0;
    if (!slash && !(event.key == KEY_UP && at_top))
        return FIELD_FOCUS_NONE;
    text_field_activate(field);
    return FIELD_FOCUS_MOVED;
}
