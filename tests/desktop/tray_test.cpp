// Where the main window is placed on monitor 0.
#include "desktop/shell/tray.h"

#include <gtest/gtest.h>

// Checks tray_centre_on against a table of monitor sizes.
TEST(Tray, MainWindowIsCentredWithoutTheMonitorOrigin)
{
    // The rows fit a 1200 by 800 window: (1920 - 1200) / 2 = 360, while 1199 gives -1 / 2 = 0.
    struct Case {
        int width, height, x, y;
    } cases[] = {
        {1920, 1080, 360, 140}, {1000, 700, -100, -50}, {1201, 801, 0, 0}, {1199, 799, 0, 0}, {1280, 1024, 40, 112},
    };
    for (const Case &c : cases) {
        TrayPoint at = tray_centre_on(c.width, c.height);
        EXPECT_EQ(at.x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(at.y, c.y) << c.width << "x" << c.height;
    }
}

