// The sidebar's library list with a large library: every item is reachable with the keys
// and opens its own page, whatever the filter and however many playlists there are, and
// drawing shows the items around the cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tui/net/api.h"
#include "tui/net/json.h"
#include "tui/model/account.h"
#include "tui/model/nav.h"
#include "tui/shell/sidebar.h"
#include "tui/term/screen.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"

namespace {

void page_open_nothing(const PageRef *) {}
void page_draw_nothing(int, int, int, int) {}
int page_key_nothing(const InputEvent &) { return 0; }

PageOps g_table[PAGE_KIND_COUNT];

InputEvent key(int code)
{
    InputEvent event{};
    event.kind = EVENT_KEY;
    event.key = code;
    return event;
}

// n records {"id": "<prefix>-<i>", member: "<label> <i>"}, i from 1.
JsonPtr records(int n, const char *prefix, const char *id_member, const char *label)
{
    JsonPtr array = json_adopt(json_array());
    for (int i = 1; i <= n; i++) {
        std::string id = std::string(prefix) + "-" + std::to_string(i);
        std::string name = std::string(label) + " " + std::to_string(i);
        json_array_append_new(array.get(), json_pack("{s:s, s:s}", id_member, id.c_str(), "name", name.c_str()));
    }
    return array;
}

class SidebarLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (PageOps &ops : g_table)
            ops = PageOps{page_open_nothing, page_draw_nothing, page_key_nothing};
        nav_set_page_table(g_table);
        api_set_signed_in(true);
        g_nav = NavState{};
        nav_open_root(PAGE_HOME);
        theme_apply("dark", nullptr);
        g_account.playlists = records(2000, "pl", "id", "Playlist");
        g_account.pinned_artists = records(3, "ar", "artistId", "Artiste");
        g_account.liked_albums = records(2, "al", "albumId", "Album");
        g_account.liked = json_adopt(json_array());
    }
    void TearDown() override
    {
        g_account.playlists.reset();
        g_account.pinned_artists.reset();
        g_account.liked_albums.reset();
        g_account.liked.reset();
        api_set_signed_in(false);
        nav_set_page_table(nullptr);
    }
};

TEST_F(SidebarLibrary, EveryItemOfALargeLibraryIsReachedAndOpened)
{
    const struct {
        int filter;
        int count;            // items in the list
        int last_kind;        // the page End then Enter opens
        const char *last_id;
        int item;             // one more item to open, and what it opens
        int item_kind;
        const char *item_id;
    } cases[] = {
        {0, 1 + 2000 + 3 + 2, PAGE_ALBUM, "al-2", 1 + 1499, PAGE_PLAYLIST, "pl-1500"},
        {1, 2000, PAGE_PLAYLIST, "pl-2000", 600, PAGE_PLAYLIST, "pl-601"},
        {2, 1, PAGE_LIKED, "", 0, PAGE_LIKED, ""},
        {3, 3, PAGE_ARTIST, "ar-3", 1, PAGE_ARTIST, "ar-2"},
        {4, 2, PAGE_ALBUM, "al-2", 0, PAGE_ALBUM, "al-1"},
    };
    for (const auto &c : cases) {
        g_nav.library_filter = c.filter;
        EXPECT_EQ(sidebar_library_count(), c.count) << c.filter;
        g_nav.focus = FOCUS_SIDEBAR;
        ASSERT_TRUE(sidebar_key(key(KEY_END)));
        EXPECT_EQ(g_nav.sidebar_cursor, NAV_ENTRY_COUNT + c.count - 1) << c.filter;
        ASSERT_TRUE(sidebar_key(key(KEY_DOWN)));
        EXPECT_EQ(g_nav.sidebar_cursor, NAV_ENTRY_COUNT + c.count - 1) << "Down stays on the last item";
        ASSERT_TRUE(sidebar_key(key(KEY_ENTER)));
        EXPECT_EQ(g_nav.current.kind, c.last_kind) << c.filter;
        EXPECT_STREQ(g_nav.current.id, c.last_id) << c.filter;
        sidebar_open_item(c.item);
        EXPECT_EQ(g_nav.current.kind, c.item_kind) << c.filter;
        EXPECT_STREQ(g_nav.current.id, c.item_id) << c.filter;
        LibraryItem item{};
        EXPECT_FALSE(sidebar_library_item(c.count, &item)) << c.filter;
        EXPECT_FALSE(sidebar_library_item(-1, &item)) << c.filter;
    }
}

// Drawn with the cursor on the last playlist, the list shows it and its neighbours: the
// scroll followed the cursor past any earlier limit.
TEST_F(SidebarLibrary, DrawingFollowsTheCursorToTheEnd)
{
    g_nav.library_filter = 1;
    g_nav.focus = FOCUS_SIDEBAR;
    ASSERT_TRUE(sidebar_key(key(KEY_END)));
    screen_begin_frame_size(120, 40);
    region_reset();
    sidebar_draw(30, 36, false);
    std::string shown;
    for (int row = 0; row < 36; row++) {
        for (int column = 0; column < 30; column++)
            shown += screen_cell(column, row)->text;
        shown += '\n';
    }
    EXPECT_NE(shown.find("Playlist 2000"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Playlist 1999"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Playlist 1 "), std::string::npos) << shown;
}

// Page Down and Page Up move by the items one frame shows, less one, and stop at the
// ends of the list.
TEST_F(SidebarLibrary, PageKeysMoveByWhatTheFrameShows)
{
    g_nav.library_filter = 1;
    g_nav.focus = FOCUS_SIDEBAR;
    g_nav.sidebar_cursor = NAV_ENTRY_COUNT;
    screen_begin_frame_size(120, 40);
    region_reset();
    sidebar_draw(30, 36, false);
    ASSERT_TRUE(sidebar_key(key(KEY_PAGE_DOWN)));
    int page = g_nav.sidebar_cursor - NAV_ENTRY_COUNT;
    EXPECT_GT(page, 1);
    EXPECT_LT(page, 12);
    ASSERT_TRUE(sidebar_key(key(KEY_PAGE_DOWN)));
    EXPECT_EQ(g_nav.sidebar_cursor, NAV_ENTRY_COUNT + 2 * page);
    ASSERT_TRUE(sidebar_key(key(KEY_PAGE_UP)));
    EXPECT_EQ(g_nav.sidebar_cursor, NAV_ENTRY_COUNT + page);
    ASSERT_TRUE(sidebar_key(key(KEY_END)));
    ASSERT_TRUE(sidebar_key(key(KEY_PAGE_DOWN)));
    EXPECT_EQ(g_nav.sidebar_cursor, NAV_ENTRY_COUNT + 2000 - 1);
    g_nav.sidebar_cursor = 1;
    ASSERT_TRUE(sidebar_key(key(KEY_PAGE_UP)));
    EXPECT_EQ(g_nav.sidebar_cursor, 0);
}

} // namespace
