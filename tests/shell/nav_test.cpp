// Opening pages and the back/forward history, with a recording page table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/model/nav.h"

namespace {

std::vector<std::string> g_opened; // "kind:id:title" of every open call
int g_leaves;

void record_open(const PageRef *page)
{
    // The kind is written as its number, so the expected strings below depend on the enum's order:
    // home is 0, search 1, playlist 6, album 7.
    g_opened.push_back(std::to_string(page->kind) + ":" + page->id + ":" + page->title);
}
void draw_nothing(int, int, int, int) {}
int key_nothing(const InputEvent &) { return 0; }
void record_leave() { g_leaves++; }

PageOps g_table[PAGE_KIND_COUNT];

class NavTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (PageOps &ops : g_table)
            ops = PageOps{record_open, draw_nothing, key_nothing};
        nav_set_page_table(g_table);
        nav_set_leave_hook(record_leave);
        // g_nav is global and outlives a test; without this, one test's history would shift the
        // next one's counts.
        g_nav = NavState{};
        g_opened.clear();
        g_leaves = 0;
    }
    void TearDown() override
    {
        // Detaches the recorders so that code running after this test does not reach them.
        nav_set_page_table(nullptr);
        nav_set_leave_hook(nullptr);
    }
    static std::string current()
    {
        return std::to_string(g_nav.current.kind) + ":" + g_nav.current.id;
    }
};

TEST_F(NavTest, OpenAppendsAndReopeningTheCurrentPageReloadsInPlace)
{
    nav_open_root(PAGE_HOME);
    nav_open(PAGE_PLAYLIST, "pl-1", "Matin");
    // Moved off the content on purpose, so the check below shows that reopening brings the focus
    // back.
    g_nav.focus = FOCUS_SIDEBAR;
    nav_open(PAGE_PLAYLIST, "pl-1", "Matin (renommée)");
    EXPECT_EQ(g_nav.count, 2);
    EXPECT_EQ(g_nav.index, 1);
    EXPECT_STREQ(g_nav.current.title, "Matin (renommée)");
    EXPECT_STREQ(g_nav.history[1].title, "Matin (renommée)");
    EXPECT_EQ(g_nav.focus, FOCUS_CONTENT);
    // The leave hook runs on each of the three opens, the very first and the reload in place
    // included.
    EXPECT_EQ(g_leaves, 3);
    EXPECT_EQ(g_opened, (std::vector<std::string>{"0::", "6:pl-1:Matin", "6:pl-1:Matin (renommée)"}));
    // Same kind, other id: a new entry.
    nav_open(PAGE_PLAYLIST, "pl-2", "Soir");
    EXPECT_EQ(g_nav.count, 3);
}

TEST_F(NavTest, BackForwardAndDroppedForwardEntries)
{
    nav_open_root(PAGE_HOME);
    nav_open(PAGE_PLAYLIST, "a", "A");
    nav_open(PAGE_ALBUM, "b", "B");
    nav_back();
    nav_back();
    EXPECT_EQ(current(), "0:");
    EXPECT_FALSE(nav_can_back());
    nav_back(); // nothing before the first page
    EXPECT_EQ(g_nav.index, 0);
    nav_forward();
    EXPECT_EQ(current(), "6:a");
    nav_back();
    // Back on home with "a" still ahead: opening search replaces "a", leaving home and search.
    nav_open_root(PAGE_SEARCH);
    EXPECT_EQ(g_nav.count, 2);
    EXPECT_EQ(g_nav.index, 1);
    EXPECT_FALSE(nav_can_forward());
    nav_forward();
    EXPECT_EQ(current(), "1:");
    nav_back();
    EXPECT_EQ(current(), "0:");
    // Every move reloads the page it lands on.
    EXPECT_EQ(g_opened.back(), "0::");
    // Four opens, four backs and one forward that moved; the back at the first page and the
    // forward at the last open nothing.
    EXPECT_EQ(g_opened.size(), 9u);
}

TEST_F(NavTest, SixtyFifthPageDropsTheFirst)
{
    for (int i = 0; i < 65; i++)
        nav_open(PAGE_ALBUM, std::to_string(i).c_str(), "");
    EXPECT_EQ(g_nav.count, 64);
    EXPECT_EQ(g_nav.index, 63);
    EXPECT_EQ(current(), "7:64");
    // Only 63 of these moves can succeed; the rest stop at the oldest kept page, id 1, since id 0
    // was dropped.
    for (int i = 0; i < 100; i++)
        nav_back();
    EXPECT_EQ(current(), "7:1");
    // Opening from the middle of a full history drops what lay ahead, nothing behind.
    nav_forward();
    nav_open_root(PAGE_HOME);
    // Forward reached id 2 at index 1, so the history is now 1, 2 and home.
    EXPECT_EQ(g_nav.count, 3);
    EXPECT_STREQ(g_nav.history[0].id, "1");
}

TEST_F(NavTest, PageTextsAreCutAndUnknownKindsUseHome)
{
    std::string long_id(300, 'x');
    PageRef ref = nav_page_ref(PAGE_ARTIST, long_id.c_str(), nullptr);
    EXPECT_EQ(std::string(ref.id), std::string(199, 'x'));
    EXPECT_STREQ(ref.title, "");
    PageOps home = {record_open, draw_nothing, key_nothing};
    g_table[PAGE_HOME] = home;
    // Addresses are compared because every entry holds the same callbacks.
    EXPECT_EQ(&nav_page_ops(13), &g_table[PAGE_HOME]);
    EXPECT_EQ(&nav_page_ops(-1), &g_table[PAGE_HOME]);
    EXPECT_EQ(&nav_page_ops(PAGE_SETTINGS), &g_table[PAGE_SETTINGS]);
    EXPECT_STREQ(nav_kind_name(PAGE_SETTINGS), "Paramètres");
    EXPECT_STREQ(nav_kind_name(99), "Accueil");
}

TEST_F(NavTest, ResetHistoryStartsOver)
{
    nav_open_root(PAGE_HOME);
    nav_open_root(PAGE_SHOP);
    nav_reset_history();
    nav_open_root(PAGE_SHOP);
    // Without the reset, reopening the current shop page would reload it in place and leave two
    // entries.
    EXPECT_EQ(g_nav.count, 1);
    EXPECT_FALSE(nav_can_back());
}

} // namespace
