// tray: status icon, its menu rebuilt at every right click, close to tray, and the
// splash-to-main-window change.
#include "desktop/shell/tray.h"

#include "desktop/plugins/plugin.h"
#include "desktop/shell/host.h"
#include "desktop/shell/instance.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <sys/stat.h>

// Keeps one process-wide record of the web view, its window, the status icon and the last menu,
// and drives the window from it. tray_create fills the record and connects the signals; from then
// on icon clicks, menu entries and the window's close button act through it, with the hidden flag
// deciding what the next toggle does. tray_release destroys the menu and drops the icon.
// tray_show_splash and tray_show_main_window take the web view as an argument and do not read the
// record, so they do not depend on tray_create. GtkStatusIcon is deprecated in GTK 3, hence the
// warnings switched off around the code.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

const std::vector<std::string> TRAY_ICON_CANDIDATES = {
    "assets/logo/tunora_logo.png",
    "/usr/share/icons/hicolor/64x64/apps/com.tunora.png",
    "/usr/share/icons/hicolor/512x512/apps/com.tunora.png",
};
const std::vector<std::string> TRAY_WINDOW_ICON_CANDIDATES = {
    "/usr/share/tunora/assets/logo/tunora_logo.png",
    "assets/logo/tunora_logo.png",
};

namespace {
struct Tray {
    // main thread only
    webview_t view = nullptr;     // set by tray_create; the menu's media entries need it
    GtkWindow *window = nullptr;  // top-level window, or null
    GtkStatusIcon *icon = nullptr; // owned until tray_release
    GtkWidget *menu = nullptr;    // the last menu opened, owned
    bool hidden = false;          // hidden by the tray or by closing
    bool force_wayland = false;   // test builds only
};

Tray g_tray;
} // namespace

TrayPoint tray_centre_on(int monitor_width, int monitor_height)
{
    // On 1920x1080 this gives (360, 140); on 1024x768, smaller than the window, it gives (-88,
    // -16), so the window hangs over the edges.
    return {(monitor_width - TRAY_MAIN_WIDTH) / 2, (monitor_height - TRAY_MAIN_HEIGHT) / 2};
}

namespace {
GtkWindow *window_of(webview_t w)
{
    void *handle = webview_get_native_handle(w, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW);
    return handle != nullptr ? GTK_WINDOW(handle) : nullptr;
}
} // namespace

// Hiding and showing go by the hidden flag, not by asking GTK, so code that hides the window must
// set it as on_delete does. Without a window, before tray_create or with no native handle, the
// call does nothing.
void tray_toggle_window()
{
    if (g_tray.window == nullptr)
        return;
    if (g_tray.hidden) {
        gtk_widget_show(GTK_WIDGET(g_tray.window));
        gtk_window_present(g_tray.window);
        g_tray.hidden = false;
    } else {
        gtk_widget_hide(GTK_WIDGET(g_tray.window));
        g_tray.hidden = true;
    }
}

namespace {
gboolean on_delete(GtkWidget *widget, GdkEvent *, gpointer)
{
    gtk_widget_hide(widget);
    g_tray.hidden = true;
    // TRUE stops GTK's default handling of delete-event, which would destroy the window.
    return TRUE;
}

void send_key(const char *key)
{
    if (g_tray.view != nullptr)
        host_send_media_key(g_tray.view, key);
}

void add_item(GtkWidget *menu, const char *label, void (*action)())
{
    GtkWidget *item = gtk_menu_item_new_with_label(label);
    // The swapped connection hands the action to the handler as its first argument, so one small
    // handler serves every entry. The unary plus turns the lambda into the plain function pointer
    // that G_CALLBACK can cast; actions must capture nothing for the same reason.
    g_signal_connect_swapped(item, "activate", G_CALLBACK(+[](gpointer fn) { reinterpret_cast<void (*)()>(fn)(); }),
                             reinterpret_cast<gpointer>(action));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

void add_separator(GtkWidget *menu)
{
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

void on_popup(GtkStatusIcon *, guint, guint, gpointer)
{
    // The menu cannot be destroyed by the call that opens it, as it stays on screen after this
    // function returns; it is kept in g_tray and goes at the next right click or in tray_release.
    if (g_tray.menu != nullptr)
        gtk_widget_destroy(g_tray.menu);
    GtkWidget *menu = gtk_menu_new();
    g_tray.menu = menu;
    add_item(menu, "Show/Hide", tray_toggle_window);
    add_separator(menu);
    add_item(menu, "Previous Track", [] { send_key(HOST_KEY_PREVIOUS); });
    add_item(menu, "Play / Pause", [] { send_key(HOST_KEY_PLAY_PAUSE); });
    add_item(menu, "Next Track", [] { send_key(HOST_KEY_NEXT); });
    add_separator(menu);
    add_item(menu, "Recharger sans plugins", plugin_reload_without_plugins);
    add_separator(menu);
    // Closing the window merely hides it while the icon is in use, so this entry ends the web
    // view's loop directly.
    add_item(menu, "Quit Tunora", [] {
        if (g_tray.view != nullptr)
            webview_terminate(g_tray.view);
    });
    gtk_widget_show_all(menu);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
}

void on_activate(GtkStatusIcon *, gpointer)
{
    tray_toggle_window();
}
} // namespace

void tray_force_wayland(bool on)
{
    g_tray.force_wayland = on;
}

namespace {
bool display_is_wayland()
{
    if (g_tray.force_wayland)
        return true;
#ifdef GDK_WINDOWING_WAYLAND
    GdkDisplay *display = gdk_display_get_default();
    // Under XWayland GDK opens an X11 display, so this is false there and the icon is created.
    return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
#else
    return false;
#endif
}
} // namespace

void tray_create(webview_t w)
{
    g_tray.view = w;
    g_tray.window = window_of(w);
    // View and window are recorded first, so tray_toggle_window has its window on Wayland too. The
    // close handler is connected after this return, because there would be no icon to bring a
    // hidden window back.
    if (display_is_wayland()) {
        g_message("[Tray] Legacy tray disabled on Wayland; closing the window exits the app.");
        return;
    }
    if (g_tray.window != nullptr)
        g_signal_connect(g_tray.window, "delete-event", G_CALLBACK(on_delete), nullptr);
    for (const std::string &path : TRAY_ICON_CANDIDATES) {
        if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
            continue;
        GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file_at_size(path.c_str(), TRAY_ICON_SIZE, TRAY_ICON_SIZE, nullptr);
        if (pixbuf == nullptr)
            continue;
        g_message("[Tray] Loading icon from: %s", path.c_str());
        g_tray.icon = gtk_status_icon_new_from_pixbuf(pixbuf);
        // The status icon holds its own reference to the pixbuf.
        g_object_unref(pixbuf);
        break;
    }
    if (g_tray.icon == nullptr) {
        g_message("[Tray] Falling back to system icon name: %s", TRAY_ICON_NAME);
        g_tray.icon = gtk_status_icon_new_from_icon_name(TRAY_ICON_NAME);
    }
    gtk_status_icon_set_tooltip_text(g_tray.icon, "Tunora");
    gtk_status_icon_set_title(g_tray.icon, "Tunora");
    gtk_status_icon_set_visible(g_tray.icon, TRUE);
    g_signal_connect(g_tray.icon, "activate", G_CALLBACK(on_activate), nullptr);
    g_signal_connect(g_tray.icon, "popup-menu", G_CALLBACK(on_popup), nullptr);
}

void tray_release()
{
    // Both pointers are cleared after use, so a second call does nothing; the view and the window
    // stay recorded.
    if (g_tray.menu != nullptr)
        gtk_widget_destroy(g_tray.menu);
    g_tray.menu = nullptr;
    if (g_tray.icon != nullptr) {
        gtk_status_icon_set_visible(g_tray.icon, FALSE);
        g_object_unref(g_tray.icon);
    }
    g_tray.icon = nullptr;
}

namespace {
// Monitor 0 of the default display, or null.
GdkMonitor *first_monitor()
{
    GdkDisplay *display = gdk_display_get_default();
    return display != nullptr ? gdk_display_get_monitor(display, 0) : nullptr;
}
} // namespace

void tray_show_splash(webview_t w)
{
    // The splash is narrower than the main window's smallest size, which would widen it:
    // its own size is its minimum until the main window takes over.
    webview_set_size(w, TRAY_SPLASH_WIDTH, TRAY_SPLASH_HEIGHT, WEBVIEW_HINT_MIN);
    webview_set_size(w, TRAY_SPLASH_WIDTH, TRAY_SPLASH_HEIGHT, WEBVIEW_HINT_NONE);
    GtkWindow *window = window_of(w);
    if (window == nullptr)
        return;
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // The window is already shown, where the centring rule no longer applies.
    GdkMonitor *monitor = first_monitor();
    if (monitor != nullptr) {
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        // The monitor's origin is added here: a 1920x1080 monitor at (0, 0) puts the splash at
        // (785, 290).
        gtk_window_move(window, area.x + (area.width - TRAY_SPLASH_WIDTH) / 2,
                        area.y + (area.height - TRAY_SPLASH_HEIGHT) / 2);
    }
}

void tray_show_main_window(webview_t w)
{
    GtkWindow *window = window_of(w);
    if (window != nullptr) {
        gtk_window_set_decorated(window, TRUE);
        gtk_window_set_icon_name(window, TRAY_ICON_NAME);
        for (const std::string &path : TRAY_WINDOW_ICON_CANDIDATES) {
            if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR))
                continue;
            GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file_at_size(path.c_str(), TRAY_WINDOW_ICON_SIZE,
                                                                 TRAY_WINDOW_ICON_SIZE, nullptr);
            if (pixbuf == nullptr)
                continue;
            gtk_window_set_icon(window, pixbuf);
            g_object_unref(pixbuf);
            break;
        }
    }
    webview_set_size(w, TRAY_MAIN_WIDTH, TRAY_MAIN_HEIGHT, WEBVIEW_HINT_NONE);
    // The splash left 350x500 as the smallest size; this replaces it, so the window can be made
    // lower than 500.
    webview_set_size(w, 400, 300, WEBVIEW_HINT_MIN);
    GdkMonitor *monitor = first_monitor();
    if (window != nullptr && monitor != nullptr) {
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        TrayPoint at = tray_centre_on(area.width, area.height);
        gtk_window_move(window, at.x, at.y);
    }
    // main sets the pending page before the check starts, so it is never empty here.
    instance_open_target_hold(false);
    std::string target = instance_pending_copy();
    if (!target.empty())
        webview_navigate(w, target.c_str());
}

G_GNUC_END_IGNORE_DEPRECATIONS
