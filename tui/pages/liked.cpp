// liked: the liked-tracks page. Its list is the account's liked array, which
// library_refresh reloads when the page opens; the page only keeps its selection.
#include "tui/pages/liked.h"

#include "tui/pages/collection.h"

#include "common/str.h"
#include "tui/net/json.h"
#include "tui/playback/queue.h"
#include "tui/shell/account.h"
#include "tui/term/screen.h"
#include "tui/ui/draw.h"
#include "tui/ui/hooks.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"
#include "tui/ui/track_table.h"

static const char LIKED_LABEL[] = "Titres likés";

constexpr uint32_t LIKED_FROM = 0x450AF5;
constexpr uint32_t LIKED_TO = 0x8E8EE5;

// The page's own state (UI thread only), reset by open.
struct LikedPage {
    ListState list;
    // Where the table was drawn last, for the keys.
    int table_x, table_y, table_width, table_height;
};

static LikedPage g_liked;

static void liked_open(const PageRef *)
{
    g_liked = LikedPage{};
    library_refresh();
}

static json_t *liked_tracks()
{
    json_t *liked = g_account.liked.get();
    return json_is_array(liked) ? liked : nullptr;
}

static void on_play(const ClickRegion &, const InputEvent &, bool)
{
    json_t *tracks = liked_tracks();
    if (tracks != nullptr && json_array_size(tracks) > 0)
        queue_play_list(tracks, 0, LIKED_LABEL);
}

static void on_shuffle(const ClickRegion &, const InputEvent &, bool)
{
    json_t *tracks = liked_tracks();
    if (tracks != nullptr && json_array_size(tracks) > 0)
        queue_shuffle_play(tracks, LIKED_LABEL);
}

// The header of the liked collection; returns its height.
static int liked_header(int x, int y, int width, int height, const char *details)
{
    const Palette &palette = theme_palette();
    bool large = width >= 70 && height >= 30;
    int header_height = large ? 11 : 8;
    int cover_width = large ? 18 : 12;
    int cover_height = large ? 9 : 6;
    int text_offset = large ? 4 : 1;
    uint32_t background = color_mix(LIKED_FROM, palette.bg, 0.72);
    screen_fill(x - 2, y, width + 3, header_height, palette.text, background, 0);
    draw_gradient(x, y + 1, cover_width, cover_height, LIKED_FROM, LIKED_TO);
    screen_put_text(x + cover_height - 1, y + 1 + cover_width / 4, 1, "♥", 0xFFFFFF,
                    color_mix(LIKED_FROM, LIKED_TO, 0.5), ATTR_BOLD);
    int text_x = x + cover_width + 3;
    int text_width = width - cover_width - 4;
    screen_put_text_fit(text_x, y + 1 + text_offset, text_width, palette.spt ? "PLAYLIST" : "Playlist",
                        palette.text, background, ATTR_BOLD);
    screen_put_text_fit(text_x, y + 2 + text_offset, text_width, LIKED_LABEL, palette.text, background, ATTR_BOLD);
    screen_put_text_fit(text_x, y + cover_height, text_width, details, palette.text_secondary, background, 0);
    return header_height;
}

static TrackTableOptions liked_options()
{
    TrackTableOptions options{};
    options.show_album = true;
    options.two_line = true;
    options.source_label = LIKED_LABEL;
    return options;
}

static void liked_draw(int x, int y, int width, int height)
{
    const Palette &palette = theme_palette();
    json_t *tracks = liked_tracks();
    char details[400];
    collection_details(tracks, g_account.username, details, sizeof details);
    int header = liked_header(x, y, width, height, details);

    int buttons = y + header + 1;
    screen_put_text(x, buttons, 5, "  ▶  ", palette.bg, palette.primary, ATTR_BOLD);
    region_add_click(x, buttons, 5, 1, on_play, 0, 0, nullptr);
    screen_put_text(x + 7, buttons, 3, " ⇄ ", palette.text_secondary, color_mix(palette.bg, palette.text, 0.08), 0);
    region_add_click(x + 7, buttons, 3, 1, on_shuffle, 0, 0, nullptr);

    int list_top = y + header + 3;
    g_liked.table_x = x;
    g_liked.table_y = list_top;
    g_liked.table_width = width;
    g_liked.table_height = y + height - list_top;
    if (tracks != nullptr && json_array_size(tracks) > 0) {
        TrackTableOptions options = liked_options();
        draw_track_table(x, list_top, width, g_liked.table_height, tracks, &g_liked.list,
                         g_nav.focus == FOCUS_CONTENT, &options);
        return;
    }
    if (g_account.liked_loaded)
        screen_put_text_fit(x, y + header + 4, width, "Les titres que vous likez apparaissent ici.",
                            palette.text_secondary, palette.bg, 0);
    else
        screen_put_text_fit(x, y + header + 4, width, "Chargement…", palette.text_secondary, palette.bg, 0);
}

static int liked_key(const InputEvent &event)
{
    json_t *tracks = liked_tracks();
    if (tracks == nullptr || json_array_size(tracks) == 0)
        return 0;
    TrackTableOptions options = liked_options();
    TrackTableKey used = track_table_key(tracks, &g_liked.list, g_liked.table_x, g_liked.table_y,
                                         g_liked.table_width, g_liked.table_height, &options, event);
    return used.handled ? 1 : 0;
}

const PageOps LIKED_PAGE = {liked_open, liked_draw, liked_key};
