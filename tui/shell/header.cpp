// header: counters, arrows and the two menus they open.
#include "tui/shell/header.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/str.h"
#include "tui/net/json.h"
#include "tui/model/account.h"
#include "tui/shell/app_state.h"
#include "tui/model/nav.h"
#include "tui/shell/side_panel.h"
#include "tui/model/toast.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/ui/modal.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"

namespace {
// Releases shown in the menu at most.
constexpr int RELEASES_MENU_MAX = 30;

// --- Releases menu ---

// What a releases menu needs once an entry is chosen: the albums it listed, copied.
struct ReleasesChoice {
    // Copies rather than JSON pointers, because g_account.releases may be replaced while the menu
    // is open.
    std::vector<std::pair<std::string, std::string>> albums; // id, title
};

// The index is a position in the menu, which header_open_releases_menu fills in the same order as
// albums. An index outside the list opens nothing.
void releases_chosen(int index, void *user_data)
{
    const auto *choice = static_cast<const ReleasesChoice *>(user_data);
    if (index >= 0 && index < static_cast<int>(choice->albums.size()))
        nav_open(PAGE_ALBUM, choice->albums[index].first.c_str(), choice->albums[index].second.c_str());
}

// Counterpart of the new in header_open_releases_menu: the modal gets this function along with the
// pointer, and the choice is freed here rather than in releases_chosen.
void releases_release(void *user_data)
{
    delete static_cast<ReleasesChoice *>(user_data);
}
} // namespace

void header_open_releases_menu(int column, int row)
{
    json_t *releases = g_account.releases.get();
    // Jansson gives size 0 for a null pointer or a value that is not an array, so releases that
    // have not been loaded also end in the toast.
    int count = static_cast<int>(json_array_size(releases));
    if (count == 0) {
        toast_show("Aucune notification pour l'instant", TOAST_INFO);
        return;
    }
    if (count > RELEASES_MENU_MAX)
        count = RELEASES_MENU_MAX;
    auto *choice = new ReleasesChoice;
    std::vector<std::string> labels;
    for (int i = 0; i < count; i++) {
        const json_t *release = json_array_get(releases, i);
        // A missing "read" field counts as unread and gets the dot. The two spaces used otherwise
        // keep the names aligned.
        bool read = json_is_true(json_object_get(release, "read"));
        char label[600];
        str_format(label, sizeof label, "%s%s · %s", read ? "  " : "● ", json_get_text(release, "artistName"),
                   json_get_text(release, "title"));
        labels.emplace_back(label);
        // One album is added for each label, in the same pass; skipping an entry in just one of
        // the lists would make the menu open the wrong album.
        choice->albums.emplace_back(json_get_text(release, "id"), json_get_text(release, "title"));
    }
    // The pointers are collected once labels is complete. Taken inside the first loop, they could
    // dangle when the vector grows and moves its strings.
    std::vector<const char *> items;
    for (const std::string &label : labels)
        items.push_back(label.c_str());
    // Shifts the menu 30 columns left of the anchor, so that it opens inwards from the right end:
    // an anchor of 98 puts it at 68.
    modal_open_menu("Nouveautés de vos artistes", items.data(), count, column - 30, row, releases_chosen, choice,
                    releases_release);
    // Comes after the labels are built, so this menu still shows which releases were unread.
    if (g_account.unread > 0)
        account_releases_mark_read();
}

// --- Account menu ---

namespace {
// The position of each entry is the index account_menu_chosen switches on, and the count 5 is
// repeated in header_open_account_menu; change all three together.
const char *const ACCOUNT_MENU[] = {
    "▥  Mes statistiques", "⚙  Paramètres", "?  Raccourcis clavier", "⏏  Déconnexion", "✕  Quitter",
};

// An index without a case does nothing.
void account_menu_chosen(int index, void *)
{
    switch (index) {
    case 0:
        nav_open_root(PAGE_STATS);
        break;
    case 1:
        nav_open_root(PAGE_SETTINGS);
        break;
    case 2:
        modal_open_help();
        break;
    case 3:
        account_sign_out();
        break;
    case 4:
        g_app.running = 0;
        break;
    }
}
} // namespace

void header_open_account_menu(int column, int row)
{
    // The user name serves as the title. The entries are static text and the callback uses no
    // data, hence the two null pointers.
    modal_open_menu(g_account.username, ACCOUNT_MENU, 5, column - 24, row, account_menu_chosen, nullptr, nullptr);
}

// --- Regions ---

namespace {
void header_back_clicked(const ClickRegion &, const InputEvent &, bool)
{
    nav_back();
}

void header_forward_clicked(const ClickRegion &, const InputEvent &, bool)
{
    nav_forward();
}

// The menu is anchored where the mouse was pressed, while run_account_menu computes an anchor from
// the screen width.
void header_account_clicked(const ClickRegion &, const InputEvent &event, bool)
{
    header_open_account_menu(event.column, event.row);
}

void header_settings_clicked(const ClickRegion &, const InputEvent &, bool)
{
    nav_open_root(PAGE_SETTINGS);
}

void header_releases_clicked(const ClickRegion &, const InputEvent &event, bool)
{
    header_open_releases_menu(event.column, event.row);
}

// The friends counter toggles the friends panel, as "w" does.
void header_friends_clicked(const ClickRegion &, const InputEvent &, bool)
{
    side_panel_toggle(PANEL_FRIENDS);
}

void header_coins_clicked(const ClickRegion &, const InputEvent &, bool)
{
    nav_open_root(PAGE_SHOP);
}

// --- Drawing ---

// Friends online in the friends activity, counted once per answer: the array counted is
// held, so a new answer is always a different array (UI thread only).
int friends_online()
{
    static JsonPtr counted;
    static int online = 0;
    json_t *friends = g_account.friends.get();
    // Before the first answer both pointers are null, so this returns the initial 0 without
    // counting.
    if (friends == counted.get())
        return online;
    // Takes a reference to the new array and drops the one to the old. Without it a freed array's
    // address could be reused, and the comparison above would keep a stale count.
    counted = json_hold(friends);
    online = 0;
    size_t i;
    json_t *friend_entry;
    json_array_foreach(friends, i, friend_entry)
    {
        // An entry whose "online" field is missing or not true is not counted.
        if (json_is_true(json_object_get(friend_entry, "online")))
            online++;
    }
    return online;
}
} // namespace

void header_avatar_text(const char *name, char *out, size_t size)
{
    // Keeps the badge three columns wide when there is no name to take a letter from.
    if (name[0] == '\0') {
        str_copy(out, size, " ? ");
        return;
    }
    size_t used = 0;
    // used receives the byte length of the first character, so an accented letter is copied whole
    // rather than cut after its first byte.
    text_utf8_next(name, strlen(name), &used);
    char first[8];
    str_copy(first, std::string_view(name, used));
    // Only ASCII letters are raised: "marie" gives " M ", while "élodie" keeps its small letter.
    if (first[0] >= 'a' && first[0] <= 'z')
        first[0] = static_cast<char>(first[0] - 'a' + 'A');
    str_format(out, size, " %s ", first);
}

// The right side is placed from right to left, each item starting from the one before, because the
// counters vary in width. Each text is followed by a click region with the same rectangle; move
// both together.
void header_draw(const FrameLayout &layout)
{
    const Palette &palette = theme_palette();
    uint32_t tint = screen_color_mix(palette.bg, palette.text, 0.08);
    int sidebar = layout.sidebar;
    int right = layout.header_right;
    screen_fill(sidebar, 0, layout.content_width, 2, palette.text, palette.bg, 0);

    // The arrow is muted when there is no page to go back to, but its click region is registered
    // all the same.
    screen_put_text(layout.content_left, 0, 3, " ‹ ", nav_can_back() ? palette.text : palette.text_muted, tint,
                    ATTR_BOLD);
    region_add_click(layout.content_left, 0, 3, 1, header_back_clicked, 0, 0, nullptr);
    screen_put_text(sidebar + 6, 0, 3, " › ", nav_can_forward() ? palette.text : palette.text_muted, tint,
                    ATTR_BOLD);
    region_add_click(sidebar + 6, 0, 3, 1, header_forward_clicked, 0, 0, nullptr);

    char avatar[16];
    header_avatar_text(g_account.username, avatar, sizeof avatar);
    // With right at 100 the avatar takes columns 96 to 98 and the settings icon 92 to 94, leaving
    // one column free between them.
    screen_put_text(right - 4, 0, 3, avatar, palette.bg, palette.primary, ATTR_BOLD);
    region_add_click(right - 4, 0, 3, 1, header_account_clicked, 0, 0, nullptr);

    screen_put_text(right - 8, 0, 3, " ⚙ ", palette.text_secondary, palette.bg, 0);
    region_add_click(right - 8, 0, 3, 1, header_settings_clicked, 0, 0, nullptr);

    char releases[32];
    bool unread = g_account.unread >= 1;
    if (unread)
        str_format(releases, sizeof releases, " ✉ %lld ", static_cast<long long>(g_account.unread));
    else
        str_copy(releases, " ✉ ");
    // Measured in screen columns, not bytes, since the symbol takes several bytes in UTF-8.
    int releases_width = text_width(releases);
    // The 9 covers the avatar, the settings icon and their gaps. With right at 100, a label 6
    // columns wide starts at 85 and ends at 90, one column short of the settings icon.
    int releases_left = right - releases_width - 9;
    screen_put_text(releases_left, 0, releases_width, releases, unread ? palette.primary : palette.text_secondary,
                    palette.bg, unread ? ATTR_BOLD : 0);
    region_add_click(releases_left, 0, releases_width, 1, header_releases_clicked, 0, 0, nullptr);

    // The friends counter, which toggles the friends panel.
    char friends[32];
    int online = friends_online();
    if (online > 0)
        str_format(friends, sizeof friends, " ☺ %d ", online);
    else
        str_copy(friends, " ☺ ");
    int friends_width = text_width(friends);
    // Starts from releases_left, so a longer unread count pushes the friends counter, and the
    // coins after it, to the left.
    int friends_left = releases_left - 1 - friends_width;
    screen_put_text(friends_left, 0, friends_width, friends,
                    g_side_panel.mode == PANEL_FRIENDS ? palette.primary : palette.text_secondary, palette.bg, 0);
    region_add_click(friends_left, 0, friends_width, 1, header_friends_clicked, 0, 0, nullptr);

    char balance[32];
    char coins[48];
    layout_format_thousands(g_account.balance, balance, sizeof balance);
    str_format(coins, sizeof coins, " ◎ %s ", balance);
    int coins_width = text_width(coins);
    int coins_left = friends_left - 1 - coins_width;
    screen_put_text(coins_left, 0, coins_width, coins, palette.primary, tint, ATTR_BOLD);
    region_add_click(coins_left, 0, coins_width, 1, header_coins_clicked, 0, 0, nullptr);
    // Published last, once the widths of all the counters are known: frame_draw_page_header ends
    // the search box two columns before it.
    g_layout.coin_left = coins_left;
}
