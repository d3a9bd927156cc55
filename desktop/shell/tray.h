// tray: the notification-area icon and its menu, closing to the tray, and the moment the
// start-up splash becomes the main window.
//
// Everything runs on the main thread. The tray state (web view, window, icon, hidden
// flag) is one process-wide record owned by that thread. Under Wayland there is no
// icon, and closing the window ends the program.
#pragma once

#include "desktop/webview/webview.h"

#include <string>
#include <vector>

constexpr int TRAY_MAIN_WIDTH = 1200;
constexpr int TRAY_MAIN_HEIGHT = 800;
constexpr int TRAY_SPLASH_WIDTH = 350;
constexpr int TRAY_SPLASH_HEIGHT = 500;
constexpr int TRAY_ICON_SIZE = 64;
constexpr int TRAY_WINDOW_ICON_SIZE = 256;
constexpr const char *TRAY_ICON_NAME = "com.tunora";

// Icon files tried for the tray (any existing file) and the window (regular files only),
// in order.
extern const std::vector<std::string> TRAY_ICON_CANDIDATES;
extern const std::vector<std::string> TRAY_WINDOW_ICON_CANDIDATES;

// Where the main window goes on a monitor of the given size: centred, without adding the
// monitor's own origin, divisions truncating toward zero.
struct TrayPoint {
    int x;
    int y;
};
TrayPoint tray_centre_on(int monitor_width, int monitor_height);

// Creates the icon and the close-to-tray behaviour for w (after every page script).
void tray_create(webview_t w);
// Test builds: makes tray_create take the Wayland branch whatever the display.
void tray_force_wayland(bool on);
// Drops the icon.
void tray_release();
// Hides a shown window, or shows and presents a hidden one.
void tray_toggle_window();
// Turns the splash into the main window and opens the pending page.
void tray_show_main_window(webview_t w);
// Shrinks the window to the undecorated splash, centred on the screen.
void tray_show_splash(webview_t w);
