// The action table: key names, matching, rebinding from the configuration file, the
// palette's filter and the palette itself (typed filter, Enter runs, Escape closes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/term/screen.h"
#include "tui/ui/command.h"
#include "tui/ui/list.h"
#include "tui/ui/modal.h"
#include "tui/ui/text_field.h"
#include "tui/ui/theme.h"
#include "ui_fixture.h"

namespace {

// Runs the command table through key lookup, rebinding, filtering and the palette, with handlers
// that do nothing but append their name to this shared vector. A test reads the vector to learn
// which actions ran and how often. The fixture installs the same table and empties the vector
// before each of its tests, so neither a rebinding nor a recorded run carries over. Parsing,
// filtering and list movement need no table and are tested without the fixture.
std::vector<std::string> g_ran;

void run_pause() { g_ran.push_back("pause"); }
void run_settings() { g_ran.push_back("settings"); }
void run_stats() { g_ran.push_back("stats"); }
void run_palette() { g_ran.push_back("palette"); }
void run_remove() { g_ran.push_back("remove"); }
void run_mute() { g_ran.push_back("mute"); }

// The tests name rows by their position here (0 is play-pause, 5 is queue-remove), so reordering
// or inserting a row breaks their numbers. The third column is a list of keys separated by spaces:
// row 3 answers both ":" and "ctrl+p".
const Command ROWS[] = {
    {"play-pause", "Lecture / pause", "space", COMMAND_GLOBAL, run_pause},
    {"settings", "Paramètres", "7", COMMAND_GLOBAL, run_settings},
    {"stats", "Mes statistiques", "6", COMMAND_GLOBAL, run_stats},
    {"palette", "Palette de commandes", ": ctrl+p", COMMAND_GLOBAL, run_palette},
    {"mute", "Couper / rétablir le son", "0", COMMAND_GLOBAL, run_mute},
    {"queue-remove", "File : retirer le titre choisi", "d delete", COMMAND_QUEUE_PANEL, run_remove},
};

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installing also drops the bindings a previous test made with command_bind; the division
        // gives the number of rows, 6.
        command_install(ROWS, static_cast<int>(sizeof ROWS / sizeof ROWS[0]));
        g_ran.clear();
    }
    // Closes a palette that a failed assertion may have left open, so the next test starts without
    // one.
    void TearDown() override { modal_close(); }
};

InputEvent shifted(int key)
{
    InputEvent event = key_event(key);
    event.shift = 1;
    return event;
}

TEST(CommandKeys, NamesParseAndMatchTheEventsTheTerminalSends)
{
    // The rows that must not parse carry an empty event, which is not looked at.
    struct {
        const char *name;
        InputEvent event;
        bool parses;
    } cases[] = {
        {"n", char_event("n"), true},
        {"K", char_event("K"), true},
        {":", char_event(":"), true},
        {"+", char_event("+"), true},
        {"é", char_event("é"), true},
        {"space", char_event(" "), true},
        {"ctrl+p", char_event("p", true), true},
        {"Ctrl+P", char_event("p", true), true},
        {"alt+left", [] { InputEvent e = key_event(KEY_LEFT); e.alt = 1; return e; }(), true},
        {"shift+up", shifted(KEY_UP), true},
        {"delete", key_event(KEY_DELETE), true},
        {"pagedown", key_event(KEY_PAGE_DOWN), true},
        {"", {}, false},
        {"nn", {}, false},
        {"ctrl+", {}, false},
        {"shift+k", {}, false},     // Shift is in the character itself: "K"
        {"f13", {}, false},
    };
    for (const auto &c : cases) {
        KeySpec combo{};
        // Fatal on purpose: a key that wrongly fails to parse must not reach the match below with
        // an unfilled combo.
        ASSERT_EQ(command_parse_key(c.name, &combo), c.parses) << c.name;
        if (c.parses) {
            EXPECT_TRUE(command_key_matches(combo, c.event)) << c.name;
        }
    }

    // Near misses do not match.
    KeySpec n{};
    ASSERT_TRUE(command_parse_key("n", &n));
    // Case counts for a plain letter, although "Ctrl+P" above matches an event carrying a
    // lower-case "p".
    EXPECT_FALSE(command_key_matches(n, char_event("N")));
    // A modifier the combo does not name is a mismatch, not something to ignore; otherwise ctrl+n
    // would run the action of "n".
    EXPECT_FALSE(command_key_matches(n, char_event("n", true)));
    EXPECT_FALSE(command_key_matches(n, char_event("n", false, true)));
    KeySpec up{};
    ASSERT_TRUE(command_parse_key("shift+up", &up));
    EXPECT_FALSE(command_key_matches(up, key_event(KEY_UP)));

    KeySpec specs[COMMAND_KEYS_MAX];
    int count = 0;
    // Only spaces separate keys, so the comma here is a key of its own and the count is 2.
    EXPECT_TRUE(command_parse_keys(", shift+left", specs, &count));
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(command_parse_keys("a b c d", specs, &count)) << "more keys than a row holds";
    // One unreadable name refuses the whole list, even though "a" before it is valid.
    EXPECT_FALSE(command_parse_keys("a bogus", specs, &count));
    // A list with no key in it is refused as well.
    EXPECT_FALSE(command_parse_keys("   ", specs, &count));
}

TEST_F(CommandTest, KeysReachTheirRowInTheirScopeOnly)
{
    EXPECT_EQ(command_for_key(char_event(" "), COMMAND_GLOBAL), 0);
    // Both keys of row 3 lead to the same index, whichever place they have in its list.
    EXPECT_EQ(command_for_key(char_event("p", true), COMMAND_GLOBAL), 3);
    EXPECT_EQ(command_for_key(char_event(":"), COMMAND_GLOBAL), 3);
    EXPECT_EQ(command_for_key(char_event("d"), COMMAND_GLOBAL), -1) << "a queue-panel key is not global";
    // The index returned is the position in the whole table, not among the rows of that scope.
    EXPECT_EQ(command_for_key(key_event(KEY_DELETE), COMMAND_QUEUE_PANEL), 5);
    // Running by name needs no key or scope. The unknown name returns false and leaves the record
    // with the single "mute".
    EXPECT_TRUE(command_run("mute"));
    EXPECT_FALSE(command_run("no-such-action"));
    EXPECT_EQ(g_ran, (std::vector<std::string>{"mute"}));

    char label[80];
    // Labels are for display: keys are joined with " / ", "ctrl+p" gains capitals and "space"
    // becomes "Espace".
    command_keys_label(3, label, sizeof label);
    EXPECT_STREQ(label, ": / Ctrl+P");
    command_keys_label(0, label, sizeof label);
    EXPECT_STREQ(label, "Espace");
}

TEST_F(CommandTest, RebindingTakesTheKeyFromTheRowThatHadIt)
{
    char error[160];
    // "6" goes to Settings: Statistics loses it, Settings loses "7".
    ASSERT_TRUE(command_bind("settings", "6 ctrl+o", error, sizeof error));
    // A bind replaces the row's whole key list rather than adding to it: both new keys lead to row
    // 1, and "7", which nothing else claims, leads to -1.
    EXPECT_EQ(command_for_key(char_event("6"), COMMAND_GLOBAL), 1);
    EXPECT_EQ(command_for_key(char_event("o", true), COMMAND_GLOBAL), 1);
    EXPECT_EQ(command_for_key(char_event("7"), COMMAND_GLOBAL), -1);
    char label[80];
    command_keys_label(2, label, sizeof label);
    EXPECT_STREQ(label, "") << "Statistics is left without a key (the palette still runs it)";

    // The error text quotes the part that was refused: the action name here, the key text in the
    // next case.
    EXPECT_FALSE(command_bind("nope", "x", error, sizeof error));
    EXPECT_STREQ(error, "action inconnue « nope »");
    EXPECT_FALSE(command_bind("mute", "ctrl+", error, sizeof error));
    EXPECT_STREQ(error, "touche illisible « ctrl+ »");
    EXPECT_EQ(command_for_key(char_event("0"), COMMAND_GLOBAL), 4) << "a failed bind changes nothing";

    // Installing again gives the defaults back.
    command_install(ROWS, static_cast<int>(sizeof ROWS / sizeof ROWS[0]));
    EXPECT_EQ(command_for_key(char_event("6"), COMMAND_GLOBAL), 2);
}

TEST(CommandFilter, SubsequenceBestFirstAccentsIgnored)
{
    // Expected values are indices into this list, best match first. For "pa", Paramètres (10
    // characters), Page précédente (15) and Palette de commandes (20) start with it and are
    // ordered by length; Lecture / pause follows because only its second word does. Titre
    // précédent has no "a" after its "p" and is left out.
    std::vector<std::string> labels = {"Lecture / pause", "Paramètres", "Mes statistiques", "Page précédente",
                                       "Palette de commandes", "Titre précédent"};
    struct {
        const char *query;
        std::vector<int> expected;
    } cases[] = {
        {"", {0, 1, 2, 3, 4, 5}},
        {"param", {1}},
        {"PARAM", {1}},
        {"stat", {2}},
        {"pa", {1, 3, 4, 0}},      // label starts first (shorter first among them), then a word start
        {"prec", {3, 5}},          // "précédent" written without accents; a tie keeps the table order
        {"pp", {3}},
        {"zz", {}},
        {"titre prec", {5}},       // spaces are ignored on both sides
    };
    for (const auto &c : cases)
        EXPECT_EQ(command_filter(c.query, labels), c.expected) << c.query;
}

TEST_F(CommandTest, PaletteFiltersAsYouTypeEnterRunsEscapeCloses)
{
    screen_begin_frame_size(100, 30);
    theme_apply("dark", nullptr);
    command_open_palette();
    ASSERT_TRUE(modal_is_open());
    EXPECT_EQ(modal_get().shown.size(), 6u) << "every row, with its keys";
    modal_draw();
    // The line of the first entry is read after modal_draw, once the box has been laid out.
    std::string first = screen_row(modal_get().first_item_line);
    EXPECT_NE(first.find("Lecture / pause"), std::string::npos) << first;
    EXPECT_NE(first.find("Espace"), std::string::npos) << first;

    // Typed letters filter: none of them runs its own key meanwhile.
    EXPECT_TRUE(modal_key(char_event("s")));
    // All six labels contain an "s", so there is an entry below the first for Down to reach.
    EXPECT_GT(modal_get().shown.size(), 2u);
    EXPECT_TRUE(modal_key(key_event(KEY_DOWN)));
    EXPECT_EQ(modal_get().selection, 1);
    // With the "s" already typed the filter reads "stat". The selection was moved to 1 beforehand
    // so that its return to 0 can be seen.
    for (const char *c : {"t", "a", "t"})
        EXPECT_TRUE(modal_key(char_event(c)));
    EXPECT_EQ(modal_get().selection, 0) << "a new filter starts at its best entry";
    // The list shown holds table indices, so 2 is the statistics row even though it is the only
    // entry left.
    EXPECT_EQ(modal_get().shown, (std::vector<int>{2}));
    EXPECT_TRUE(g_ran.empty());
    EXPECT_TRUE(modal_key(key_event(KEY_ENTER)));
    EXPECT_FALSE(modal_is_open());
    EXPECT_EQ(g_ran, (std::vector<std::string>{"stats"}));
    EXPECT_EQ(text_field_active(), nullptr) << "the filter field gives the text focus back";

    command_open_palette();
    EXPECT_TRUE(modal_key(char_event("z")));
    EXPECT_TRUE(modal_get().shown.empty());
    EXPECT_TRUE(modal_key(key_event(KEY_ENTER))) << "Enter on no match does nothing";
    EXPECT_TRUE(modal_is_open());
    EXPECT_TRUE(modal_key(key_event(KEY_ESCAPE)));
    EXPECT_FALSE(modal_is_open());
    // The one entry is still "stats" from the first palette: neither Enter on an empty list nor
    // Escape ran anything.
    EXPECT_EQ(g_ran.size(), 1u);
}

TEST(ListMotion, VimKeysMoveListsUnlessAFieldTypes)
{
    // The steps share this state, so each expected value depends on the one before it.
    ListState state{0, 0};
    struct {
        InputEvent event;
        int selected;
    } steps[] = {
        {char_event("j"), 1}, {char_event("j"), 2}, {char_event("k"), 1}, {char_event("G"), 39},
        {char_event("g"), 0}, {char_event("d", true), 5}, {char_event("d", true), 10}, {char_event("u", true), 5},
    };
    // The list has 40 entries, 10 of them visible. "G" goes to the last index, 39, and Ctrl+D and
    // Ctrl+U move by half the visible height: 0, 5, 10, then back to 5.
    for (const auto &step : steps) {
        EXPECT_TRUE(list_key(&state, 40, 10, step.event)) << step.event.text;
        EXPECT_EQ(state.selected, step.selected) << step.event.text;
    }
    // False means the key was not used, which leaves it free for another handler.
    EXPECT_FALSE(list_key(&state, 40, 10, char_event("x")));
    EXPECT_FALSE(list_key(&state, 40, 10, char_event("j", false, true)));

    TextField field{};
    text_field_activate(&field);
    EXPECT_FALSE(list_key(&state, 40, 10, char_event("j"))) << "the field types the letter";
    // Arrows type nothing, so they still move the list while a field is active.
    EXPECT_TRUE(list_key(&state, 40, 10, key_event(KEY_DOWN)));
    // The field is a local variable; left active, it would be pointed to after the test returns.
    text_field_deactivate();
}

} // namespace
