// The status message: times, replacement, placement and the error tint.
#include <gtest/gtest.h>

#include <string>

#include "tui/model/toast.h"
#include "tests/ui/ui_fixture.h"
#include "tui/term/screen.h"
#include "tui/ui/theme.h"

namespace {

// An info message lasts 3000 ms and an error 5000 ms, and the end is exclusive: shown at 1000, the
// info message is still up at 3999 and gone at 4000, the error up at 5999 and gone at 6000.
TEST(Toast, LifetimeAndReplacement)
{
    toast_show_at("Lecture aléatoire activée", TOAST_INFO, 1000);
    EXPECT_TRUE(toast_visible(1000));
    EXPECT_TRUE(toast_visible(3999));
    EXPECT_FALSE(toast_visible(4000));
    toast_show_at("Erreur réseau", TOAST_ERROR, 1000);
    EXPECT_TRUE(toast_visible(5999));
    EXPECT_FALSE(toast_visible(6000));
    // A second toast replaces the first at once and restarts the time.
    toast_show_at("premier", TOAST_ERROR, 0);
    // The error from 0 would have run until 5000, so at 4000 it is still up. The new end is 4000 +
    // 3000 = 7000, with nothing carried over from the error.
    toast_show_at("second", TOAST_INFO, 4000);
    EXPECT_STREQ(g_toast.text, "second");
    EXPECT_TRUE(toast_visible(6999));
    EXPECT_FALSE(toast_visible(7000));
    // No text, nothing to show.
    toast_show_at(nullptr, TOAST_INFO, 0);
    EXPECT_FALSE(toast_visible(1));
    std::string long_text(300, 'a');
    // Text longer than the message can hold is cut rather than refused: 300 bytes come back as
    // 255.
    toast_show_at(long_text.c_str(), TOAST_INFO, 0);
    EXPECT_EQ(std::string(g_toast.text).size(), 255u);
}

TEST(Toast, DrawnCentredAboveThePlayerBar)
{
    theme_apply("dark", nullptr);
    const Palette &palette = theme_palette();
    screen_begin_frame_size(80, 24);
    toast_show_at("Bonjour", TOAST_INFO, 0);
    toast_draw_at(80, 24, 10);
    // 7 columns: x = (80 - 7 - 4) / 2 + 2 = 36; the tint starts two columns earlier.
    EXPECT_EQ(screen_row(18, 34, 11), "  Bonjour  ");
    EXPECT_EQ(screen_cell(34, 18)->background, palette.surface_hover);
    EXPECT_EQ(screen_cell(44, 18)->background, palette.surface_hover);
    // The tint is 2 + 7 + 2 = 11 columns wide, so it covers 34 to 44 and column 45 is the first
    // one outside.
    EXPECT_NE(screen_cell(45, 18)->background, palette.surface_hover);
    EXPECT_EQ(screen_cell(36, 18)->foreground, palette.text);

    // Expired: nothing drawn.
    screen_begin_frame_size(80, 24);
    // 3000 is the first millisecond at which an info message shown at 0 has ended.
    toast_draw_at(80, 24, 3000);
    EXPECT_EQ(screen_row(18, 34, 11), "           ");
}

TEST(Toast, LongErrorIsShortenedOnARedTint)
{
    theme_apply("dark", nullptr);
    const Palette &palette = theme_palette();
    screen_begin_frame_size(80, 24);
    std::string text(100, 'x');
    toast_show_at(text.c_str(), TOAST_ERROR, 0);
    // The text takes columns 4 to 75 (71 letters and the ellipsis), and two tinted columns on each
    // side stretch the tint from 2 to 77.
    toast_draw_at(80, 24, 0);
    // From column 4, 72 columns, ending with an ellipsis.
    EXPECT_EQ(screen_row(18, 4, 72), std::string(71, 'x') + "…");
    EXPECT_EQ(screen_cell(76, 18)->text, std::string(" "));
    uint32_t tint = screen_color_mix(palette.surface, 0xE5534B, 0.35);
    EXPECT_EQ(screen_cell(2, 18)->background, tint);
    EXPECT_EQ(screen_cell(77, 18)->background, tint);
    EXPECT_NE(screen_cell(78, 18)->background, tint);
}

} // namespace
