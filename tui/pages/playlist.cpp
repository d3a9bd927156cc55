// playlist: the playlist page (see playlist.h).
#include "tui/pages/playlist.h"

#include <cstring>
#include <string>

#include "common/str.h"
#include "tui/net/api.h"
#include "tui/net/endpoint.h"
#include "tui/net/http.h"
#include "tui/net/json.h"
#include "tui/pages/actions.h"
#include "tui/pages/collection.h"
#include "tui/playback/queue.h"
#include "tui/model/account.h"
#include "tui/model/toast.h"
#include "tui/ui/list.h"
#include "tui/ui/modal.h"
#include "tui/ui/theme.h"
#include "tui/ui/tile.h"
#include "tui/ui/track_table.h"
#include "tui/term/screen.h"

namespace {

// The page's own record, reset by open.
struct PlaylistPage {
    // Also the tag of the page's requests. It keeps its value after the user leaves for another
    // kind of page, so a match on it does not by itself prove that the playlist is on screen.
    char id[200];
    JsonPtr playlist;
    bool owned;
    // Requests still unanswered: 1 for an id that names a user, 2 for the shared lists, 0 for an
    // own playlist. on_shared_list uses it to hold back the error until both lists have answered.
    int pending;
    char error[200];
    char label[200];
    ListState list;
    TrackTableOptions options;
    int table_x, table_y, table_width, table_height;  // last draw
    // The header's details line walks every track (their total duration): it is worked
    // out once per track array and lead, not on every frame. The array is held, so a new
    // array (an edit reloads the library) is never mistaken for the old one.
    JsonPtr details_tracks;
    // Catches an array that grew or shrank in place, which comparing pointers cannot see.
    size_t details_count;
    // The library array the shown playlist was last looked up in (held): the lookup walks
    // every playlist of the library, so it runs again only when a new library came.
    JsonPtr followed_library;
    char details_lead[200];
    char details[400];
};

PlaylistPage g_playlist;

// Borrowed from the held playlist. Null before the playlist has arrived; jansson gives a null
// array the size 0, so callers need only test the size.
json_t *tracks_of_page()
{
    return json_object_get(g_playlist.playlist.get(), "tracks");
}

void set_playlist(json_t *playlist)
{
    g_playlist.playlist = json_hold(playlist);
    str_copy(g_playlist.label, json_get_text(playlist, "name"));
    g_playlist.options.source_label = g_playlist.label;
}

// Answers come after the user may have moved on. The id alone is not enough, because g_playlist
// keeps its content while a page of another kind is shown.
bool still_shown(const std::string &id)
{
    return g_nav.current.kind == PAGE_PLAYLIST && id == g_playlist.id;
}

void on_user_playlist(const ApiResponse &response)
{
    if (still_shown(response.context.tag)) {
        g_playlist.pending = 0;
        if (json_is_object(response.answer)) {
            // The answer either wraps the playlist in a "playlist" member or is the playlist
            // itself; both forms are accepted.
            json_t *inner = json_object_get(response.answer, "playlist");
            set_playlist(json_is_object(inner) ? inner : response.answer);
        } else if (const char *text = api_failure_text(response, nullptr)) {
            str_copy(g_playlist.error, text);
        }
    }
}

// Collaborative and followed lists: the first that holds the id wins.
void on_shared_list(const ApiResponse &response)
{
    const std::string &id = response.context.tag;
    // Once one list has supplied the playlist, the other answer is dropped whole, its count
    // included; pending matters only while nothing has been found.
    if (still_shown(id) && !g_playlist.playlist) {
        if (json_is_array(response.answer)) {
            size_t i;
            json_t *item;
            json_array_foreach(response.answer, i, item) {
                if (id == json_get_text(item, "id")) {
                    set_playlist(item);
                    break;
                }
            }
        }
        --g_playlist.pending;
        const char *text = api_failure_text(response, "Playlist introuvable");
        // With two requests out, the first miss takes pending from 2 to 1 and shows nothing, since
        // the other list may still hold the id. The second takes it to 0, and the text then comes
        // from that last answer.
        if (!g_playlist.playlist && g_playlist.pending <= 0 && text != nullptr)
            str_copy(g_playlist.error, text);
    }
}

// The user's own playlist with this id in the library, or nullptr.
json_t *library_playlist(const char *id)
{
    json_t *library = g_account.playlists.get();
    size_t i;
    json_t *item;
    // A library that is not loaded yet is null and counts as empty, so the result is then nullptr.
    json_array_foreach(library, i, item) {
        if (strcmp(json_get_text(item, "id"), id) == 0)
            return item;
    }
    return nullptr;
}

// An edit of an own playlist (a track added or removed) reloads the library, which brings
// a new object for it: the page shows that one from then on. A playlist gone from the
// library (deleted meanwhile) stays shown as it was.
void follow_library()
{
    if (!g_playlist.owned || g_playlist.followed_library.get() == g_account.playlists.get())
        return;
    // Recorded before the lookup, so that a playlist gone from the library is not searched for
    // again on every frame.
    g_playlist.followed_library = json_hold(g_account.playlists.get());
    json_t *fresh = library_playlist(g_playlist.id);
    if (fresh != nullptr && fresh != g_playlist.playlist.get())
        set_playlist(fresh);
}

// The header's details line for these tracks.
const char *details_of(json_t *tracks, const char *lead)
{
    // The pointer, the length and the lead must all match for the stored text to be reused. The
    // result points into g_playlist and stays valid until the next recount.
    if (!g_playlist.details_tracks || g_playlist.details_tracks.get() != tracks ||
        g_playlist.details_count != json_array_size(tracks) || strcmp(g_playlist.details_lead, lead) != 0) {
        g_playlist.details_tracks = json_hold(tracks);
        g_playlist.details_count = json_array_size(tracks);
        str_copy(g_playlist.details_lead, lead);
        collection_details(tracks, lead, g_playlist.details, sizeof g_playlist.details);
    }
    return g_playlist.details;
}

// Clears what the previous playlist left, then picks one of three sources: an id of the form
// "u/user/playlist" is requested directly, an own playlist is taken from the library without a
// request, and any other id is looked for in the collaborative and followed lists at once.
void playlist_open(const PageRef *page)
{
    g_playlist.playlist.reset();
    g_playlist.details_tracks.reset();
    g_playlist.followed_library.reset();
    g_playlist.error[0] = '\0';
    g_playlist.label[0] = '\0';
    g_playlist.list = ListState{};
    g_playlist.options = TrackTableOptions{};
    g_playlist.options.show_album = true;
    g_playlist.options.two_line = true;
    g_playlist.owned = false;
    g_playlist.pending = 0;
    str_copy(g_playlist.id, page->id);
    // Both buffers must hold 100 bytes, the size playlist_split_user_id writes up to.
    char user[100];
    char playlist[100];
    if (playlist_split_user_id(page->id, user, playlist)) {
        g_playlist.pending = 1;
        endpoint_submit(EP_USER_PLAYLIST, {user, playlist}, JsonPtr(), on_user_playlist, api_tag(g_playlist.id));
        return;
    }
    if (json_t *own = library_playlist(g_playlist.id)) {
        set_playlist(own);
        g_playlist.owned = true;
        g_playlist.options.playlist_id = g_playlist.id;
        return;
    }
    g_playlist.pending = 2;
    endpoint_submit(EP_PLAYLISTS_COLLABORATIVE, {}, JsonPtr(), on_shared_list, api_tag(g_playlist.id));
    endpoint_submit(EP_PLAYLISTS_FOLLOWED, {}, JsonPtr(), on_shared_list, api_tag(g_playlist.id));
}

void play_clicked(int, int, int)
{
    json_t *tracks = tracks_of_page();
    if (json_array_size(tracks) > 0)
        queue_play_list(tracks, 0, g_playlist.label);
}

void shuffle_clicked(int, int, int)
{
    json_t *tracks = tracks_of_page();
    if (json_array_size(tracks) > 0)
        queue_shuffle_play(tracks, g_playlist.label);
}

// Renaming and deleting act on the playlist shown when the prompt is answered; the
// answer of a rename renames it only while it is still the one shown.
ApiContext tag_context(const char *id)
{
    // The tag keeps its own copy of the id, so the answer can still be matched after the playlist
    // that supplied it has been replaced.
    ApiContext context;
    context.tag = id;
    return context;
}

void on_renamed(const ApiResponse &response)
{
    if (response.answer) {
        toast_show("Playlist renommée", TOAST_INFO);
        // The page takes the name from the answer, not the text typed. An answer without a name
        // leaves the page as it is until the refreshed library brings the new object.
        const char *name = json_get_text(response.answer, "name");
        if (json_is_object(response.answer) && name[0] != '\0')
            playlist_page_set_name(response.context.tag.c_str(), name);
        account_library_refresh();
    } else {
        toast_call_failed(response);
    }
}

void rename_submit(const char *text, void *)
{
    const json_t *shown = playlist_page_current();
    // A null or empty text, or a page that no longer shows a playlist, ends here without a
    // request.
    if (text == nullptr || text[0] == '\0' || shown == nullptr)
        return;
    const char *id = json_get_text(shown, "id");
    json_t *body = json_object();
    json_object_set_new(body, "name", json_string(text));
    // The call takes over the only reference to body, so it is not released here.
    endpoint_submit(EP_PLAYLIST_RENAME, {id}, json_adopt(body), on_renamed, tag_context(id));
}

void on_deleted(const ApiResponse &response)
{
    if (response.answer) {
        toast_show("Playlist supprimée", TOAST_INFO);
        account_library_refresh();
        nav_back();
    } else {
        toast_call_failed(response);
    }
}

void delete_confirmed(int, void *)
{
    const json_t *shown = playlist_page_current();
    if (shown == nullptr)
        return;
    endpoint_submit(EP_PLAYLIST_DELETE, {json_get_text(shown, "id")}, JsonPtr(), on_deleted);
}

void actions_rename_playlist(const json_t *playlist)
{
    modal_open_prompt("Renommer la playlist", json_get_text(playlist, "name"), rename_submit, nullptr, nullptr);
}

void actions_delete_playlist(const json_t *playlist)
{
    char message[256];
    str_format(message, sizeof message, "Supprimer « %s » ?", json_get_text(playlist, "name"));
    modal_open_confirm(message, "Supprimer", delete_confirmed, nullptr, nullptr);
}

void menu_chosen(int index, void *)
{
    if (!g_playlist.playlist)
        return;
    // The numbers are positions in the ENTRIES of more_clicked and must change with them.
    // Ownership is tested again because the page may show another playlist by the time the menu is
    // answered.
    if (index == 0)
        shuffle_clicked(0, 0, 0);
    else if (index == 1 && g_playlist.owned)
        actions_rename_playlist(g_playlist.playlist.get());
    else if (index == 2 && g_playlist.owned)
        actions_delete_playlist(g_playlist.playlist.get());
}

void more_clicked(int, int x, int y)
{
    static const char *const ENTRIES[] = {"⇄  Lecture aléatoire", "✎  Renommer", "✕  Supprimer"};
    // A playlist that is not the user's own gets only the first entry, so the one open to
    // everybody must stay first.
    modal_open_menu(json_get_text(g_playlist.playlist.get(), "name"), ENTRIES, g_playlist.owned ? 3 : 1, x, y,
                    menu_chosen, nullptr, nullptr);
}

void playlist_draw(int x, int y, int width, int height)
{
    const Palette &p = theme_palette();
    // Must run before any pointer is taken from the playlist: it can replace the held object, and
    // the old one may be freed with its tracks and texts.
    follow_library();
    json_t *playlist = g_playlist.playlist.get();
    if (!playlist) {
        collection_draw_loading_block(x, y, width, g_nav.current.title, g_playlist.error);
        return;
    }
    json_t *tracks = tracks_of_page();
    const char *lead = json_get_text(playlist, "ownerName");
    if (lead[0] == '\0')
        lead = g_account.username;
    const char *details = details_of(tracks, lead);
    TileInfo tile;
    tile_format_playlist(playlist, &tile);
    CollectionHeader header{collection_kind_label("PLAYLIST", "Playlist"), json_get_text(playlist, "name"),
                            json_get_text(playlist, "description"), details, tile.image_url, false, false};
    int h = collection_draw_header(x, y, width, height, header);
    int line = y + h + 1;
    collection_draw_play_button(x, line, play_clicked, 0);
    int shuffle_width = collection_draw_plain_button(x + 7, line, "⇄", shuffle_clicked, 0);
    collection_draw_plain_button(x + 7 + shuffle_width + 2, line, "⋯", more_clicked, 0);
    // Kept for playlist_key, which receives only the event and must work on the table as last
    // drawn.
    g_playlist.table_x = x;
    g_playlist.table_y = y + h + 3;
    g_playlist.table_width = width;
    g_playlist.table_height = height - h - 3;
    if (json_array_size(tracks) > 0)
        track_table_draw(x, g_playlist.table_y, width, g_playlist.table_height, tracks, &g_playlist.list,
                         g_nav.focus == FOCUS_CONTENT, &g_playlist.options);
    else
        screen_put_text_fit(x, y + h + 4, width, "Playlist vide. Ajoutez-y des titres avec m (menu du titre).",
                            p.text_secondary, p.bg, 0);
}

int playlist_key(const InputEvent &event)
{
    if (!g_playlist.playlist)
        return 0;
    TrackTableKey result = track_table_key(tracks_of_page(), &g_playlist.list, g_playlist.table_x, g_playlist.table_y,
                                           g_playlist.table_width, g_playlist.table_height, &g_playlist.options, event);
    return result.handled ? 1 : 0;
}

} // namespace

void playlist_page_open_menu()
{
    // There is no click position here, so -1 is passed for both coordinates.
    if (g_playlist.playlist)
        more_clicked(0, -1, -1);
}

const PageOps PLAYLIST_PAGE = {playlist_open, playlist_draw, playlist_key};

// Borrowed: the pointer is good only until the page opens or adopts another playlist. Null as well
// while the playlist is still loading.
const json_t *playlist_page_current()
{
    if (g_nav.count == 0 || g_nav.current.kind != PAGE_PLAYLIST)
        return nullptr;
    return g_playlist.playlist.get();
}

void playlist_page_set_name(const char *id, const char *name)
{
    json_t *playlist = g_playlist.playlist.get();
    if (!playlist || strcmp(json_get_text(playlist, "id"), id) != 0)
        return;
    // Changes the held object in place. For an own playlist this is the library's object too, so
    // the library shows the new name before its refresh arrives.
    json_object_set_new(playlist, "name", json_string(name));
    str_copy(g_playlist.label, name);
    if (g_nav.current.kind == PAGE_PLAYLIST)
        str_copy(g_nav.current.title, name);
}

// Splits at the first slash after the prefix: "u/42/7" gives "42" and "7", and "u/a/b/c" gives "a"
// and "b/c". Without a second slash, as in "u/42", it returns false and leaves both buffers
// untouched.
bool playlist_split_user_id(const char *id, char *user, char *playlist)
{
    if (strncmp(id, "u/", 2) != 0)
        return false;
    const char *rest = id + 2;
    const char *slash = strchr(rest, '/');
    if (slash == nullptr)
        return false;
    str_copy(user, 100, std::string_view(rest, static_cast<size_t>(slash - rest)));
    str_copy(playlist, 100, slash + 1);
    return true;
}
