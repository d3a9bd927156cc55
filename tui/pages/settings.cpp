// settings: account, privacy and theme grid.
#include "tui/pages/settings.h"

#include <cstdint>
#include <cstring>

#include "common/str.h"
#include "tui/net/api.h"
#include "tui/net/endpoint.h"
#include "tui/net/json.h"
#include "tui/pages/shop.h"
#include "tui/model/account.h"
#include "tui/model/toast.h"
#include "tui/term/screen.h"
#include "tui/ui/draw.h"
#include "tui/ui/modal.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"

namespace {
// Page state (UI thread). The shop's themes and the owned items are kept for the whole
// run of an account: every open refreshes them, and until the answers come the last ones
// known stand (an owned theme does not turn locked while the wallet is asked again).
struct SettingsPage {
    JsonPtr shop_themes;      // array of the shop's "theme" items, or empty before the first open
    JsonPtr owned;            // the wallet's "owned" array, or empty before the first answer
    uint32_t account;         // account generation the two above belong to
    int cursor;               // index into THEME_TABLE
    // A row number, not a theme index; multiply it by the column count to get the first theme
    // drawn.
    int first_row;            // first visible row of the grid
    // Written by settings_draw. settings_key works out the column count from grid_width, so Up and
    // Down move by the row length last drawn.
    int grid_x, grid_y, grid_width, grid_height;
};

SettingsPage g_settings;
} // namespace

// The table size as an int, the type of the cursor and of the -1 that active_theme_index returns.
constexpr int THEME_TOTAL = static_cast<int>(THEME_COUNT);

// Used by both drawing and keys, which must agree on the row length. A width of 90 gives three
// cells of 30, 89 gives two of 44, and 59 gives a single one.
int settings_theme_columns(int width)
{
    if (width >= 90)
        return 3;
    if (width >= 60)
        return 2;
    return 1;
}

namespace {
// An entry of the owned array may be a plain string or an object with an "id"; both are compared
// by exact text. A null array has size 0 and yields false.
bool owned_names(const json_t *owned, const char *id)
{
    size_t index;
    const json_t *entry;
    json_array_foreach(owned, index, entry) {
        const char *name = json_is_string(entry) ? json_string_value(entry) : json_get_text(entry, "id");
        if (std::strcmp(name, id) == 0)
            return true;
    }
    return false;
}
} // namespace

// Only ids that start with "theme-" can be locked; every other id, and null, is free. Without an
// owned array the wallet is unknown and such a theme counts as locked, whereas an empty array
// means known to own nothing.
bool settings_theme_locked(const char *id, const json_t *owned)
{
    if (id == nullptr || std::strncmp(id, "theme-", 6) != 0)
        return false;
    if (!json_is_array(owned))
        return true;
    return !owned_names(owned, id);
}

namespace {
// Only chooses the wording of a locked theme's label; it has no part in deciding whether the theme
// is locked.
bool settings_shop_sells(const char *id)
{
    size_t index;
    const json_t *item;
    json_array_foreach(g_settings.shop_themes.get(), index, item) {
        if (std::strcmp(json_get_text(item, "id"), id) == 0)
            return true;
    }
    return false;
}

// Keeps the shop items whose type is "theme". The new array is built aside and then moved in
// whole, and an answer meant for another account is dropped first.
void settings_shop_done(const ApiResponse &response)
{
    if (!account_answer_current(response))
        return;
    JsonPtr themes = json_adopt(json_array());
    size_t index;
    json_t *item;
    json_array_foreach(json_object_get(response.answer, "items"), index, item) {
        // json_array_append takes its own reference, so the item outlives the response it came
        // from.
        if (std::strcmp(json_get_text(item, "type"), "theme") == 0)
            json_array_append(themes.get(), item);
    }
    g_settings.shop_themes = std::move(themes);
}

// A failed call or an answer that is not an object leaves the last known items in place. An object
// without an "owned" array is stored as an empty one, which counts as an answer.
void settings_wallet_done(const ApiResponse &response)
{
    if (!account_answer_current(response) || !json_is_object(response.answer))
        return;
    json_t *owned = json_object_get(response.answer, "owned");
    g_settings.owned = json_is_array(owned) ? json_hold(owned) : json_adopt(json_array());
}

// Matches the palette in use to the table by id. Returns -1 when the palette has no id or the
// table does not list it.
int active_theme_index()
{
    const char *id = theme_palette().id;
    for (int k = 0; k < THEME_TOTAL; ++k) {
        if (id != nullptr && std::strcmp(THEME_TABLE[k].id, id) == 0)
            return k;
    }
    return -1;
}

// Prepares the cursor and asks for shop and wallet again on each opening.
void settings_open(const PageRef *)
{
    if (!g_settings.shop_themes || g_settings.account != g_account.generation) {
        // First open of this account: nothing known of its shop or wallet yet.
        g_settings.shop_themes = json_adopt(json_array());
        // The former account's items must not unlock anything for this one; with none held, the
        // "theme-" ids stay locked until the wallet answers.
        g_settings.owned.reset();
        g_settings.account = g_account.generation;
    }
    // Drawing then scrolls down as far as needed to show the cursor.
    g_settings.first_row = 0;
    int active = active_theme_index();
    // If the active theme is not in the table the previous cursor is kept, and the range test that
    // follows makes sure it can index THEME_TABLE.
    if (active >= 0)
        g_settings.cursor = active;
    if (g_settings.cursor < 0 || g_settings.cursor >= THEME_TOTAL)
        g_settings.cursor = 0;
    // Loads carry the account generation they were sent for; a later sign-in drops them.
    endpoint_submit(EP_SHOP, {}, JsonPtr(), settings_shop_done, account_context());
    endpoint_submit(EP_ECONOMY_ME, {}, JsonPtr(), settings_wallet_done, account_context());
}

// Enter and double click both end here. It uses the same lock test as the drawing, so a theme
// shown as locked is refused with a message.
void settings_apply_cursor()
{
    const Theme &theme = THEME_TABLE[g_settings.cursor];
    if (settings_theme_locked(theme.id, g_settings.owned.get())) {
        toast_show("Ce thème se débloque dans la Boutique ou le Battle Pass", TOAST_ERROR);
        return;
    }
    shop_apply_theme(theme.id);
}

// An answer that comes after signing out is ignored. On success the settings are loaded again
// rather than taken from the answer.
void settings_privacy_done(const ApiResponse &response)
{
    if (!account_signed_in())
        return;
    if (response.answer != nullptr) {
        account_settings_refresh();
        return;
    }
    toast_call_failed(response);
}
} // namespace

// The switch changes at once; the service's answer is then read back through the account
// settings reload, so two quick toggles send two opposite values and end on the last one.
void settings_toggle_privacy()
{
    json_t *settings = g_account.settings.get();
    // Evaluated before the object check because jansson accepts null here: missing settings read
    // as off, so the first toggle sends true.
    bool value = !json_is_true(json_object_get(settings, "discoverable"));
    // Without an object to write to, the new value would be lost and the next toggle would send
    // the same value again.
    if (!json_is_object(settings)) {
        g_account.settings = json_adopt(json_object());
        settings = g_account.settings.get();
    }
    // json_object_set_new takes over the reference it is given, so the value for the request body
    // is created separately.
    json_object_set_new(settings, "discoverable", json_boolean(value));
    JsonPtr body = json_adopt(json_object());
    json_object_set_new(body.get(), "discoverable", json_boolean(value));
    endpoint_submit(EP_SETTINGS_UPDATE, {}, std::move(body), settings_privacy_done);
}

namespace {
void click_sign_out(const ClickRegion &, const InputEvent &, bool)
{
    account_sign_out();
}

void click_privacy(const ClickRegion &, const InputEvent &, bool)
{
    settings_toggle_privacy();
}

void click_help(const ClickRegion &, const InputEvent &, bool)
{
    modal_open_help();
}

// One click only moves the cursor and gives the content area the focus; a double click also
// applies the theme.
void click_theme(const ClickRegion &region, const InputEvent &, bool double_click)
{
    if (region.index < 0 || region.index >= THEME_TOTAL)
        return;
    g_settings.cursor = region.index;
    g_nav.focus = FOCUS_CONTENT;
    if (double_click)
        settings_apply_cursor();
}

void draw_theme_cell(int k, int cell_x, int line, int cell_width, bool active)
{
    const Palette &p = theme_palette();
    const Theme &theme = THEME_TABLE[k];
    bool cursor = k == g_settings.cursor && g_nav.focus == FOCUS_CONTENT;
    uint32_t background = cursor ? screen_color_mix(p.surface_hover, p.primary, 0.12) : p.bg;
    // One column is left unpainted as a gap between neighbouring cells.
    screen_fill(cell_x, line, cell_width - 1, 1, p.text, background, 0);
    screen_put_text(cell_x + 1, line, 1, "█", theme.colours[THEME_PRIMARY], background, 0);
    screen_put_text(cell_x + 2, line, 1, "█", theme.colours[THEME_BG], background, 0);
    screen_put_text(cell_x + 3, line, 1, "█", theme.colours[THEME_SURFACE], background, 0);

    bool locked = settings_theme_locked(theme.id, g_settings.owned.get());
    char label[160];
    str_copy(label, theme.label);
    if (locked)
        str_append(label, settings_shop_sells(theme.id) ? "  (boutique)" : "  (à débloquer)");
    // Being active wins over being locked, so the theme in use never looks greyed out.
    uint32_t colour = active ? p.primary : locked ? p.text_muted : p.text;
    // Five columns on the left hold the swatches and four on the right hold the tick: in a cell of
    // 30 the label covers offsets 5 to 25 and the tick is at 26.
    screen_put_text_fit(cell_x + 5, line, cell_width - 9, label, colour, background, active ? ATTR_BOLD : 0);
    if (active)
        screen_put_text(cell_x + cell_width - 4, line, 1, "✓", p.primary, background, ATTR_BOLD);
    region_add_click(cell_x, line, cell_width, 1, click_theme, k, 0, nullptr);
}

void settings_draw(int x, int y, int w, int h)
{
    const Palette &p = theme_palette();
    draw_heading(x, y, w, "Paramètres", p.bg);
    draw_heading(x, y + 2, w, "Compte", p.bg);
    char line[200];
    str_format(line, sizeof line, "Connecté en tant que %s", g_account.username);
    // Stops 4 columns short of the sign-out pill, which starts at w - 16.
    screen_put_text_fit(x, y + 3, w - 20, line, p.text, p.bg, 0);
    draw_pill(x + w - 16, y + 3, "Déconnexion", false, p.bg, click_sign_out, 0, 0, nullptr);

    draw_heading(x, y + 5, w, "Confidentialité", p.bg);
    bool discoverable = json_is_true(json_object_get(g_account.settings.get(), "discoverable"));
    screen_put_text(x, y + 6, 4, discoverable ? "[✓]" : "[ ]", discoverable ? p.primary : p.text_secondary,
                    p.bg, ATTR_BOLD);
    screen_put_text_fit(x + 4, y + 6, w - 4, "Visible dans la recherche de profils (vos amis vous trouvent)",
                        p.text, p.bg, 0);
    // The region spans the full width, so the text toggles the switch as well as the box.
    region_add_click(x, y + 6, w, 1, click_privacy, 0, 0, nullptr);

    draw_heading(x, y + 8, w, "Thème", p.bg);
    screen_put_text_fit(x, y + 9, w, "Le même que dans l'application : il s'applique partout.", p.text_secondary,
                        p.bg, 0);

    int columns = settings_theme_columns(w);
    int cell_width = w / columns;
    int rows_visible = h - 12;
    g_settings.grid_x = x;
    g_settings.grid_y = y + 10;
    g_settings.grid_width = w;
    g_settings.grid_height = rows_visible;
    if (rows_visible > 0) {
        // Scrolls by the least that shows the cursor: cursor 20 in 3 columns is row 6, so with 5
        // visible rows a first row of 0 becomes 6 - 5 + 1 = 2.
        int cursor_row = g_settings.cursor / columns;
        if (cursor_row < g_settings.first_row)
            g_settings.first_row = cursor_row;
        if (cursor_row >= g_settings.first_row + rows_visible)
            g_settings.first_row = cursor_row - rows_visible + 1;
        int active = active_theme_index();
        for (int k = g_settings.first_row * columns; k < THEME_TOTAL; ++k) {
            int row = k / columns - g_settings.first_row;
            if (row >= rows_visible)
                break;
            draw_theme_cell(k, x + (k % columns) * cell_width, y + 10 + row, cell_width, k == active);
        }
    }

    int last = y + h - 1;
    draw_pill(x, last, "? Raccourcis clavier", false, p.bg, click_help, 0, 0, nullptr);
    screen_put_text_fit(x + 24, last, w - 24, "Égaliseur, intégrations et le reste : dans l'application.",
                        p.text_muted, p.bg, 0);
}

// Returns 1 for a key it used and 0 for one left to the caller.
int settings_key(const InputEvent &event)
{
    if (event.kind != EVENT_KEY)
        return 0;
    int columns = settings_theme_columns(g_settings.grid_width);
    int &cursor = g_settings.cursor;
    switch (event.key) {
    case KEY_ENTER:
        settings_apply_cursor();
        return 1;
    case KEY_UP:
        if (cursor >= columns)
            cursor -= columns;
        return 1;
    case KEY_DOWN:
        // Without a theme directly below, the cursor stays where it is instead of jumping to the
        // last one.
        if (cursor + columns < THEME_TOTAL)
            cursor += columns;
        return 1;
    case KEY_LEFT:
        // Left in the first column is handed back, as are Shift and Alt combinations, while Right
        // continues into the next row.
        if (event.shift || event.alt || cursor % columns == 0)
            return 0;
        cursor -= 1;
        return 1;
    case KEY_RIGHT:
        if (event.shift || event.alt)
            return 0;
        if (cursor < THEME_TOTAL - 1)
            cursor += 1;
        return 1;
    default:
        return 0;
    }
}
} // namespace

// The members after the key handler, which the search page uses for its tick and header, are left
// zero by the initialiser.
const PageOps SETTINGS_PAGE = {settings_open, settings_draw, settings_key};
