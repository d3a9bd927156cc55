// track_table: layout, drawing, clicks, wheel and keys of the track table.
//
// A drawn table takes a slot of the context ring: a reference to its rows array, its
// ListState and a copy of its options (the texts too, since the caller's buffers may not
// outlive the frame). The regions of that table carry the slot, so a click that arrives
// after the frame still finds the array, the state and the options it was drawn with.
// A slot keeps its reference until the ring comes round to it again.
#include "tui/ui/track_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/str.h"
#include "tui/artwork/artwork.h"
#include "tui/net/json.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/ui/draw.h"
#include "tui/ui/hooks.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"

namespace {

// One table drawn in a recent frame (UI thread only).
struct TrackTableContext {
    JsonPtr rows;                 // the rows array the table showed
    // Borrowed, not owned: the click and wheel handlers write through this pointer after the
    // frame, so the ListState must outlive the regions drawn with it.
    ListState *state;             // the page's state for it
    TrackTableOptions options;    // points into the two buffers below
    char playlist_id[200];
    char source_label[200];
};

TrackTableContext g_ring[TRACK_TABLE_RING]; // UI thread only
int g_ring_next = 0;                        // UI thread only

// Overwrites the oldest slot and returns it. The pointer stays good for regions until
// TRACK_TABLE_RING more tables have been drawn; the next take of the same slot replaces its rows,
// state and options.
TrackTableContext *ring_take(json_t *rows, ListState *state, const TrackTableOptions *options)
{
    TrackTableContext *slot = &g_ring[g_ring_next];
    g_ring_next = (g_ring_next + 1) % TRACK_TABLE_RING;
    slot->rows = json_hold(rows);
    slot->state = state;
    slot->options = options != nullptr ? *options : TrackTableOptions{};
    // The struct copy above still points at the caller's texts, so they are copied into the slot's
    // buffers first and the two pointers redirected afterwards. A nullptr becomes "", so the
    // options of a taken slot never hold a null text.
    str_copy(slot->playlist_id, slot->options.playlist_id != nullptr ? slot->options.playlist_id : "");
    str_copy(slot->source_label, slot->options.source_label != nullptr ? slot->options.source_label : "");
    slot->options.playlist_id = slot->playlist_id;
    slot->options.source_label = slot->source_label;
    return slot;
}

// Anything that is not an array, nullptr included, counts as 0 rows. The cap keeps the cast to int
// from overflowing.
int track_count(const json_t *rows)
{
    return json_is_array(rows) ? static_cast<int>(std::min<size_t>(json_array_size(rows), INT32_MAX))
                               : 0;
}

// Whole tracks that fit under the one-line header: height 20 with two lines per track gives 19 / 2
// = 9 and leaves one line blank. The floor of 1 keeps the page size given to the list functions
// from being zero or negative.
int visible_tracks(int height, int lines)
{
    return std::max((height - 1) / lines, 1);
}

// Plays the rows from index n: the queue's own table restarts the queue under its label.
void play_from(json_t *rows, int n, const TrackTableOptions &options)
{
    const WidgetHooks &hooks = hooks_get();
    // The index is checked against the array as it is now, because the slot shares the array
    // instead of copying it and the array may have shrunk since the row was drawn.
    if (hooks.queue_play_list == nullptr || n < 0 || n >= track_count(rows))
        return;
    const char *label = options.source_label != nullptr ? options.source_label : "";
    if (options.is_queue)
        label = hooks.queue_label != nullptr ? hooks.queue_label() : "";
    hooks.queue_play_list(rows, n, label);
}

// Negative indexes are refused before the cast, which would turn them into huge values; an index
// past the end gives nullptr from jansson. The result is a borrowed reference, kept alive by the
// rows array.
json_t *track_at(const TrackTableContext *context, int n)
{
    return n >= 0 ? json_array_get(context->rows.get(), static_cast<size_t>(n)) : nullptr;
}

// Turns "" back into nullptr, since a ring slot stores a missing playlist id as an empty string.
// The menu hook thus sees the same value from a click as from the "m" key.
const char *menu_playlist(const TrackTableOptions &options)
{
    return options.playlist_id != nullptr && options.playlist_id[0] != '\0' ? options.playlist_id
                                                                            : nullptr;
}

void row_clicked(const ClickRegion &region, const InputEvent &event, bool double_click)
{
    auto *context = static_cast<TrackTableContext *>(region.context);
    json_t *track = track_at(context, region.index);
    if (track == nullptr)
        return;
    // Selection moves for either button and before the double-click test, so a right click also
    // leaves the row it opened the menu for selected.
    context->state->selected = region.index;
    const WidgetHooks &hooks = hooks_get();
    // The queue's table lives in the side panel: a click there keeps the keys in it.
    void (*focus)() = context->options.is_queue ? hooks.focus_panel : hooks.focus_content;
    if (focus != nullptr)
        focus();
    if (event.button == MOUSE_RIGHT) {
        if (hooks.open_track_menu != nullptr)
            hooks.open_track_menu(track, event.column, event.row, menu_playlist(context->options));
    } else if (event.button == MOUSE_LEFT && double_click) {
        play_from(context->rows.get(), region.index, context->options);
    }
}

// Plays from the row without looking at the button or the double-click flag, and leaves the
// selection where it was. play_from does the range check.
void number_clicked(const ClickRegion &region, const InputEvent &, bool)
{
    auto *context = static_cast<TrackTableContext *>(region.context);
    play_from(context->rows.get(), region.index, context->options);
}

void like_clicked(const ClickRegion &region, const InputEvent &, bool)
{
    auto *context = static_cast<TrackTableContext *>(region.context);
    json_t *track = track_at(context, region.index);
    const WidgetHooks &hooks = hooks_get();
    if (track != nullptr && hooks.like_toggle != nullptr)
        hooks.like_toggle(track);
}

void table_wheel(const ClickRegion &region, int step)
{
    // The table-wide region uses its fields differently from the row regions: data is the
    // ListState and index is the number of rows, not a row.
    auto *state = static_cast<ListState *>(region.data);
    int count = region.index;
    if (count <= 0)
        return;
    // Three rows per step, held inside the list. With 100 rows, scroll 10 and selection 11, one
    // step down gives scroll 13, and the selection is then pulled along to 13 so that it does not
    // stay above the window.
    state->scroll = std::clamp(state->scroll + 3 * step, 0, count - 1);
    if (state->selected < state->scroll)
        state->selected = state->scroll;
}

} // namespace

// Shares out what is left after the fixed cells: the number, like and (in two-line rows) cover
// cells on the left, 7 columns of duration and 1 for the scrollbar. At width 100 with an album and
// single lines, a = 85: album 27, artist 25, title 33, duration_x 92, so the duration ends at
// column 98 and column 99 stays free.
TrackTableLayout track_table_layout(int width, const TrackTableOptions *options)
{
    TrackTableLayout layout{};
    bool album = options != nullptr && options->show_album && width > 89;
    if (options != nullptr && options->two_line) {
        // 21 is the title offset of 13, plus 7 for the duration and 1 for the scrollbar. The
        // artist width stays 0 here because the artist goes on the second line.
        int a = std::max(width - 21, 0);
        layout.lines_per_track = 2;
        layout.title_x = 13;
        layout.album = album ? a * 32 / 100 : 0;
        layout.title = a - layout.album;
    } else {
        int a = std::max(width - 15, 0);
        layout.lines_per_track = 1;
        layout.title_x = 7;
        if (album) {
            layout.album = a * 32 / 100;
            layout.artist = a * 30 / 100;
        } else if (width > 59) {
            // Without an album column the artist needs a width of 60 or more; narrower single-line
            // tables give the whole space to the title.
            layout.artist = a * 30 / 100;
        }
        // The title takes the remainder, so cells lost to the integer percentages go to it and the
        // columns always add up to a.
        layout.title = a - layout.album - layout.artist;
    }
    layout.duration_x = layout.title_x + layout.title + layout.artist + layout.album;
    return layout;
}

void track_table_duration_text(const json_t *track, char *out, size_t size)
{
    if (size == 0)
        return;
    // Set first, so that a return without a usable duration leaves an empty string.
    out[0] = '\0';
    const json_t *ms = json_object_get(track, "durationMs");
    double value = 0;
    if (json_is_number(ms)) {
        value = json_number_value(ms);
    } else if (json_is_string(ms)) {
        const char *text = json_string_value(ms);
        char *end = nullptr;
        value = strtod(text, &end);
        // The whole string must be a number: "215000" is accepted, while "215000ms" or "" counts
        // as 0 and falls through to the "duration" text. strtod also accepts "inf" and "nan",
        // which the isfinite test below rejects.
        if (end == text || *end != '\0')
            value = 0;
    }
    // Above a few million years the count of seconds no longer fits the formatter.
    if (std::isfinite(value) && value > 0 && value < 1e15) {
        // Milliseconds are cut to whole seconds, not rounded: 215999 gives 215, shown as 3:35.
        text_duration(std::trunc(value / 1000), out, size);
        return;
    }
    const char *text = json_get_text(track, "duration");
    if (text[0] == '\0' || strcmp(text, "0:00") == 0)
        return;
    str_copy(out, size, std::string_view(text, strcspn(text, ".")));
}

void track_table_draw(int x, int y, int width, int height, json_t *rows, ListState *state,
                      bool focused, const TrackTableOptions *options)
{
    const Palette &p = theme_palette();
    TrackTableLayout layout = track_table_layout(width, options);
    int lines = layout.lines_per_track;
    int visible = visible_tracks(height, lines);
    int count = track_count(rows);
    if (count > 0)
        list_clamp(state, count, visible);
    else
        *state = ListState{};
    // Taken after the state has been corrected, and for an empty table too, so each call uses up
    // one slot.
    TrackTableContext *context = ring_take(rows, state, options);
    // Reading the options from the slot also covers a nullptr argument, which ring_take has
    // replaced with defaults.
    const TrackTableOptions &opts = context->options;

    // Header.
    bool spt = p.spt != 0;
    screen_put_text(x + 2, y, 3, " #", p.text_secondary, p.bg, 0);
    screen_put_text(x + layout.title_x, y, layout.title, spt ? "TITRE" : "Titre", p.text_secondary, p.bg, 0);
    int column = x + layout.title_x + layout.title;
    if (layout.artist > 0)
        screen_put_text(column, y, layout.artist, spt ? "ARTISTE" : "Artiste", p.text_secondary, p.bg, 0);
    column += layout.artist;
    if (layout.album > 0)
        screen_put_text(column, y, layout.album, spt ? "ALBUM" : "Album", p.text_secondary, p.bg, 0);
    screen_put_text(x + layout.duration_x, y, 7, spt ? "DURÉE" : "Durée", p.text_secondary, p.bg, 0);

    // Added before the row regions so that it lies beneath them. It spans the header and any blank
    // lines, has no click handler, and passes the row count as its index for table_wheel.
    region_add(x, y, width, height, nullptr, table_wheel, count, 0, context, state);

    // What is playing, asked once for the whole table.
    const WidgetHooks &hooks = hooks_get();
    char playing_id[200] = "";
    int playing_index = -1;
    bool has_current = hooks.now_playing != nullptr &&
                       hooks.now_playing(playing_id, sizeof playing_id, &playing_index);

    for (int i = 0; i < visible && state->scroll + i < count; i++) {
        int n = state->scroll + i;
        json_t *track = json_array_get(rows, static_cast<size_t>(n));
        int r = y + 1 + i * lines;
        const char *id = json_get_text(track, "id");
        // The queue compares positions because the same track may stand in it more than once and
        // only one entry is playing. Other tables compare ids, so every row with the playing id is
        // marked.
        bool playing = has_current && (opts.is_queue ? n == playing_index : strcmp(id, playing_id) == 0);
        uint32_t bg = p.bg;
        if (n == state->selected)
            bg = focused ? screen_color_mix(p.surface_hover, p.primary, 0.12) : p.surface;
        // Paints the row's background before its cells are written over it, and stops one column
        // short to leave the scrollbar's column alone.
        screen_fill(x, r, width - 1, lines, p.text, bg, 0);

        if (playing) {
            screen_put_text(x, r, 5, "   \u25b6", p.primary, bg, ATTR_BOLD);
        } else {
            char number[16];
            str_format(number, sizeof number, "%4d", n + 1);
            screen_put_text(x, r, 5, number, p.text_secondary, bg, 0);
        }
        bool liked = hooks.is_liked != nullptr && hooks.is_liked(id);
        screen_put_text(x + 5, r, 2, liked ? "\u2665" : "\u2661", liked ? p.primary : p.text_muted, bg, 0);

        uint32_t title_colour = playing ? p.primary : p.text;
        int title_attributes = playing ? ATTR_BOLD : 0;
        const char *title = json_get_text(track, "title");
        const char *artist = json_get_text(track, "artist");
        if (lines == 2) {
            artwork_draw(json_get_text(track, "thumbnail"), x + 7, r, 4, 2, p.text_muted, p.surface,
                         "\u266a", false, bg);
            // One cell less than the column keeps a gap between a long title and whatever stands
            // to its right.
            screen_put_text_fit(x + 13, r, layout.title - 1, title, title_colour, bg, title_attributes);
            screen_put_text_fit(x + 13, r + 1, layout.title - 1, artist, p.text_secondary, bg, 0);
        } else {
            screen_put_text_fit(x + 7, r, layout.title - 1, title, title_colour, bg, title_attributes);
        }
        column = x + layout.title_x + layout.title;
        // The width is 0 in two-line rows, so the artist already drawn under the title is not
        // repeated here.
        if (layout.artist > 0)
            screen_put_text_fit(column, r, layout.artist - 1, artist, p.text_secondary, bg, 0);
        column += layout.artist;
        if (layout.album > 0)
            screen_put_text_fit(column, r, layout.album - 1, json_get_text(track, "album"),
                                p.text_secondary, bg, 0);
        char duration[64];
        track_table_duration_text(track, duration, sizeof duration);
        screen_put_text(x + layout.duration_x, r, 7, duration, p.text_secondary, bg, 0);

        // Later regions lie on top: the like and number cells keep their own actions.
        region_add(x, r, width - 1, lines, row_clicked, nullptr, n, 0, context, state);
        // The regions carry n, the index in the array, not the screen position i, so a click still
        // means the same row if the scroll changes after the frame.
        region_add(x + 5, r, 2, lines, like_clicked, nullptr, n, 0, context, state);
        region_add(x, r, 5, lines, number_clicked, nullptr, n, 0, context, state);
    }

    if (count > visible)
        draw_vscrollbar(x + width - 1, y + 1, height - 1, count, visible, state->scroll, p.bg);
}

TrackTableKey track_table_key(json_t *rows, ListState *state, int x, int y, int width,
                              int height, const TrackTableOptions *options,
                              const InputEvent &event)
{
    TrackTableKey result{};
    if (event.kind != EVENT_KEY || !json_is_array(rows))
        return result;
    TrackTableOptions opts = options != nullptr ? *options : TrackTableOptions{};
    int lines = opts.two_line ? 2 : 1;
    int visible = visible_tracks(height, lines);
    int count = track_count(rows);
    // The list's own keys come first; what it handles never reaches the track keys below.
    if (list_key(state, count, visible, event)) {
        result.handled = true;
        return result;
    }
    // The rows may have changed since the last draw, so the selection is brought back into range
    // before it is used as an index.
    if (count > 0)
        list_clamp(state, count, visible);
    json_t *track = count > 0 ? json_array_get(rows, static_cast<size_t>(state->selected)) : nullptr;
    if (event.key == KEY_ENTER && track != nullptr) {
        play_from(rows, state->selected, opts);
        result.handled = true;
        return result;
    }
    if (event.key != KEY_CHAR)
        return result;
    const WidgetHooks &hooks = hooks_get();
    // With Ctrl or Alt held, or with no track selected, these letters are not taken and go back to
    // the page through result.character.
    if (track != nullptr && !event.ctrl && !event.alt) {
        if (strcmp(event.text, "l") == 0) {
            if (hooks.like_toggle != nullptr)
                hooks.like_toggle(track);
            result.handled = true;
        } else if (strcmp(event.text, "m") == 0) {
            // Opens the menu at the selected row, so x, y, height and options must match the last
            // draw. With y = 2, two lines per track, selection 7 and scroll 5, the line is 2 + 1 +
            // 2 * 2 = 7.
            if (hooks.open_track_menu != nullptr)
                hooks.open_track_menu(track, x + 8, y + 1 + lines * (state->selected - state->scroll),
                                      menu_playlist(opts));
            result.handled = true;
        } else if (strcmp(event.text, "a") == 0) {
            if (hooks.queue_add != nullptr)
                hooks.queue_add(track);
            // Counts as handled even when the hook is not set, so the page does not receive the
            // letter and give it another meaning.
            result.handled = true;
        }
    }
    if (!result.handled)
        str_copy(result.character, event.text);
    return result;
}
