// The shop's item grouping and the statistics bar chart, on their own.
#include <gtest/gtest.h>

#include <string>

#include "tui/net/json.h"
#include "tui/pages/settings.h"
#include "tui/pages/shop.h"
#include "tui/pages/stats.h"
#include "tui/term/screen.h"

namespace {

// The list as text: "[Header]" for header rows, the id for items.
std::string rows_of(const json_t *list)
{
    std::string out;
    size_t index;
    const json_t *row;
    json_array_foreach(list, index, row) {
        if (!out.empty())
            out += ' ';
        if (json_object_get(row, "header") != nullptr)
            out += "[" + std::string(json_get_text(row, "header")) + "]";
        else
            out += json_get_text(row, "id");
    }
    return out;
}

JsonPtr items_of(std::initializer_list<std::pair<const char *, const char *>> items)
{
    JsonPtr array = json_adopt(json_array());
    for (auto [id, type] : items)
        json_array_append_new(array.get(), json_pack("{s:s,s:s}", "id", id, "type", type));
    return array;
}

TEST(ShopItemList, GroupsByTypeInOrderOfFirstAppearance)
{
    JsonPtr items = items_of({{"t1", "theme"}, {"b1", "badge"}, {"t2", "theme"}, {"x1", "sticker"},
                              {"e1", "effect"}, {"b2", "badge"}});
    JsonPtr list = json_adopt(shop_build_item_list(items.get()));
    EXPECT_EQ(rows_of(list.get()), "[Thèmes] t1 t2 [Badges] b1 b2 [sticker] x1 [Effets] e1");
    // Rows are the items themselves, not copies.
    EXPECT_EQ(json_array_get(list.get(), 1), json_array_get(items.get(), 0));
}

TEST(ShopItemList, KeepsAtMostThirtyTwoTypes)
{
    JsonPtr items = json_adopt(json_array());
    for (int t = 0; t < 34; ++t) {
        std::string type = "type" + std::to_string(t);
        json_array_append_new(items.get(), json_pack("{s:s,s:s}", "id", ("i" + std::to_string(t)).c_str(), "type",
                                                     type.c_str()));
    }
    // An item of a listed type after the cut still joins its group.
    json_array_append_new(items.get(), json_pack("{s:s,s:s}", "id", "late", "type", "type0"));
    JsonPtr list = json_adopt(shop_build_item_list(items.get()));
    EXPECT_EQ(json_array_size(list.get()), 32u * 2 + 1);
    std::string text = rows_of(list.get());
    EXPECT_EQ(text.substr(0, 19), "[type0] i0 late [ty");
    EXPECT_EQ(text.find("i32"), std::string::npos);
    EXPECT_EQ(text.find("i33"), std::string::npos);
    EXPECT_NE(text.find("[type31] i31"), std::string::npos);
}

TEST(ShopItemList, NonArrayGivesAnEmptyList)
{
    JsonPtr list = json_adopt(shop_build_item_list(nullptr));
    ASSERT_TRUE(json_is_array(list.get()));
    EXPECT_EQ(json_array_size(list.get()), 0u);
}

TEST(ThemeLocked, OnlyShopThemesWaitForTheOwnedItems)
{
    JsonPtr owned = json_adopt(json_pack("[s,{s:s},i]", "theme-neon", "id", "theme-vapor", 7));
    struct Case {
        const char *id;
        const json_t *owned;
        bool locked;
    } cases[] = {
        {"theme-neon", owned.get(), false},     // owned by its string
        {"theme-vapor", owned.get(), false},    // owned by an object's "id"
        {"theme-rosegold", owned.get(), true},
        {"theme-neon", nullptr, true},          // wallet not loaded yet
        {"dark", nullptr, false},
        {"spt-nord", owned.get(), false},
        {"theme", nullptr, false},              // not a "theme-" id
    };
    for (const Case &c : cases)
        EXPECT_EQ(settings_theme_locked(c.id, c.owned), c.locked) << c.id;
}

TEST(ThemeGrid, ColumnsByWidth)
{
    const int table[][2] = {{120, 3}, {90, 3}, {89, 2}, {80, 2}, {60, 2}, {59, 1}, {50, 1}};
    for (const auto &row : table)
        EXPECT_EQ(settings_theme_columns(row[0]), row[1]) << row[0];
}

// The chart's three lines as text, width columns from column 0.
std::string chart_line(int row, int width)
{
    std::string out;
    for (int c = 0; c < width; ++c) {
        const Cell *cell = screen_cell(c, row);
        out += cell->text[0] != '\0' ? cell->text : "";
    }
    return out;
}

std::string chart(const char *values_json, int width, int step, int row)
{
    static const char *const LABELS[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l",
                                         "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x"};
    screen_begin_frame_size(120, 5);
    JsonPtr values = json_adopt(json_loads(values_json, 0, nullptr));
    stats_draw_bar_chart(0, 0, width, values.get(), LABELS, 24, step);
    return chart_line(row, width + 2);
}

TEST(BarChart, LevelsAcrossTheTwoLines)
{
    // 16 is the largest: 1 is level 1 (lower line only), 8 fills the lower line, 16 both,
    // a negative value counts as 0.
    EXPECT_EQ(chart("[1, 8, 12, 16, -4, 0]", 6, 1, 0), "  ▄█    ");
    EXPECT_EQ(chart("[1, 8, 12, 16, -4, 0]", 6, 1, 1), "▁███    ");
    // A value above 0 whose level is 0 still shows the lowest block.
    EXPECT_EQ(chart("[1, 100]", 2, 1, 1), "▁█  ");
    EXPECT_EQ(stats_bar_chart_level(1, 100), 0);
    EXPECT_EQ(stats_bar_chart_level(100, 100), 16);
    EXPECT_EQ(stats_bar_chart_level(5, 0), 0);
}

TEST(BarChart, SlotsAndGapsByWidth)
{
    std::string ones = "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]";
    // 47 columns: one-column bars without a gap; 48: two-column slots with one-column bars.
    std::string solid;
    for (int i = 0; i < 24; ++i)
        solid += "█";
    EXPECT_EQ(chart(ones.c_str(), 47, 6, 1), solid + std::string(25, ' '));
    std::string gapped;
    for (int i = 0; i < 24; ++i)
        gapped += "█ ";
    EXPECT_EQ(chart(ones.c_str(), 48, 6, 1), gapped + "  ");
    // Labels every 6 slots, each at most 6 slots wide.
    EXPECT_EQ(chart(ones.c_str(), 48, 6, 2).substr(0, 26), "a           g           m ");
    // Columns stop at the chart's width.
    EXPECT_EQ(chart(ones.c_str(), 10, 6, 1), "██████████  ");
}

} // namespace
