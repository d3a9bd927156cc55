// stats: period tabs, total cards, top tracks carousel, top artists and the charts.
#include "tui/pages/stats.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/str.h"
#include "tui/net/api.h"
#include "tui/net/endpoint.h"
#include "tui/net/json.h"
#include "tui/playback/queue.h"
#include "tui/model/account.h"
#include "tui/model/layout.h"
#include "tui/model/toast.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/ui/draw.h"
#include "tui/ui/list.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"
#include "tui/ui/tile.h"

namespace {
// Shows listening figures for one of four periods, kept in g_stats. Opening the page or choosing a
// period calls stats_load, which sends the period's key both as the request's argument and as its
// tag; stats_done accepts the answer only if that tag still matches the chosen period. stats_draw
// then builds cards, carousel, artist list and charts from the stored answer, and mouse and keys
// share stats_play to start a track.
struct StatsRange {
    const char *key;    // query value
    const char *label;  // tab label
};
} // namespace

constexpr int STATS_RANGE_COUNT = 4;
namespace {
// The position in this table is the period number used by the tabs and by g_stats.period, which
// starts at 0. The keys are sent to the service, the labels are only shown.
const StatsRange STATS_RANGES[STATS_RANGE_COUNT] = {
    {"4weeks", "4 semaines"},
    {"6months", "6 mois"},
    {"year", "Cette année"},
    {"all", "Depuis le début"},
};

const char *const HOUR_LABELS[24] = {"0h",  "1",  "2",  "3",  "4",  "5",  "6h",  "7",
                                            "8",   "9",  "10", "11", "12h", "13", "14",  "15",
                                            "16",  "17", "18h", "19", "20", "21", "22",  "23"};
const char *const DAY_LABELS[7] = {"lun", "mar", "mer", "jeu", "ven", "sam", "dim"};

// Entry n fills n eighths of a character cell, from blank at 0 to full at 8.
const char *const BLOCKS[9] = {" ", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};

// Page state (UI thread), kept for the whole run.
struct StatsPage {
    int period;          // index into STATS_RANGES
    JsonPtr stats;       // the answer for the period, or none
    ListState tracks;    // top tracks carousel
};

StatsPage g_stats;
} // namespace

// A bar is two cells high with eight steps each, hence 16 levels. The division rounds down: 5 of 8
// gives 80 / 8 = 10, and 1 of 100 gives 0, which the caller raises to a visible mark.
int stats_bar_chart_level(long long value, long long largest)
{
    if (value <= 0 || largest <= 0)
        return 0;
    return static_cast<int>(std::min<long long>(value * 16 / largest, 16));
}

void stats_draw_bar_chart(int x, int y, int width, const json_t *values, const char *const *labels, int label_count,
                          int label_step)
{
    int n = static_cast<int>(json_array_size(values));
    if (n == 0 || width <= 0)
        return;
    // Starting at 1 keeps the divisor positive when all values are zero.
    long long largest = 1;
    for (int i = 0; i < n; ++i)
        largest = std::max<long long>(largest, json_integer_value(json_array_get(values, i)));
    // Every value gets the same number of columns, and the last one stays blank as a gap if there
    // is more than one. 24 values in 48 columns give slots of 2 with bars of 1; in 30 columns the
    // slots are 1 and the bars touch. With fewer columns than values, the last values are cut off.
    int slot = std::max(width / n, 1);
    int bar = width / n > 1 ? slot - 1 : slot;
    if (label_step < 1)
        label_step = 1;
    const Palette &p = theme_palette();
    for (int i = 0; i < n; ++i) {
        int column = i * slot;
        if (column >= width)
            break;
        long long value = std::max<long long>(json_integer_value(json_array_get(values, i)), 0);
        int level = stats_bar_chart_level(value, largest);
        // The upper cell gets what exceeds 8 and the lower cell at most 8: level 11 draws 3 above
        // a full block, level 5 draws a blank above 5.
        const char *upper = BLOCKS[std::max(level - 8, 0)];
        const char *lower = BLOCKS[std::min(level, 8)];
        if (value > 0 && level == 0)
            lower = BLOCKS[1];
        for (int c = 0; c < bar; ++c) {
            screen_put_text(x + column + c, y, 1, upper, p.primary, p.bg, 0);
            screen_put_text(x + column + c, y + 1, 1, lower, p.primary, p.bg, 0);
        }
        // A label may spread over the slots up to the next one. With a step of 6 the hours show
        // 0h, 6h, 12h and 18h. The count guards against more values than labels.
        if (i % label_step == 0 && i < label_count && labels[i] != nullptr)
            screen_put_text(x + column, y + 2, label_step * slot, labels[i], p.text_muted, p.bg, 0);
    }
}

namespace {
// The answer carries the period it was asked for; an answer for another period (the
// user moved on before it came) is dropped.
void stats_done(const ApiResponse &response)
{
    // Compares text, as the tag is a string. The test comes before the error check, so a failure
    // for a period the user has left shows no message.
    if (response.context.tag != STATS_RANGES[g_stats.period].key)
        return;
    if (!json_is_object(response.answer)) {
        toast_call_failed(response);
        return;
    }
    g_stats.stats = json_hold(response.answer);
    g_stats.tracks = {0, 0};
}

void stats_load()
{
    const char *range = STATS_RANGES[g_stats.period].key;
    endpoint_submit(EP_STATS, {range}, JsonPtr(), stats_done, api_tag(range));
}

void stats_open(const PageRef *)
{
    g_stats.tracks = {0, 0};
    stats_load();
}

void stats_set_period(int period)
{
    // Wraps around both ways: -1 becomes 3 and 4 becomes 0.
    g_stats.period = (period + STATS_RANGE_COUNT) % STATS_RANGE_COUNT;
    stats_load();
}

void click_period(const ClickRegion &region, const InputEvent &, bool)
{
    stats_set_period(region.index);
}

void stats_play(json_t *items, int index, bool)
{
    queue_play_list(items, index, "Mes titres les plus écoutés");
}

void draw_card(int x, int y, int width, long long value, const char *label)
{
    const Palette &p = theme_palette();
    uint32_t background = screen_color_mix(p.bg, p.text, 0.06);
    screen_fill(x, y, width, 3, p.text, background, 0);
    char text[32];
    layout_format_thousands(value, text, sizeof text);
    screen_put_text_fit(x + 1, y, width - 2, text, p.primary, background, ATTR_BOLD);
    // A label too long for the card goes on over its last line, cut between words.
    std::string first = label;
    const char *second = nullptr;
    if (text_width(label) > width - 2) {
        // Looks from the last space backwards, so the first line keeps as many words as fit. In a
        // card of 14 columns "titres différents" (17) becomes "titres" and "différents". The test
        // space > 0 is needed because space - 1 would otherwise wrap around and search the whole
        // text again.
        for (size_t space = first.rfind(' '); space != std::string::npos && space > 0;
             space = first.rfind(' ', space - 1)) {
            if (text_width(std::string_view(label, space)) <= width - 2) {
                first.resize(space);
                // Points into label and not into first, which has just been cut short.
                second = label + space + 1;
                break;
            }
        }
    }
    screen_put_text_fit(x + 1, y + 1, width - 2, first.c_str(), p.text_secondary, background, 0);
    if (second != nullptr)
        screen_put_text_fit(x + 1, y + 2, width - 2, second, p.text_secondary, background, 0);
}

void stats_draw(int x, int y, int w, int h)
{
    const Palette &p = theme_palette();
    draw_heading(x, y, w, "Mes statistiques", p.bg);
    int tab_x = x;
    for (int k = 0; k < STATS_RANGE_COUNT; ++k)
        tab_x += draw_tab(tab_x, y + 2, STATS_RANGES[k].label, k == g_stats.period, p.bg, click_period, k, 0,
                          nullptr) + 1;
    const json_t *stats = g_stats.stats.get();
    if (stats == nullptr) {
        screen_put_text(x, y + 4, w, "Chargement…", p.text_muted, p.bg, 0);
        return;
    }
    static const struct {
        const char *key;
        const char *label;
    } CARDS[4] = {{"totalPlays", "écoutes"}, {"totalMinutes", "minutes"},
                  {"uniqueTracks", "titres différents"}, {"uniqueArtists", "artistes"}};
    // Three of the columns are gaps between the four cards: w = 83 gives cards of 20.
    int card = (w - 3) / 4;
    for (int k = 0; k < 4; ++k)
        draw_card(x + k * (card + 1), y + 4, card, json_get_int(stats, CARDS[k].key), CARDS[k].label);

    json_t *tracks = json_object_get(stats, "topTracks");
    // No top tracks is taken as no listening at all, so the artists and charts are skipped too.
    if (json_array_size(tracks) == 0) {
        screen_put_text_fit(x, y + 9, w, "Pas encore d'écoutes sur cette période.", p.text_secondary, p.bg, 0);
        return;
    }
    draw_heading(x, y + 8, w, "Titres les plus écoutés", p.bg);
    tile_draw_carousel(x, y + 10, w, tracks, tile_format_track, &g_stats.tracks, g_nav.focus == FOCUS_CONTENT,
                       stats_play, p.bg);

    int half = w / 2;
    draw_heading(x, y + 24, half - 2, "Artistes", p.bg);
    const json_t *artists = json_object_get(stats, "topArtists");
    for (int k = 0; k < 10 && k < static_cast<int>(json_array_size(artists)); ++k) {
        int line = y + 26 + k;
        if (line >= y + h)
            break;
        const json_t *entry = json_array_get(artists, k);
        // The count first: the name takes what it leaves, a blank column apart.
        long long count = json_get_int(entry, "count");
        char text[240];
        str_format(text, sizeof text, "%lld %s", count, count < 2 ? "écoute" : "écoutes");
        char fitted[64];
        int count_width = text_fit(text, 12, fitted, sizeof fitted);
        draw_text_right(x + half - 2, line, 12, fitted, p.text_secondary, p.bg, 0);
        str_format(text, sizeof text, "%2u. %s", static_cast<unsigned>(k + 1), json_get_text(entry, "artist"));
        // Ends the name one column before the count. With half = 40, "12 écoutes" takes 10 columns
        // and leaves 27; a shorter "1 écoute" would leave 29, but half - 12 limits it to 28.
        screen_put_text_fit(x, line, std::min(half - 12, half - 3 - count_width), text, p.text, p.bg, 0);
    }
    if (h > 30) {
        draw_heading(x + half, y + 24, half, "Heures d'écoute", p.bg);
        stats_draw_bar_chart(x + half, y + 26, half - 1, json_object_get(stats, "byHour"), HOUR_LABELS, 24, 6);
    }
    // The weekday chart's labels are on line y + 34, so it needs at least 35 lines. The limit of
    // 35 columns gives seven slots of 5.
    if (h > 34) {
        draw_heading(x + half, y + 30, half, "Jours", p.bg);
        stats_draw_bar_chart(x + half, y + 32, std::min(half - 1, 35), json_object_get(stats, "byWeekday"), DAY_LABELS, 7,
                             1);
    }
}

int stats_key(const InputEvent &event)
{
    if (event.kind != EVENT_KEY)
        return 0;
    if (event.key == KEY_CHAR && !event.ctrl && !event.alt &&
        (std::strcmp(event.text, "[") == 0 || std::strcmp(event.text, "]") == 0)) {
        stats_set_period(g_stats.period + (event.text[0] == '[' ? -1 : 1));
        return 1;
    }
    // On the first track Left is reported as not used, which leaves the key to the caller.
    if (event.key == KEY_LEFT && g_stats.tracks.selected == 0)
        return 0;
    json_t *tracks = json_object_get(g_stats.stats.get(), "topTracks");
    return tile_carousel_key(tracks, &g_stats.tracks, stats_play, event) ? 1 : 0;
}
} // namespace

const PageOps STATS_PAGE = {stats_open, stats_draw, stats_key};
