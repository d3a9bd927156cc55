// player_bar: drawing and commands of the player bar.
#include "tui/shell/player_bar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/str.h"
#include "tui/artwork/artwork.h"
#include "tui/net/json.h"
#include "tui/net/track.h"
#include "tui/playback/player.h"
#include "tui/playback/queue.h"
#include "tui/playback/report.h"
#include "tui/playback/sleep_timer.h"
#include "tui/model/clock.h"
#include "tui/model/nav.h"
#include "tui/shell/side_panel.h"
#include "tui/model/toast.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/ui/draw.h"
#include "tui/ui/hooks.h"
#include "tui/ui/modal.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"

// Draws the player bar in the bottom four rows and turns clicks, drags and the wheel into calls to
// the queue, the player and the side panel. Each draw registers its mouse regions again and stores
// the columns of the progress bar and the volume meter in g_player_bar, and the mouse handlers
// convert columns with that stored geometry. A press on the progress bar starts a seek that drags
// only move, and the release sends it to the player. Volume changes take effect during the drag.
// The mute level is kept apart, in g_mute_level.
PlayerBarState g_player_bar; // UI thread only

// draw_volume places the meter at cols - 15 and the volume text just before cols - 2, so a larger
// count runs into that text unless those columns move too.
constexpr int VOLUME_CELLS = 8;

int player_bar_track_width(int cols)
{
    // The three ranges join without a jump: 79 and 80 columns both give 20, 163 and 164 both give
    // 40. In between it is a quarter, so 100 columns give 25.
    if (cols >= 164)
        return 40;
    if (cols < 80)
        return 20;
    return cols / 4;
}

namespace {
// The queue's current track object (borrowed), or nullptr.
json_t *current_track_object()
{
    const PlayQueue &queue = queue_state();
    if (!queue.has_track)
        return nullptr;
    return queue.track.source.get();
}

// The duration the bar maps onto: the snapshot's, else the track's; 0 when unknown or live.
double known_duration(const PlayerStatus &status)
{
    const PlayQueue &queue = queue_state();
    // The queue is asked before the snapshot, so a live station counts as having no duration
    // whatever the player reports. on_progress relies on this 0 to refuse a seek.
    if (!queue.has_track || queue.live)
        return 0;
    if (status.duration > 0)
        return status.duration;
    return queue.track.duration_ms / 1000.0;
}
} // namespace

void player_bar_seek_by(double delta)
{
    const PlayQueue &queue = queue_state();
    if (!queue.has_track || queue.live)
        return;
    PlayerStatus status{};
    player_snapshot(&status);
    double target = status.position + delta;
    // A jump forward stops one second before the end: at 195 s of 200, +10 gives 199. The lower
    // bound must come second, since a track shorter than a second makes this target negative. With
    // no duration in the snapshot there is no upper bound.
    if (status.duration > 0 && target > status.duration - 1)
        target = status.duration - 1;
    if (target < 0)
        target = 0;
    player_seek(target);
}

void player_bar_play_pause()
{
    queue_play_pause();
}

void player_bar_like_current()
{
    json_t *track = current_track_object();
    if (track == nullptr || !track_is_catalogue(track))
        return;
    if (hooks_get().like_toggle != nullptr)
        hooks_get().like_toggle(track);
}

bool player_bar_seeking()
{
    return g_player_bar.seek_drag;
}

namespace {
// Pending seek position for a column of the progress bar.
double seek_position_at(int column)
{
    int width = g_player_bar.progress_width;
    if (width <= 0)
        return 0;
    // With the bar at column 32, 36 wide, and a 200 s track, column 50 gives 18/36, so 100 s. The
    // fraction is clamped because a drag may leave the bar on either side.
    double fraction = static_cast<double>(column - g_player_bar.progress_left) / width;
    fraction = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
    return fraction * g_player_bar.seek_duration;
}

void volume_at(int column)
{
    int width = g_player_bar.volume_width > 0 ? g_player_bar.volume_width : 1;
    // The + 1 makes a cell count as filled when clicked: of 8 cells the first gives 12 and the
    // last 100. Only the column left of the meter gives 0.
    player_set_volume((column - g_player_bar.volume_left + 1) * 100 / width);
}
} // namespace

void player_bar_drag(const InputEvent &event)
{
    // A seek drag moves only the pending position, so the player is not asked to seek at every
    // mouse move. A volume drag is applied at once, to be heard while dragging.
    if (g_player_bar.seek_drag)
        g_player_bar.seek_pending = seek_position_at(event.column);
    else if (g_player_bar.volume_drag)
        volume_at(event.column);
}

void player_bar_release()
{
    // The only place where a dragged seek reaches the player. Without a drag in progress this does
    // nothing but clear flags that are already clear.
    if (g_player_bar.seek_drag) {
        g_player_bar.seek_drag = false;
        player_seek(g_player_bar.seek_pending);
    }
    g_player_bar.volume_drag = false;
}

// Region handlers.

namespace {
void on_track_area(const ClickRegion &, const InputEvent &event, bool)
{
    // A right click returns even when there is no track or no menu hook, so it never toggles the
    // panel as the other buttons do.
    if (event.button == MOUSE_RIGHT) {
        json_t *track = current_track_object();
        if (track != nullptr && hooks_get().open_track_menu != nullptr)
            hooks_get().open_track_menu(track, event.column, event.row, nullptr);
        return;
    }
    side_panel_toggle(PANEL_NOW_PLAYING);
}

void on_heart(const ClickRegion &, const InputEvent &, bool)
{
    player_bar_like_current();
}

void on_transport(const ClickRegion &region, const InputEvent &, bool)
{
    // The index is the button's place in draw_transport's labels array: reordering the labels
    // there means reordering these cases.
    switch (region.index) {
    case 0:
        queue_toggle_shuffle();
        break;
    case 1:
        queue_previous();
        break;
    case 2:
        player_bar_play_pause();
        break;
    case 3:
        queue_next(true);
        break;
    case 4:
        queue_cycle_repeat();
        break;
    default:
        break;
    }
}

void on_progress(const ClickRegion &, const InputEvent &event, bool)
{
    PlayerStatus status{};
    player_snapshot(&status);
    double duration = known_duration(status);
    if (duration <= 0 || g_player_bar.progress_width <= 0)
        return;
    // Must be set before seek_position_at, which multiplies by it. It then stays fixed for the
    // whole drag, so a column keeps meaning the same time even if the player learns another
    // duration meanwhile.
    g_player_bar.seek_duration = duration;
    g_player_bar.seek_pending = seek_position_at(event.column);
    g_player_bar.seek_drag = true;
}

void on_volume_click(const ClickRegion &, const InputEvent &event, bool)
{
    g_player_bar.volume_drag = true;
    volume_at(event.column);
}

void on_volume_wheel(const ClickRegion &, int step)
{
    // A positive step lowers the volume, by five points a step: from 50, a step of 1 gives 45 and
    // a step of -1 gives 55.
    player_set_volume(player_get_volume() - 5 * step);
}

void on_sleep_choice(int index, void *)
{
    sleep_timer_choose(index);
}

void on_sleep(const ClickRegion &, const InputEvent &event, bool)
{
    // The menu is placed up and to the left of the click, because the moon button sits near the
    // bottom right corner.
    modal_open_menu(SLEEP_TIMER_MENU_TITLE, SLEEP_TIMER_LABELS, SLEEP_TIMER_ENTRY_COUNT,
                    event.column - 20, event.row - 9, on_sleep_choice, nullptr, nullptr);
}
} // namespace

void player_bar_open_sleep_menu()
{
    modal_open_menu(SLEEP_TIMER_MENU_TITLE, SLEEP_TIMER_LABELS, SLEEP_TIMER_ENTRY_COUNT, -1, -1, on_sleep_choice, nullptr,
                    nullptr);
}

namespace {
// The level a mute keeps for its undo (UI thread only); 0 while not muted.
int g_mute_level = 0;
} // namespace

bool player_bar_muted()
{
    // Both conditions are needed: raising the volume by the wheel or a drag ends the mute without
    // touching g_mute_level, and a volume of 0 set by hand is not a mute.
    return g_mute_level > 0 && player_get_volume() == 0;
}

int player_bar_mute_level()
{
    // Goes through player_bar_muted so that a level left over from an ended mute is not reported;
    // persist_collect writes this value into the saved state.
    return player_bar_muted() ? g_mute_level : 0;
}

void player_bar_set_muted(int level)
{
    // The level may come from a saved state, through persist_apply, hence the cap at 100. Zero or
    // less forgets the level and leaves the volume alone.
    g_mute_level = level > 0 ? std::min(level, 100) : 0;
    if (g_mute_level > 0)
        player_set_volume(0);
}

void player_bar_toggle_mute()
{
    // Restoring reads the kept level before clearing it. Muting, further down, stores the volume
    // before setting it to 0, otherwise there would be nothing to come back to.
    if (player_bar_muted()) {
        player_set_volume(g_mute_level);
        g_mute_level = 0;
        toast_show("Son rétabli", TOAST_INFO);
        return;
    }
    int volume = player_get_volume();
    if (volume == 0) {
        // Nothing to come back to: the key raises the volume instead of doing nothing.
        player_set_volume(50);
        toast_show("Son rétabli", TOAST_INFO);
        return;
    }
    g_mute_level = volume;
    player_set_volume(0);
    toast_show("Son coupé", TOAST_INFO);
}

namespace {
void on_speaker(const ClickRegion &, const InputEvent &, bool)
{
    player_bar_toggle_mute();
}

void on_panel_button(const ClickRegion &region, const InputEvent &, bool)
{
    // draw_right_buttons stores the panel mode itself as the region's index, not the button's
    // position.
    side_panel_toggle(region.index);
}

// Drawing.

// status_end: the first column the status line must leave alone (the elapsed time's).
void draw_track_area(int rows, int track_width, int status_end, const PlayerStatus &status,
                     uint32_t bar)
{
    const Palette &palette = theme_palette();
    const PlayQueue &queue = queue_state();
    if (!queue.has_track) {
        // Nothing else is drawn on this line: the text may run up to the elapsed time's
        // column.
        int width = std::max(track_width - 2, status_end - 2);
        screen_put_text_fit(2, rows - 2, width, "Aucun titre en cours", palette.text_muted, bar, 0);
        return;
    }
    json_t *track = queue.track.source.get();
    artwork_draw(json_get_text(track, "thumbnail"), 1, rows - 3, 6, 3, palette.text_muted,
                 palette.surface, "♪", false, bar);
    // The title stops where the heart's click region begins: with a track width of 25 it fills
    // columns 8 to 21, and the heart takes 22 to 24. The artist line has no heart beside it and
    // runs three columns further.
    screen_put_text_fit(8, rows - 3, track_width - 11, queue.track.title.c_str(), palette.text, bar, ATTR_BOLD);
    screen_put_text_fit(8, rows - 2, track_width - 8, queue.track.artist.c_str(), palette.text_secondary, bar, 0);
    region_add_click(1, rows - 3, track_width - 4, 3, on_track_area, 0, 0, nullptr);
    if (!queue.live && queue.has_track && track_is_catalogue(queue.track.source.get())) {
        bool liked = hooks_get().is_liked != nullptr && hooks_get().is_liked(queue.track.id.c_str());
        screen_put_text(track_width - 2, rows - 3, 1, liked ? "♥" : "♡",
                        liked ? palette.primary : palette.text_secondary, bar, 0);
        region_add_click(track_width - 3, rows - 3, 3, 1, on_heart, 0, 0, nullptr);
    }
    // On narrow terminals the elapsed time reaches into the track area: the status line
    // stops a column before it.
    int status_width = std::min(track_width - 8, status_end - 1 - 8);
    // Loading is tested first, so a live station shows that it is loading before it shows the live
    // label.
    if (status.state == PLAYER_LOADING)
        screen_put_text_fit(8, rows - 1, status_width, "Chargement…", palette.text_muted, bar, ATTR_ITALIC);
    else if (queue.live)
        screen_put_text_fit(8, rows - 1, status_width, "● EN DIRECT", palette.primary, bar, ATTR_BOLD);
}

void draw_transport(int cols, int rows, const PlayerStatus &status, uint32_t bar)
{
    const Palette &palette = theme_palette();
    const PlayQueue &queue = queue_state();
    // Loading counts as playing, so the button already offers pause while the track is being
    // fetched.
    bool playing = status.state == PLAYER_LOADING || status.state == PLAYER_PLAYING;
    const char *labels[5] = {"⇄", "◀◀", playing ? "❚❚" : "▶", "▶▶",
                             queue.repeat == REPEAT_TRACK ? "↻1" : "↻"};
    char texts[5][16];
    int widths[5];
    int total = 0;
    // The widths are measured in a first pass because the row is centred, and its total must be
    // known before the first button is drawn.
    for (int i = 0; i < 5; i++) {
        str_format(texts[i], sizeof texts[i], i == 2 ? "  %s  " : " %s ", labels[i]);
        widths[i] = text_width(texts[i]);
        total += widths[i] + 2;
    }
    int x = (cols - total) / 2;
    for (int i = 0; i < 5; i++) {
        uint32_t fg = palette.text;
        uint32_t bg = bar;
        int attributes = 0;
        if (i == 0)
            fg = queue.shuffle ? palette.primary : palette.text_secondary;
        else if (i == 4)
            fg = queue.repeat != REPEAT_OFF ? palette.primary : palette.text_secondary;
        else if (i == 2) {
            fg = palette.primary;
            bg = screen_color_mix(bar, palette.primary, 0.15);
            attributes = ATTR_BOLD;
        }
        screen_put_text(x, rows - 3, widths[i], texts[i], fg, bg, attributes);
        // The index i is what on_transport switches on.
        region_add_click(x, rows - 3, widths[i], 1, on_transport, i, 0, nullptr);
        x += widths[i] + 2;
    }
}

// Columns the time texts of the progress row take, for the texts drawn beside them.
struct ProgressTexts {
    int elapsed_start; // first column of the elapsed time
    int total_end;     // the column after the total time
};

ProgressTexts draw_progress(int cols, int rows, const PlayerStatus &status, uint32_t bar)
{
    const Palette &palette = theme_palette();
    const PlayQueue &queue = queue_state();
    bool has_track = queue.has_track;
    bool live = has_track && queue.live;
    double position = 0;
    double duration = 0;
    if (has_track) {
        // During a drag the bar and the elapsed time follow the pointer, although the player is
        // still at its old position.
        position = g_player_bar.seek_drag ? g_player_bar.seek_pending : status.position;
        duration = known_duration(status);
        // A restored queue waits at its saved position until Space starts it.
        if (status.state == PLAYER_IDLE && queue.resume_index == queue.current && queue.resume_position > 0)
            position = queue.resume_position;
    }
    int width = cols / 2 - 14;
    int left = (cols - width) / 2;
    // seek_position_at and on_progress read these two, so they must match what is on screen. At
    // 100 columns the bar is 36 wide and starts at column 32.
    g_player_bar.progress_left = left;
    g_player_bar.progress_width = width;

    char text[32];
    text_duration(position, text, sizeof text);
    draw_text_right(left - 1, rows - 1, 8, text, palette.text_secondary, bar, 0);
    // The elapsed time ends one column before the bar: at left 32, a text 4 columns wide starts at
    // 27. The total is filled in once its text is known.
    ProgressTexts columns{left - 1 - std::min(8, text_width(text)), 0};
    int filled = 0;
    if (live)
        filled = width;
    else if (duration > 0) {
        // At 50 s of 200 with 36 columns, 9 cells are filled and the knob sits on the tenth. The
        // clamp comes before the cast, since converting a double out of int's range is undefined.
        // A full bar has no knob, as no cell index equals width.
        double cells = std::floor(width * position / duration);
        filled = cells < 0 ? 0 : cells > width ? width : static_cast<int>(cells);
    }
    // Playing on changes the elapsed time at the next whole second and the bar at its
    // next cell: the frame is asked for at the first of the two.
    if (has_track && !g_player_bar.seek_drag && status.state == PLAYER_PLAYING && position >= 0) {
        // On a 20 s track with 36 columns, at 3.2 s, the next second is 0.8 s away but the sixth
        // cell fills at 3.33 s, so the redraw is asked for in about 0.13 s.
        double next = std::floor(position) + 1 - position;
        if (!live && duration > 0 && filled < width)
            next = std::min(next, (filled + 1) * duration / width - position);
        clock_redraw_after(next);
    }
    for (int i = 0; i < width; i++) {
        const char *glyph = "─";
        uint32_t fg = palette.surface_hover;
        if (i < filled) {
            glyph = "━";
            fg = has_track ? palette.primary : palette.surface_hover;
        } else if (i == filled && has_track && !live) {
            glyph = "●";
            fg = palette.primary;
        }
        screen_put_text(left + i, rows - 1, 1, glyph, fg, bar, 0);
    }
    // Registered even without a track or on a live station: on_progress ignores the click when no
    // duration is known.
    region_add_click(left, rows - 1, width, 1, on_progress, 0, 0, nullptr);
    if (live)
        str_copy(text, "direct");
    else
        text_duration(duration, text, sizeof text);
    screen_put_text_fit(left + width + 1, rows - 1, 8, text, palette.text_secondary, bar, 0);
    columns.total_end = left + width + 1 + std::min(8, text_width(text));
    return columns;
}

// total_end: the column after the total time; the speaker glyph is left out when the
// total time reaches it (terminals narrower than 68 columns).
void draw_volume(int cols, int rows, int total_end, uint32_t bar)
{
    const Palette &palette = theme_palette();
    int volume = player_get_volume();
    bool muted = player_bar_muted();
    char text[16];
    if (muted)
        str_copy(text, "muet");
    else
        str_format(text, sizeof text, "%d%%", volume);
    draw_text_right(cols - 2, rows - 1, 4, text, palette.text_secondary, bar, 0);
    int left = cols - 15;
    // Rounds to the nearest cell: 50 % lights 4 of 8, 7 % lights one, and 1 to 6 % light none.
    int on = (volume * VOLUME_CELLS + 50) / 100;
    if (on > VOLUME_CELLS)
        on = VOLUME_CELLS;
    for (int i = 0; i < VOLUME_CELLS; i++)
        screen_put_text(left + i, rows - 1, 1, i < on ? "▮" : "▯",
                        i < on ? palette.primary : palette.surface_hover, bar, 0);
    // Muted, the meter keeps the level it comes back to, dimmed.
    if (muted) {
        // The volume is 0 here, so the loop above drew only empty cells and these are painted over
        // them. A kept level of 70 dims 6 cells.
        int kept = std::min((g_mute_level * VOLUME_CELLS + 50) / 100, VOLUME_CELLS);
        for (int i = 0; i < kept; i++)
            screen_put_text(left + i, rows - 1, 1, "▮", palette.text_muted, bar, 0);
    }
    if (total_end < cols - 18) {
        screen_put_text(cols - 18, rows - 1, 1, volume > 0 ? "◀" : "◌", muted ? palette.primary : palette.text_secondary,
                        bar, 0);
        region_add_click(cols - 18, rows - 1, 2, 1, on_speaker, 0, 0, nullptr);
    }
    region_add(left, rows - 1, VOLUME_CELLS, 1, on_volume_click, on_volume_wheel, 0, 0, nullptr, nullptr);
    // Kept for volume_at, which turns the column of a click or drag into a volume.
    g_player_bar.volume_left = left;
    g_player_bar.volume_width = VOLUME_CELLS;
}

void draw_right_buttons(int cols, int rows, uint32_t bar)
{
    const Palette &palette = theme_palette();
    screen_put_text(cols - 6, rows - 3, 3, " ☾ ",
                    sleep_timer_active() ? palette.primary : palette.text_secondary, bar, 0);
    region_add_click(cols - 6, rows - 3, 3, 1, on_sleep, 0, 0, nullptr);
    // The time left under the moon while a timer runs ("☾ 12 min", "☾ fin du titre").
    const SleepTimer &timer = sleep_timer_state();
    char left_text[40] = "";
    // A deadline takes precedence over stopping at the end of the track when both are set.
    if (timer.pause_deadline_ms > 0) {
        int64_t left_ms = std::max<int64_t>(timer.pause_deadline_ms - clock_now_ms(), 0);
        // Rounded up, so the last minute reads 1 and not 0. With 90 s left it shows 2, and the
        // redraw comes after 30.01 s, the extra 0.01 s making sure the count has already dropped
        // to 1.
        int64_t minutes = (left_ms + 59999) / 60000;
        str_format(left_text, sizeof left_text, "☾ %lld min", static_cast<long long>(minutes));
        // Shown anew when the count of minutes changes.
        clock_redraw_after(static_cast<double>(left_ms - (minutes - 1) * 60000) / 1000.0 + 0.01);
    } else if (timer.stop_at_end) {
        str_copy(left_text, "☾ fin du titre");
    }
    if (left_text[0] != '\0')
        draw_text_right(cols - 2, rows - 2, 16, left_text, palette.primary, bar, 0);
    struct Button {
        const char *label;
        int mode;
        // Distance of the button's first column from the right edge. Steps of 4 leave one free
        // column between these three-column buttons, and before the moon at 6.
        int column;
    };
    static const Button BUTTONS[] = {
        {" ≡ ", PANEL_QUEUE, 10}, {" ♪ ", PANEL_LYRICS, 14}, {" ▣ ", PANEL_NOW_PLAYING, 18}};
    for (const Button &button : BUTTONS) {
        bool open = g_side_panel.mode == button.mode;
        screen_put_text(cols - button.column, rows - 3, 3, button.label,
                        open ? palette.primary : palette.text_secondary, bar, open ? ATTR_BOLD : 0);
        region_add_click(cols - button.column, rows - 3, 3, 1, on_panel_button, button.mode, 0, nullptr);
    }
}
} // namespace

void player_bar_draw(int cols, int rows)
{
    const Palette &palette = theme_palette();
    uint32_t bar = palette.now_playing_bg;
    // Clears the four rows first, so that nothing from a longer title or time of the previous
    // frame remains.
    screen_fill(0, rows - 4, cols, 4, palette.text, bar, 0);
    draw_hline(0, rows - 4, cols, palette.border, bar);
    PlayerStatus status{};
    // One snapshot serves the progress row, the track area and the transport, so they show the
    // same playback state within a frame.
    player_snapshot(&status);
    // Must come before the track area and the volume: the columns its time texts take limit the
    // status line on the left and decide on the right whether the speaker fits.
    ProgressTexts columns = draw_progress(cols, rows, status, bar);
    draw_track_area(rows, player_bar_track_width(cols), columns.elapsed_start, status, bar);
    draw_transport(cols, rows, status, bar);
    draw_volume(cols, rows, columns.total_end, bar);
    draw_right_buttons(cols, rows, bar);
}
