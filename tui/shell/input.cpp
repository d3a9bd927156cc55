// input: key routing, common keys and mouse routing.
#include "tui/shell/input.h"

#include <cstring>

#include "common/str.h"
#include "tui/pages/actions.h"
#include "tui/playback/player.h"
#include "tui/playback/queue.h"
#include "tui/model/account.h"
#include "tui/model/clock.h"
#include "tui/shell/commands.h"
#include "tui/model/nav.h"
#include "tui/shell/pages.h"
#include "tui/shell/persist.h"
#include "tui/shell/player_bar.h"
#include "tui/shell/side_panel.h"
#include "tui/shell/sidebar.h"
#include "tui/shell/signin.h"
#include "tui/term/screen.h"
#include "tui/ui/command.h"
#include "tui/ui/hooks.h"
#include "tui/ui/modal.h"
#include "tui/ui/region.h"
#include "tui/ui/text_field.h"

namespace {
// Input bookkeeping (UI thread only).
struct InputState {
    ClickMemory click;  // the previous left press, for double clicks
};

InputState g_input;

void input_focus_content()
{
    g_nav.focus = FOCUS_CONTENT;
}

void input_focus_panel()
{
    g_nav.focus = FOCUS_PANEL;
}

const char *input_queue_label()
{
    return queue_state().label;
}

bool input_now_playing(char *id, size_t size, int *queue_index)
{
    const PlayQueue &queue = queue_state();
    if (!queue.has_track)
        return false;
    str_copy(id, size, queue.track.id.c_str());
    // The queue table shows the play order: the row of the current track.
    if (queue_index != nullptr)
        *queue_index = queue_current_row();
    return true;
}

// What the widgets reach through their hooks: the play queue and the focus zones.
void input_install_playback_widgets(WidgetHooks &widgets)
{
    widgets.queue_play_list = queue_play_list;
    widgets.queue_add = queue_add;
    widgets.queue_label = input_queue_label;
    widgets.now_playing = input_now_playing;
    widgets.focus_panel = input_focus_panel;
}

// After a sign-out the panel forgets the lists and lyrics of the account that left.
void input_signed_out(const char *message)
{
    side_panel_reset();
    signin_on_signed_out(message);
}

// Signed in: the sign-in screen steps aside, the account's saved state comes back.
void input_signed_in()
{
    signin_on_signed_in();
    persist_signed_in();
}

// Whenever a page opens (or reopens) the text focus leaves, and so does the last press:
// a press that opened a page must not pair with a press on what the new page draws
// under the pointer (a country, then one of its stations) into a double click.
void input_page_left()
{
    text_field_deactivate();
    g_input.click.armed = false;
}
} // namespace

void input_install()
{
    nav_set_page_table(PAGES_TABLE);
    nav_set_leave_hook(input_page_left);
    AccountHooks account{};
    account.signed_in = input_signed_in;
    account.signed_out = input_signed_out;
    account.signing_out = persist_forget;
    account.liked_prepare = actions_liked_prepare;
    account.liked_adopt = actions_liked_adopt_prepared;
    account_set_hooks(account);
    WidgetHooks widgets{};
    widgets.focus_content = input_focus_content;
    input_install_playback_widgets(widgets);
    actions_install_hooks(&widgets);
    hooks_install(&widgets);
    commands_install();
    persist_start();
    g_input = InputState{};
    signin_init();
}

namespace {
// Tab and Back-tab: with no side panel both alternate sidebar and content; with one,
// Tab goes sidebar -> content -> panel and Back-tab the other way round.
void input_next_zone(bool back)
{
    text_field_deactivate();
    if (g_side_panel.mode == PANEL_CLOSED) {
        g_nav.focus = g_nav.focus == FOCUS_SIDEBAR ? FOCUS_CONTENT : FOCUS_SIDEBAR;
        return;
    }
    static const int NEXT[3] = {FOCUS_CONTENT, FOCUS_PANEL, FOCUS_SIDEBAR};
    static const int PREVIOUS[3] = {FOCUS_PANEL, FOCUS_SIDEBAR, FOCUS_CONTENT};
    int focus = g_nav.focus >= FOCUS_SIDEBAR && g_nav.focus <= FOCUS_PANEL ? g_nav.focus : FOCUS_CONTENT;
    g_nav.focus = back ? PREVIOUS[focus] : NEXT[focus];
}
} // namespace

bool input_common_key(const InputEvent &event)
{
    bool content = g_nav.focus == FOCUS_CONTENT;
    // The keys whose meaning depends on the focus zone stay here; everything else is a
    // row of the action table (tui/shell/commands.cpp), which tui.conf may rebind.
    bool plain = !event.ctrl && !event.alt && !event.shift;
    switch (event.key) {
    case KEY_TAB:
    case KEY_BACKTAB:
        input_next_zone(event.key == KEY_BACKTAB);
        return true;
    case KEY_ESCAPE:
    case KEY_BACKSPACE:
        if (!plain)
            break;
        if (content)
            nav_back();
        else
            g_nav.focus = FOCUS_CONTENT;
        return true;
    case KEY_LEFT:
        if (plain) {
            if (content)
                g_nav.focus = FOCUS_SIDEBAR;
            return true;
        }
        break;
    default:
        break;
    }
    // The table is installed with the rest at start-up; a caller that routes keys before
    // (a test driving the keys alone) gets it here.
    if (command_count() == 0)
        commands_install();
    int command = command_for_key(event, COMMAND_GLOBAL);
    if (command >= 0) {
        command_run_at(command);
        return true;
    }
    // Unbound arrows with modifiers, Ctrl+other and Alt+character do nothing.
    if (event.key == KEY_LEFT || event.key == KEY_RIGHT)
        return true;
    if (event.key == KEY_CHAR && (event.ctrl || event.alt))
        return true;
    return false;
}

namespace {
// Keys while signed in.
void input_signed_in_key(const InputEvent &event)
{
    const PageOps &page = nav_page_ops(g_nav.current.kind);
    bool has_page = g_nav.count > 0;
    if (TextField *field = text_field_active()) {
        if (event.key == KEY_ESCAPE || event.key == KEY_TAB) {
            text_field_deactivate();
            if (event.key == KEY_TAB)
                g_nav.focus = FOCUS_CONTENT;
            return;
        }
        if (has_page && page.key(event))
            return;
        if (text_field_edit(field, event))
            return;
        if (event.key == KEY_DOWN)
            text_field_deactivate();
        return;
    }
    switch (g_nav.focus) {
    case FOCUS_SIDEBAR:
        if (sidebar_key(event))
            return;
        break;
    case FOCUS_CONTENT:
        if (has_page && page.key(event))
            return;
        break;
    case FOCUS_PANEL:
        if (side_panel_key(event))
            return;
        break;
    default:
        break;
    }
    input_common_key(event);
}

void input_mouse(const InputEvent &event)
{
    // Drags and releases belong to the player bar's seek and volume meters.
    if (event.action == MOUSE_DRAG) {
        player_bar_drag(event);
        return;
    }
    if (event.action == MOUSE_RELEASE) {
        player_bar_release();
        return;
    }
    region_route_mouse(event, &g_input.click, clock_now_ms(), account_signed_in());
    signin_after_mouse();
}
} // namespace

void input_route(const InputEvent &event)
{
    if (event.kind == EVENT_KEY) {
        if (modal_key(event))
            return;
        if (!account_signed_in())
            signin_key(event);
        else
            input_signed_in_key(event);
    } else if (event.kind == EVENT_MOUSE) {
        if (modal_mouse(event))
            return;
        input_mouse(event);
    }
}
