// The keys that move between a page's text field and the list under it.
#include <gtest/gtest.h>

#include <cstring>

#include "common/str.h"
#include "tui/pages/field_focus.h"
#include "tui/shell/nav.h"

namespace {

enum Before { NONE_ACTIVE, FIELD_ACTIVE, OTHER_ACTIVE };

struct Case {
    const char *what;
    Before before;
    int key;
    const char *text;
    bool ctrl, alt, at_top;
    FieldFocusKey result;
    Before after;
    int focus;  // g_nav.focus afterwards (it starts on the sidebar)
};

InputEvent key_event(int key, const char *text, bool ctrl, bool alt)
{
    InputEvent event{};
    event.kind = EVENT_KEY;
    event.key = key;
    str_copy(event.text, text);
    event.ctrl = ctrl;
    event.alt = alt;
    return event;
}

TEST(FieldFocus, EnteringAndLeavingTheField)
{
    const Case cases[] = {
        {"Enter leaves the field", FIELD_ACTIVE, KEY_ENTER, "", false, false, false, FIELD_FOCUS_MOVED, NONE_ACTIVE,
         FOCUS_CONTENT},
        {"Down leaves the field", FIELD_ACTIVE, KEY_DOWN, "", false, false, true, FIELD_FOCUS_MOVED, NONE_ACTIVE,
         FOCUS_CONTENT},
        {"a letter is typed", FIELD_ACTIVE, KEY_CHAR, "a", false, false, true, FIELD_FOCUS_EDIT, FIELD_ACTIVE,
         FOCUS_SIDEBAR},
        {"a slash is typed too", FIELD_ACTIVE, KEY_CHAR, "/", false, false, true, FIELD_FOCUS_EDIT, FIELD_ACTIVE,
         FOCUS_SIDEBAR},
        {"Up stays in the field", FIELD_ACTIVE, KEY_UP, "", false, false, true, FIELD_FOCUS_EDIT, FIELD_ACTIVE,
         FOCUS_SIDEBAR},
        {"slash enters the field", NONE_ACTIVE, KEY_CHAR, "/", false, false, false, FIELD_FOCUS_MOVED, FIELD_ACTIVE,
         FOCUS_SIDEBAR},
        {"Ctrl+slash is not ours", NONE_ACTIVE, KEY_CHAR, "/", true, false, true, FIELD_FOCUS_NONE, NONE_ACTIVE,
         FOCUS_SIDEBAR},
        {"Alt+slash is not ours", NONE_ACTIVE, KEY_CHAR, "/", false, true, true, FIELD_FOCUS_NONE, NONE_ACTIVE,
         FOCUS_SIDEBAR},
        {"Up on the first row enters", NONE_ACTIVE, KEY_UP, "", false, false, true, FIELD_FOCUS_MOVED, FIELD_ACTIVE,
         FOCUS_SIDEBAR},
        {"Up further down is the list's", NONE_ACTIVE, KEY_UP, "", false, false, false, FIELD_FOCUS_NONE,
         NONE_ACTIVE, FOCUS_SIDEBAR},
        {"Enter is the list's", NONE_ACTIVE, KEY_ENTER, "", false, false, true, FIELD_FOCUS_NONE, NONE_ACTIVE,
         FOCUS_SIDEBAR},
        {"another letter is the page's", NONE_ACTIVE, KEY_CHAR, "a", false, false, true, FIELD_FOCUS_NONE,
         NONE_ACTIVE, FOCUS_SIDEBAR},
        {"another field keeps its Enter", OTHER_ACTIVE, KEY_ENTER, "", false, false, true, FIELD_FOCUS_NONE,
         OTHER_ACTIVE, FOCUS_SIDEBAR},
    };
    TextField field{};
    TextField other{};
    TextField *fields[] = {nullptr, &field, &other};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        text_field_deactivate();
        if (fields[c.before] != nullptr)
            text_field_activate(fields[c.before]);
        g_nav.focus = FOCUS_SIDEBAR;
        EXPECT_EQ(field_focus_key(&field, key_event(c.key, c.text, c.ctrl, c.alt), c.at_top), c.result);
        EXPECT_EQ(text_field_active(), fields[c.after]);
        EXPECT_EQ(g_nav.focus, c.focus);
    }
}

TEST(FieldFocus, MouseEventsAreNotFieldKeys)
{
    TextField field{};
    text_field_activate(&field);
    InputEvent event{};
    event.kind = EVENT_MOUSE;
    EXPECT_EQ(field_focus_key(&field, event, true), FIELD_FOCUS_NONE);
    EXPECT_EQ(text_field_active(), &field);
    text_field_deactivate();
}

} // namespace
