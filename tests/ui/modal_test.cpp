// Modal layer: menu placement and scrolling, keys and mouse of every kind, and the rule
// that the user data is released exactly once, after the handler, whatever ends it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/ui/modal.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"
#include "ui_fixture.h"

namespace {

// What the handlers and release functions saw, in order.
std::vector<std::string> g_log;

// Serves menus and confirmations alike; a confirmation reports index 0. The data is logged as
// text, so the log also shows which modal the call belonged to.
void chosen(int index, void *data)
{
    g_log.push_back("choose " + std::to_string(index) + " " + static_cast<const char *>(data));
}

// The quotes around the text make a stray space or an empty submission visible in the log.
void submitted(const char *text, void *data)
{
    g_log.push_back(std::string("submit '") + text + "' " + static_cast<const char *>(data));
}

// Only logs and frees nothing, so a second release shows up as one more line instead of corrupting
// memory.
void released(void *data)
{
    g_log.push_back(std::string("release ") + static_cast<const char *>(data));
}

// Writable arrays, because a string literal does not convert to the void pointer the modal takes.
// They are static, so they outlive any modal that holds them.
char DATA_A[] = "A";
char DATA_B[] = "B";

// Opens menu B from the handler of menu A (as "Ajouter à une playlist…" does).
void chosen_then_open(int index, void *data)
{
    // Logs before opening the next menu, so the order in the log is the order of the calls.
    chosen(index, data);
    const char *items[] = {"Playlist 1", "Playlist 2"};
    modal_open_menu("Ajouter à", items, 2, -1, -1, chosen, DATA_B, released);
}

// A release function that reaches back into the modal layer.
void released_and_close(void *data)
{
    released(data);
    modal_close();
}

// Labels count from 1 while indices count from 0: "Entrée 13" is entry 12. With n at 0 the list is
// empty.
std::vector<std::string> numbered(const char *prefix, int n)
{
    std::vector<std::string> items;
    for (int i = 0; i < n; i++)
        items.push_back(prefix + std::to_string(i + 1));
    return items;
}

void open_menu_of(const std::vector<std::string> &items, int ax, int ay, const char *title = "Menu")
{
    // These pointers are gone when the function returns, and the strings are often temporaries
    // that go soon after. The menu is drawn later, so it has to hold its own copy of the labels.
    std::vector<const char *> pointers;
    for (const std::string &item : items)
        pointers.push_back(item.c_str());
    modal_open_menu(title, pointers.data(), static_cast<int>(pointers.size()), ax, ay, chosen, DATA_A, released);
}

// Gives each test a closed modal layer, an empty log and an 80 by 24 frame. Tests call frame()
// again after opening or changing a modal, because the box position and the scroll are checked,
// and clicks aimed, against what was last drawn.
class ModalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theme_apply("dark", nullptr);
        // Closing comes before the log is cleared: a modal left open would log its release here,
        // and that line must not count against the new test.
        modal_close();
        g_log.clear();
        frame(80, 24);
    }
    void TearDown() override
    {
        modal_close();
        // A test may have activated a field of its own on the stack, which must not stay active
        // after it.
        text_field_deactivate();
    }
    // Starts the frame and empties the click regions before drawing, so what is read back comes
    // from this draw alone.
    void frame(int columns, int rows)
    {
        screen_begin_frame_size(columns, rows);
        region_reset();
        modal_draw();
    }
};

TEST_F(ModalTest, MenuPlacement)
{
    struct Case {
        const char *name;
        int columns, rows;
        int entries;
        const char *entry_prefix;
        const char *title;
        int ax, ay;
        int x, y, width, height;
    } cases[] = {
        {"centred, 24 wide at least", 80, 24, 3, "Un", "Menu", -1, -1, 28, 9, 24, 5},
        {"anchor near the bottom opens above", 80, 24, 3, "Un", "Menu", 10, 20, 10, 15, 24, 5},
        {"anchor near the top opens below", 80, 24, 3, "Un", "Menu", 10, 2, 10, 3, 24, 5},
        {"last line that still fits below", 80, 24, 3, "Un", "Menu", 10, 18, 10, 19, 24, 5},
        {"pushed left of the right edge", 80, 24, 3, "Un", "Menu", 70, 2, 56, 3, 24, 5},
        {"wide entries", 80, 24, 2, "Une entrée bien plus longue n°", "Menu", -1, -1, 21, 10, 37, 4},
        {"wide title", 80, 24, 2, "Un", "Ajouter à une playlist existante", -1, -1, 21, 10, 38, 4},
        {"wider than the screen", 30, 24, 2, "Une entrée bien plus longue n°", "Menu", 5, 5, 2, 6, 28, 4},
        {"30 entries on 24 lines", 80, 24, 30, "Entrée ", "Menu", -1, -1, 28, 2, 24, 20},
        {"30 entries anchored low", 80, 24, 30, "Entrée ", "Menu", 0, 12, 0, 0, 24, 20},
        {"19 entries scroll", 80, 24, 19, "E", "Menu", -1, -1, 28, 2, 24, 20},
        {"18 entries fit", 80, 24, 18, "E", "Menu", -1, -1, 28, 2, 24, 20},
        {"no entries", 80, 24, 0, "E", "Menu", -1, -1, 28, 10, 24, 3},
    };
    for (const Case &c : cases) {
        open_menu_of(numbered(c.entry_prefix, c.entries), c.ax, c.ay, c.title);
        // Each case is laid out for its own screen size, which replaces the one from SetUp.
        frame(c.columns, c.rows);
        const Modal &m = modal_get();
        EXPECT_EQ(m.box_x, c.x) << c.name;
        EXPECT_EQ(m.box_y, c.y) << c.name;
        EXPECT_EQ(m.box_width, c.width) << c.name;
        EXPECT_EQ(m.box_height, c.height) << c.name;
        EXPECT_EQ(m.first_item_line, c.y + 1) << c.name;
        modal_close();
    }
}

TEST_F(ModalTest, LongMenuScrollsWithTheSelectionAndWraps)
{
    open_menu_of(numbered("Entrée ", 30), -1, -1);
    struct Step {
        int key;
        int repeat;
        int selection, scroll;
    } steps[] = {
        {KEY_DOWN, 17, 17, 0},
        {KEY_DOWN, 1, 18, 1},
        {KEY_END, 1, 29, 12},
        {KEY_DOWN, 1, 0, 0},   // from the last entry to the first
        {KEY_UP, 1, 29, 12},   // from the first entry to the last
        {KEY_HOME, 1, 0, 0},
        {KEY_PAGE_DOWN, 1, 0, 0},  // not a menu key
    };
    for (const Step &s : steps) {
        // Each press must return true, even for a key the menu has no use for: an open modal keeps
        // it from the page behind.
        for (int i = 0; i < s.repeat; i++)
            EXPECT_TRUE(modal_key(key_event(s.key)));
        frame(80, 24);
        EXPECT_EQ(modal_get().selection, s.selection) << s.key;
        EXPECT_EQ(modal_get().scroll, s.scroll) << s.key;
    }
    // The rows show the entries from the scroll on; the selected one is highlighted.
    modal_key(key_event(KEY_END));
    frame(80, 24);
    const Modal &m = modal_get();
    // With the scroll at 12, the first row shows index 12, labelled 13, and the eighteenth shows
    // index 29, labelled 30. Text starts 3 columns inside the box.
    EXPECT_EQ(screen_row(m.first_item_line, m.box_x + 3, 9), "Entrée 13");
    EXPECT_EQ(screen_row(m.first_item_line + 17, m.box_x + 3, 9), "Entrée 30");
    const Palette &p = theme_palette();
    EXPECT_EQ(screen_cell(m.box_x + 3, m.first_item_line + 17)->foreground, p.primary);
    // The highlight is checked from the first column inside the border, to the left of the text,
    // so it covers the padding too.
    EXPECT_EQ(screen_cell(m.box_x + 1, m.first_item_line + 17)->background,
              screen_color_mix(p.surface_hover, p.primary, 0.2));
    EXPECT_EQ(screen_cell(m.box_x + 3, m.first_item_line)->foreground, p.text);

    // The wheel moves the selection without wrapping; a press picks the entry under it.
    modal_mouse(wheel_event(40, 10, false));
    // Already at the last entry, the wheel stays there, where the Down key would go back to the
    // first.
    EXPECT_EQ(modal_get().selection, 29);
    modal_mouse(wheel_event(40, 10, true));
    EXPECT_EQ(modal_get().selection, 28);
    frame(80, 24);
    // The row pressed is counted from the scroll: the third visible row is 12 + 2 = 14. The
    // selection, at 28, plays no part in it.
    EXPECT_TRUE(modal_mouse(press_event(m.box_x + 5, m.first_item_line + 2)));
    std::vector<std::string> want = {"choose 14 A", "release A"};
    EXPECT_EQ(g_log, want);
    EXPECT_FALSE(modal_is_open());
}

TEST_F(ModalTest, PressesOnTheMenuFrame)
{
    open_menu_of(numbered("E", 3), -1, -1);
    frame(80, 24);
    const Modal &m = modal_get();
    // The title line and the bottom border choose nothing; the modal stays open.
    EXPECT_TRUE(modal_mouse(press_event(m.box_x + 4, m.box_y)));
    EXPECT_TRUE(modal_mouse(press_event(m.box_x + 4, m.box_y + m.box_height - 1)));
    // The release lands outside the box, where a press would have closed the menu. It is
    // swallowed, so letting go of a button neither dismisses the modal nor reaches the page.
    InputEvent release = press_event(0, 0);
    release.action = MOUSE_RELEASE;
    EXPECT_TRUE(modal_mouse(release));
    EXPECT_TRUE(modal_is_open());
    EXPECT_TRUE(g_log.empty());
    // An event that does not come from the mouse is turned down, even one with a meaning for the
    // open menu.
    EXPECT_FALSE(modal_mouse(key_event(KEY_ENTER)));
}

// Every way a modal ends: what ran and in which order.
TEST_F(ModalTest, ReleasedExactlyOnceAfterTheHandler)
{
    using Action = std::function<void()>;
    // These helpers return an action to run later, since the table below is built before any modal
    // is open. The arguments are captured by value because they are gone by the time the action
    // runs.
    auto key = [](int k) { return Action([k] { modal_key(key_event(k)); }); };
    auto letter = [](const char *t) { return Action([t] { modal_key(char_event(t)); }); };
    auto click = [](int dx, int dy) {
        return Action([dx, dy] {
            // The box is looked up when the click happens, after the modal has been opened and
            // drawn, so offsets in the table are relative to its corner.
            const Modal &m = modal_get();
            modal_mouse(press_event(m.box_x + dx, m.box_y + dy));
        });
    };
    auto click_confirm = [] {
        return Action([] {
            const Modal &m = modal_get();
            modal_mouse(press_event(m.confirm_x + 1, m.button_line));
        });
    };
    auto click_cancel = [] {
        return Action([] {
            const Modal &m = modal_get();
            // Presses the last column of the button, to check that its full width answers.
            modal_mouse(press_event(m.cancel_x + m.cancel_width - 1, m.button_line));
        });
    };
    // The top left corner of the screen lies outside a box centred on 80 by 24.
    auto outside = Action([] { modal_mouse(press_event(0, 0)); });
    // The three openers are plain actions, so one can also be used as a step, as when a prompt
    // replaces an open menu.
    auto menu = Action([] {
        const char *items[] = {"Un", "Deux", "Trois"};
        modal_open_menu("Menu", items, 3, -1, -1, chosen, DATA_A, released);
    });
    auto prompt = Action([] { modal_open_prompt("Nouvelle playlist", "Ma liste", submitted, DATA_A, released); });
    auto confirm = Action([] { modal_open_confirm("Supprimer ?", "Supprimer", chosen, DATA_A, released); });
    // Backspace removes the final "e" of "Ma liste" and the accented letter takes its place, a
    // two-byte character typed at the end.
    auto typing = Action([] {
        modal_key(key_event(KEY_BACKSPACE));
        modal_key(char_event("é"));
    });

    // The log is what the actions alone must produce, before the closing at the end of the loop.
    // Menu entries start one line below the top of the box, so click(3, 3) falls on index 2. In a
    // confirmation, click(3, 2) falls on the message, which is not a button.
    struct Case {
        const char *name;
        Action open;
        std::vector<Action> actions;
        std::vector<std::string> log;
        bool open_after;
    } cases[] = {
        {"menu: enter", menu, {key(KEY_DOWN), key(KEY_ENTER)}, {"choose 1 A", "release A"}, false},
        {"menu: click on an entry", menu, {click(3, 3)}, {"choose 2 A", "release A"}, false},
        {"menu: escape", menu, {key(KEY_ESCAPE)}, {"release A"}, false},
        {"menu: click outside", menu, {outside}, {"release A"}, false},
        {"menu: other keys", menu, {letter("x"), key(KEY_LEFT)}, {}, true},
        {"menu: replaced by another modal", menu, {prompt}, {"release A"}, true},
        {"prompt: enter", prompt, {typing, key(KEY_ENTER)}, {"submit 'Ma list\u00e9' A", "release A"}, false},
        {"prompt: Valider", prompt, {click_confirm()}, {"submit 'Ma liste' A", "release A"}, false},
        {"prompt: Annuler", prompt, {click_cancel()}, {"release A"}, false},
        {"prompt: escape", prompt, {typing, key(KEY_ESCAPE)}, {"release A"}, false},
        {"prompt: click outside", prompt, {outside}, {"release A"}, false},
        {"prompt: letters are typed", prompt, {letter("o"), letter("n")}, {}, true},
        {"confirm: enter", confirm, {key(KEY_ENTER)}, {"choose 0 A", "release A"}, false},
        {"confirm: o", confirm, {letter("o")}, {"choose 0 A", "release A"}, false},
        {"confirm: y", confirm, {letter("y")}, {"choose 0 A", "release A"}, false},
        {"confirm: n", confirm, {letter("n")}, {"release A"}, false},
        {"confirm: button", confirm, {click_confirm()}, {"choose 0 A", "release A"}, false},
        {"confirm: Annuler", confirm, {click_cancel()}, {"release A"}, false},
        {"confirm: click outside", confirm, {outside}, {"release A"}, false},
        {"confirm: escape", confirm, {key(KEY_ESCAPE)}, {"release A"}, false},
        {"confirm: other keys and the message line", confirm, {letter("x"), key(KEY_UP), click(3, 2)}, {}, true},
        {"close_modal", confirm, {Action(modal_close), Action(modal_close)}, {"release A"}, false},
    };
    for (const Case &c : cases) {
        g_log.clear();
        c.open();
        for (const Action &action : c.actions) {
            // Drawn before every action, because clicks aim at the box and buttons of the modal
            // open at that moment.
            frame(80, 24);
            action();
        }
        EXPECT_EQ(g_log, c.log) << c.name;
        EXPECT_EQ(modal_is_open(), c.open_after) << c.name;
        // Cleared before closing, so that the check below sees only what this close releases. For
        // the replaced menu that is the prompt's data, the menu's having been released when the
        // prompt opened.
        g_log.clear();
        modal_close();
        if (c.open_after) {
            EXPECT_EQ(g_log, std::vector<std::string>{"release A"}) << c.name << " (closed at the end)";
        }
        // Holds for every kind and every way out: a prompt takes the text focus and must not keep
        // it once it has ended.
        EXPECT_EQ(text_field_active(), nullptr) << c.name;
    }
}

TEST_F(ModalTest, AHandlerMayOpenTheNextModal)
{
    const char *items[] = {"Ajouter à une playlist…", "Partager"};
    modal_open_menu("Titre", items, 2, -1, -1, chosen_then_open, DATA_A, released);
    // The handler opens the second menu while the first is still ending. The release that follows
    // must be the first menu's, and must neither close nor release the new one.
    modal_key(key_event(KEY_ENTER));
    ASSERT_TRUE(modal_is_open());
    EXPECT_EQ(modal_get().kind, MODAL_MENU);
    EXPECT_STREQ(modal_get().title, "Ajouter à");
    frame(80, 24);
    // Escape ends only the second menu, so "release B" comes last and the first menu's data is not
    // released again.
    modal_key(key_event(KEY_ESCAPE));
    std::vector<std::string> want = {"choose 0 A", "release A", "release B"};
    EXPECT_EQ(g_log, want);

    // A release function that closes again finds nothing open.
    g_log.clear();
    modal_open_confirm("Sûr ?", "", chosen, DATA_A, released_and_close);
    // If the modal still counted as open while its release function ran, the modal_close inside it
    // would release again and the log would hold a second "release A".
    modal_key(char_event("o"));
    want = {"choose 0 A", "release A"};
    EXPECT_EQ(g_log, want);
}

TEST_F(ModalTest, PromptHoldsTheTextFocus)
{
    TextField page_field{};
    text_field_activate(&page_field);
    modal_open_prompt("Renommer", "Ancien nom", submitted, DATA_A, released);
    // A reference to the modal layer's own state, not a copy, which is why the address of its
    // field can be compared with the active one.
    const Modal &m = modal_get();
    EXPECT_EQ(text_field_active(), &m.field);
    // The cursor is a byte offset and starts after the initial text, ready to add to it.
    EXPECT_EQ(m.field.cursor, strlen("Ancien nom"));
    frame(80, 24);
    // A click in the box, away from the buttons, gives the field its focus back.
    text_field_deactivate();
    modal_mouse(press_event(m.box_x + 1, m.box_y + 1));
    EXPECT_EQ(text_field_active(), &m.field);
    EXPECT_TRUE(modal_is_open());
    modal_close();
    // The focus is not handed back to the page's field that had it before the prompt: after
    // closing, no field is active.
    EXPECT_EQ(text_field_active(), nullptr);

    // The initial text is cut at 255 bytes without splitting a character.
    std::string long_name(254, 'x');
    long_name += "\u00e9";
    modal_open_prompt("Renommer", long_name.c_str(), submitted, DATA_A, released);
    EXPECT_EQ(strlen(modal_get().field.text), 254u);
}

TEST_F(ModalTest, ConfirmButtonsAndLabels)
{
    // A missing label and an empty one both fall back to "OK"; the button adds a space on each
    // side.
    struct Case {
        const char *label;
        const char *button;
    } cases[] = {{"Supprimer", " Supprimer "}, {"", " OK "}, {nullptr, " OK "}};
    for (const Case &c : cases) {
        modal_open_confirm("Supprimer la playlist ?", c.label, chosen, DATA_A, released);
        frame(80, 24);
        const Modal &m = modal_get();
        // 80 columns: box 60 wide at 10, 6 high at 9; buttons on line 13.
        EXPECT_EQ(m.box_x, 10);
        EXPECT_EQ(m.box_y, 9);
        EXPECT_EQ(m.button_line, 13);
        // Buttons are placed from the right: the box ends at column 70, less 2 of margin and the 9
        // columns of " Annuler ", which gives 59.
        EXPECT_EQ(m.cancel_x, 10 + 60 - 9 - 2);
        EXPECT_EQ(screen_row(13, m.cancel_x, 9), " Annuler ");
        // The confirm button ends 2 columns before the cancel button, so its start depends on its
        // label: 59 - 11 - 2 = 46 for " Supprimer " and 53 for " OK ".
        EXPECT_EQ(m.confirm_x, m.cancel_x - text_width(c.button) - 2);
        EXPECT_EQ(screen_row(13, m.confirm_x, m.confirm_width), c.button);
        EXPECT_EQ(screen_row(11, 12, 23), "Supprimer la playlist ?");
        modal_close();
    }
}

// A confirmation's message is wrapped, never cut: the user reads what is confirmed (the
// price at the end of a long name) before confirming it.
TEST_F(ModalTest, ConfirmationWrapsItsMessage)
{
    struct Case {
        const char *message;
        std::vector<std::string> lines;  // at 80 columns: 56 columns of text
    } cases[] = {
        {"Supprimer la playlist ?", {"Supprimer la playlist ?"}},
        {"Débloquer le Battle Pass Saison 3 : Les Nuits Électriques pour 950 TN'Coins ?",
         {"Débloquer le Battle Pass Saison 3 : Les Nuits", "Électriques pour 950 TN'Coins ?"}},
        {"Acheter « Thème Aurore boréale sur la mer de Norvège au petit matin » pour 1 500 TN'Coins ?",
         {"Acheter « Thème Aurore boréale sur la mer de Norvège au", "petit matin » pour 1 500 TN'Coins ?"}},
        // A word wider than a line is broken where the line ends.
        {"Débloquer le AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA pour 950 TN'Coins ?",
         {"Débloquer le", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAAAAAA pour 950 TN'Coins ?"}},
    };
    for (const Case &c : cases) {
        modal_open_confirm(c.message, "Débloquer", chosen, DATA_A, released);
        frame(80, 24);
        const Modal &m = modal_get();
        int count = static_cast<int>(c.lines.size());
        // Besides the text there are five lines: two borders, a blank line above the text, another
        // below it, and the buttons. A one-line message gives the 6 of the previous test.
        EXPECT_EQ(m.box_height, 5 + count) << c.message;
        EXPECT_EQ(m.box_y, (24 - m.box_height) / 2) << c.message;
        for (int i = 0; i < count; i++) {
            std::string shown = screen_row(m.box_y + 2 + i, m.box_x + 2, 56);
            // Removes the padding that fills the row. On a row with nothing but spaces the search
            // returns npos, and adding 1 wraps to 0, which leaves an empty string.
            shown.resize(shown.find_last_not_of(' ') + 1);
            EXPECT_EQ(shown, c.lines[static_cast<size_t>(i)]) << c.message;
        }
        // The buttons follow the text, and still answer the mouse.
        EXPECT_EQ(m.button_line, m.box_y + 3 + count) << c.message;
        EXPECT_EQ(screen_row(m.button_line, m.confirm_x, m.confirm_width), " Débloquer ");
        EXPECT_TRUE(modal_mouse(press_event(m.confirm_x + 1, m.button_line)));
        EXPECT_FALSE(modal_is_open());
        EXPECT_EQ(g_log, (std::vector<std::string>{"choose 0 A", "release A"}));
        // The next case compares the whole log again, so it must start empty.
        g_log.clear();
    }
    // On a short screen the text keeps what fits and the box stays on the screen.
    modal_open_confirm(cases[3].message, "Débloquer", chosen, DATA_A, released);
    frame(80, 7);
    EXPECT_EQ(modal_get().box_y, 0);
    EXPECT_EQ(modal_get().box_height, 7);
    modal_close();
}

// Every help line is shown whole wherever the screen is wide enough for the longest one;
// the box follows its longest line rather than a fixed width.
TEST_F(ModalTest, HelpBoxIsAsWideAsItsLongestLine)
{
    const std::string pages = "1 à 5         Accueil, Rechercher, Radio, Podcasts, Boutique";
    // At all three widths the box must come out the same way: its width follows the text and only
    // its position follows the screen.
    for (int columns : {120, 80, 68}) {
        modal_open_help();
        frame(columns, 24);
        const Modal &m = modal_get();
        int widest = 0;
        bool found = false;
        // Text starts two lines below the top of the box and stops before the bottom border.
        for (int line = m.box_y + 2; line < m.box_y + m.box_height - 1; line++) {
            // Reads from the first text column up to and including the right border, so a line
            // that ran over the border would be noticed.
            std::string text = screen_row(line, m.box_x + 3, m.box_width - 3);
            EXPECT_EQ(text.find("…"), std::string::npos) << columns << ": " << text;
            const std::string border = "│";
            // The border character is several bytes long in UTF-8. This check keeps the
            // subtraction below from wrapping around on a row that is too short.
            ASSERT_GE(text.size(), border.size());
            EXPECT_EQ(text.substr(text.size() - border.size()), border) << columns << ": " << text;
            text.resize(text.size() - border.size());
            text.resize(text.find_last_not_of(' ') + 1);
            // Measured in columns, since accents make the byte length larger than the width on
            // screen.
            widest = std::max(widest, text_width(text));
            // Searching backwards from position 0 can only match at the start, which makes this a
            // test of the line's beginning.
            found = found || text.rfind(pages, 0) == 0;
        }
        EXPECT_TRUE(found) << columns << ": the page keys' line, whole";
        // Three columns come before the text and two after it, borders included.
        EXPECT_EQ(m.box_width, widest + 5) << columns;
        EXPECT_EQ(m.box_x, (columns - m.box_width) / 2) << columns;
        modal_close();
    }
    // A screen narrower than that keeps the box inside it; cut lines end with "…".
    modal_open_help();
    frame(60, 24);
    // The box leaves one column free on each side: 60 - 2 = 58, starting at column 1.
    EXPECT_EQ(modal_get().box_width, 58);
    EXPECT_EQ(modal_get().box_x, 1);
    modal_close();
}

TEST_F(ModalTest, HelpLinesByHeight)
{
    // The help shows at most 17 lines and needs 4 more for its frame: 21 lines are just enough, 20
    // leave 16 and 15 leave 11.
    struct Case {
        int rows;
        int lines;
    } cases[] = {{24, 17}, {21, 17}, {20, 16}, {15, 11}};
    for (const Case &c : cases) {
        modal_open_help();
        frame(80, c.rows);
        const Modal &m = modal_get();
        int shown = 0;
        for (int line = m.box_y + 2; line < m.box_y + m.box_height - 1; line++) {
            // A row counts as shown if anything stands in its first four columns, where the key
            // names are.
            if (screen_row(line, m.box_x + 3, 4) != "    ")
                shown++;
        }
        EXPECT_EQ(shown, c.lines) << c.rows;
        EXPECT_EQ(screen_row(m.box_y + 2, m.box_x + 3, 29), "Espace        lecture / pause") << c.rows;
        // The closing hint is written over the bottom border, so it stays visible when lines of
        // help are dropped.
        EXPECT_EQ(screen_row(m.box_y + m.box_height - 1, m.box_x + 3, 24), " une touche pour fermer ");
        // Any key closes it.
        EXPECT_TRUE(modal_key(char_event("q")));
        EXPECT_FALSE(modal_is_open());
    }
    modal_open_help();
    frame(80, 24);
    // A press inside the box closes the help too, unlike a menu, whose title and border ignore it.
    EXPECT_TRUE(modal_mouse(press_event(modal_get().box_x + 5, modal_get().box_y + 5)));
    EXPECT_FALSE(modal_is_open());
    // With nothing open, keys and presses are refused, which leaves them to the page.
    EXPECT_FALSE(modal_key(char_event("q")));
    EXPECT_FALSE(modal_mouse(press_event(0, 0)));
}

} // namespace
