// The keys that move between a page's text field and the list under it.
#include <gtest/gtest.h>

#include "tests/ui/ui_fixture.h"
#include "tui/pages/field_focus.h"
#include "tui/model/nav.h"

namespace {

// The values index the fields array in the first test, so their order must stay null, the tested
// field, the other field.
enum Before { NONE_ACTIVE, FIELD_ACTIVE, OTHER_ACTIVE };

struct Case {
    const char *what;
    Before before;
    InputEvent event;
    // Decides the outcome only for Up with no field active: true enters the field, false leaves
    // the key to the list.
    bool at_top;
    FieldFocusKey result;
    Before after;
    int focus;  // g_nav.focus afterwards (it starts on the sidebar)
};

TEST(FieldFocus, EnteringAndLeavingTheField)
{
    const InputEvent enter = key_event(KEY_ENTER);
    const InputEvent up = key_event(KEY_UP);
    const InputEvent slash = char_event("/");
    // Each row runs from a fresh state. For example, slash with no field active and at_top false
    // gives FIELD_FOCUS_MOVED and activates the field, while the focus stays on the sidebar.
    const Case cases[] = {
        {"Enter leaves the field", FIELD_ACTIVE, enter, false, FIELD_FOCUS_MOVED, NONE_ACTIVE, FOCUS_CONTENT},
        {"Down leaves the field", FIELD_ACTIVE, key_event(KEY_DOWN), true, FIELD_FOCUS_MOVED, NONE_ACTIVE,
         FOCUS_CONTENT},
        {"a letter is typed", FIELD_ACTIVE, char_event("a"), true, FIELD_FOCUS_EDIT, FIELD_ACTIVE, FOCUS_SIDEBAR},
        {"a slash is typed too", FIELD_ACTIVE, slash, true, FIELD_FOCUS_EDIT, FIELD_ACTIVE, FOCUS_SIDEBAR},
        {"Up stays in the field", FIELD_ACTIVE, up, true, FIELD_FOCUS_EDIT, FIELD_ACTIVE, FOCUS_SIDEBAR},
        {"slash enters the field", NONE_ACTIVE, slash, false, FIELD_FOCUS_MOVED, FIELD_ACTIVE, FOCUS_SIDEBAR},
        {"Ctrl+slash is not ours", NONE_ACTIVE, char_event("/", true), true, FIELD_FOCUS_NONE, NONE_ACTIVE,
         FOCUS_SIDEBAR},
        {"Alt+slash is not ours", NONE_ACTIVE, char_event("/", false, true), true, FIELD_FOCUS_NONE, NONE_ACTIVE,
         FOCUS_SIDEBAR},
        {"Up on the first row enters", NONE_ACTIVE, up, true, FIELD_FOCUS_MOVED, FIELD_ACTIVE, FOCUS_SIDEBAR},
        {"Up further down is the list's", NONE_ACTIVE, up, false, FIELD_FOCUS_NONE, NONE_ACTIVE, FOCUS_SIDEBAR},
        {"Enter is the list's", NONE_ACTIVE, enter, true, FIELD_FOCUS_NONE, NONE_ACTIVE, FOCUS_SIDEBAR},
        {"another letter is the page's", NONE_ACTIVE, char_event("a"), true, FIELD_FOCUS_NONE, NONE_ACTIVE,
         FOCUS_SIDEBAR},
        {"another field keeps its Enter", OTHER_ACTIVE, enter, true, FIELD_FOCUS_NONE, OTHER_ACTIVE, FOCUS_SIDEBAR},
    };
    TextField field{};
    TextField other{};
    TextField *fields[] = {nullptr, &field, &other};
    for (const Case &c : cases) {
        // All rows fail on the same source lines, so the trace names the row.
        SCOPED_TRACE(c.what);
        // The active field is global and would carry over from the previous row; NONE_ACTIVE rows
        // depend on this call, as nothing is activated for them.
        text_field_deactivate();
        if (fields[c.before] != nullptr)
            text_field_activate(fields[c.before]);
        // Starting on the sidebar makes a move to FOCUS_CONTENT visible; only the rows that leave
        // the field expect it.
        g_nav.focus = FOCUS_SIDEBAR;
        EXPECT_EQ(field_focus_key(&field, c.event, c.at_top), c.result);
        EXPECT_EQ(text_field_active(), fields[c.after]);
        EXPECT_EQ(g_nav.focus, c.focus);
    }
}

TEST(FieldFocus, MouseEventsAreNotFieldKeys)
{
    TextField field{};
    // With the field active an unhandled key would give FIELD_FOCUS_EDIT, so NONE here comes from
    // the event being a mouse press.
    text_field_activate(&field);
    EXPECT_EQ(field_focus_key(&field, press_event(3, 4), true), FIELD_FOCUS_NONE);
    EXPECT_EQ(text_field_active(), &field);
    // The active pointer refers to a local, so it is cleared before the local goes away.
    text_field_deactivate();
}

} // namespace
