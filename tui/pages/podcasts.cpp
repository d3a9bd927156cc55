// podcasts: the Podcasts page and the podcast page.
#include "tui/pages/podcasts.h"

#include <cstring>
#include <optional>
#include <string>

#include "common/str.h"
#include "tui/artwork/artwork.h"
#include "tui/net/api.h"
#include "tui/net/endpoint.h"
#include "tui/net/http.h"
#include "tui/net/json.h"
#include "tui/pages/field_focus.h"
#include "tui/playback/queue.h"
#include "tui/model/clock.h"
#include "tui/model/toast.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/ui/draw.h"
#include "tui/ui/hooks.h"
#include "tui/ui/list.h"
#include "tui/ui/region.h"
#include "tui/ui/text_field.h"
#include "tui/ui/theme.h"
#include "tui/ui/tile.h"
#include "tui/ui/track_table.h"

namespace {

// Draws a podcast browser and an episode list, both fed by API calls whose answers arrive in
// callbacks and are kept in two page records. Typing becomes a search in the tick, and drawing
// chooses the list to show and leaves it, with its width, for the key handler. Opening a tile
// stores the podcast object, and the podcast page depends on it: it takes the feed or playlist key
// from there, asks for the episodes and turns them into tracks for the queue. Search and episode
// answers carry the text or page id they were asked for, so late ones are not shown.
constexpr size_t QUERY_SIZE = TEXT_FIELD_MAX + 1;

// Podcasts page state (UI thread only; lives for the whole run).
struct PodcastsState {
    JsonPtr popular;           // loaded once per run
    JsonPtr results;
    // The text that results belongs to; results count only while the field still holds exactly
    // this text.
    char results_query[QUERY_SIZE];
    // A search is awaited. The tick starts no other one meanwhile, so at most one is under way.
    bool searching;
    TextField field;
    TypingPause pause;         // the field's typing pause
    ListState grid;
    int grid_width;            // grid width at the last draw
    JsonPtr selected;          // the podcast last opened
    // Belongs to popular or results. Null while the loading text is drawn, which makes the key
    // handler leave the grid alone.
    json_t *shown;             // the list the grid showed at the last draw (borrowed)
};

// Podcast page state (UI thread only).
struct PodcastState {
    char id[200];
    JsonPtr podcast;
    JsonPtr episodes;          // episode track objects; none while loading
    // When not empty, it is drawn in place of the header and the episodes.
    char message[200];
    ListState list;
    // In screen rows at the last draw. An episode takes two of them, so the key handler halves it.
    int list_height;
};

PodcastsState g_podcasts{};
PodcastState g_podcast{};

// An active text field takes the typing, so the grid and the list then draw their selection as
// unfocused.
bool content_focused()
{
    return g_nav.focus == FOCUS_CONTENT && text_field_active() == nullptr;
}

// A failed call leaves popular empty, so the next opening of the page asks again.
void popular_done(const ApiResponse &response)
{
    if (json_is_array(response.answer))
        g_podcasts.popular = json_hold(response.answer);
    else
        toast_call_failed(response);
}

void search_done(const ApiResponse &response)
{
    const std::string &query = response.context.tag;
    // Cleared before the query is compared, because an outdated answer ends the wait too. Were it
    // cleared only on a match, changing the text during a search would block all later searches.
    g_podcasts.searching = false;
    // If "jaz" was sent and the field now says "jazz", this answer is dropped and the tick, free
    // again, can search for "jazz".
    if (query == g_podcasts.field.text) {
        if (json_is_array(response.answer)) {
            g_podcasts.results = json_hold(response.answer);
        } else {
            // An empty list, and the reason when the call failed: the list alone would
            // read as "nothing found".
            g_podcasts.results = json_adopt(json_array());
            if (response.answer == nullptr)
                toast_call_failed(response);
        }
        // Recorded after a failure as well: the empty list then counts as the answer to this text,
        // and the tick does not send the same failing search over and over.
        str_copy(g_podcasts.results_query, query);
        // The old selection and scroll were positions in the previous list.
        g_podcasts.grid = ListState{0, 0};
    }
}

void open_podcast(json_t *items, int index, bool)
{
    json_t *podcast = json_array_get(items, index);
    if (podcast == nullptr)
        return;
    // Holds its own reference, so the podcast outlives a later search replacing the list. It is
    // stored before navigating because podcast_open looks here for the object with the page's id.
    g_podcasts.selected = json_hold(podcast);
    nav_open(PAGE_PODCAST, json_get_text(podcast, "id"), json_get_text(podcast, "title"));
}

void podcasts_open(const PageRef *)
{
    if (!g_podcasts.popular)
        endpoint_submit(EP_PODCASTS_POPULAR, {}, JsonPtr(), popular_done);
}

// True when the results answer text.
bool results_answer(const char *text)
{
    return g_podcasts.results && strcmp(g_podcasts.results_query, text) == 0;
}

// One loop turn: the field's typing pause starts a search once it runs out.
bool podcasts_tick(int64_t now_ms, int64_t &due_ms)
{
    const char *text = g_podcasts.field.text;
    int64_t pause_end_ms = 0;
    // Runs ahead of the early returns so that the pause keeps following the text on every tick,
    // even while a search is awaited.
    bool paused = text_field_pause_step(g_podcasts.pause, text, now_ms, PODCAST_SEARCH_PAUSE_MS, pause_end_ms);
    // Nothing to do for an empty field, for text already answered, or while a search runs. Text
    // typed during a search waits until search_done clears the flag, and a later tick then picks
    // it up.
    if (text[0] == '\0' || results_answer(text) || g_podcasts.searching)
        return false;
    if (!paused) {
        due_ms = pause_end_ms;
        return false;
    }
    g_podcasts.searching = true;
    // The text also travels as the tag, which search_done compares with the field as it is by
    // then.
    endpoint_submit(EP_PODCASTS_SEARCH, {text}, JsonPtr(), search_done, api_tag(text));
    return true;
}

void podcasts_draw(int x, int y, int w, int h)
{
    const Palette &palette = theme_palette();
    screen_put_text(x, y, 2, "◎", palette.primary, palette.bg, ATTR_BOLD);
    draw_heading(x + 3, y, w - 3, "Podcasts", palette.bg);
    text_field_draw(&g_podcasts.field, x, y + 2, w < 60 ? w : 60, "Rechercher un podcast…", palette.bg);
    const char *text = g_podcasts.field.text;
    json_t *list = g_podcasts.popular.get();
    const char *heading = "Populaires";
    if (text[0] != '\0') {
        heading = "Résultats";
        // Results for an earlier text are never shown under the new one; until a search starts,
        // the popular list stays in place.
        if (results_answer(text))
            list = g_podcasts.results.get();
    }
    draw_heading(x, y + 4, w, heading, palette.bg);
    int top = y + 6;
    // The title, the field and the list heading, with their blank lines, use the first six rows.
    int height = h - 6;
    g_podcasts.grid_width = w;
    g_podcasts.shown = list;
    if (height <= 0)
        return;
    if (g_podcasts.searching || list == nullptr) {
        screen_put_text(x, top, w, text[0] != '\0' ? "Recherche…" : "Chargement…", palette.text_muted, palette.bg,
                        0);
        // No grid is on screen now, so keys must not move in it or open one of its tiles.
        g_podcasts.shown = nullptr;
        return;
    }
    if (json_array_size(list) == 0) {
        screen_put_text(x, top, w, "Aucun podcast trouvé.", palette.text_secondary, palette.bg, 0);
        return;
    }
    tile_draw_grid(x, top, w, height, list, tile_format_podcast, &g_podcasts.grid, content_focused(),
                   open_podcast);
}

int podcasts_key(const InputEvent &event)
{
    if (event.kind != EVENT_KEY)
        return 0;
    // The text field has first claim on a key; the grid sees only what the field leaves as
    // FIELD_FOCUS_NONE.
    FieldFocusKey field = field_focus_key(&g_podcasts.field, event, g_podcasts.grid.selected <= 2);
    if (field != FIELD_FOCUS_NONE)
        return field;
    if (g_podcasts.shown == nullptr)
        return 0;
    // Works with the list and width of the last draw, so that movement and Enter refer to the
    // tiles the user sees.
    return tile_grid_key(g_podcasts.shown, &g_podcasts.grid, g_podcasts.grid_width, open_podcast, event) ? 1 : 0;
}

// --- Podcast page ---

void episodes_done(const ApiResponse &response)
{
    // The tag is the page id of the request; an answer for a podcast left since is ignored.
    if (response.context.tag == g_podcast.id) {
        // The result is an array even when the call failed, since a null answer has no elements.
        // From here on the episodes count as loaded, so the loading text goes away.
        g_podcast.episodes = json_adopt(podcasts_episode_tracks(g_podcast.podcast.get(), response.answer));
        const char *text = api_failure_text(response, nullptr);
        if (!json_is_array(response.answer) && text != nullptr)
            str_copy(g_podcast.message, text);
    }
}

void podcast_open(const PageRef *page)
{
    // Returning to the same podcast keeps its episodes, selection and scroll without another call.
    if (strcmp(page->id, g_podcast.id) == 0 && g_podcast.episodes)
        return;
    str_copy(g_podcast.id, page->id);
    g_podcast.podcast.reset();
    g_podcast.episodes.reset();
    g_podcast.message[0] = '\0';
    g_podcast.list = ListState{0, 0};
    json_t *selected = g_podcasts.selected.get();
    // The page id alone does not tell where the episodes are; the feed address or playlist id is
    // in the podcast object. If the object last opened is another one, the page can only ask the
    // user to open it again from the list.
    if (selected != nullptr && strcmp(json_get_text(selected, "id"), page->id) == 0) {
        g_podcast.podcast = json_hold(selected);
        bool youtube = strcmp(json_get_text(selected, "provider"), "youtube") == 0;
        // Provider "youtube" sends its playlist id, while any other provider is sent as "itunes"
        // with the feed address.
        const char *key = json_get_text(selected, youtube ? "youtubePlaylistId" : "feedUrl");
        endpoint_submit(EP_PODCASTS_EPISODES, {youtube ? "youtube" : "itunes", key}, JsonPtr(), episodes_done,
                        api_tag(page->id));
    } else {
        str_copy(g_podcast.message, "Émission introuvable : rouvrez-la depuis Podcasts.");
    }
}

// Hands over the whole episode list with a starting position, so the episodes around the chosen
// one are in the queue too.
void play_from(int index)
{
    queue_play_list(g_podcast.episodes.get(), index, json_get_text(g_podcast.podcast.get(), "title"));
}

void play_all_clicked(const ClickRegion &, const InputEvent &, bool)
{
    play_from(0);
}

void episode_clicked(const ClickRegion &region, const InputEvent &event, bool double_click)
{
    json_t *episode = json_array_get(g_podcast.episodes.get(), region.index);
    if (episode == nullptr)
        return;
    g_podcast.list.selected = region.index;
    g_nav.focus = FOCUS_CONTENT;
    // Tested before the double click, so the right button opens the menu however fast it is
    // pressed. A single click with another button only selects.
    if (event.button == MOUSE_RIGHT) {
        if (hooks_get().open_track_menu != nullptr)
            hooks_get().open_track_menu(episode, event.column, event.row, nullptr);
    } else if (double_click) {
        play_from(region.index);
    }
}

void podcast_draw(int x, int y, int w, int h)
{
    const Palette &palette = theme_palette();
    const json_t *podcast = g_podcast.podcast.get();
    if (podcast == nullptr || g_podcast.message[0] != '\0') {
        screen_put_text_fit(x, y + 1, w, g_nav.current.title, palette.text, palette.bg, ATTR_BOLD);
        screen_put_text_fit(x, y + 3, w, g_podcast.message[0] ? g_podcast.message : "Chargement…",
                            palette.text_secondary, palette.bg, 0);
        return;
    }
    bool tall = h >= 30;
    int header = tall ? 9 : 6;
    // The cover is twice as many columns wide as it is rows high (18 by 9, or 12 by 6), which
    // looks about square because terminal cells are roughly twice as tall as wide.
    int cover = tall ? 18 : 12;
    const char *artwork = json_get_text(podcast, "artwork");
    std::optional<uint32_t> average = artwork_average_colour(artwork);
    // Without an average colour for the artwork, the header keeps the plain page background.
    uint32_t background = average ? screen_color_mix(*average, palette.bg, 0.68) : palette.bg;
    screen_fill(x - 2, y, w + 3, header + 2, palette.text, background, 0);
    artwork_draw_large(artwork, x, y + 1, cover, header, palette.text_muted, palette.surface, "◎", false, background);
    int text_x = x + cover + 3;
    int text_w = w - cover - 4;
    screen_put_text_fit(text_x, y + header - 3, text_w, palette.spt ? "PODCAST" : "Podcast", palette.text, background,
                        ATTR_BOLD);
    screen_put_text_fit(text_x, y + header - 2, text_w, json_get_text(podcast, "title"), palette.text, background,
                        ATTR_BOLD);
    json_t *episodes = g_podcast.episodes.get();
    int count = static_cast<int>(json_array_size(episodes));
    char line[400];
    // Zero and one take the singular, as in French. While the episodes load, the array is null and
    // its size reads as 0.
    str_format(line, sizeof line, "%s · %d épisode%s", json_get_text(podcast, "author"), count, count > 1 ? "s" : "");
    screen_put_text_fit(text_x, y + header, text_w, line, palette.text_secondary, background, 0);
    screen_put_text(x, y + header + 3, 5, "  ▶  ", palette.bg, palette.primary, ATTR_BOLD);
    region_add_click(x, y + header + 3, 5, 1, play_all_clicked, 0, 0, nullptr);
    // With h = 40 the header is 9 rows, so the list starts 14 rows down and has 26 rows left,
    // enough for 13 episodes.
    int top = y + header + 5;
    int height = h - header - 5;
    g_podcast.list_height = height;
    if (height <= 0)
        return;
    if (episodes == nullptr) {
        screen_put_text(x, top, w, "Chargement des épisodes…", palette.text_muted, palette.bg, 0);
        return;
    }
    int rows = height / 2;
    list_clamp(&g_podcast.list, count, rows);
    region_add(x, top, w, height, nullptr, list_wheel, count, 0, nullptr, &g_podcast.list);
    // Stays empty when no now_playing hook is set; has_current is then false and no row is marked
    // as playing.
    char playing_id[300] = "";
    int queue_index = 0;
    bool has_current = hooks_get().now_playing != nullptr &&
                       hooks_get().now_playing(playing_id, sizeof playing_id, &queue_index);
    bool focused = content_focused();
    for (int i = 0; i < rows && g_podcast.list.scroll + i < count; i++) {
        int index = g_podcast.list.scroll + i;
        const json_t *episode = json_array_get(episodes, index);
        int r = top + 2 * i;
        uint32_t row_bg = palette.bg;
        if (index == g_podcast.list.selected)
            row_bg = focused ? screen_color_mix(palette.surface_hover, palette.primary, 0.12) : palette.surface;
        screen_fill(x, r, w - 1, 2, palette.text, row_bg, 0);
        // Compares with the ids made by podcasts_episode_tracks, so the mark depends on an episode
        // getting the same id each time.
        bool playing = has_current && strcmp(playing_id, json_get_text(episode, "id")) == 0;
        // The title ends at column x + w - 13, just where the ten columns for the duration begin.
        screen_put_text_fit(x + 1, r, w - 14, json_get_text(episode, "title"), playing ? palette.primary : palette.text,
                            row_bg, ATTR_BOLD);
        char date[64];
        podcasts_date_text(json_get_text(episode, "pubDate"), date, sizeof date);
        screen_put_text(x + 1, r + 1, w - 14, date, palette.text_secondary, row_bg, 0);
        char duration[32];
        track_table_duration_text(episode, duration, sizeof duration);
        draw_text_right(x + w - 3, r, 10, duration, palette.text_secondary, row_bg, 0);
        region_add_click(x, r, w - 1, 2, episode_clicked, index, 0, nullptr);
    }
    draw_vscrollbar(x + w - 1, top, height, count, rows, g_podcast.list.scroll, palette.bg);
}

int podcast_key(const InputEvent &event)
{
    if (event.kind != EVENT_KEY)
        return 0;
    json_t *episodes = g_podcast.episodes.get();
    int count = static_cast<int>(json_array_size(episodes));
    // Movement keys come first; the code below then reads the selection as it stands.
    if (list_key(&g_podcast.list, count, g_podcast.list_height / 2, event))
        return 1;
    if (count == 0)
        return 0;
    json_t *episode = json_array_get(episodes, g_podcast.list.selected);
    // With Ctrl or Alt held, the letters are not taken here and the key is reported as unhandled.
    bool plain = event.key == KEY_CHAR && !event.ctrl && !event.alt;
    if (event.key == KEY_ENTER) {
        play_from(g_podcast.list.selected);
        return 1;
    }
    if (plain && strcmp(event.text, "a") == 0 && episode != nullptr) {
        queue_add(episode);
        return 1;
    }
    if (plain && strcmp(event.text, "m") == 0 && episode != nullptr) {
        // There is no mouse position for a key press, hence -1 for column and row. The key counts
        // as handled even when no menu hook is set.
        if (hooks_get().open_track_menu != nullptr)
            hooks_get().open_track_menu(episode, -1, -1, nullptr);
        return 1;
    }
    return 0;
}

} // namespace

json_t *podcasts_episode_tracks(const json_t *podcast, const json_t *answer)
{
    json_t *tracks = json_array();
    const char *podcast_id = json_get_text(podcast, "id");
    size_t i;
    json_t *episode;
    // A null answer or one that is not an array has size 0 for jansson, so the loop is skipped and
    // the array stays empty.
    json_array_foreach(answer, i, episode)
    {
        const char *audio = json_get_text(episode, "audioUrl");
        if (audio[0] == '\0')
            continue;
        char id[300];
        // Numbered by position in the answer, not in the result: if the second of three episodes
        // has no audio, the ids end in 0 and 2. Skipping one therefore does not renumber those
        // after it.
        str_format(id, sizeof id, "podcast-%s-%u", podcast_id, static_cast<unsigned>(i));
        const char *image = json_get_text(episode, "image");
        char stream[8192];
        endpoint_stream_path(STREAM_PODCAST_AUDIO, audio, stream, sizeof stream);
        json_t *track = json_object();
        json_object_set_new(track, "id", json_string(id));
        json_object_set_new(track, "title", json_string(json_get_text(episode, "title")));
        json_object_set_new(track, "artist", json_string(json_get_text(podcast, "title")));
        // An episode without its own image shows the podcast's artwork.
        json_object_set_new(track, "thumbnail", json_string(image[0] ? image : json_get_text(podcast, "artwork")));
        json_object_set_new(track, "durationMs", json_integer(json_get_int(episode, "durationMs")));
        json_object_set_new(track, "pubDate", json_string(json_get_text(episode, "pubDate")));
        json_object_set_new(track, "streamUrl", json_string(stream));
        // The _new calls take over the reference they are given, so neither the track nor its
        // values need releasing here.
        json_array_append_new(tracks, track);
    }
    return tracks;
}

// For text shaped like "Tue, DD Mon YYYY HH:MM:SS", the part after the comma and space is cut to
// "DD Mon YYYY", which is eleven characters.
void podcasts_date_text(const char *pub_date, char *out, size_t size)
{
    const char *comma = strchr(pub_date, ',');
    const char *start = pub_date;
    if (comma != nullptr) {
        start = comma + 1;
        // Steps over the space after the comma, but not past the end when the comma is the last
        // character.
        if (*start != '\0')
            start++;
    }
    size_t length = strlen(start);
    size_t end = 0;
    // Counts characters rather than bytes, so an accented month name is not cut in the middle of a
    // letter.
    for (int characters = 0; characters < 11 && end < length; characters++) {
        size_t used = 0;
        text_utf8_next(start + end, length - end, &used);
        // Moves on by at least one byte, otherwise a decoder result of 0 would examine the same
        // byte again.
        end += used > 0 ? used : 1;
    }
    str_copy(out, size, std::string_view(start, end));
}

const PageOps PODCASTS_PAGE = {podcasts_open, podcasts_draw, podcasts_key, podcasts_tick};
// The tick entry is left out, as this page has no typing pause to wait for.
const PageOps PODCAST_PAGE = {podcast_open, podcast_draw, podcast_key};
