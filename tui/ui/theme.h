// theme: the built-in theme table and the active Palette.
//
// Every colour the terminal client draws comes from the Palette: twelve colours named
// after the web application's CSS custom properties ("--primary" ... "--sidebar-bg").
// A theme is chosen by id from THEME_TABLE (27 constant entries, in the order the settings
// page lists them); the account settings choose the id and may override single colours.
//
//   theme_apply(id, overrides)   table entry -> Palette, then the valid overrides
//   theme_apply_settings(answer) the EP_SETTINGS answer -> theme and colours; the
//                                volume it names goes back to the caller, which hands
//                                it to the player
//
// The Palette is one process-wide record owned by the UI thread; drawing code reads it
// through theme_palette(). The table is immutable.
#pragma once

#include <cstddef>
#include <cstdint>

#include <jansson.h>

// Palette slots in table order; also the order of the override scan.
enum ThemeSlot {
    THEME_PRIMARY,
    THEME_PRIMARY_HOVER,
    THEME_BG,
    THEME_BG_ELEVATED,
    THEME_SURFACE,
    THEME_SURFACE_HOVER,
    THEME_TEXT,
    THEME_TEXT_SECONDARY,
    THEME_TEXT_MUTED,
    THEME_BORDER,
    THEME_NOW_PLAYING_BG,
    THEME_SIDEBAR_BG,
    THEME_SLOT_COUNT
};

// One row of the theme table: colours are 0xRRGGBB in ThemeSlot order.
struct Theme {
    const char *id;
    const char *label;                      // French display name
    uint32_t colours[THEME_SLOT_COUNT];
};

// The active theme (UI thread only).
struct Palette {
    const char *id;                 // points into THEME_TABLE
    const char *label;              // points into THEME_TABLE
    uint32_t primary;               // "--primary": accent, current items, progress
    uint32_t primary_hover;         // "--primary-hover": kept and overridable, not drawn
    uint32_t bg;                    // "--bg": screen, header and content background
    uint32_t bg_elevated;           // "--bg-elevated": side panel and modals
    uint32_t surface;               // "--surface": cover placeholders, tiles
    uint32_t surface_hover;         // "--surface-hover": selected rows, info toasts
    uint32_t text;                  // "--text"
    uint32_t text_secondary;        // "--text-secondary"
    uint32_t text_muted;            // "--text-muted": muted text, disabled items
    uint32_t border;                // "--border": lines, box borders, scroll tracks
    uint32_t now_playing_bg;        // "--now-playing-bg": player bar
    uint32_t sidebar_bg;            // "--sidebar-bg"
    int spt;                        // 1 when the id begins with "spt-"
};

constexpr size_t THEME_COUNT = 27;
extern const Theme THEME_TABLE[THEME_COUNT];

// CSS custom property name of a slot ("--primary" ... "--sidebar-bg").
const char *theme_slot_name(ThemeSlot slot);
// The Palette colour of a slot.
uint32_t theme_palette_colour(const Palette &palette, ThemeSlot slot);

// The active Palette; before any theme_apply it holds "dark".
const Palette &theme_palette();

// The table entry whose id equals id exactly, or nullptr.
const Theme *theme_find(const char *id);

// Makes the theme id active (missing, empty or unknown ids give "dark"), dropping earlier
// overrides, then applies the members of overrides (a JSON object, or nullptr) whose names
// are slot names and whose values are "#rgb" or "#rrggbb".
void theme_apply(const char *id, const json_t *overrides);

// Parses "#rgb" or "#rrggbb" (hex digits only) into 0xRRGGBB; false for anything else.
bool theme_parse_colour(const char *text, uint32_t *colour);

// What theme_apply_settings did with an answer.
struct ThemeSettings {
    bool applied = false;           // false: not a JSON object, nothing changed
    bool has_volume = false;        // the answer named a numeric "volume"
    int volume = 0;                 // that volume for the player, 0 to 100
};

// Applies a "GET /api/settings" answer: its "theme" (a missing one counts as "") and its
// "themeVars" (only when an object), then asks the screen for a full repaint. A numeric
// "volume" comes back in the result: a value of at most 1 is a fraction (times 100), a
// larger one a percentage, rounded to the nearest percent and clamped to 0..100; the
// caller hands it to player_set_volume. An answer that is not a JSON object changes
// nothing. Storing the answer as the account settings is the caller's business too.
ThemeSettings theme_apply_settings(const json_t *answer);
