// shop: loads, drawing, clicks and keys of the shop, battle pass and leaderboard tabs.
#include "tui/pages/shop.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/str.h"
#include "tui/net/api.h"
#include "tui/net/endpoint.h"
#include "tui/net/json.h"
#include "tui/model/account.h"
#include "tui/model/layout.h"
#include "tui/model/toast.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/ui/draw.h"
#include "tui/ui/list.h"
#include "tui/ui/modal.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"

namespace {
// Draws and drives the three tabs of one page from a single state, g_shop. shop_load sends four
// requests whose answers arrive independently, and the drawing code works with whichever parts
// have come so far. Clicks and keys end in the same action functions, which send the choice
// through economy_post or shop_apply_theme; a successful answer starts shop_load again (for a
// theme, while the shop is on screen), so new ownership and prices are read back and not worked
// out here. shop_draw records the content height that the key handlers need for their page size.
enum ShopTab : int {
    SHOP_TAB_ITEMS = 0,
    SHOP_TAB_PASS = 1,
    SHOP_TAB_LEADERBOARD = 2,
};
} // namespace
// Must match the entries of ShopTab: it sizes the label table and is the modulus with which
// set_tab wraps around.
constexpr int SHOP_TAB_COUNT = 3;
constexpr int SHOP_MAX_TYPES = 32;
// Stands in for the bonus amount on the daily button while the wallet has not been loaded.
// Collecting sends an empty object, so this number never reaches the service.
constexpr int64_t SHOP_DEFAULT_DAILY = 50;

namespace {
// Page state (UI thread), kept for the whole run.
struct ShopPage {
    int tab;                  // ShopTab
    JsonPtr shop;             // EP_SHOP answer
    // Built from the same answer as shop and replaced together with it. Row numbers in
    // list.selected and in the click regions of the items tab index this array, header rows
    // included.
    JsonPtr item_list;        // header rows and item references
    JsonPtr wallet;           // EP_ECONOMY_ME answer
    JsonPtr pass;             // EP_BATTLEPASS answer
    JsonPtr leaderboard;      // EP_LEADERBOARD answer
    ListState list;           // items or tiers, reset when the tab changes
    // Written by shop_draw on each frame. The key handlers derive the number of visible rows from
    // content_height, so they must divide it up in the same way as the drawing code does.
    int content_x, content_y, content_width, content_height;
    std::string buying;       // the item the open purchase confirmation is about
};

// Static storage starts it zeroed: the first visit shows the items tab, and the empty pointers
// mean that nothing has been loaded yet.
ShopPage g_shop;

// A name in a purchase or unlock confirmation: at most this many columns, within a
// buffer that leaves the rest of the message its room in the modal's text.
constexpr int CONFIRM_NAME_COLUMNS = 60;
// Counted in bytes, not columns, because accented letters and symbols take several bytes in UTF-8.
constexpr size_t CONFIRM_NAME_SIZE = 128;

const char *const SHOP_TAB_LABELS[SHOP_TAB_COUNT] = {"Boutique", "Battle Pass", "Classement"};
} // namespace

// A known type gives a static string, while an unknown one gives back the caller's own pointer,
// which lives no longer than the text passed in.
const char *shop_type_label(const char *type)
{
    static const char *const LABELS[][2] = {
        {"theme", "Thèmes"}, {"frame", "Cadres de profil"}, {"badge", "Badges"},
        {"title", "Titres"}, {"banner", "Bannières"},       {"effect", "Effets"},
    };
    for (const auto &row : LABELS) {
        if (std::strcmp(row[0], type) == 0)
            return row[1];
    }
    return type;
}

// Works in two passes: the first collects the distinct types, the second walks the items once per
// type. With the types theme, badge, theme the result is: header "Thèmes", both themes, header
// "Badges", the badge. The caller owns the returned array. When items is null or not an array, its
// size counts as 0 and the list comes back empty.
json_t *shop_build_item_list(const json_t *items)
{
    json_t *list = json_array();
    // Borrowed pointers into the items' own strings; they are needed only during this call, while
    // the items stay alive.
    const char *types[SHOP_MAX_TYPES];
    int type_count = 0;
    size_t index;
    const json_t *item;
    json_array_foreach(items, index, item) {
        const char *type = json_get_text(item, "type");
        bool known = false;
        for (int t = 0; t < type_count && !known; ++t)
            known = std::strcmp(types[t], type) == 0;
        // Once the table is full a new type is not recorded, so the second pass never looks for
        // its items.
        if (!known && type_count < SHOP_MAX_TYPES)
            types[type_count++] = type;
    }
    for (int t = 0; t < type_count; ++t) {
        // json_array_append_new takes over the reference json_pack created, so the header row must
        // not be released here.
        json_array_append_new(list, json_pack("{s:s}", "header", shop_type_label(types[t])));
        json_array_foreach(items, index, item) {
            if (std::strcmp(json_get_text(item, "type"), types[t]) == 0)
                json_array_append(list, const_cast<json_t *>(item));
        }
    }
    return list;
}

namespace {
// Only a JSON true counts: a missing key, a null object, the number 1 or the string "true" all
// give false. Callers can therefore pass a row that does not exist.
bool json_flag(const json_t *object, const char *key)
{
    return json_is_true(json_object_get(object, key));
}

bool is_header(const json_t *row)
{
    return json_object_get(row, "header") != nullptr;
}

// --- Loads --------------------------------------------------------------------------

// Loads carry the account generation they were sent for (account_context).
void shop_done(const ApiResponse &response)
{
    if (!account_answer_current(response))
        return;
    if (!json_is_object(response.answer)) {
        toast_call_failed(response);
        return;
    }
    g_shop.shop = json_hold(response.answer);
    // The row list has to be rebuilt with each new answer, otherwise the tab would go on showing
    // the owned and affordable flags of the old items.
    g_shop.item_list = json_adopt(shop_build_item_list(json_object_get(response.answer, "items")));
    g_account.balance = json_get_int(response.answer, "balance");
}

// Fails silently, unlike shop_done and pass_done: without a wallet the page falls back on
// g_account for the daily bonus. The balance is also written by shop_done, so the answer that
// comes last decides what is shown.
void wallet_done(const ApiResponse &response)
{
    if (!account_answer_current(response) || !json_is_object(response.answer))
        return;
    g_shop.wallet = json_hold(response.answer);
    g_account.balance = json_get_int(response.answer, "balance");
    g_account.daily_available = json_flag(response.answer, "dailyAvailable");
}

void pass_done(const ApiResponse &response)
{
    if (!account_answer_current(response))
        return;
    if (!json_is_object(response.answer)) {
        toast_call_failed(response);
        return;
    }
    g_shop.pass = json_hold(response.answer);
}

void leaderboard_done(const ApiResponse &response)
{
    if (!account_answer_current(response) || !json_is_object(response.answer))
        return;
    g_shop.leaderboard = json_hold(response.answer);
}

// The four requests do not wait for one another, and their answers may come in any order. Each one
// carries the account context, by which its handler drops an answer meant for an earlier account.
void shop_load()
{
    endpoint_submit(EP_SHOP, {}, JsonPtr(), shop_done, account_context());
    endpoint_submit(EP_ECONOMY_ME, {}, JsonPtr(), wallet_done, account_context());
    endpoint_submit(EP_BATTLEPASS, {}, JsonPtr(), pass_done, account_context());
    endpoint_submit(EP_LEADERBOARD, {}, JsonPtr(), leaderboard_done, account_context());
}

void shop_open(const PageRef *)
{
    // Only the list position is reset. The tab and the answers of an earlier visit remain, so the
    // page has something to draw until the new answers arrive.
    g_shop.list = {0, 0};
    shop_load();
}

// --- Actions ------------------------------------------------------------------------

// The context's tag: the success message.
void economy_action_done(const ApiResponse &response)
{
    if (!account_signed_in())
        return;
    if (response.answer == nullptr) {
        toast_call_failed(response);
        return;
    }
    toast_show(response.context.tag.c_str(), TOAST_INFO);
    json_t *balance = json_object_get(response.answer, "balance");
    // The balance is optional in an action's answer. Without this test a missing one would
    // overwrite the counter; as it is, the old value stays until the reload below brings the new
    // one.
    if (json_is_number(balance))
        g_account.balance = json_get_int(response.answer, "balance");
    shop_load();
    account_economy_refresh();
}

// Common way out for the actions that change coins or items. The success text travels as the
// request's tag, so one handler can serve them all.
void economy_post(EndpointId id, JsonPtr body, const char *success)
{
    endpoint_submit(id, {}, std::move(body), economy_action_done, api_tag(success));
}

// Does not switch the colours itself: the settings reload does that. This can finish on another
// page, hence the look at the current page before the shop is loaded again.
void theme_applied(const ApiResponse &response)
{
    if (!account_signed_in())
        return;
    if (response.answer == nullptr) {
        toast_call_failed(response);
        return;
    }
    account_settings_refresh();
    toast_show("Thème appliqué", TOAST_INFO);
    // The shop shows which theme is in use: bring it up to date when it is on screen.
    if (g_nav.current.kind == PAGE_SHOP)
        shop_load();
}
} // namespace

void shop_apply_theme(const char *id)
{
    JsonPtr body = json_adopt(json_pack("{s:s}", "theme", id));
    endpoint_submit(EP_SETTINGS_UPDATE, {}, std::move(body), theme_applied);
}

void shop_collect_daily()
{
    const json_t *wallet = g_shop.wallet.get();
    // The wallet's own answer takes precedence, and the account's flag is used only until the
    // wallet has loaded. The test saves a pointless request when the bonus is already known to be
    // gone.
    if (!(wallet != nullptr ? json_flag(wallet, "dailyAvailable") : g_account.daily_available)) {
        toast_show("Bonus quotidien déjà récupéré aujourd'hui", TOAST_INFO);
        return;
    }
    economy_post(EP_DAILY, json_adopt(json_object()), "Bonus quotidien récupéré");
}

namespace {
// The confirmation dialog owns a copy of the item id to buy.
void buy_confirmed(int, void *)
{
    economy_post(EP_BUY, json_adopt(json_pack("{s:s}", "itemId", g_shop.buying.c_str())), "Achat effectué");
}

// Does what the row's state calls for: an owned theme is applied, another owned item is equipped
// or taken off, and an item not owned is offered for purchase. Owned is tested first, so the
// balance never stands in the way of using something already bought. Header rows and missing rows
// do nothing.
void shop_item_act(const json_t *item)
{
    if (!json_is_object(item) || is_header(item))
        return;
    const char *id = json_get_text(item, "id");
    const char *type = json_get_text(item, "type");
    if (json_flag(item, "owned")) {
        // Themes go through the account settings and not through EP_EQUIP. They also have no
        // taking off: choosing the theme in use applies it again.
        if (std::strcmp(type, "theme") == 0) {
            shop_apply_theme(id);
        } else if (json_flag(item, "equipped")) {
            // The format "s:n" writes a JSON null and takes no argument, so "itemId" is rightly
            // the last one. A null item id for the type is how an item is taken off.
            economy_post(EP_EQUIP, json_adopt(json_pack("{s:s,s:n}", "type", type, "itemId")), "Retiré");
        } else {
            economy_post(EP_EQUIP, json_adopt(json_pack("{s:s,s:s}", "type", type, "itemId", id)),
                         "Équipé");
        }
        return;
    }
    if (!json_flag(item, "affordable")) {
        toast_show("Pas assez de TN'Coins pour cet article", TOAST_ERROR);
        return;
    }
    char price[32];
    layout_format_thousands(json_get_int(item, "price"), price, sizeof price);
    // The name is shortened so that the price always fits the confirmation's text.
    char name[CONFIRM_NAME_SIZE];
    text_fit(json_get_text(item, "name"), CONFIRM_NAME_COLUMNS, name, sizeof name);
    // Room for the longest case: at most 127 bytes of name, 31 of price and 31 of fixed text make
    // 189.
    char message[300];
    str_format(message, sizeof message, "Acheter « %s » pour %s TN'Coins ?", name, price);
    // One confirmation is open at a time: the item is kept with the page until it is
    // answered.
    g_shop.buying = id;
    modal_open_confirm(message, "Acheter", buy_confirmed, nullptr, nullptr);
}

void pass_unlock_confirmed(int, void *)
{
    economy_post(EP_BATTLEPASS_BUY, json_adopt(json_object()), "Battle Pass débloqué");
}

void claim_tier(const json_t *tier)
{
    // A null tier, as from Enter on an empty list, fails this test as well and sends nothing.
    if (!json_flag(tier, "claimable"))
        return;
    economy_post(EP_BATTLEPASS_CLAIM,
                 json_adopt(json_pack("{s:I}", "level", static_cast<json_int_t>(json_get_int(tier, "level")))),
                 "Récompense récupérée");
}

// Gives a borrowed pointer that is valid as long as g_shop.pass holds this answer. It is null
// before the pass has loaded, which callers need not test, since Jansson treats a null array as
// having size 0 and no elements.
json_t *pass_tiers()
{
    json_t *tiers = json_object_get(g_shop.pass.get(), "tiers");
    return json_is_array(tiers) ? tiers : nullptr;
}

// --- Clicks -------------------------------------------------------------------------

void set_tab(int tab)
{
    // Adding the count first keeps the left side positive, as % of -1 would stay negative in C++.
    // From the first tab, "[" gives (-1 + 3) % 3 = 2, the last one; from the last, "]" gives 6 % 3
    // = 0.
    g_shop.tab = (tab + SHOP_TAB_COUNT) % SHOP_TAB_COUNT;
    g_shop.list = {0, 0};
}

void click_tab(const ClickRegion &region, const InputEvent &, bool)
{
    set_tab(region.index);
}

void click_daily(const ClickRegion &, const InputEvent &, bool)
{
    shop_collect_daily();
}

// A single click selects and a double click acts, so a purchase dialog does not open by merely
// picking a row. The button in the row acts on the first click.
void click_item_row(const ClickRegion &region, const InputEvent &, bool double_click)
{
    g_shop.list.selected = region.index;
    g_nav.focus = FOCUS_CONTENT;
    if (double_click)
        shop_item_act(json_array_get(g_shop.item_list.get(), region.index));
}

void click_item_button(const ClickRegion &region, const InputEvent &, bool)
{
    g_shop.list.selected = region.index;
    shop_item_act(json_array_get(g_shop.item_list.get(), region.index));
}

void click_tier(const ClickRegion &region, const InputEvent &, bool double_click)
{
    g_shop.list.selected = region.index;
    g_nav.focus = FOCUS_CONTENT;
    const json_t *tier = json_array_get(pass_tiers(), region.index);
    // A claimable tier is claimed by a single click, because the row has no separate region for
    // its button.
    if (json_flag(tier, "claimable") || double_click)
        claim_tier(tier);
}

void click_unlock(const ClickRegion &, const InputEvent &, bool)
{
    shop_unlock_pass();
}
} // namespace

void shop_unlock_pass()
{
    // From the palette the pass may not be loaded yet: the shop shows it first.
    if (!g_shop.pass) {
        if (g_nav.current.kind != PAGE_SHOP || g_nav.count == 0)
            nav_open_root(PAGE_SHOP);
        toast_show("Battle Pass en cours de chargement, réessayez dans un instant", TOAST_INFO);
        return;
    }
    if (json_flag(g_shop.pass.get(), "owned")) {
        toast_show("Battle Pass déjà débloqué", TOAST_INFO);
        return;
    }
    char price[32];
    layout_format_thousands(json_get_int(g_shop.pass.get(), "price"), price, sizeof price);
    char name[CONFIRM_NAME_SIZE];
    text_fit(json_get_text(g_shop.pass.get(), "name"), CONFIRM_NAME_COLUMNS, name, sizeof name);
    char message[300];
    str_format(message, sizeof message, "Débloquer le %s pour %s TN'Coins ?", name, price);
    modal_open_confirm(message, "Débloquer", pass_unlock_confirmed, nullptr, nullptr);
}

// --- Drawing ------------------------------------------------------------------------

namespace {
// Three states: not selected, selected while the content has the focus (tinted with the primary
// colour), and selected while the focus is elsewhere (plain surface colour).
uint32_t row_background(bool selected)
{
    const Palette &p = theme_palette();
    if (!selected)
        return p.bg;
    return g_nav.focus == FOCUS_CONTENT ? screen_color_mix(p.surface_hover, p.primary, 0.12) : p.surface;
}

// Draws one row of two lines. The index is the position in the item list, headers included, and is
// stored in the click regions so that the handlers find the same row again.
void draw_item_row(const json_t *row, int index, int x, int r, int w)
{
    const Palette &p = theme_palette();
    if (is_header(row)) {
        // The heading goes on the second of the two lines; the first stays blank and separates the
        // groups. No click region is added, so headers cannot be clicked.
        draw_heading(x, r + 1, w - 1, json_get_text(row, "header"), p.bg);
        return;
    }
    uint32_t background = row_background(index == g_shop.list.selected);
    screen_fill(x, r, w - 1, 2, p.text, background, 0);
    const char *type = json_get_text(row, "type");
    bool theme_item = std::strcmp(type, "theme") == 0;
    if (theme_item) {
        // The swatch shows the theme's primary colour above its background colour. A theme id this
        // program does not know leaves the place empty, and the row is still drawn.
        if (const Theme *theme = theme_find(json_get_text(row, "id"))) {
            screen_put_text(x + 1, r, 2, "██", theme->colours[THEME_PRIMARY], background, 0);
            screen_put_text(x + 1, r + 1, 2, "██", theme->colours[THEME_BG], background, 0);
        }
    }
    screen_put_text_fit(x + 4, r, w - 30, json_get_text(row, "name"), p.text, background, ATTR_BOLD);
    char desc[400];
    if (json_flag(row, "limited"))
        str_format(desc, sizeof desc, "Édition limitée · %s", json_get_text(row, "desc"));
    else
        str_copy(desc, json_get_text(row, "desc"));
    screen_put_text_fit(x + 4, r + 1, w - 30, desc, p.text_secondary, background, 0);

    bool owned = json_flag(row, "owned");
    const char *label = "Acheter";
    uint32_t button_fg = p.bg;
    uint32_t button_bg = p.primary;
    if (owned && json_flag(row, "equipped")) {
        label = "Équipé";
        button_fg = p.text_secondary;
        button_bg = p.surface_hover;
    } else if (owned) {
        label = theme_item ? "Appliquer" : "Équiper";
    } else {
        bool affordable = json_flag(row, "affordable");
        char price[48];
        char amount[32];
        layout_format_thousands(json_get_int(row, "price"), amount, sizeof amount);
        str_format(price, sizeof price, "◎ %s", amount);
        draw_text_right(x + w - 14, r, 12, price, affordable ? p.primary : p.text_muted, background, ATTR_BOLD);
        // Only the colours change for an item that is too expensive. The button stays clickable,
        // and shop_item_act answers with the reason.
        if (!affordable) {
            button_fg = p.text_secondary;
            button_bg = p.surface;
        }
    }
    char button[48];
    str_format(button, sizeof button, " %s ", label);
    int button_width = text_width(button);
    // Placed from the right by its measured width, since the labels differ in length; this leaves
    // two columns for the gap and the scrollbar.
    int button_x = x + w - 2 - button_width;
    region_add_click(x, r, w - 1, 2, click_item_row, index, 0, nullptr);
    screen_put_text(button_x, r + 1, button_width, button, button_fg, button_bg, ATTR_BOLD);
    region_add_click(button_x, r + 1, button_width, 1, click_item_button, index, 0, nullptr);
}

void draw_items_tab(int x, int top, int w, int height)
{
    const Palette &p = theme_palette();
    json_t *list = g_shop.item_list.get();
    if (!g_shop.shop || list == nullptr) {
        screen_put_text(x, top, w, "Chargement de la boutique…", p.text_muted, p.bg, 0);
        return;
    }
    int count = static_cast<int>(json_array_size(list));
    // Each row takes two lines: a height of 21 shows 10 rows and leaves the last line free.
    // items_key halves the height in the same way.
    int visible = height / 2;
    // The list may have become shorter since the last frame, so position and scroll are brought
    // into range before they are used as indices below.
    list_clamp(&g_shop.list, count, visible);
    region_add(x, top, w, height, nullptr, list_wheel, count, 0, nullptr, &g_shop.list);
    draw_vscrollbar(x + w - 1, top, height, count, visible, g_shop.list.scroll, p.bg);
    for (int k = 0; k < visible; ++k) {
        int index = g_shop.list.scroll + k;
        if (index >= count)
            break;
        draw_item_row(json_array_get(list, index), index, x, top + 2 * k, w);
    }
}

void draw_tier(const json_t *tier, int index, int x, int r, int w)
{
    const Palette &p = theme_palette();
    uint32_t background = row_background(index == g_shop.list.selected);
    screen_fill(x, r, w - 1, 1, p.text, background, 0);
    bool reached = json_flag(tier, "reached");
    char level[32];
    str_format(level, sizeof level, "Niv. %lld", static_cast<long long>(json_get_int(tier, "level")));
    screen_put_text(x + 1, r, 8, level, reached ? p.primary : p.text_muted, background, ATTR_BOLD);
    screen_put_text_fit(x + 10, r, w - 26, json_get_text(json_object_get(tier, "reward"), "name"),
                        reached ? p.text : p.text_secondary, background, 0);
    bool claimed = json_flag(tier, "claimed");
    bool claimable = json_flag(tier, "claimable");
    // Tested first because this state needs the user: such a tier gets a filled button, while
    // claimed and merely reached ones get muted text.
    if (claimable) {
        screen_fill(x + w - 14, r, 11, 1, p.bg, p.primary, ATTR_BOLD);
        screen_put_text(x + w - 14, r, 11, claimed ? "✓ récupéré" : " Récupérer ", p.bg, p.primary, ATTR_BOLD);
    } else if (claimed) {
        draw_text_right(x + w - 3, r, w, "✓ récupéré", p.text_muted, background, 0);
    } else if (reached) {
        draw_text_right(x + w - 3, r, w, "atteint", p.text_muted, background, 0);
    }
    region_add_click(x, r, w - 1, 1, click_tier, index, 0, nullptr);
}

void draw_pass_tab(int x, int top, int w, int height)
{
    const Palette &p = theme_palette();
    const json_t *pass = g_shop.pass.get();
    if (pass == nullptr) {
        screen_put_text(x, top, w, "Chargement du Battle Pass…", p.text_muted, p.bg, 0);
        return;
    }
    screen_put_text_fit(x, top, w, json_get_text(pass, "name"), p.text, p.bg, ATTR_BOLD);
    long long level = json_get_int(pass, "level");
    long long into = json_get_int(pass, "intoLevel");
    long long span = json_get_int(pass, "levelSpan");
    char line[120];
    str_format(line, sizeof line, "Niveau %lld · %lld / %lld XP", level, into, span);
    screen_put_text_fit(x, top + 1, w, line, p.text_secondary, p.bg, 0);

    // 40 columns wide where there is room, otherwise two less than the width: 40 at w = 42, but 28
    // at w = 30.
    int bar = w < 43 ? w - 2 : 40;
    int filled = 0;
    // Without a span there is nothing to divide by and the bar stays empty. With 250 of 1000 XP
    // and 40 columns, 40 * 250 / 1000 fills 10; the clamp holds values beyond the level within the
    // bar.
    if (span > 0)
        filled = static_cast<int>(std::clamp<long long>(bar * into / span, 0, bar));
    for (int c = 0; c < bar; ++c) {
        bool full = c < filled;
        screen_put_text(x + c, top + 2, 1, full ? "━" : "─", full ? p.primary : p.surface_hover, p.bg, 0);
    }
    if (!json_flag(pass, "owned")) {
        char price[32];
        layout_format_thousands(json_get_int(pass, "price"), price, sizeof price);
        char label[80];
        str_format(label, sizeof label, "Débloquer le Pass : ◎ %s", price);
        draw_pill(x + bar + 3, top + 2, label, true, p.bg, click_unlock, 0, 0, nullptr);
    }

    json_t *tiers = pass_tiers();
    int count = static_cast<int>(json_array_size(tiers));
    // Name, level line, bar and a blank line take the first four lines. pass_key subtracts the
    // same 4 for its page size.
    int visible = height - 4;
    list_clamp(&g_shop.list, count, visible);
    if (visible <= 0)
        return;
    region_add(x, top + 4, w, visible, nullptr, list_wheel, count, 0, nullptr, &g_shop.list);
    for (int k = 0; k < visible; ++k) {
        int index = g_shop.list.scroll + k;
        if (index >= count)
            break;
        draw_tier(json_array_get(tiers, index), index, x, top + 4 + k, w);
    }
}

void draw_leaderboard_tab(int x, int top, int w, int height)
{
    const Palette &p = theme_palette();
    const json_t *board = g_shop.leaderboard.get();
    screen_put_text_fit(x, top, w, json_get_text(json_object_get(board, "season"), "name"), p.text_secondary, p.bg,
                        0);
    const json_t *entries = json_object_get(board, "top");
    if (json_array_size(entries) == 0) {
        screen_put_text_fit(x, top + 2, w, "Personne au classement pour l'instant : écoutez pour gagner de l'XP.",
                            p.text_secondary, p.bg, 0);
        return;
    }
    size_t index;
    const json_t *entry;
    json_array_foreach(entries, index, entry) {
        int line = top + 2 + static_cast<int>(index);
        // The list does not scroll; entries below the content area are left out. A height of 10
        // shows 8 entries, as the first two lines hold the season and a gap.
        if (line >= top + height)
            break;
        long long rank = json_get_int(entry, "rank");
        char text[64];
        str_format(text, sizeof text, "%3lld.", rank);
        screen_put_text(x, line, 5, text, rank >= 1 && rank <= 3 ? p.primary : p.text_secondary, p.bg, ATTR_BOLD);
        const char *name = json_get_text(entry, "username");
        // The test for an empty own name prevents an entry without a name from being marked as the
        // user.
        bool me = g_account.username[0] != '\0' && std::strcmp(name, g_account.username) == 0;
        screen_put_text_fit(x + 6, line, w - 30, name, me ? p.primary : p.text, p.bg, me ? ATTR_BOLD : 0);
        str_format(text, sizeof text, "niveau %lld · %lld XP", static_cast<long long>(json_get_int(entry, "level")),
                   static_cast<long long>(json_get_int(entry, "xp")));
        draw_text_right(x + w - 1, line, 24, text, p.text_secondary, p.bg, 0);
    }
}

void shop_draw(int x, int y, int w, int h)
{
    const Palette &p = theme_palette();
    screen_put_text(x, y, 2, "▣", p.primary, p.bg, ATTR_BOLD);
    draw_heading(x + 3, y, w - 30, "Boutique", p.bg);
    char amount[32];
    layout_format_thousands(g_account.balance, amount, sizeof amount);
    char coins[64];
    str_format(coins, sizeof coins, " ◎ %s TN'Coins ", amount);
    draw_text_right(x + w - 1, y, 28, coins, p.primary, p.bg, ATTR_BOLD);
    screen_put_text_fit(x + 3, y + 1, w - 3, "Gagnez des TN'Coins en écoutant de la musique, puis dépensez-les ici.",
                        p.text_secondary, p.bg, 0);

    int d = y + 3;
    const json_t *events = json_object_get(g_shop.shop.get(), "events");
    if (json_array_size(events) > 0) {
        const json_t *event = json_array_get(events, 0);
        char line[400];
        str_format(line, sizeof line, "★ %s : %s", json_get_text(event, "name"), json_get_text(event, "desc"));
        screen_put_text_fit(x, d, w, line, p.primary, p.bg, 0);
        d = y + 4;
    }
    const json_t *wallet = g_shop.wallet.get();
    bool daily = wallet != nullptr ? json_flag(wallet, "dailyAvailable") : g_account.daily_available;
    if (daily) {
        long long bonus = wallet != nullptr ? json_get_int(wallet, "dailyBonus") : SHOP_DEFAULT_DAILY;
        char label[80];
        str_format(label, sizeof label, "Récupérer le bonus quotidien (+%lld ◎)", bonus);
        draw_pill(x, d, label, true, p.bg, click_daily, 0, 0, nullptr);
        d += 1;
    }
    int tab_x = x;
    for (int t = 0; t < SHOP_TAB_COUNT; ++t)
        tab_x += draw_tab(tab_x, d + 1, SHOP_TAB_LABELS[t], t == g_shop.tab, p.bg, click_tab, t, 0, nullptr) + 1;

    int top = d + 3;
    int height = y + h - top;
    // Stored before the early return below, so that the key handlers see the present size even
    // when nothing fits.
    g_shop.content_x = x;
    g_shop.content_y = top;
    g_shop.content_width = w;
    g_shop.content_height = height;
    if (height <= 0)
        return;
    if (g_shop.tab == SHOP_TAB_ITEMS)
        draw_items_tab(x, top, w, height);
    else if (g_shop.tab == SHOP_TAB_PASS)
        draw_pass_tab(x, top, w, height);
    else
        draw_leaderboard_tab(x, top, w, height);
}

// --- Keys ---------------------------------------------------------------------------

int items_key(const InputEvent &event)
{
    json_t *list = g_shop.item_list.get();
    int count = static_cast<int>(json_array_size(list));
    if (event.key == KEY_ENTER) {
        shop_item_act(json_array_get(list, g_shop.list.selected));
        return 1;
    }
    if (!list_key(&g_shop.list, count, g_shop.content_height / 2, event))
        return 0;
    // Header rows are never selected: step over them in the direction of the move.
    if (is_header(json_array_get(list, g_shop.list.selected))) {
        int step = event.key == KEY_UP || event.key == KEY_PAGE_UP ? -1 : 1;
        // A single step is enough: shop_build_item_list writes a header only for a type that has
        // an item, so two headers never follow each other. If B is at 2, a header at 3 and C at 4,
        // Down from B ends on C and Up from C ends on B.
        int next = g_shop.list.selected + step;
        if (next >= 0 && next < count)
            g_shop.list.selected = next;
    }
    return 1;
}

int pass_key(const InputEvent &event)
{
    json_t *tiers = pass_tiers();
    int count = static_cast<int>(json_array_size(tiers));
    if (event.key == KEY_ENTER) {
        claim_tier(json_array_get(tiers, g_shop.list.selected));
        return 1;
    }
    return list_key(&g_shop.list, count, g_shop.content_height - 4, event) ? 1 : 0;
}

// Returns 1 when the key was used and 0 when it was not. The brackets are tested before the tabs'
// own keys, so they switch tabs from all three.
int shop_key(const InputEvent &event)
{
    if (event.kind != EVENT_KEY)
        return 0;
    if (event.key == KEY_CHAR && !event.ctrl && !event.alt &&
        (std::strcmp(event.text, "[") == 0 || std::strcmp(event.text, "]") == 0)) {
        set_tab(g_shop.tab + (event.text[0] == '[' ? -1 : 1));
        return 1;
    }
    if (g_shop.tab == SHOP_TAB_ITEMS)
        return items_key(event);
    if (g_shop.tab == SHOP_TAB_PASS)
        return pass_key(event);
    return 0;
}
} // namespace

const PageOps SHOP_PAGE = {shop_open, shop_draw, shop_key};
