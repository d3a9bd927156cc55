// profile: a user's profile page (see profile.h).
#include "tui/pages/profile.h"

#include <string>

#include "common/str.h"
#include "tui/net/api.h"
#include "tui/net/endpoint.h"
#include "tui/net/http.h"
#include "tui/net/json.h"
#include "tui/pages/collection.h"
#include "tui/term/screen.h"
#include "tui/ui/draw.h"
#include "tui/ui/list.h"
#include "tui/ui/theme.h"
#include "tui/ui/tile.h"

namespace {

// The page's own record, reset by open.
struct ProfilePage {
    // Sent as the tag of both calls, so their callbacks can tell whether the answer is still for
    // the user shown.
    char id[200];
    JsonPtr user;
    JsonPtr playlists;
    // Drawn in the loading block, and so visible only while user is empty.
    char error[200];
    ListState grid;
    int grid_width;  // last draw
};

ProfilePage g_profile;

// An answer for a profile left since is dropped. On failure user stays empty, so the page keeps
// its loading block, now with the error text.
void on_user(const ApiResponse &response)
{
    if (response.context.tag == g_profile.id) {
        if (json_is_object(response.answer))
            g_profile.user = json_hold(response.answer);
        else if (const char *text = api_failure_text(response, nullptr))
            str_copy(g_profile.error, text);
    }
}

void on_playlists(const ApiResponse &response)
{
    if (response.context.tag == g_profile.id) {
        json_t *list = response.answer;
        // The list may come bare or inside an object under "playlists"; both are accepted, and
        // anything else leaves no list.
        if (json_is_object(list))
            list = json_object_get(list, "playlists");
        g_profile.playlists = json_is_array(list) ? json_hold(list) : JsonPtr{};
    }
}

// Clears the previous user's data before asking, so it cannot appear under the new id. The two
// calls may finish in either order: the page appears once the user is there, and the playlists
// fill in when they come.
void profile_open(const PageRef *page)
{
    str_copy(g_profile.id, page->id);
    g_profile.user.reset();
    g_profile.playlists.reset();
    g_profile.error[0] = '\0';
    g_profile.grid = ListState{};
    endpoint_submit(EP_USER, {page->id}, JsonPtr(), on_user, api_tag(g_profile.id));
    endpoint_submit(EP_USER_PLAYLISTS, {page->id}, JsonPtr(), on_playlists, api_tag(g_profile.id));
}

void open_playlist(json_t *items, int index, bool)
{
    json_t *playlist = json_array_get(items, static_cast<size_t>(index));
    char id[200];
    // User "7" and playlist "42" give "u/7/42", the form the playlist page recognises as another
    // user's playlist.
    str_format(id, sizeof id, "u/%s/%s", g_profile.id, json_get_text(playlist, "id"));
    nav_open(PAGE_PLAYLIST, id, json_get_text(playlist, "name"));
}

void profile_draw(int x, int y, int width, int height)
{
    const Palette &p = theme_palette();
    if (!g_profile.user) {
        collection_draw_loading_block(x, y, width, g_nav.current.title, g_profile.error);
        return;
    }
    // The answer may wrap the user under "user" or be the user itself.
    json_t *profile = json_object_get(g_profile.user.get(), "user");
    if (!json_is_object(profile))
        profile = g_profile.user.get();
    size_t count = json_array_size(g_profile.playlists.get());
    char details[400];
    // Both words take the plural from two on: "1 playlist publique", "2 playlists publiques".
    str_format(details, sizeof details, "%zu playlist%s publique%s", count, count > 1 ? "s" : "",
               count > 1 ? "s" : "");
    CollectionHeader header{collection_kind_label("PROFIL", "Profil"), json_get_text(profile, "username"), "",
                            details, "", true, false};
    int h = collection_draw_header(x, y, width, height, header);
    draw_heading(x, y + h + 1, width, "Playlists", p.bg);
    g_profile.grid_width = width;
    if (count > 0)
        tile_draw_grid(x, y + h + 3, width, height - h - 3, g_profile.playlists.get(), tile_format_playlist,
                       &g_profile.grid, g_nav.focus == FOCUS_CONTENT, open_playlist);
    else
        screen_put_text_fit(x, y + h + 3, width, "Aucune playlist publique.", p.text_secondary, p.bg, 0);
}

int profile_key(const InputEvent &event)
{
    // Until the user has arrived no grid is drawn, so there is nothing for keys to act on.
    if (!g_profile.user)
        return 0;
    return tile_grid_key(g_profile.playlists.get(), &g_profile.grid, g_profile.grid_width, open_playlist, event) ? 1 : 0;
}

} // namespace

const PageOps PROFILE_PAGE = {profile_open, profile_draw, profile_key};
