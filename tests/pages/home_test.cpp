// The home page's greeting, layout and recommendation line; the collection details
// line; the track menu's entries by kind of track; the library lookups.
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tui/net/api.h"
#include "tui/net/json.h"
#include "tui/pages/actions.h"
#include "tui/pages/collection.h"
#include "tui/pages/home.h"
#include "tui/pages/liked.h"
#include "tui/pages/playlist.h"
#include "tui/model/account.h"
#include "tui/ui/modal.h"

namespace {

time_t at(int hour, int minute)
{
    struct tm local {};
    local.tm_year = 126;
    local.tm_mon = 5;
    local.tm_mday = 3;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return mktime(&local);
}

JsonPtr parse(const char *text)
{
    return json_adopt(json_loads(text, 0, nullptr));
}

TEST(Home, GreetingFollowsTheLocalHour)
{
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    struct Case {
        int hour, minute;
        const char *greeting;
    } cases[] = {{0, 0, "Bonjour"},          {11, 59, "Bonjour"}, {12, 0, "Bon après-midi"},
                 {17, 59, "Bon après-midi"}, {18, 0, "Bonsoir"},  {23, 59, "Bonsoir"}};
    for (const Case &c : cases)
        EXPECT_STREQ(home_greeting(at(c.hour, c.minute)), c.greeting) << c.hour << ":" << c.minute;
}

TEST(Home, QuickAccessColumnsAndSectionHeights)
{
    bool none[HOME_SECTION_COUNT] = {};
    bool some[HOME_SECTION_COUNT] = {true, true, false, false, true, false, false, true};
    HomeLayout nine = home_layout(100, 9, some, true);
    EXPECT_EQ(nine.items, 6);
    EXPECT_EQ(nine.columns, 3);
    EXPECT_EQ(nine.first_top, 3 + 4 * 2);
    EXPECT_EQ(nine.height[0], 16);
    EXPECT_EQ(nine.height[1], 17);
    EXPECT_EQ(nine.height[2], 0);
    EXPECT_EQ(nine.top[4], nine.first_top + 33);
    EXPECT_EQ(nine.height[7], 16);
    EXPECT_EQ(nine.total, nine.first_top + 16 + 17 + 16 + 16);
    HomeLayout lonely = home_layout(79, 0, none, false);
    EXPECT_EQ(lonely.items, 1);
    EXPECT_EQ(lonely.columns, 2);
    EXPECT_EQ(lonely.total, 7);
    EXPECT_EQ(home_layout(120, 2, none, false).columns, 4);
    EXPECT_EQ(home_layout(119, 2, none, false).columns, 3);
    // No playlists: no "Vos playlists" section whatever the flag says.
    bool all[HOME_SECTION_COUNT] = {true, true, true, true, true, true, true, true};
    EXPECT_EQ(home_layout(100, 0, all, false).height[7], 0);
}

TEST(Home, RecommendationSubtitle)
{
    char out[300];
    JsonPtr based = parse(R"({"tracks":[{}],"basedOn":[{"artist":"P"},{"artist":"P"},{"artist":"Q"},
        {"artist":""},{"artist":"R"},{"artist":"S"}]})");
    home_recommendation_subtitle(based.get(), true, out, sizeof out);
    EXPECT_STREQ(out, "D'après votre écoute de P, Q, R");
    JsonPtr plain = parse(R"({"tracks":[{}]})");
    home_recommendation_subtitle(plain.get(), true, out, sizeof out);
    EXPECT_STREQ(out, "D'après vos titres likés");
    JsonPtr nameless = parse(R"({"tracks":[{}],"basedOn":[{"artist":""}]})");
    home_recommendation_subtitle(nameless.get(), true, out, sizeof out);
    EXPECT_STREQ(out, "D'après vos titres likés");
    home_recommendation_subtitle(plain.get(), false, out, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST(Collection, DetailsLine)
{
    char out[400];
    JsonPtr hour = parse(R"([{"durationMs":1200000},{"durationMs":1200000},{"durationMs":"1200000"}])");
    collection_details(hour.get(), "zoé", out, sizeof out);
    EXPECT_STREQ(out, "zoé · 3 titres, 1 h 00 min");
    JsonPtr short_one = parse(R"([{"durationMs":59000}])");
    collection_details(short_one.get(), "zoé", out, sizeof out);
    EXPECT_STREQ(out, "zoé · 1 titre");
    JsonPtr minutes = parse(R"([{"durationMs":61000},{"durationMs":240000}])");
    collection_details(minutes.get(), "", out, sizeof out);
    EXPECT_STREQ(out, "2 titres, 5 min");
    collection_details(nullptr, "Lune · 2023", out, sizeof out);
    EXPECT_STREQ(out, "Lune · 2023 · 0 titre");
}

TEST(Playlist, UserPlaylistIds)
{
    char user[100], playlist[100];
    ASSERT_TRUE(playlist_split_user_id("u/ab/cd", user, playlist));
    EXPECT_STREQ(user, "ab");
    EXPECT_STREQ(playlist, "cd");
    ASSERT_TRUE(playlist_split_user_id("u/ab/cd/ef", user, playlist));
    EXPECT_STREQ(playlist, "cd/ef");
    EXPECT_FALSE(playlist_split_user_id("pl-matin", user, playlist));
    EXPECT_FALSE(playlist_split_user_id("u/nobody", user, playlist));
}

std::vector<std::string> entries(const char *track_json, const char *playlist_id)
{
    JsonPtr track = parse(track_json);
    const char *labels[16];
    int codes[16];
    int count = actions_track_menu_entries(track.get(), playlist_id, labels, codes, 16);
    return std::vector<std::string>(labels, labels + count);
}

TEST(TrackMenu, EntriesByKindOfTrack)
{
    g_account.liked = parse(R"([{"id":"abcdefghijk"}])");
    using V = std::vector<std::string>;
    EXPECT_EQ(entries(R"({"id":"abcdefghijk","title":"t","artistId":"a","albumId":"b"})", "pl-1"),
              (V{"▶  Lire", "↳  Lire ensuite", "≡  Ajouter à la file d'attente", "+  Ajouter à une playlist…",
                 "♥  Retirer des titres likés", "☺  Aller à l'artiste", "◉  Aller à l'album",
                 "≋  Démarrer une radio", "✕  Retirer de cette playlist"}));
    EXPECT_EQ(entries(R"({"id":"sc-12345","title":"t"})", ""),
              (V{"▶  Lire", "↳  Lire ensuite", "≡  Ajouter à la file d'attente", "+  Ajouter à une playlist…",
                 "♡  Ajouter aux titres likés"}));
    EXPECT_EQ(entries(R"({"id":"abcdefghijk","streamUrl":"/e/1","artistId":"a"})", nullptr),
              (V{"▶  Lire", "↳  Lire ensuite", "≡  Ajouter à la file d'attente", "☺  Aller à l'artiste"}));
    EXPECT_EQ(entries(R"({"id":"abc","title":"t"})", nullptr),
              (V{"▶  Lire", "↳  Lire ensuite", "≡  Ajouter à la file d'attente"}));
    g_account.liked.reset();
}

// With a large library the menu offers every playlist, the last one included.
TEST(TrackMenu, AddToPlaylistOffersEveryPlaylistOfTheLibrary)
{
    std::string library = "[";
    for (int i = 1; i <= 2000; i++)
        library += (i > 1 ? "," : "") + std::string("{\"id\":\"pl-") + std::to_string(i) +
                   "\",\"name\":\"Playlist " + std::to_string(i) + "\"}";
    g_account.playlists = parse((library + "]").c_str());
    JsonPtr track = parse(R"({"id":"abcdefghijk","title":"t"})");
    actions_open_add_to_playlist_menu(track.get(), -1, -1);
    ASSERT_TRUE(modal_is_open());
    const std::vector<std::string> &items = modal_get().items;
    ASSERT_EQ(items.size(), 2001u);
    EXPECT_EQ(items[0], "+  Nouvelle playlist…");
    EXPECT_EQ(items[1], "Playlist 1");
    EXPECT_EQ(items[2000], "Playlist 2000");
    modal_close();
    g_account.playlists.reset();
}

TEST(Library, PinnedAndSavedLookups)
{
    g_account.pinned_artists = parse(R"([{"artistId":"ar-1"},{"id":"ar-2","artistId":""}])");
    g_account.liked_albums = parse(R"([{"albumId":"al-1"},{"id":"al-2"}])");
    EXPECT_TRUE(actions_is_artist_pinned("ar-1"));
    EXPECT_TRUE(actions_is_artist_pinned("ar-2"));
    EXPECT_FALSE(actions_is_artist_pinned("ar-3"));
    EXPECT_FALSE(actions_is_artist_pinned(""));
    EXPECT_TRUE(actions_is_album_saved("al-2"));
    EXPECT_FALSE(actions_is_album_saved("al-3"));
    g_account.liked = parse(R"("odd")");
    EXPECT_FALSE(actions_is_liked("abcdefghijk"));
    g_account.pinned_artists.reset();
    g_account.liked_albums.reset();
    g_account.liked.reset();
}

// actions_is_liked answers from an index of the liked ids: every way the list changes (a new
// answer, an edit in place announced by the revision, another account, a length change
// nobody announced) must show in the next answer, exactly as a scan of the list would.
TEST(Library, LikedLookupFollowsEveryChangeOfTheList)
{
    auto expect_liked = [](std::vector<std::string> yes, std::vector<std::string> no, const char *step) {
        for (const std::string &id : yes)
            EXPECT_TRUE(actions_is_liked(id.c_str())) << step << ": " << id;
        for (const std::string &id : no)
            EXPECT_FALSE(actions_is_liked(id.c_str())) << step << ": " << id;
    };
    g_account.liked = parse(R"([{"id":"aaaaaaaaaaa"},{"id":"sc-1"},{"title":"no id"},{"id":7}])");
    expect_liked({"aaaaaaaaaaa", "sc-1"}, {"sc-2", "", "7", "aaaaaaaaaa"}, "first answer");

    g_account.liked = parse(R"([{"id":"bbbbbbbbbbb"}])");
    expect_liked({"bbbbbbbbbbb"}, {"aaaaaaaaaaa", "sc-1"}, "another answer");

    // An edit in place that keeps the length (one track out, another in).
    json_t *list = g_account.liked.get();
    json_array_set_new(list, 0, json_pack("{s:s}", "id", "ccccccccccc"));
    g_account.liked_revision++;
    expect_liked({"ccccccccccc"}, {"bbbbbbbbbbb"}, "edit announced");

    json_array_append_new(list, json_pack("{s:s}", "id", "ddddddddddd"));
    expect_liked({"ccccccccccc", "ddddddddddd"}, {}, "append not announced");

    g_account.generation++;
    json_array_set_new(list, 1, json_pack("{s:s}", "id", "eeeeeeeeeee"));
    expect_liked({"eeeeeeeeeee"}, {"ddddddddddd"}, "another account");

    // A large library: the first, the last and absent ids.
    JsonPtr big = json_adopt(json_array());
    for (int i = 0; i < 100000; ++i)
        json_array_append_new(big.get(), json_pack("{s:s}", "id", ("id-" + std::to_string(i)).c_str()));
    g_account.liked = std::move(big);
    expect_liked({"id-0", "id-99999", "id-50000"}, {"id-100000", "id-"}, "large list");

    g_account.liked.reset();
    expect_liked({}, {"id-0"}, "signed out");
}

// Likes and unlikes edit the held list in place (the service's answer, the whole list,
// is not read): the liked lookup follows each edit without being built again from the
// list, and agrees with a scan of the list after every step; the liked page's header
// totals, counted once per list, follow every change too.
TEST(Library, LikesEditTheHeldListAndTheLookupAndTotalsFollow)
{
    auto scan = [](const std::string &id) {
        size_t i;
        json_t *item;
        json_array_foreach(g_account.liked.get(), i, item) {
            if (id == json_get_text(item, "id"))
                return true;
        }
        return false;
    };
    const std::vector<std::string> ids = {"aaaaaaaaaaa", "bbbbbbbbbbb", "ccccccccccc", "ddddddddddd", "sc-9"};
    auto agree = [&](const char *step) {
        for (const std::string &id : ids)
            EXPECT_EQ(actions_is_liked(id.c_str()), scan(id)) << step << ": " << id;
    };
    auto totals = [](int count, long long ms, const char *step) {
        CollectionTotals now = liked_page_totals();
        EXPECT_EQ(now.count, count) << step;
        EXPECT_EQ(now.duration_ms, ms) << step;
    };
    g_account.liked = parse(R"([{"id":"aaaaaaaaaaa","durationMs":60000},{"id":"bbbbbbbbbbb","durationMs":"120000"},)"
                            R"({"id":"ccccccccccc"}])");
    g_account.liked_revision++;
    agree("held list");
    totals(3, 180000, "held list");

    JsonPtr fresh = parse(R"({"id":"ddddddddddd","title":"d","durationMs":30000})");
    actions_like_toggle(fresh.get());
    EXPECT_TRUE(actions_is_liked("ddddddddddd"));
    EXPECT_STREQ(json_get_text(json_array_get(g_account.liked.get(), 0), "id"), "ddddddddddd");
    agree("liked");
    totals(4, 210000, "liked");

    // Unliking the list's own object (what the page's rows hand over).
    actions_like_toggle(json_array_get(g_account.liked.get(), 2));
    EXPECT_FALSE(actions_is_liked("bbbbbbbbbbb"));
    agree("unliked");
    totals(3, 90000, "unliked");

    // Liked again from another copy of the track: still one entry.
    JsonPtr again = parse(R"({"id":"bbbbbbbbbbb","durationMs":1000})");
    actions_like_toggle(again.get());
    actions_like_toggle(again.get());
    actions_like_toggle(again.get());
    agree("toggled three times");
    totals(4, 91000, "toggled three times");

    // An edit in place announced by the revision, then a length change nobody announced.
    json_object_set_new(json_array_get(g_account.liked.get(), 0), "durationMs", json_integer(3600000));
    g_account.liked_revision++;
    totals(4, 3600000 + 90000, "edit announced");
    json_array_append_new(g_account.liked.get(), json_pack("{s:s,s:i}", "id", "sc-9", "durationMs", 9000));
    totals(5, 3600000 + 99000, "append not announced");
    agree("append not announced");

    g_account.liked = parse(R"("odd")");
    totals(0, 0, "not a list");
    g_account.liked.reset();
    totals(0, 0, "signed out");
    agree("signed out");
}

// A fetched liked list comes with its ids and totals made on the worker that parsed it:
// the lookup and the header take them over and still agree with the list; a digest that
// does not match the list held (another length) is left aside.
TEST(Library, TheWorkersDigestOfAFetchedListIsTakenOver)
{
    const char *answer_text = R"([{"id":"aaaaaaaaaaa","durationMs":60000},{"id":"sc-2","duration":"1:00"},)"
                              R"({"id":"bbbbbbbbbbb","durationMs":1000}])";
    JsonPtr answer = parse(answer_text);
    ApiContext context;
    std::thread worker([&] { actions_liked_prepare(answer.get(), context); });
    worker.join();
    ASSERT_TRUE(context.prepared);
    account_set_liked(json_hold(answer.get()));
    actions_liked_adopt_prepared(context);
    EXPECT_FALSE(context.prepared);
    EXPECT_TRUE(actions_is_liked("aaaaaaaaaaa"));
    EXPECT_TRUE(actions_is_liked("sc-2"));
    EXPECT_FALSE(actions_is_liked("ccccccccccc"));
    EXPECT_EQ(liked_page_totals().count, 3);
    EXPECT_EQ(liked_page_totals().duration_ms, 61000);
    // The digest follows later edits like an index built on the UI thread.
    JsonPtr fresh = parse(R"({"id":"ccccccccccc","durationMs":5000})");
    actions_like_toggle(fresh.get());
    EXPECT_TRUE(actions_is_liked("ccccccccccc"));
    EXPECT_EQ(liked_page_totals().duration_ms, 66000);

    // A digest of another list than the one held is not used.
    JsonPtr other = parse(R"([{"id":"ddddddddddd","durationMs":1}])");
    ApiContext stale;
    actions_liked_prepare(other.get(), stale);
    account_set_liked(parse(R"([{"id":"eeeeeeeeeee","durationMs":7},{"id":"fffffffffff"}])"));
    actions_liked_adopt_prepared(stale);
    EXPECT_FALSE(actions_is_liked("ddddddddddd"));
    EXPECT_TRUE(actions_is_liked("eeeeeeeeeee"));
    EXPECT_EQ(liked_page_totals().count, 2);
    EXPECT_EQ(liked_page_totals().duration_ms, 7);
    account_set_liked(JsonPtr());
}

} // namespace

namespace {

// Scrolled by the wheel or Page Up/Down, the page keeps its scroll and the focus moves
// to what stays in view (at 80 x 24 the quick grid and the first section do not fit
// together).
TEST(HomeFollowFocus, FocusFollowsWhatStaysInView)
{
    bool filled[HOME_SECTION_COUNT] = {true, true, false, false, true, false, false, true};
    HomeLayout layout = home_layout(80, 5, filled, false);
    // Greeting and quick block: lines 0..10; sections 0 at 11 (16 lines), 1 at 27, 4 at 43.
    ASSERT_EQ(layout.first_top, 11);
    ASSERT_EQ(layout.top[1], 27);
    const int height = 16;
    struct {
        int focused;
        int scroll;
        int expected;
        const char *why;
    } cases[] = {
        {-1, 0, -1, "nothing moved"},
        {-1, 6, -1, "the grid is still partly in view"},
        {-1, 11, 0, "the grid left: the first section wholly in view"},
        {0, 20, 0, "section 0 still partly in view"},
        {0, 30, 1, "section 0 left the view: section 1, partly in view"},
        {0, 43, 4, "jumped two sections"},
        {4, 0, -1, "back at the top: the grid"},
        {7, 3, -1, "nothing wholly in view: the first part partly in view, the grid"},
        {7, 43, 4, "a section wholly in view"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(home_follow_focus(layout, c.focused, c.scroll, height), c.expected) << c.why;
    }
    // Between two sections with none wholly in view, the first one partly in view.
    EXPECT_EQ(home_follow_focus(layout, 7, 20, height), 0);
}

} // namespace
