// album: the album page, its heart and its track table.
#include "tui/pages/album.h"

#include <string>

#include "common/str.h"
#include "tui/net/api.h"
#include "tui/net/endpoint.h"
#include "tui/net/http.h"
#include "tui/net/json.h"
#include "tui/pages/actions.h"
#include "tui/pages/collection.h"
#include "tui/playback/queue.h"
#include "tui/ui/list.h"
#include "tui/ui/track_table.h"

namespace {

// The page's own record; kept while the same album is opened again.
struct AlbumPage {
    // The id being shown or fetched. It is also sent as the request's tag, so on_album can tell
    // whether an answer still concerns this page.
    char id[200];
    JsonPtr album;
    char error[200];
    char label[200];
    ListState list;
    TrackTableOptions options;
    // Where album_draw last put the table; album_key hands the same rectangle to track_table_key,
    // so the two must agree.
    int table_x, table_y, table_width, table_height;
};

AlbumPage g_album;

// Drops an answer whose tag no longer matches the page's id, as when another album was opened
// while the request was under way. A failure with no text to show leaves the page in its loading
// state.
void on_album(const ApiResponse &response)
{
    if (response.context.tag == g_album.id) {
        if (json_is_object(response.answer)) {
            g_album.album = json_hold(response.answer);
            str_copy(g_album.label, json_get_text(response.answer, "name"));
        } else if (const char *text = api_failure_text(response, "Album introuvable")) {
            str_copy(g_album.error, text);
        }
    }
}

void album_open(const PageRef *page)
{
    // Opening the loaded album again keeps its selection and scroll. After a failed fetch album is
    // still null, so opening the same id sends a new request.
    if (g_album.album && std::string_view(page->id) == g_album.id)
        return;
    str_copy(g_album.id, page->id);
    g_album.album.reset();
    g_album.list = ListState{};
    g_album.error[0] = '\0';
    g_album.label[0] = '\0';
    g_album.options = TrackTableOptions{};
    // Set again after the options are reset. The label is empty at this point and is filled by
    // on_album.
    g_album.options.source_label = g_album.label;
    endpoint_submit(EP_ALBUM, {page->id}, JsonPtr(), on_album, api_tag(g_album.id));
}

json_t *tracks_of_page()
{
    return json_object_get(g_album.album.get(), "tracks");
}

void play_clicked(int, int, int)
{
    if (json_array_size(tracks_of_page()) > 0)
        queue_play_list(tracks_of_page(), 0, g_album.label);
}

void shuffle_clicked(int, int, int)
{
    if (json_array_size(tracks_of_page()) > 0)
        queue_shuffle_play(tracks_of_page(), g_album.label);
}

void heart_clicked(int, int, int)
{
    if (g_album.album)
        actions_toggle_album_saved(g_album.album.get());
}

// The answer's own "albumId" is preferred for the saved lookup; the id the page was opened with
// stands in when that text is empty.
const char *album_id()
{
    const char *id = json_get_text(g_album.album.get(), "albumId");
    return id[0] ? id : g_album.id;
}

void album_draw(int x, int y, int width, int height)
{
    json_t *album = g_album.album.get();
    if (!album) {
        collection_draw_loading_block(x, y, width, g_nav.current.title, g_album.error);
        return;
    }
    char lead[256];
    long long year = json_get_int(album, "year");
    // A year below 1 is left out: 1999 gives "Artist · 1999", 0 just "Artist".
    if (year >= 1)
        str_format(lead, sizeof lead, "%s · %lld", json_get_text(album, "artist"), year);
    else
        str_copy(lead, json_get_text(album, "artist"));
    char details[400];
    collection_details(tracks_of_page(), lead, details, sizeof details);
    CollectionHeader header{collection_kind_label("ALBUM", "Album"), json_get_text(album, "name"), "",
                            details, json_get_text(album, "thumbnail"), false, false};
    int h = collection_draw_header(x, y, width, height, header);
    int line = y + h + 1;
    collection_draw_play_button(x, line, play_clicked, 0);
    // The 7 columns are a fixed step past the play button, whereas the heart's place follows from
    // the width the shuffle button returns plus a gap of 2.
    int shuffle_width = collection_draw_plain_button(x + 7, line, "⇄", shuffle_clicked, 0);
    bool saved = actions_is_album_saved(album_id());
    collection_draw_toggle_button(x + 7 + shuffle_width + 2, line, saved ? "♥" : "♡", saved, heart_clicked, 0);
    g_album.table_x = x;
    // The header, a blank line, the button line and another blank line come first: a header of 11
    // puts the table at y + 14 and leaves it height - 14 lines.
    g_album.table_y = y + h + 3;
    g_album.table_width = width;
    g_album.table_height = height - h - 3;
    track_table_draw(x, g_album.table_y, width, g_album.table_height, tracks_of_page(), &g_album.list,
                     g_nav.focus == FOCUS_CONTENT, &g_album.options);
}

int album_key(const InputEvent &event)
{
    if (!g_album.album)
        return 0;
    return track_table_key(tracks_of_page(), &g_album.list, g_album.table_x, g_album.table_y,
                           g_album.table_width, g_album.table_height, &g_album.options, event)
                   .handled
               ? 1
               : 0;
}

} // namespace

const PageOps ALBUM_PAGE = {album_open, album_draw, album_key};
