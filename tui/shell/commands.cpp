// commands: the rows of the action table and the small functions behind them.
#include "tui/shell/commands.h"

#include <cstring>

#include "common/str.h"
#include "tui/pages/playlist.h"
#include "tui/pages/settings.h"
#include "tui/pages/shop.h"
#include "tui/playback/player.h"
#include "tui/playback/queue.h"
#include "tui/model/account.h"
#include "tui/shell/app_state.h"
#include "tui/shell/header.h"
#include "tui/model/layout.h"
#include "tui/model/nav.h"
#include "tui/shell/player_bar.h"
#include "tui/shell/side_panel.h"
#include "tui/model/toast.h"
#include "tui/term/screen.h"
#include "tui/ui/command.h"
#include "tui/ui/modal.h"
#include "tui/ui/text_field.h"

namespace {
// Passes true just as link_next does for the session bus, so the key, the palette and a media key
// all take the same path through the queue.
void run_next() { queue_next(true); }
void run_previous() { queue_previous(); }
// The step of 10 seconds also appears in the labels of the seek rows in COMMANDS; change both
// together.
void run_seek_back() { player_bar_seek_by(-10); }
void run_seek_forward() { player_bar_seek_by(10); }
// Adds the step to the volume read back from the player. No limit is applied here: from 98 it asks
// for 103, and player_set_volume has the last word.
void run_volume_up() { player_set_volume(player_get_volume() + 5); }
void run_volume_down() { player_set_volume(player_get_volume() - 5); }
void run_home() { nav_open_root(PAGE_HOME); }
// Opening Search by its key gives the box the text focus (the page's open does).
void run_search() { nav_open_root(PAGE_SEARCH); }
void run_radio() { nav_open_root(PAGE_RADIO); }
void run_podcasts() { nav_open_root(PAGE_PODCASTS); }
void run_shop() { nav_open_root(PAGE_SHOP); }
void run_stats() { nav_open_root(PAGE_STATS); }
void run_settings() { nav_open_root(PAGE_SETTINGS); }
// Liked tracks go through nav_open with an empty id and a title, unlike the neighbouring pages,
// which nav_open_root takes by kind alone.
void run_liked() { nav_open(PAGE_LIKED, "", "Titres likés"); }
void run_panel_now_playing() { side_panel_toggle(PANEL_NOW_PLAYING); }
void run_panel_lyrics() { side_panel_toggle(PANEL_LYRICS); }
void run_panel_queue() { side_panel_toggle(PANEL_QUEUE); }
void run_panel_friends() { side_panel_toggle(PANEL_FRIENDS); }
// Clears the flag the loop tests, so the current turn still finishes. link_quit and the account
// menu end the run in the same way.
void run_quit() { g_app.running = 0; }
// The argument is a direction in the queue panel: -1 moves the selected track up one place, 1
// moves it down.
void run_queue_up() { side_panel_queue_move(-1); }
void run_queue_down() { side_panel_queue_move(1); }

void run_sidebar()
{
    // frame_compose hands this flag to layout_compute on the next frame, which moves the content
    // area's left edge and width.
    g_nav.sidebar_collapsed = !g_nav.sidebar_collapsed;
    screen_invalidate();
}

// Ctrl+R: the page again (focus unchanged), then the library and the coin balance.
void run_reload()
{
    // The page is copied first because open gets a pointer to it: the argument then stays
    // unchanged even if g_nav.current is written during the call.
    PageRef page = g_nav.current;
    // With an empty history there is no page to open again, but the library and the balance are
    // still asked for.
    if (g_nav.count > 0)
        nav_page_ops(page.kind).open(&page);
    account_library_reload();
    account_economy_refresh();
}

// The menus of the header, anchored under its right end.
void run_releases() { header_open_releases_menu(g_layout.columns - 2, 1); }
// g_layout.columns is the width stored by the last frame_compose. On 100 columns this passes 99,
// and the header then shifts the menu 24 columns left, to 75. A click on the avatar passes the
// mouse position instead.
void run_account_menu() { header_open_account_menu(g_layout.columns - 1, 1); }

// The library filter chips, one after the other (everything, playlists, liked tracks,
// artists, albums).
void run_library_filter()
{
    // Indexed by g_nav.library_filter, so the order here must follow the meaning of the filter
    // values.
    static const char *const NAMES[] = {"tout", "playlists", "titres likés", "artistes", "albums"};
    // The 5 is the number of NAMES: from 4, (4 + 1) % 5 gives 0 and the cycle is back at "tout". A
    // new filter needs both a name and a larger modulus.
    g_nav.library_filter = (g_nav.library_filter + 1) % 5;
    // Another filter gives another list, possibly a shorter one, so the old scroll offset would no
    // longer fit it.
    g_nav.library_scroll = 0;
    char message[80];
    str_format(message, sizeof message, "Bibliothèque : %s", NAMES[g_nav.library_filter]);
    toast_show(message, TOAST_INFO);
}

// Callback of the dialog below. It needs no data, so the index and the user pointer are ignored.
void sign_out_confirmed(int, void *)
{
    account_sign_out();
}

void run_sign_out()
{
    // The two null pointers mean no user data and nothing to release. The account menu's own entry
    // calls account_sign_out directly, without this question.
    modal_open_confirm("Se déconnecter de Tunora ?", "Déconnexion", sign_out_confirmed, nullptr, nullptr);
}

// "o": the "⋯" menu of what has the focus: the playlist's own menu on a playlist page,
// otherwise the menu of the selected track (what "m" opens) in the focused list.
void run_item_menu()
{
    // Builds the key press "m" by hand, so the panel and the pages open their track menu through
    // their usual key handling. The other fields stay zero.
    InputEvent m{};
    m.kind = EVENT_KEY;
    m.key = KEY_CHAR;
    str_copy(m.text, "m");
    // The panel is tested before the history because it can have the focus, and a selection of its
    // own, whatever page is open.
    if (g_nav.focus == FOCUS_PANEL) {
        side_panel_key(m);
        return;
    }
    if (g_nav.count == 0)
        return;
    // This test comes before the key is forwarded, so on a playlist page "o" opens the playlist's
    // menu while a typed "m" can still mean the selected track.
    if (g_nav.current.kind == PAGE_PLAYLIST) {
        playlist_page_open_menu();
        return;
    }
    // The focus moves to the content first, so that a press made with the focus elsewhere, such as
    // on the sidebar, acts on the page's list and leaves the focus there.
    g_nav.focus = FOCUS_CONTENT;
    nav_page_ops(g_nav.current.kind).key(m);
}

// Keys are written as tui/ui/command.h reads them. Rows of the queue panel act on its
// selection; from the palette they act on it too, whatever has the focus.
const Command COMMANDS[] = {
    {"play-pause", "Lecture / pause", "space", COMMAND_GLOBAL, player_bar_play_pause},
    {"next", "Titre suivant", "n", COMMAND_GLOBAL, run_next},
    {"previous", "Titre précédent", "p", COMMAND_GLOBAL, run_previous},
    {"seek-back", "Reculer de 10 s", ", shift+left", COMMAND_GLOBAL, run_seek_back},
    {"seek-forward", "Avancer de 10 s", ". shift+right", COMMAND_GLOBAL, run_seek_forward},
    {"volume-up", "Monter le volume", "+ =", COMMAND_GLOBAL, run_volume_up},
    {"volume-down", "Baisser le volume", "- _", COMMAND_GLOBAL, run_volume_down},
    {"mute", "Couper / rétablir le son", "0", COMMAND_GLOBAL, player_bar_toggle_mute},
    {"shuffle", "Lecture aléatoire", "s", COMMAND_GLOBAL, queue_toggle_shuffle},
    {"repeat", "Répétition (file, titre)", "r", COMMAND_GLOBAL, queue_cycle_repeat},
    {"like", "Liker le titre en cours", "l", COMMAND_GLOBAL, player_bar_like_current},
    {"sleep-timer", "Minuterie de sommeil", "t", COMMAND_GLOBAL, player_bar_open_sleep_menu},
    {"home", "Accueil", "1", COMMAND_GLOBAL, run_home},
    {"search", "Rechercher", "/ 2", COMMAND_GLOBAL, run_search},
    {"radio", "Radio", "3", COMMAND_GLOBAL, run_radio},
    {"podcasts", "Podcasts", "4", COMMAND_GLOBAL, run_podcasts},
    {"shop", "Boutique", "5", COMMAND_GLOBAL, run_shop},
    {"stats", "Mes statistiques", "6", COMMAND_GLOBAL, run_stats},
    {"settings", "Paramètres", "7", COMMAND_GLOBAL, run_settings},
    {"liked", "Titres likés", "", COMMAND_GLOBAL, run_liked},
    {"panel-now-playing", "Panneau : en cours", "e", COMMAND_GLOBAL, run_panel_now_playing},
    {"panel-lyrics", "Panneau : paroles", "y", COMMAND_GLOBAL, run_panel_lyrics},
    {"panel-queue", "Panneau : file d'attente", "f", COMMAND_GLOBAL, run_panel_queue},
    {"panel-friends", "Panneau : amis", "w", COMMAND_GLOBAL, run_panel_friends},
    {"sidebar", "Réduire / déplier la barre latérale", "b", COMMAND_GLOBAL, run_sidebar},
    {"library-filter", "Filtre de la bibliothèque suivant", "", COMMAND_GLOBAL, run_library_filter},
    {"item-menu", "Menu « ⋯ » de l'élément choisi", "o", COMMAND_GLOBAL, run_item_menu},
    {"back", "Page précédente", "alt+left", COMMAND_GLOBAL, nav_back},
    {"forward", "Page suivante", "alt+right", COMMAND_GLOBAL, nav_forward},
    {"reload", "Recharger la page", "ctrl+r", COMMAND_GLOBAL, run_reload},
    {"releases", "Nouveautés de vos artistes", "", COMMAND_GLOBAL, run_releases},
    {"daily-bonus", "Récupérer le bonus quotidien", "", COMMAND_GLOBAL, shop_collect_daily},
    {"pass-unlock", "Débloquer le Battle Pass", "", COMMAND_GLOBAL, shop_unlock_pass},
    {"privacy", "Profil visible / privé", "", COMMAND_GLOBAL, settings_toggle_privacy},
    {"account-menu", "Menu du compte", "", COMMAND_GLOBAL, run_account_menu},
    {"sign-out", "Se déconnecter", "", COMMAND_GLOBAL, run_sign_out},
    {"palette", "Palette de commandes", ": ctrl+p", COMMAND_GLOBAL, command_open_palette},
    {"help", "Raccourcis clavier", "?", COMMAND_GLOBAL, modal_open_help},
    {"quit", "Quitter", "q", COMMAND_GLOBAL, run_quit},
    {"queue-remove", "File : retirer le titre choisi", "d delete", COMMAND_QUEUE_PANEL, side_panel_queue_remove},
    {"queue-move-up", "File : monter le titre choisi", "K shift+up", COMMAND_QUEUE_PANEL, run_queue_up},
    {"queue-move-down", "File : descendre le titre choisi", "J shift+down", COMMAND_QUEUE_PANEL, run_queue_down},
    {"queue-clear", "File : vider après le titre en cours", "c", COMMAND_QUEUE_PANEL,
     side_panel_queue_clear_upcoming},
};
} // namespace

void commands_install()
{
    // The count comes from the array itself, so a new row in COMMANDS needs no change here. The
    // table has static storage and outlives the call.
    command_install(COMMANDS, static_cast<int>(sizeof COMMANDS / sizeof COMMANDS[0]));
}
