// Theme table, theme_apply with overrides, and the application of a settings answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tui/term/screen.h"
#include "tui/term/terminal.h"
#include "tui/ui/theme.h"

namespace {

// Checks the theme table, then applies themes by id and reads the result from the one active
// palette that later calls replace. Colour overrides and settings answers are built as JSON, and a
// small owner type releases them at the end of their scope. Because the palette outlives a test,
// the tests apply a known theme before checking what a call changes. The settings test also
// renders small frames and looks for a clear-screen sequence in the output, to see whether a new
// theme forces a full repaint.
struct JsonOwner {
    json_t *value;
    // JSON_DECODE_ANY also admits a bare string or number at the top level, which the settings
    // cases need. Text that does not parse leaves a null value, so the tests assert on it before
    // use.
    explicit JsonOwner(const char *text) : value(json_loads(text, JSON_DECODE_ANY, nullptr)) {}
    // json_decref accepts null, so a failed parse needs no special case.
    ~JsonOwner() { json_decref(value); }
    // A copy would release the same reference twice.
    JsonOwner(const JsonOwner &) = delete;
    JsonOwner &operator=(const JsonOwner &) = delete;
};

TEST(ThemeTable, IdsAndLabelsInListingOrder)
{
    // The table order is part of what is checked: row i must match THEME_TABLE[i]. The array is
    // sized by THEME_COUNT, so a theme added without a row here leaves null strings that fail the
    // comparison.
    const char *expected[THEME_COUNT][2] = {
        {"dark", "Sombre"},
        {"light", "Clair"},
        {"midnight", "Midnight"},
        {"forest", "Forêt"},
        {"sunset", "Coucher"},
        {"ocean", "Océan"},
        {"theme-neon", "Néon"},
        {"theme-rosegold", "Rose Gold"},
        {"theme-vapor", "Vaporwave"},
        {"theme-spring", "Floraison"},
        {"theme-summer", "Plein Été"},
        {"theme-autumn", "Feuilles Mortes"},
        {"theme-winter", "Grand Froid"},
        {"theme-halloween", "Halloween"},
        {"theme-christmas", "Noël"},
        {"spt-rigel", "Rigel"},
        {"spt-dracula", "Dracula"},
        {"spt-gruvbox", "Gruvbox"},
        {"spt-nord", "Nord"},
        {"spt-monokai", "Monokai"},
        {"spt-solarized", "Solarized"},
        {"theme-bp-eclipse", "Éclipse (Pass S1)"},
        {"theme-bp-prestige", "Prestige (Pass S1)"},
        {"theme-bp2-synthwave", "Synthwave (Pass S2)"},
        {"theme-bp2-obsidian", "Obsidienne (Pass S2)"},
        {"theme-anniv-1an", "Un An"},
        {"liquid-glass", "Liquid Ass"},
    };
    for (size_t i = 0; i < THEME_COUNT; i++) {
        EXPECT_STREQ(THEME_TABLE[i].id, expected[i][0]) << "row " << i;
        EXPECT_STREQ(THEME_TABLE[i].label, expected[i][1]) << "row " << i;
        // Comparing addresses shows that the lookup returns the table row itself; a second row
        // with the same id would fail here.
        EXPECT_EQ(theme_find(expected[i][0]), &THEME_TABLE[i]) << expected[i][0];
    }
}

TEST(ThemeTable, SampleOfColoursReachesThePalette)
{
    struct Case {
        const char *id;
        ThemeSlot slot;
        uint32_t colour;
    } cases[] = {
        {"dark", THEME_PRIMARY, 0x1db954},
        {"dark", THEME_SIDEBAR_BG, 0x000000},
        {"light", THEME_TEXT, 0x191414},
        {"light", THEME_BORDER, 0xe0e0e0},
        {"midnight", THEME_BG, 0x0a0a1a},
        {"forest", THEME_SURFACE_HOVER, 0x245024},
        {"theme-neon", THEME_BORDER, 0x2a1147},
        {"theme-summer", THEME_PRIMARY_HOVER, 0xffdd6b},
        {"spt-rigel", THEME_TEXT_MUTED, 0xa3b3bc},
        {"spt-dracula", THEME_TEXT_SECONDARY, 0xbfbfb9},
        {"spt-nord", THEME_PRIMARY_HOVER, 0x8fbcbb},
        {"spt-solarized", THEME_NOW_PLAYING_BG, 0x073642},
        {"theme-bp2-obsidian", THEME_BG_ELEVATED, 0x0d0d12},
        {"liquid-glass", THEME_SURFACE, 0xeef3fc},
        {"liquid-glass", THEME_SIDEBAR_BG, 0xedf2fc},
    };
    for (const Case &c : cases) {
        theme_apply(c.id, nullptr);
        // The palette is taken again after each theme_apply, so the checks read the theme just
        // applied.
        const Palette &p = theme_palette();
        EXPECT_STREQ(p.id, c.id);
        EXPECT_EQ(theme_palette_colour(p, c.slot), c.colour) << c.id << " " << theme_slot_name(c.slot);
    }
    // Named fields and slot access agree for every slot of every theme.
    for (const Theme &theme : THEME_TABLE) {
        theme_apply(theme.id, nullptr);
        const Palette &p = theme_palette();
        EXPECT_STREQ(p.label, theme.label);
        // These fields must be listed in ThemeSlot order, because the index is compared with the
        // slot of the same number.
        const uint32_t named[THEME_SLOT_COUNT] = {
            p.primary, p.primary_hover, p.bg, p.bg_elevated, p.surface, p.surface_hover,
            p.text, p.text_secondary, p.text_muted, p.border, p.now_playing_bg, p.sidebar_bg};
        for (int s = 0; s < THEME_SLOT_COUNT; s++)
            EXPECT_EQ(named[s], theme.colours[s]) << theme.id << " slot " << s;
    }
}

TEST(ThemeApply, UnknownMissingAndEmptyIdsFallBackToDark)
{
    // Ids match exactly: a capital letter or a trailing space makes them unknown. The bare "spt-"
    // has the prefix but names no theme, so it ends as dark with the spt flag at 0.
    const char *ids[] = {nullptr, "", "Dark", "dark ", "theme-unknown", "spt-"};
    for (const char *id : ids) {
        // Starting from another theme proves that the fallback switches to dark rather than
        // leaving the palette alone.
        theme_apply("light", nullptr);
        theme_apply(id, nullptr);
        EXPECT_STREQ(theme_palette().id, "dark") << (id ? id : "(null)");
        EXPECT_EQ(theme_palette().bg, 0x121212u);
        EXPECT_EQ(theme_palette().spt, 0);
    }
    // The lookup itself has no fallback and returns null; only theme_apply turns that into dark.
    EXPECT_EQ(theme_find(""), nullptr);
    EXPECT_EQ(theme_find(nullptr), nullptr);
    EXPECT_EQ(theme_find("DARK"), nullptr);
}

TEST(ThemeApply, SptFlagFollowsTheIdPrefix)
{
    int spt_themes = 0;
    for (const Theme &theme : THEME_TABLE) {
        theme_apply(theme.id, nullptr);
        bool expected = std::strncmp(theme.id, "spt-", 4) == 0;
        EXPECT_EQ(theme_palette().spt, expected ? 1 : 0) << theme.id;
        // The bool adds 1 for a matching id. The total guards against a table without such themes,
        // where the loop would prove nothing about the flag being set.
        spt_themes += expected;
    }
    EXPECT_EQ(spt_themes, 6);
    theme_apply("spt-nord", nullptr);
    EXPECT_EQ(theme_palette().spt, 1);
    // The flag must also drop again when a theme without the prefix follows.
    theme_apply("theme-neon", nullptr);
    EXPECT_EQ(theme_palette().spt, 0);
}

TEST(ThemeApply, OverrideValues)
{
    // A colour is "#" with exactly 3 or 6 hex digits in either case, and nothing before or after.
    // In the short form each digit is doubled, so #abc becomes 0xaabbcc. Values such as "#0x1",
    // "#+ab" and "# ab" have the right length but hold characters that number parsers like strtoul
    // accept, so each character has to be checked. A JSON number is refused as well.
    struct Case {
        const char *json_value;   // value given to "--bg"
        bool used;
        uint32_t colour;
    } cases[] = {
        {"\"#fff\"", true, 0xffffff},
        {"\"#abc\"", true, 0xaabbcc},
        {"\"#A1b2C3\"", true, 0xa1b2c3},
        {"\"#000000\"", true, 0x000000},
        {"\"#12345\"", false, 0},
        {"\"#1234\"", false, 0},
        {"\"#12345678\"", false, 0},
        {"\"#ab\"", false, 0},
        {"\"#\"", false, 0},
        {"\"fff\"", false, 0},
        {"\"#ggg\"", false, 0},
        {"\"#12345g\"", false, 0},
        {"\"#0x1\"", false, 0},
        {"\"# ab\"", false, 0},
        {"\"#+ab\"", false, 0},
        {"\"#-ab\"", false, 0},
        {"\"#abc \"", false, 0},
        {"\"rgb(1, 2, 3)\"", false, 0},
        {"\"white\"", false, 0},
        {"\"\"", false, 0},
        {"16777215", false, 0},
        {"null", false, 0},
        {"[\"#fff\"]", false, 0},
    };
    for (const Case &c : cases) {
        std::string text = std::string("{\"--bg\": ") + c.json_value + "}";
        JsonOwner overrides(text.c_str());
        ASSERT_NE(overrides.value, nullptr) << text;
        theme_apply("ocean", overrides.value);
        // A refused value leaves the ocean background in place, and the text colour shows that the
        // override touches no other slot.
        EXPECT_EQ(theme_palette().bg, c.used ? c.colour : 0x0a1520u) << c.json_value;
        EXPECT_EQ(theme_palette().text, 0xffffffu) << c.json_value;
    }
}

TEST(ThemeApply, EverySlotIsOverridableAndOverridesDoNotStick)
{
    JsonOwner overrides("{}");
    for (int s = 0; s < THEME_SLOT_COUNT; s++) {
        // Seven characters and the terminating NUL fill the buffer exactly.
        char value[8];
        // Each slot gets its own colour, slot 0 #010101 and slot 1 #020202, so two swapped slots
        // would be noticed.
        std::snprintf(value, sizeof value, "#%06x", 0x010101 * (s + 1));
        // The object takes over the reference to the new string, so only the object has to be
        // released.
        json_object_set_new(overrides.value, theme_slot_name(static_cast<ThemeSlot>(s)),
                            json_string(value));
    }
    // A key that names no slot must not disturb the others.
    json_object_set_new(overrides.value, "--unknown", json_string("#123456"));
    theme_apply("sunset", overrides.value);
    for (int s = 0; s < THEME_SLOT_COUNT; s++)
        EXPECT_EQ(theme_palette_colour(theme_palette(), static_cast<ThemeSlot>(s)),
                  0x010101u * (s + 1)) << theme_slot_name(static_cast<ThemeSlot>(s));
    EXPECT_STREQ(theme_palette().id, "sunset");

    // Applying again without overrides restores every colour of the theme.
    theme_apply("sunset", nullptr);
    const Theme *sunset = theme_find("sunset");
    for (int s = 0; s < THEME_SLOT_COUNT; s++)
        EXPECT_EQ(theme_palette_colour(theme_palette(), static_cast<ThemeSlot>(s)), sunset->colours[s]);

    // Overrides that are not an object are ignored; an unknown id still takes them.
    JsonOwner list("[\"#fff\"]");
    theme_apply("sunset", list.value);
    EXPECT_EQ(theme_palette().bg, sunset->colours[THEME_BG]);
    // Overrides are judged one by one: the background is valid and used, while the malformed text
    // and border keep the colours of dark, the fallback for the unknown id.
    JsonOwner bg("{\"--bg\": \"#fff\", \"--text\": \"#12345\", \"--border\": \"rgb(0,0,0)\"}");
    theme_apply("no-such-theme", bg.value);
    EXPECT_STREQ(theme_palette().id, "dark");
    EXPECT_EQ(theme_palette().bg, 0xffffffu);
    EXPECT_EQ(theme_palette().text, 0xffffffu);
    EXPECT_EQ(theme_palette().border, 0x282828u);
}

// Bytes of one flush of a small frame.
std::string render_frame()
{
    // The size is the same on each call, so a size change cannot be what triggers a repaint
    // between two frames.
    screen_begin_frame_size(8, 2);
    screen_render();
    std::string bytes;
    terminal_out_take(&bytes);
    return bytes;
}

TEST(ThemeSettings, AnswersApplyThemeColoursAndVolume)
{
    // -1 lies outside the 0 to 100 that a usable volume can have.
    const int none = -1;          // the answer names no usable volume
    // A volume up to 1 is a fraction and is multiplied by 100; above 1 it is already a percentage,
    // so 1 gives 100 but 1.5 gives 2. The result is rounded: 0.29 * 100 falls just below 29 in
    // floating point and truncation would give 28. Values are limited to 0 to 100, even 1e300,
    // which no int can hold. Strings and null give no volume. An object without a usable theme
    // selects dark.
    struct Case {
        const char *answer;
        bool applied;
        const char *theme;        // active theme afterwards
        uint32_t bg;
        int volume;               // volume handed back for the player
    } cases[] = {
        {"{\"theme\": \"light\", \"volume\": 0.5}", true, "light", 0xf5f5f5, 50},
        {"{\"theme\": \"spt-nord\", \"volume\": 80}", true, "spt-nord", 0x2e3440, 80},
        {"{\"theme\": \"light\", \"volume\": 1}", true, "light", 0xf5f5f5, 100},
        {"{\"theme\": \"light\", \"volume\": 0}", true, "light", 0xf5f5f5, 0},
        {"{\"theme\": \"light\", \"volume\": 0.29}", true, "light", 0xf5f5f5, 29},
        {"{\"theme\": \"light\", \"volume\": 0.296}", true, "light", 0xf5f5f5, 30},
        {"{\"theme\": \"light\", \"volume\": 1.5}", true, "light", 0xf5f5f5, 2},
        {"{\"theme\": \"light\", \"volume\": 250}", true, "light", 0xf5f5f5, 100},
        {"{\"theme\": \"light\", \"volume\": 1e300}", true, "light", 0xf5f5f5, 100},
        {"{\"theme\": \"light\", \"volume\": -0.2}", true, "light", 0xf5f5f5, 0},
        {"{\"theme\": \"light\", \"volume\": \"80\"}", true, "light", 0xf5f5f5, none},
        {"{\"theme\": \"light\", \"volume\": null}", true, "light", 0xf5f5f5, none},
        {"{\"theme\": \"light\", \"themeVars\": {\"--bg\": \"#010203\"}}", true, "light", 0x010203, none},
        {"{\"theme\": \"light\", \"themeVars\": \"--bg: #010203\"}", true, "light", 0xf5f5f5, none},
        {"{\"volume\": 30}", true, "dark", 0x121212, 30},
        {"{\"theme\": 7}", true, "dark", 0x121212, none},
        // Not an object: nothing changes, the previous theme ("midnight") stays.
        {"[{\"theme\": \"light\", \"volume\": 10}]", false, "midnight", 0x0a0a1a, none},
        {"\"light\"", false, "midnight", 0x0a0a1a, none},
    };
    for (const Case &c : cases) {
        theme_apply("midnight", nullptr);
        render_frame();
        // The first frame takes up the repaint caused by switching to midnight. The second must be
        // free of the clear sequence, or the check after the answer would prove nothing.
        std::string settled = render_frame();
        ASSERT_EQ(settled.find("\x1b[2J"), std::string::npos);

        JsonOwner answer(c.answer);
        ASSERT_NE(answer.value, nullptr) << c.answer;
        ThemeSettings result = theme_apply_settings(answer.value);
        EXPECT_EQ(result.applied, c.applied) << c.answer;
        EXPECT_STREQ(theme_palette().id, c.theme) << c.answer;
        EXPECT_EQ(theme_palette().bg, c.bg) << c.answer;
        EXPECT_EQ(result.has_volume, c.volume != none) << c.answer;
        // The volume is compared only when the result says it has one.
        if (result.has_volume) {
            EXPECT_EQ(result.volume, c.volume) << c.answer;
        }
        bool repainted = render_frame().find("\x1b[2J") != std::string::npos;
        // Applying an answer forces a full repaint, while a refused one must not cause even that.
        EXPECT_EQ(repainted, c.applied) << c.answer;
    }
    EXPECT_FALSE(theme_apply_settings(nullptr).applied);
}

} // namespace
