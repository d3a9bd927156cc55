// theme: the theme table, the active Palette and the application of account settings.
//
// theme_apply copies one constant row of THEME_TABLE into the Palette and then lays the
// account's colour overrides over it, slot by slot in table order. The Palette lives
// here and is read by every drawing function through theme_palette(); only the UI
// thread changes it (start-up, a settings answer, sign-out).
#include "tui/ui/theme.h"

#include <cmath>
#include <cstring>

#include "tui/term/screen.h"

// Colours in slot order: primary, primary-hover, bg, bg-elevated, surface, surface-hover,
// text, text-secondary, text-muted, border, now-playing-bg, sidebar-bg.
const Theme THEME_TABLE[THEME_COUNT] = {
    {"dark", "Sombre", {0x1db954, 0x1ed760, 0x121212, 0x181818, 0x282828, 0x333333, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x282828, 0x181818, 0x000000}},
    {"light", "Clair", {0x1db954, 0x1ed760, 0xf5f5f5, 0xffffff, 0xe8e8e8, 0xd9d9d9, 0x191414, 0x535353, 0x686868, 0xe0e0e0, 0xffffff, 0xf0f0f0}},
    {"midnight", "Midnight", {0x7c4dff, 0x9e7cff, 0x0a0a1a, 0x12122b, 0x1a1a3e, 0x252550, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x1a1a3e, 0x12122b, 0x06060f}},
    {"forest", "Forêt", {0x2ecc71, 0x55d98d, 0x0d1f0d, 0x142814, 0x1a3a1a, 0x245024, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x1a3a1a, 0x142814, 0x081208}},
    {"sunset", "Coucher", {0xff6b35, 0xff8c5a, 0x1a0a0a, 0x2a1212, 0x3a1a1a, 0x4a2525, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x3a1a1a, 0x2a1212, 0x100606}},
    {"ocean", "Océan", {0x00bcd4, 0x26c6da, 0x0a1520, 0x0f1e2e, 0x152838, 0x1e3548, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x152838, 0x0f1e2e, 0x060e18}},
    {"theme-neon", "Néon", {0xff00e5, 0xff5cf0, 0x07000d, 0x120020, 0x1d0833, 0x2a1147, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x2a1147, 0x120020, 0x050008}},
    {"theme-rosegold", "Rose Gold", {0xe8a0a0, 0xf2b8b8, 0x1c1213, 0x271a1b, 0x352425, 0x443030, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x352425, 0x271a1b, 0x140c0d}},
    {"theme-vapor", "Vaporwave", {0xff71ce, 0xff9bdb, 0x14081f, 0x1f0f30, 0x2c1745, 0x3a205a, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x2c1745, 0x1f0f30, 0x0d0516}},
    {"theme-spring", "Floraison", {0xff85b3, 0xffa6c8, 0x0e1a0e, 0x16261a, 0x1f3626, 0x2a4733, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x1f3626, 0x16261a, 0x0a130b}},
    {"theme-summer", "Plein Été", {0xffd23f, 0xffdd6b, 0x06182a, 0x0a2238, 0x0f304c, 0x164066, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x0f304c, 0x0a2238, 0x03101e}},
    {"theme-autumn", "Feuilles Mortes", {0xe8772e, 0xf2904f, 0x1a0f06, 0x26170b, 0x362111, 0x472d18, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x362111, 0x26170b, 0x120a04}},
    {"theme-winter", "Grand Froid", {0x7ad7f0, 0xa3e4f5, 0x0a1622, 0x11202f, 0x1a2d40, 0x243c52, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x1a2d40, 0x11202f, 0x060f18}},
    {"theme-halloween", "Halloween", {0xff7518, 0xff9347, 0x0d0614, 0x160b22, 0x221036, 0x321a4d, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x221036, 0x160b22, 0x08040e}},
    {"theme-christmas", "Noël", {0xe63946, 0xf25561, 0x0a1410, 0x102019, 0x173024, 0x204232, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x173024, 0x102019, 0x060d0a}},
    {"spt-rigel", "Rigel", {0x00e8c6, 0x5af2d2, 0x002635, 0x00364a, 0x004a63, 0x005c7a, 0xe6e6dc, 0xa9b2ba, 0xa3b3bc, 0x004a63, 0x00364a, 0x001e2b}},
    {"spt-dracula", "Dracula", {0xbd93f9, 0xcaa8fc, 0x282a36, 0x2e303e, 0x383a4a, 0x44475a, 0xf8f8f2, 0xbfbfb9, 0x93a3d5, 0x44475a, 0x2e303e, 0x21222c}},
    {"spt-gruvbox", "Gruvbox", {0xfabd2f, 0xfcd050, 0x1d2021, 0x282828, 0x3c3836, 0x504945, 0xebdbb2, 0xbdae93, 0xada095, 0x3c3836, 0x282828, 0x141617}},
    {"spt-nord", "Nord", {0x88c0d0, 0x8fbcbb, 0x2e3440, 0x3b4252, 0x434c5e, 0x4c566a, 0xeceff4, 0xd8dee9, 0xafbcd5, 0x434c5e, 0x3b4252, 0x272c36}},
    {"spt-monokai", "Monokai", {0xa6e22e, 0xb8f044, 0x1e1f1c, 0x272822, 0x3e3d32, 0x49483e, 0xf8f8f2, 0xcfcfc2, 0xaba794, 0x3e3d32, 0x272822, 0x171814}},
    {"spt-solarized", "Solarized", {0xb58900, 0xcb9a00, 0x002b36, 0x073642, 0x0a4050, 0x10505f, 0xfdf6e3, 0x9caaaa, 0x92a8af, 0x0a4050, 0x073642, 0x001f27}},
    {"theme-bp-eclipse", "Éclipse (Pass S1)", {0x8a7dff, 0xa99dff, 0x070611, 0x0e0c1f, 0x171430, 0x221d44, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x171430, 0x0e0c1f, 0x05040c}},
    {"theme-bp-prestige", "Prestige (Pass S1)", {0xd4af37, 0xe6c860, 0x0c0a06, 0x15110a, 0x211a0f, 0x2e2415, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x211a0f, 0x15110a, 0x080703}},
    {"theme-bp2-synthwave", "Synthwave (Pass S2)", {0xff2a6d, 0xff5c8f, 0x0d0221, 0x170636, 0x241052, 0x321a6b, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x241052, 0x170636, 0x08011a}},
    {"theme-bp2-obsidian", "Obsidienne (Pass S2)", {0xa78bfa, 0xc4b5fd, 0x050507, 0x0d0d12, 0x16161e, 0x20202b, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x16161e, 0x0d0d12, 0x030304}},
    {"theme-anniv-1an", "Un An", {0xf5c542, 0xffd76e, 0x120a1f, 0x1b1030, 0x271843, 0x342158, 0xffffff, 0xb3b3b3, 0x9b9b9b, 0x271843, 0x1b1030, 0x0b0614}},
    {"liquid-glass", "Liquid Ass", {0x0a84ff, 0x409cff, 0xeaf0fb, 0xeff3fc, 0xeef3fc, 0xf2f6fd, 0x0a0b12, 0x41454f, 0x696d79, 0xf6f8fd, 0xeef3fc, 0xedf2fc}},
};

namespace {

// Slot names and where each slot lives in the Palette, in slot order.
struct SlotField {
    const char *name;
    uint32_t Palette::*field;
};

const SlotField SLOT_FIELDS[THEME_SLOT_COUNT] = {
    {"--primary", &Palette::primary},
    {"--primary-hover", &Palette::primary_hover},
    {"--bg", &Palette::bg},
    {"--bg-elevated", &Palette::bg_elevated},
    {"--surface", &Palette::surface},
    {"--surface-hover", &Palette::surface_hover},
    {"--text", &Palette::text},
    {"--text-secondary", &Palette::text_secondary},
    {"--text-muted", &Palette::text_muted},
    {"--border", &Palette::border},
    {"--now-playing-bg", &Palette::now_playing_bg},
    {"--sidebar-bg", &Palette::sidebar_bg},
};

// Copies a table row into a Palette, dropping whatever was there.
Palette palette_from(const Theme &theme)
{
    Palette p{};
    p.id = theme.id;
    p.label = theme.label;
    for (int slot = 0; slot < THEME_SLOT_COUNT; slot++)
        p.*SLOT_FIELDS[slot].field = theme.colours[slot];
    p.spt = std::strncmp(theme.id, "spt-", 4) == 0 ? 1 : 0;
    return p;
}

// The active theme (UI thread only); "dark" until the first theme_apply.
Palette g_palette = palette_from(THEME_TABLE[0]);

// Value of one hexadecimal digit, -1 for anything else.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// CSS custom property name of a slot.
const char *theme_slot_name(ThemeSlot slot)
{
    if (slot < 0 || slot >= THEME_SLOT_COUNT)
        return "";
    return SLOT_FIELDS[slot].name;
}

// The Palette colour of a slot.
uint32_t theme_palette_colour(const Palette &palette, ThemeSlot slot)
{
    if (slot < 0 || slot >= THEME_SLOT_COUNT)
        return 0;
    return palette.*SLOT_FIELDS[slot].field;
}

// The active Palette.
const Palette &theme_palette()
{
    return g_palette;
}

// Exact-id lookup in table order.
const Theme *theme_find(const char *id)
{
    if (id == nullptr)
        return nullptr;
    for (const Theme &theme : THEME_TABLE) {
        if (std::strcmp(theme.id, id) == 0)
            return &theme;
    }
    return nullptr;
}

// "#rgb" (each digit doubled) or "#rrggbb"; every character after "#" must be a hex digit.
bool theme_parse_colour(const char *text, uint32_t *colour)
{
    if (text == nullptr || text[0] != '#')
        return false;
    size_t n = std::strlen(text + 1);
    if (n != 3 && n != 6)
        return false;
    uint32_t value = 0;
    for (size_t i = 1; i <= n; i++) {
        int d = hex_digit(text[i]);
        if (d < 0)
            return false;
        value = value << 4 | static_cast<uint32_t>(d);
        if (n == 3)
            value = value << 4 | static_cast<uint32_t>(d);
    }
    *colour = value;
    return true;
}

// Makes a theme active and lays the valid overrides over it.
void theme_apply(const char *id, const json_t *overrides)
{
    const Theme *theme = theme_find(id);
    if (theme == nullptr)
        theme = &THEME_TABLE[0];
    Palette p = palette_from(*theme);
    if (overrides != nullptr && json_is_object(overrides)) {
        for (const SlotField &slot : SLOT_FIELDS) {
            const json_t *value = json_object_get(overrides, slot.name);
            uint32_t colour = 0;
            if (json_is_string(value) && theme_parse_colour(json_string_value(value), &colour))
                p.*slot.field = colour;
        }
    }
    g_palette = p;
}

// Theme and colour overrides of a settings answer, then a full repaint; the volume is
// read for the caller.
ThemeSettings theme_apply_settings(const json_t *answer)
{
    ThemeSettings result;
    if (!json_is_object(answer))
        return result;
    const json_t *theme = json_object_get(answer, "theme");
    const char *id = json_is_string(theme) ? json_string_value(theme) : "";
    const json_t *vars = json_object_get(answer, "themeVars");
    theme_apply(id, json_is_object(vars) ? vars : nullptr);
    screen_invalidate();
    result.applied = true;
    const json_t *volume = json_object_get(answer, "volume");
    if (json_is_number(volume)) {
        // A fraction up to 1, a percentage above. Rounded, not truncated: 0.29 × 100 is
        // 28.999... in binary floating point.
        double v = json_number_value(volume);
        double percent = v <= 1 ? v * 100 : v;
        percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
        result.has_volume = true;
        result.volume = static_cast<int>(std::lround(percent));
    }
    return result;
}
