// tui.conf: what config_parse makes of each kind of line, and the one-line summary of
// the errors the status bar shows.
#include <gtest/gtest.h>

#include <string>

#include "tui/config/config.h"

namespace {

// Feeds literal tui.conf text to config_parse and checks the returned Config: its settings, its
// key bindings and its error list. No file is read, and each call gives a new Config, so no test
// depends on another. A bad line adds an error with its line number while the lines around it
// still apply. config_errors_summary then turns that list into a single line of text.
TEST(ConfigParse, DefaultsWhenEmptyOrOnlyComments)
{
    for (const char *text : {"", "\n\n", "# nothing\n   # indented\n", "   \t\r\n"}) {
        Config config = config_parse(text);
        EXPECT_TRUE(config.restore_state) << text;
        EXPECT_FALSE(config.notifications);
        EXPECT_EQ(config.covers, CONFIG_COVERS_AUTO);
        EXPECT_TRUE(config.bindings.empty());
        EXPECT_TRUE(config.errors.empty());
    }
}

TEST(ConfigParse, EntriesValuesAndComments)
{
    // The covers line has extra spaces and ends in \r\n, so it matches kitty only if the value
    // loses its blanks and the carriage return.
    Config config = config_parse("restore = off\n"
                                 "notifications=on   # inline comment\n"
                                 "  covers =  kitty\r\n"
                                 "key.settings = 7 ctrl+o\n"
                                 "key.mute = m\n");
    EXPECT_FALSE(config.restore_state);
    EXPECT_TRUE(config.notifications);
    EXPECT_EQ(config.covers, CONFIG_COVERS_KITTY);
    ASSERT_EQ(config.bindings.size(), 2u);
    // Lines count from 1. The "key." prefix is cut from the action, and the keys stay one unsplit
    // string.
    EXPECT_EQ(config.bindings[0].line, 4);
    EXPECT_EQ(config.bindings[0].action, "settings");
    EXPECT_EQ(config.bindings[0].keys, "7 ctrl+o");
    EXPECT_EQ(config.bindings[1].action, "mute");
    EXPECT_TRUE(config.errors.empty());
}

TEST(ConfigParse, BadLinesAreReportedWithTheirNumberAndTheRestApplies)
{
    struct {
        const char *line;
        std::string error;
    } cases[] = {
        {"restore", "« = » manquant"},
        {"= on", "nom manquant avant « = »"},
        {"covers =", "valeur manquante pour « covers »"},
        {"restore = peut-être", "« restore » attend on ou off"},
        {"covers = ascii", "« covers » attend auto, blocks, sixel ou kitty"},
        {"volume = 30", "entrée inconnue « volume »"},
        {"key. = x", "entrée inconnue « key. »"},
    };
    for (const auto &c : cases) {
        // The bad line sits between two good ones: both apply.
        Config config = config_parse(std::string("covers = sixel\n") + c.line + "\nnotifications = on\n");
        // Stops the test on a wrong count, since errors[0] below needs an entry.
        ASSERT_EQ(config.errors.size(), 1u) << c.line;
        EXPECT_EQ(config.errors[0].line, 2) << c.line;
        EXPECT_EQ(config.errors[0].text, c.error) << c.line;
        // For the two covers cases, this also shows that a rejected value leaves the earlier sixel
        // in place.
        EXPECT_EQ(config.covers, CONFIG_COVERS_SIXEL) << c.line;
        EXPECT_TRUE(config.notifications) << c.line;
    }
}

TEST(ConfigParse, SummarySaysTheFirstErrorAndHowManyMore)
{
    EXPECT_EQ(config_errors_summary(config_parse("restore = on\n")), "");
    EXPECT_EQ(config_errors_summary(config_parse("\nbogus = 1\n")), "tui.conf, ligne 2 : entrée inconnue « bogus »");
    // Three bad lines: the first is spelled out and the other 3 - 1 = 2 are counted.
    EXPECT_EQ(config_errors_summary(config_parse("a = 1\nb = 2\nc\n")),
              "tui.conf, ligne 1 : entrée inconnue « a » (et 2 autres)");
    Config whole;
    whole.errors.push_back({0, "fichier trop long, ignoré"});
    EXPECT_EQ(config_errors_summary(whole), "tui.conf : fichier trop long, ignoré");
}

} // namespace
