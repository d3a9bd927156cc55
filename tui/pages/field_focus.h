// field_focus: the keys that move between a page's text field (a filter or a search box)
// and the list drawn under it, shared by the pages that have one.
//
// While the field has the text focus, Enter or Down leaves it and gives the content area
// the keyboard focus; every other key is left to the field's editor. Otherwise "/"
// (without Ctrl or Alt), or Up while the list is on its first row, gives the field the
// text focus. UI thread only.
#pragma once

#include "tui/term/terminal.h"
#include "tui/ui/text_field.h"

// What field_focus_key did with a key; the two handled values are the page key
// operation's own return values.
enum FieldFocusKey : int {
    FIELD_FOCUS_NONE = -1,   // not a field key: the page goes on with it
    FIELD_FOCUS_EDIT = 0,    // the field has the focus: the key is its editor's (not handled)
    FIELD_FOCUS_MOVED = 1,   // the focus left the field or went to it (handled)
};

// Applies the field keys to field; at_top: the list under it is on its first row.
FieldFocusKey field_focus_key(TextField *field, const InputEvent &event, bool at_top);
