// Expected screens: the track table (one- and two-line rows) and every kind of modal,
// drawn in "dark" and in an spt theme, compared with the files in tests/ui/screens.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tui/term/screen.h"
#include "tui/ui/draw.h"
#include "tui/ui/modal.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"
#include "tui/ui/tile.h"
#include "tui/ui/track_table.h"
#include "screen_file.h"
#include "ui_fixture.h"

namespace {

// Draws a fixed set of scenes under two themes and compares each with its stored screen. A table
// holds the frame size, file name and drawing function of every scene; the parameterized test
// takes the theme as its parameter, prepares theme, frame and regions in that order, runs the
// drawing function and hands the result to the screen file check. The theme has to be applied
// first because the scenes read its palette while they draw. Modal, focus and theme are global, so
// they are put back after each test.
const char TRACKS[] = R"([
  {"id": "a1", "title": "La Javanaise", "artist": "Serge Gainsbourg", "album": "Gainsbourg Confidentiel", "durationMs": 154000},
  {"id": "a2", "title": "Ne me quitte pas", "artist": "Jacques Brel", "album": "La Valse à mille temps", "durationMs": 233000},
  {"id": "a3", "title": "Une chanson au titre beaucoup trop long pour sa colonne", "artist": "Françoise Hardy", "album": "Tous les garçons et les filles", "duration": "3:05.120"},
  {"id": "a4", "title": "東京の夜", "artist": "Ryō", "album": "Été", "durationMs": 3725000},
  {"id": "a5"},
  {"id": "a6", "title": "La Bohème", "artist": "Charles Aznavour", "album": "La Bohème", "durationMs": 247000},
  {"id": "a7", "title": "Déshabillez-moi", "artist": "Juliette Gréco", "album": "Juliette Gréco", "durationMs": 161000},
  {"id": "a8", "title": "Le Temps des cerises", "artist": "Yves Montand", "album": "Chansons", "durationMs": 199000}
])";

// The page underneath a modal: a background, a heading and a few lines of text.
void page_under()
{
    const Palette &p = theme_palette();
    screen_fill(0, 0, screen_width(), screen_height(), p.text, p.bg, 0);
    draw_heading(2, 1, screen_width() - 4, "Récemment écoutés", p.bg);
    // Every second row from 3 on, leaving out the last row, so a modal on top covers both text and
    // blank rows.
    for (int y = 3; y < screen_height() - 1; y += 2)
        screen_put_text(2, y, screen_width() - 4, "Une ligne de la page en dessous", p.text_secondary, p.bg, 0);
}

// The menu is opened and then sent one key down, so the expected screen shows the second entry
// selected instead of the initial one.
void open_item_menu(int x, int y)
{
    const char *items[] = {"Ajouter à la file d'attente", "Ajouter à une playlist…", "Aller à l'artiste",
                           "Liker le titre"};
    modal_open_menu("La Javanaise", items, 4, x, y, nullptr, nullptr, nullptr);
    modal_key(key_event(KEY_DOWN));
}

// The name becomes part of the file name, so renaming a scene makes the check look for another
// file. The description is written into the file's comment line and is not compared.
struct Scene {
    const char *name;
    const char *what;
    int columns, rows;
    std::function<void(HookRecorder &)> draw;
};

class ExpectedScreens : public ::testing::TestWithParam<const char *> {
protected:
    // Runs once for each theme, after all scenes. Going back to "dark" keeps the last theme from
    // leaking into tests that run later in the same program.
    void TearDown() override
    {
        modal_close();
        text_field_deactivate();
        theme_apply("dark", nullptr);
    }
};

const Scene SCENES[] = {
    {"track_table_one_line", "track table, one-line rows with the album column, row 2 playing, "
                             "row 3 selected and focused, rows 1 and 4 liked",
     100, 8,
     [](HookRecorder &hooks) {
         // The rows are parsed once and reused for the second theme. They cover the awkward cases:
         // a title too long for its column, wide Japanese glyphs, a duration given as text, one
         // above an hour (3,725,000 ms is 1:02:05) and an entry with nothing but an id.
         static Json rows(json_loads(TRACKS, 0, nullptr));
         static ListState state;
         // Assigned on every run, because the initialisation of a static happens once and the
         // second theme would otherwise start from whatever the first left. The selection counts
         // from 0, so 2 is the third row.
         state = ListState{2, 0};
         // Likes and the current track are matched by id: a1 and a4 are rows 1 and 4, and a2 below
         // is row 2.
         hooks.liked = {"a1", "a4"};
         hooks.has_current = true;
         hooks.current_id = "a2";
         TrackTableOptions options{true, false, false, nullptr, "Chanson française"};
         screen_fill(0, 0, 100, 8, theme_palette().text, theme_palette().bg, 0);
         track_table_draw(0, 0, 100, 8, rows.get(), &state, true, &options);
     }},
    {"track_table_two_line", "track table, two-line rows with cover placeholders, narrow, "
                             "row 1 selected without the focus",
     64, 9,
     [](HookRecorder &hooks) {
         static Json rows(json_loads(TRACKS, 0, nullptr));
         static ListState state;
         state = ListState{0, 0};
         // No likes are set here, and none remain from the scene before, because each scene gets
         // its own recorder.
         hooks.has_current = true;
         hooks.current_id = "a4";
         TrackTableOptions options{false, true, false, nullptr, nullptr};
         screen_fill(0, 0, 64, 9, theme_palette().text, theme_palette().bg, 0);
         track_table_draw(0, 0, 64, 9, rows.get(), &state, false, &options);
     }},
    {"menu", "track menu anchored at (6, 3), second entry selected", 60, 14,
     [](HookRecorder &) {
         // The page has to be drawn before the modal, which is painted over it; in the other order
         // the page's fill would wipe out the menu.
         page_under();
         open_item_menu(6, 3);
         modal_draw();
     }},
    {"prompt", "prompt with a text that was typed into", 64, 12,
     [](HookRecorder &) {
         page_under();
         modal_open_prompt("Nouvelle playlist", "Ma playlist d'", nullptr, nullptr, nullptr);
         // The three events spell "été", so the text being edited receives characters longer than
         // one byte.
         modal_key(char_event("\u00e9"));
         modal_key(char_event("t"));
         modal_key(char_event("\u00e9"));
         modal_draw();
     }},
    {"confirm", "confirmation with its own button label", 64, 10,
     [](HookRecorder &) {
         page_under();
         modal_open_confirm("Supprimer la playlist « Été 2024 » ?", "Supprimer", nullptr, nullptr, nullptr);
         modal_draw();
     }},
    {"carousel", "carousel of albums from the third, its second tile selected and focused (play "
                 "badge)",
     60, 14,
     [](HookRecorder &) {
         // The year comes as a number, as text, not at all and as 0, so the album formatter meets
         // each form.
         static Json items(json_loads(R"([
           {"name": "Histoire de Melody Nelson", "artist": "Serge Gainsbourg", "year": 1971},
           {"name": "La Valse à mille temps", "artist": "Jacques Brel", "year": "1959"},
           {"name": "Tous les garçons et les filles", "artist": "Françoise Hardy"},
           {"name": "La Bohème", "artist": "Charles Aznavour", "year": 1966},
           {"name": "Chansons", "artist": "Yves Montand", "year": 0}])", 0, nullptr));
         static ListState state;
         // Scroll 2 puts the third album first; selection 3 is the fourth album and so the second
         // tile shown.
         state = ListState{3, 2};
         screen_fill(0, 0, 60, 14, theme_palette().text, theme_palette().bg, 0);
         tile_draw_carousel(1, 1, 58, items.get(), tile_format_album, &state, true, nullptr, theme_palette().bg);
     }},
    {"tile_grid", "grid of artists, 2 columns, one row and the top of the next cut by the grid's "
                  "bottom, first tile selected without the focus",
     40, 20,
     [](HookRecorder &) {
         static Json items(json_loads(R"([
           {"name": "Juliette Gréco"}, {"name": "Barbara"}, {"name": "Georges Brassens"},
           {"name": "Léo Ferré"}, {"name": "Boris Vian"}])", 0, nullptr));
         static ListState state;
         state = ListState{0, 0};
         screen_fill(0, 0, 40, 20, theme_palette().text, theme_palette().bg, 0);
         // The grid is 38x18 at 1,1 in a 40x20 frame, so one free cell remains on each side and
         // anything drawn past the grid's edge would show up in the comparison.
         tile_draw_grid(1, 1, 38, 18, items.get(), tile_format_artist, &state, false, nullptr);
     }},
    {"help", "keyboard help on 24 lines", 70, 24,
     [](HookRecorder &) {
         page_under();
         modal_open_help();
         modal_draw();
     }},
};

TEST_P(ExpectedScreens, MatchTheFiles)
{
    const char *theme = GetParam();
    for (const Scene &scene : SCENES) {
        // A new recorder for each scene, declared before drawing so that it lives until the
        // comparison is done.
        HookRecorder hooks;
        theme_apply(theme, nullptr);
        screen_begin_frame_size(scene.columns, scene.rows);
        region_reset();
        scene.draw(hooks);
        // The menu scene in the dark theme becomes "menu.dark", so every theme has its own set of
        // files.
        std::string name = std::string(scene.name) + "." + theme;
        std::string report = screen_file_check(name, std::string(scene.what) + ", theme " + theme);
        // EXPECT lets the remaining scenes run after a mismatch, so one run reports every screen
        // that differs.
        EXPECT_EQ(report, "") << name;
        // Closed inside the loop because TearDown runs after the last scene; an open modal would
        // otherwise carry over into the next one.
        modal_close();
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, ExpectedScreens, ::testing::Values("dark", "spt-dracula"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // GoogleTest does not accept a hyphen in a test name, so
                             // "spt-dracula" becomes "spt_dracula" there. The parameter itself is
                             // unchanged, and the theme lookup and file names keep the hyphen.
                             std::string name = info.param;
                             for (char &c : name) {
                                 if (c == '-')
                                     c = '_';
                             }
                             return name;
                         });

} // namespace
