// side_panel: the panel's modes, the lyrics view and cache, the panel's keys.
#include "tui/shell/side_panel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/str.h"
#include "tui/artwork/artwork.h"
#include "tui/net/api.h"
#include "tui/net/json.h"
#include "tui/playback/player.h"
#include "tui/playback/queue.h"
#include "tui/model/toast.h"
#include "tui/ui/command.h"
#include "tui/ui/modal.h"
#include "tui/model/account.h"
#include "tui/model/clock.h"
#include "tui/model/layout.h"
#include "tui/model/nav.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/ui/draw.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"
#include "tui/ui/track_table.h"

// Shared by the drawing, the keys and the click handlers below: a handler changes this state and
// the next frame draws from it. The lyrics fields form a cache for a single track, which
// lyrics_follow empties and labels with the new id and lyrics_done fills when the answer comes.
PanelState g_side_panel; // UI thread only

namespace {
// The mode is handed to the tab's click region as its index, so on_tab can open it without looking
// the tab up here again.
struct PanelTab {
    const char *label;
    int mode;
};
// In drawing order. side_panel_draw stops at the first tab that does not fit, so the tabs at the
// end are the first to go in a narrow panel.
const PanelTab PANEL_TABS[] = {
    {"En cours", PANEL_NOW_PLAYING}, {"Paroles", PANEL_LYRICS}, {"File", PANEL_QUEUE}, {"Amis", PANEL_FRIENDS}};
} // namespace

// Rows a friend takes (two drawn, one gap) and the first friends row.
constexpr int FRIEND_ROWS = 3;
constexpr int FRIENDS_TOP = 4;
// Visible friends for the keys (the panel is at least this tall).
constexpr int FRIENDS_KEY_VISIBLE = 6;

// Clearing lyrics_id matters beyond emptying the cache: an answer still on its way then carries a
// tag that no longer matches, and lyrics_done drops it instead of filling the cache after the
// reset.
void side_panel_reset()
{
    lyrics_release(g_side_panel.lyrics);
    g_side_panel.mode = PANEL_CLOSED;
    g_side_panel.queue_list = ListState{};
    g_side_panel.friends_list = ListState{};
    g_side_panel.lyrics_scroll = 0;
    g_side_panel.lyrics_id.clear();
    g_side_panel.lyrics_loading = false;
}

void side_panel_close()
{
    g_side_panel.mode = PANEL_CLOSED;
    // Only a focus that was on the panel moves; closing the panel while another area has the focus
    // leaves it there.
    if (g_nav.focus == FOCUS_PANEL)
        g_nav.focus = FOCUS_CONTENT;
    screen_invalidate();
}

// PANEL_CLOSED lies below the accepted range, so mode 0 does nothing here; closing goes through
// side_panel_close, which also takes care of the focus. Opening leaves the focus alone, and on_tab
// sets it itself.
void side_panel_open(int mode)
{
    if (mode < PANEL_NOW_PLAYING || mode > PANEL_FRIENDS)
        return;
    // Tested before the mode is overwritten: the friends are asked for on the way into their mode,
    // not when their tab is chosen again while it is already open.
    if (mode == PANEL_FRIENDS && g_side_panel.mode != PANEL_FRIENDS)
        account_friends_refresh();
    g_side_panel.mode = mode;
    screen_invalidate();
}

void side_panel_toggle(int mode)
{
    if (g_side_panel.mode == mode)
        side_panel_close();
    else
        side_panel_open(mode);
}

// Scans the whole list and keeps the last match, so of two lines with the same time the later one
// wins. With lines at 1.0, 4.0 and 9.0 s, position 3.8 reaches 4.05 with the lead and gives 1;
// position 0.5 reaches 0.75 and gives -1.
int side_panel_lyrics_line(const LyricsRecord &lyrics, double position)
{
    int current = -1;
    for (size_t i = 0; i < lyrics.lines.size(); i++)
        if (lyrics.lines[i].time <= position + LYRICS_LEAD_SECONDS)
            current = static_cast<int>(i);
    return current;
}

namespace {
// The lyrics answer for the track whose id is the context's tag.
void lyrics_done(const ApiResponse &response)
{
    // The track may have changed since the request. An answer for an earlier track must touch
    // neither the cache nor the loading flag, which by now belong to the newer request.
    if (response.context.tag != g_side_panel.lyrics_id)
        return;
    lyrics_release(g_side_panel.lyrics);
    // Without an answer the cache stays empty and the view ends on its "no lyrics" text. lyrics_id
    // is kept, so a failed request is not repeated at every frame.
    if (response.answer != nullptr)
        lyrics_parse(response.answer, g_side_panel.lyrics);
    g_side_panel.lyrics_loading = false;
}

// Asks for the current track's lyrics once per track.
void lyrics_follow(const TrackRecord &track)
{
    if (track.id == g_side_panel.lyrics_id)
        return;
    // The id is recorded before the request, since the tag is taken from it and lyrics_done
    // compares the two. The old lyrics and their scroll go at the same time, so the new track
    // never shows the previous one's text.
    g_side_panel.lyrics_id = track.id;
    lyrics_release(g_side_panel.lyrics);
    g_side_panel.lyrics_scroll = 0;
    ApiContext context;
    context.tag = g_side_panel.lyrics_id;
    // A track whose lyrics path does not fit has none to wait for.
    g_side_panel.lyrics_loading = lyrics_request(track, lyrics_done, std::move(context));
}
} // namespace

void side_panel_draw_lyrics(int left, int top, int width, int height, uint32_t background, bool emphasis)
{
    const Palette &palette = theme_palette();
    const PlayQueue &queue = queue_state();
    int middle = top + height / 2;
    if (!queue.has_track) {
        draw_text_centered(left, width, middle, "Aucun titre en cours", palette.text_muted, background, 0);
        return;
    }
    if (queue.live) {
        draw_text_centered(left, width, middle, "En direct : pas de paroles", palette.text_muted, background, 0);
        return;
    }
    // Comes after the two early returns, so neither an empty player nor a live stream asks for
    // lyrics. Drawing is what starts the request: while no lyrics view is drawn, a track change
    // costs nothing.
    lyrics_follow(queue.track);
    if (g_side_panel.lyrics_loading) {
        draw_text_centered(left, width, middle, "Chargement des paroles…", palette.text_muted, background, 0);
        return;
    }
    const LyricsRecord &lyrics = g_side_panel.lyrics;
    // Synced lines take precedence; the plain text is used only when there are none, and
    // lyrics_scroll acts on the plain text alone.
    if (!lyrics.lines.empty()) {
        PlayerStatus status{};
        player_snapshot(&status);
        int current = side_panel_lyrics_line(lyrics, status.position);
        // Playing on lights the next line up at its time.
        size_t next = static_cast<size_t>(current + 1);
        // The delay is above zero, because the next line is by definition not yet within the lead.
        // A line at 10 s seen from position 8.5 asks for a redraw in 1.25 s. While paused the
        // position stands still, so no redraw is asked for.
        if (status.state == PLAYER_PLAYING && next < lyrics.lines.size())
            clock_redraw_after(lyrics.lines[next].time - LYRICS_LEAD_SECONDS - status.position);
        int first = (current > 0 ? current : 0) - height / 2;
        for (int row = 0; row < height; row++) {
            int line = first + row;
            if (line < 0 || line >= static_cast<int>(lyrics.lines.size()))
                continue;
            const std::string &text = lyrics.lines[line].text;
            uint32_t fg = line == current ? palette.primary : line < current ? palette.text_muted : palette.text_secondary;
            // Reads as (emphasis or current line) ? bold : plain, as the conditional operator
            // binds last.
            int attributes = emphasis || line == current ? ATTR_BOLD : 0;
            draw_text_centered(left, width, top + row, text.empty() ? "♪" : text.c_str(), fg, background, attributes);
        }
        return;
    }
    if (!lyrics.plain.empty()) {
        size_t start = 0;
        // The bound includes size() so that the text after the last line break is drawn too. For
        // "a\nb" (size 3), start goes 0, 2, then 4, which ends the loop.
        for (int n = 0; start <= lyrics.plain.size(); n++) {
            size_t end = lyrics.plain.find('\n', start);
            if (end == std::string::npos)
                end = lyrics.plain.size();
            // Lines scrolled off the top still have to be walked, because their ends are found
            // only by searching for the line breaks; n counts them although nothing is drawn.
            int row = top + n - g_side_panel.lyrics_scroll;
            if (row >= top + height)
                break;
            if (row >= top) {
                char line[512];
                // The precision limits the copy to this line, as the text continues past end; the
                // buffer caps it at 511 bytes.
                str_format(line, sizeof line, "%.*s", static_cast<int>(end - start), lyrics.plain.c_str() + start);
                draw_text_centered(left, width, row, line, palette.text, background, 0);
            }
            start = end + 1;
        }
        return;
    }
    draw_text_centered(left, width, middle, "Pas de paroles pour ce titre", palette.text_muted, background, 0);
}

// Regions.

namespace {
// Opens rather than toggles: a click on the tab that is already open keeps the panel open and just
// gives it the focus.
void on_tab(const ClickRegion &region, const InputEvent &, bool)
{
    side_panel_open(region.index);
    g_nav.focus = FOCUS_PANEL;
}

void on_close(const ClickRegion &, const InputEvent &, bool)
{
    side_panel_close();
}

// Only the lyrics mode scrolls here, three lines a step. In the now-playing mode the wheel leaves
// lyrics_scroll as it is.
void on_wheel(const ClickRegion &, int step)
{
    if (g_side_panel.mode != PANEL_LYRICS)
        return;
    g_side_panel.lyrics_scroll += 3 * step;
    if (g_side_panel.lyrics_scroll < 0)
        g_side_panel.lyrics_scroll = 0;
}

void on_artist(const ClickRegion &, const InputEvent &, bool)
{
    // Read at the click, not stored in the region: if the track changed since the frame was drawn,
    // the artist of the new track opens.
    json_t *track = queue_state().track.source.get();
    const char *artist_id = json_get_text(track, "artistId");
    if (artist_id[0] != '\0')
        nav_open(PAGE_ARTIST, artist_id, json_get_text(track, "artist"));
}

// The track a friend entry stands for: "nowPlaying" while listening, else "lastTrack".
json_t *friend_track(json_t *entry, bool listening)
{
    json_t *track = json_object_get(entry, listening ? "nowPlaying" : "lastTrack");
    return json_is_object(track) ? track : nullptr;
}

// The region's index is the friend's place in the whole list, not its row on screen, so it can be
// used as the selection and as the array index directly.
void on_friend(const ClickRegion &region, const InputEvent &, bool double_click)
{
    g_side_panel.friends_list.selected = region.index;
    g_nav.focus = FOCUS_PANEL;
    if (!double_click)
        return;
    // The friends may have been refreshed since the frame; an index past the end of the new array
    // gives nullptr and nothing plays.
    json_t *entry = json_array_get(g_account.friends.get(), static_cast<size_t>(region.index));
    if (entry != nullptr)
        queue_play_friend(entry);
}

// Modes.

void draw_now_playing(int left, int width, int height, uint32_t background)
{
    const Palette &palette = theme_palette();
    const PlayQueue &queue = queue_state();
    int content = left + 2;
    int content_width = width - 3;
    if (!queue.has_track) {
        draw_text_centered(content, content_width, height / 2 + 1, "Aucun titre en cours", palette.text_muted, background, 0);
        return;
    }
    json_t *track = queue.track.source.get();
    // The cover is two columns per row to look square in terminal cells, and its rows are limited
    // to height / 2 - 1. With width 43 and height 30, the 40 columns would want 20 rows; the limit
    // gives 14 rows and 28 columns, moved 6 columns right to stay centred.
    int cover_columns = content_width;
    int cover_rows = content_width / 2;
    int cover_left = content;
    if (height / 2 - 1 < cover_rows) {
        cover_rows = height / 2 - 1;
        cover_columns = cover_rows * 2;
        cover_left = content + (content_width - cover_columns) / 2;
    }
    if (cover_rows > 0)
        artwork_draw_large(json_get_text(track, "thumbnail"), cover_left, 2, cover_columns, cover_rows,
                     palette.text_muted, palette.surface, "♪", false, background);
    // The cover starts at row 2, so this leaves one blank row below it: 14 cover rows fill 2 to 15
    // and the title goes on 17.
    int row = cover_rows + 3;
    screen_put_text_fit(content, row, content_width, queue.track.title.c_str(), palette.text, background, ATTR_BOLD);
    int artist_width = screen_put_text_fit(content, row + 1, content_width, queue.track.artist.c_str(),
                                           palette.text_secondary, background, ATTR_UNDERLINE);
    // The width returned by the drawing sizes the region. An artist without an id gets no region,
    // as there would be no page to open.
    if (json_get_text(track, "artistId")[0] != '\0' && artist_width > 0)
        region_add_click(content, row + 1, artist_width, 1, on_artist, 0, 0, nullptr);
    int last = row + 1;
    if (!queue.track.album.empty()) {
        last = row + 2;
        screen_put_text_fit(content, last, content_width, queue.track.album.c_str(), palette.text_muted, background, 0);
    }
    int lyrics_top = last + 2;
    // With fewer than three rows left the lyrics are not drawn, and therefore not requested
    // either.
    if (height - lyrics_top >= 3)
        side_panel_draw_lyrics(content, lyrics_top, content_width, height - lyrics_top, background, false);
}

// Where the queue table sits in a panel (shared by the drawing and the keys).
struct QueueTableBox {
    int x, y, width, height;
};

// Rows 0 to 4 belong to the tabs, the heading and the queue's label. side_panel_key calls this
// with the same panel size as the drawing, so that paging and scrolling by key agree with what is
// on screen; change the position here, not in a caller.
QueueTableBox queue_table_box(int left, int width, int height)
{
    return {left + 1, 5, width - 2, height - 5};
}

TrackTableOptions queue_table_options()
{
    TrackTableOptions options{};
    options.is_queue = true;
    options.source_label = queue_state().label;
    return options;
}

void draw_queue(int left, int width, int height, uint32_t background)
{
    const Palette &palette = theme_palette();
    int content = left + 2;
    int count = queue_length();
    char heading[64];
    str_format(heading, sizeof heading, "File d'attente · %d titre%s", count, count >= 2 ? "s" : "");
    screen_put_text_fit(content, 2, width - 3, heading, palette.text, background, ATTR_BOLD);
    const PlayQueue &queue = queue_state();
    if (queue.label[0] != '\0')
        screen_put_text_fit(content, 3, width - 3, queue.label, palette.text_muted, background, 0);
    if (count == 0) {
        screen_put_text_fit(content, 5, width - 3, "La file est vide.", palette.text_muted, background, 0);
        return;
    }
    QueueTableBox box = queue_table_box(left, width, height);
    TrackTableOptions options = queue_table_options();
    // The rows are in play order, and the selection in queue_list is a row of that view.
    // side_panel_key passes the same view, and the removing and moving below work on the same
    // rows.
    track_table_draw(box.x, box.y, box.width, box.height, queue_play_order_view(), &g_side_panel.queue_list,
                     g_nav.focus == FOCUS_PANEL, &options);
}

void draw_friends(int left, int width, int height, uint32_t background)
{
    const Palette &palette = theme_palette();
    int content = left + 2;
    int content_width = width - 3;
    screen_put_text_fit(content, 2, content_width, "Activité de vos amis", palette.text, background, ATTR_BOLD);
    json_t *friends = g_account.friends.get();
    int count = json_is_array(friends) ? static_cast<int>(json_array_size(friends)) : 0;
    if (count == 0) {
        screen_put_text_fit(content, 4, content_width, "Aucun ami pour l'instant.", palette.text_muted, background, 0);
        screen_put_text_fit(content, 5, content_width, "Ajoutez-en depuis l'application.", palette.text_muted, background, 0);
        return;
    }
    // Only whole entries are counted: height 26 leaves 22 rows, so 7 friends. Below the first
    // friends row the result is zero or less and the loop does not run.
    int visible = (height - FRIENDS_TOP) / FRIEND_ROWS;
    // Must come before scroll is read: the friends array can have shrunk since the last frame.
    list_clamp(&g_side_panel.friends_list, count, visible);
    for (int i = 0; i < visible; i++) {
        int index = g_side_panel.friends_list.scroll + i;
        if (index >= count)
            break;
        json_t *entry = json_array_get(friends, static_cast<size_t>(index));
        int row = FRIENDS_TOP + i * FRIEND_ROWS;
        bool selected = index == g_side_panel.friends_list.selected && g_nav.focus == FOCUS_PANEL;
        uint32_t fill = selected ? palette.surface_hover : background;
        screen_fill(content, row, content_width, 2, palette.text, fill, 0);
        bool online = json_is_true(json_object_get(entry, "online"));
        screen_put_text(content, row, 1, "●", online ? palette.primary : palette.text_muted, fill, 0);
        screen_put_text_fit(left + 4, row, width - 5, json_get_text(entry, "username"), palette.text, fill, ATTR_BOLD);
        bool listening = json_is_true(json_object_get(entry, "listening"));
        json_t *track = friend_track(entry, listening);
        char line[512];
        if (track != nullptr)
            str_format(line, sizeof line, "%s%s · %s", listening ? "♪ " : "", json_get_text(track, "title"),
                       json_get_text(track, "artist"));
        else
            str_copy(line, online ? "En ligne" : "Hors ligne");
        screen_put_text_fit(left + 4, row + 1, width - 5, line, listening ? palette.primary : palette.text_secondary,
                            fill, 0);
        region_add_click(content, row, content_width, 2, on_friend, index, 0, nullptr);
    }
}
} // namespace

void side_panel_draw(int left, int width, int height)
{
    const Palette &palette = theme_palette();
    uint32_t background = palette.bg_elevated;
    screen_fill(left, 0, width, height, palette.text, background, 0);
    draw_vline(left, 0, height, palette.border, background);
    int x = left + 2;
    for (const PanelTab &tab : PANEL_TABS) {
        char text[32];
        str_format(text, sizeof text, " %s ", tab.label);
        int tab_width = text_width(text);
        // Keeps the last three columns free for the close button. The four tabs take 31 columns,
        // so all of them fit from a width of 36; at 35 the last one is left out.
        if (x + tab_width > left + width - 3)
            break;
        bool open = g_side_panel.mode == tab.mode;
        screen_put_text(x, 0, tab_width, text, open ? palette.primary : palette.text_secondary, background,
                        open ? ATTR_BOLD | ATTR_UNDERLINE : 0);
        region_add_click(x, 0, tab_width, 1, on_tab, tab.mode, 0, nullptr);
        x += tab_width;
    }
    screen_put_text(left + width - 3, 0, 3, " ✕ ", palette.text_secondary, background, 0);
    region_add_click(left + width - 3, 0, 3, 1, on_close, 0, 0, nullptr);
    region_add_wheel(left + 2, 2, width - 3, height - 2, on_wheel, 0, nullptr);
    switch (g_side_panel.mode) {
    case PANEL_NOW_PLAYING:
        draw_now_playing(left, width, height, background);
        break;
    case PANEL_LYRICS:
        side_panel_draw_lyrics(left + 2, 2, width - 3, height - 2, background, true);
        break;
    case PANEL_QUEUE:
        draw_queue(left, width, height, background);
        break;
    case PANEL_FRIENDS:
        draw_friends(left, width, height, background);
        break;
    default:
        break;
    }
}

// --- Queue editing ------------------------------------------------------------------

namespace {
// The queue panel's selection within the queue (-1 when empty).
int queue_selection()
{
    int count = queue_length();
    if (count == 0)
        return -1;
    return std::clamp(g_side_panel.queue_list.selected, 0, count - 1);
}
} // namespace

void side_panel_queue_remove()
{
    int row = queue_selection();
    // The row number is kept, so the selection lands on the track that followed. Removing row 4 of
    // 5 leaves four tracks, and the selection steps back to 3; an emptied queue gives 0.
    if (row >= 0 && queue_remove_row(row))
        g_side_panel.queue_list.selected = std::min(row, std::max(queue_length() - 1, 0));
}

void side_panel_queue_move(int delta)
{
    int row = queue_selection();
    // The selection follows the moved track through the row that queue_move_row returns, so
    // repeated moves keep acting on the same track.
    if (row >= 0)
        g_side_panel.queue_list.selected = queue_move_row(row, delta);
}

namespace {
void queue_clear_confirmed(int, void *)
{
    // The message uses the number really removed, not the count in the question: playback can move
    // on while the confirmation is open.
    int removed = queue_clear_upcoming();
    char message[120];
    str_format(message, sizeof message, "%d titre%s retiré%s de la file", removed, removed > 1 ? "s" : "",
               removed > 1 ? "s" : "");
    toast_show(message, TOAST_INFO);
}
} // namespace

void side_panel_queue_clear_upcoming()
{
    int count = queue_upcoming_count();
    if (count == 0) {
        toast_show("Rien après le titre en cours", TOAST_INFO);
        return;
    }
    char message[160];
    str_format(message, sizeof message, "Retirer les %d titre%s après le titre en cours ?", count,
               count > 1 ? "s" : "");
    modal_open_confirm(message, "Vider", queue_clear_confirmed, nullptr, nullptr);
}

bool side_panel_key(const InputEvent &event)
{
    switch (g_side_panel.mode) {
    case PANEL_QUEUE: {
        int width = g_layout.layout.panel;
        // Nothing to move through while the frame leaves the panel out (too narrow).
        if (queue_length() == 0 || width <= 2)
            return false;
        // The panel's own commands are tried before the table, so a key bound to a command never
        // reaches the list movement.
        int command = command_for_key(event, COMMAND_QUEUE_PANEL);
        if (command >= 0) {
            command_run_at(command);
            return true;
        }
        // The player bar takes the last four rows of the screen, so the panel's height is rows -
        // 4, and its left edge is found from the right of the screen.
        QueueTableBox box = queue_table_box(g_layout.columns - width, width, g_layout.rows - 4);
        TrackTableOptions options = queue_table_options();
        TrackTableKey used = track_table_key(queue_play_order_view(), &g_side_panel.queue_list, box.x, box.y,
                                             box.width, box.height, &options, event);
        return used.handled;
    }
    case PANEL_FRIENDS: {
        json_t *friends = g_account.friends.get();
        int count = json_is_array(friends) ? static_cast<int>(json_array_size(friends)) : 0;
        // Enter counts as used even when no friend is selected, so it does not fall through to
        // another handler.
        if (event.key == KEY_ENTER) {
            json_t *entry = json_array_get(friends, static_cast<size_t>(g_side_panel.friends_list.selected));
            if (entry != nullptr)
                queue_play_friend(entry);
            return true;
        }
        return list_key(&g_side_panel.friends_list, count, FRIENDS_KEY_VISIBLE, event);
    }
    case PANEL_LYRICS:
        if (event.key == KEY_UP) {
            if (g_side_panel.lyrics_scroll > 0)
                g_side_panel.lyrics_scroll--;
            return true;
        }
        if (event.key == KEY_DOWN) {
            g_side_panel.lyrics_scroll++;
            return true;
        }
        return false;
    default:
        return false;
    }
}
