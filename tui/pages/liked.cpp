// liked: the liked-tracks page. Its list is the account's liked array, fetched at
// sign-in and kept up to date by likes and unlikes; opening the page fetches it only
// when none is held (account_library_refresh). The page keeps its selection and the header's
// totals of the list it last counted.
#include "tui/pages/liked.h"

#include "tui/pages/collection.h"

#include "common/str.h"
#include "tui/net/json.h"
#include "tui/playback/queue.h"
#include "tui/model/account.h"
#include "tui/term/screen.h"
#include "tui/ui/hooks.h"
#include "tui/ui/theme.h"
#include "tui/ui/track_table.h"

namespace {
const char LIKED_LABEL[] = "Titres likés";

// The page's own state (UI thread only), reset by open.
struct LikedPage {
    ListState list;
    // Where the table was drawn last, for the keys.
    int table_x, table_y, table_width, table_height;
};

LikedPage g_liked;

// The header's totals and the list they were counted from (UI thread only; survives the
// page's reset on open, as the list does).
struct LikedTotals {
    bool counted = false;
    const json_t *list = nullptr;
    size_t size = 0;
    uint64_t revision = 0;
    uint32_t generation = 0;
    CollectionTotals totals{};
};

LikedTotals g_liked_totals;

void liked_open(const PageRef *)
{
    g_liked = LikedPage{};
    account_library_refresh();
}

json_t *liked_tracks()
{
    json_t *liked = g_account.liked.get();
    return json_is_array(liked) ? liked : nullptr;
}
} // namespace

CollectionTotals liked_page_totals()
{
    const json_t *list = liked_tracks();
    size_t size = list != nullptr ? json_array_size(list) : 0;
    LikedTotals &cache = g_liked_totals;
    if (!cache.counted || cache.list != list || cache.size != size || cache.revision != g_account.liked_revision ||
        cache.generation != g_account.generation) {
        cache.totals = collection_totals(list);
        cache.counted = true;
        cache.list = list;
        cache.size = size;
        cache.revision = g_account.liked_revision;
        cache.generation = g_account.generation;
    }
    return cache.totals;
}

void liked_page_adopt_totals(const CollectionTotals &totals)
{
    const json_t *list = liked_tracks();
    LikedTotals &cache = g_liked_totals;
    cache.totals = totals;
    cache.counted = true;
    cache.list = list;
    cache.size = list != nullptr ? json_array_size(list) : 0;
    cache.revision = g_account.liked_revision;
    cache.generation = g_account.generation;
}

namespace {
void on_play(int, int, int)
{
    json_t *tracks = liked_tracks();
    if (tracks != nullptr && json_array_size(tracks) > 0)
        queue_play_list(tracks, 0, LIKED_LABEL);
}

void on_shuffle(int, int, int)
{
    json_t *tracks = liked_tracks();
    if (tracks != nullptr && json_array_size(tracks) > 0)
        queue_shuffle_play(tracks, LIKED_LABEL);
}

TrackTableOptions liked_options()
{
    TrackTableOptions options{};
    options.show_album = true;
    options.two_line = true;
    options.source_label = LIKED_LABEL;
    return options;
}

void liked_draw(int x, int y, int width, int height)
{
    const Palette &palette = theme_palette();
    json_t *tracks = liked_tracks();
    char details[400];
    collection_details_text(liked_page_totals(), g_account.username, details, sizeof details);
    CollectionHeader header_record{collection_kind_label("PLAYLIST", "Playlist"), LIKED_LABEL, "", details, "",
                                   false, true};
    int header = collection_draw_header(x, y, width, height, header_record);

    int buttons = y + header + 1;
    collection_draw_play_button(x, buttons, on_play, 0);
    collection_draw_plain_button(x + 7, buttons, "⇄", on_shuffle, 0);

    int list_top = y + header + 3;
    g_liked.table_x = x;
    g_liked.table_y = list_top;
    g_liked.table_width = width;
    g_liked.table_height = y + height - list_top;
    if (tracks != nullptr && json_array_size(tracks) > 0) {
        TrackTableOptions options = liked_options();
        track_table_draw(x, list_top, width, g_liked.table_height, tracks, &g_liked.list,
                         g_nav.focus == FOCUS_CONTENT, &options);
        return;
    }
    if (g_account.liked_loaded)
        screen_put_text_fit(x, y + header + 4, width, "Les titres que vous likez apparaissent ici.",
                            palette.text_secondary, palette.bg, 0);
    else
        screen_put_text_fit(x, y + header + 4, width, "Chargement…", palette.text_secondary, palette.bg, 0);
}

int liked_key(const InputEvent &event)
{
    json_t *tracks = liked_tracks();
    if (tracks == nullptr || json_array_size(tracks) == 0)
        return 0;
    TrackTableOptions options = liked_options();
    TrackTableKey used = track_table_key(tracks, &g_liked.list, g_liked.table_x, g_liked.table_y,
                                         g_liked.table_width, g_liked.table_height, &options, event);
    return used.handled ? 1 : 0;
}
} // namespace

const PageOps LIKED_PAGE = {liked_open, liked_draw, liked_key};
