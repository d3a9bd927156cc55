// radio: the Radio page.
#include "tui/pages/radio.h"

#include <cstring>
#include <string>

#include "common/str.h"
#include "tui/net/api.h"
#include "tui/net/endpoint.h"
#include "tui/net/http.h"
#include "tui/net/json.h"
#include "tui/pages/field_focus.h"
#include "tui/playback/queue.h"
#include "tui/model/toast.h"
#include "tui/term/screen.h"
#include "tui/artwork/artwork.h"
#include "tui/ui/draw.h"
#include "tui/ui/list.h"
#include "tui/ui/region.h"
#include "tui/ui/text_field.h"
#include "tui/ui/theme.h"

namespace {

// Shows either a list of countries or the stations of one country, told apart by whether a country
// code is set. Opening the page sets the code and requests the list if it is not already held; the
// callbacks store it and drop the filtered copy. Drawing and keys both take their rows from
// filtered_list, which rebuilds that copy when it was dropped or when the view or filter text
// changed, so a row index means the same to both. Choosing a country opens the page again with its
// code, while choosing a station builds a track and hands it to the queue as a stream.
constexpr size_t CODE_SIZE = 16;
constexpr size_t NAME_SIZE = 120;
constexpr size_t FILTER_SIZE = TEXT_FIELD_MAX + 1;

// The page's state (UI thread only; lives for the whole run).
struct RadioState {
    char code[CODE_SIZE];       // "" shows the countries
    char name[NAME_SIZE];
    JsonPtr countries;          // loaded once per run
    JsonPtr stations;
    // The country that stations belongs to, which may differ from code; empty while no stations
    // are held.
    char stations_code[CODE_SIZE];
    bool loading;
    TextField filter;
    JsonPtr filtered;           // references into countries or stations
    bool filtered_stations;     // the mode the filtered list was built for
    char filtered_text[FILTER_SIZE];
    ListState list;
    int list_height;            // height of the list area at the last draw
};

RadioState g_radio{};

bool stations_view()
{
    return g_radio.code[0] != '\0';
}

// ASCII case-insensitive "needle occurs in haystack".
bool contains_folded(const char *haystack, const char *needle)
{
    size_t length = strlen(needle);
    for (const char *at = haystack; *at != '\0'; at++) {
        if (strncasecmp(at, needle, length) == 0)
            return true;
    }
    // Reached with an empty needle only when the haystack is empty too; an empty needle still
    // counts as found.
    return length == 0;
}

// Returns the cached copy while it fits the view and the text. A rebuild also moves the selection
// back to the first row, so callers fetch the list before they read the selection. The array stays
// owned by the page state.
json_t *filtered_list()
{
    bool mode = stations_view();
    const char *text = g_radio.filter.text;
    if (g_radio.filtered && g_radio.filtered_stations == mode && strcmp(g_radio.filtered_text, text) == 0)
        return g_radio.filtered.get();
    // May be null when a call failed; the loop then adds nothing and the result is an empty list.
    json_t *source = mode ? g_radio.stations.get() : g_radio.countries.get();
    JsonPtr list = json_adopt(json_array());
    size_t i;
    json_t *element;
    json_array_foreach(source, i, element)
    {
        // Countries also match by code and stations by their tags, so "jazz" finds a station that
        // has it only as a tag.
        bool keep = text[0] == '\0' || contains_folded(json_get_text(element, "name"), text) ||
                    contains_folded(json_get_text(element, mode ? "tags" : "code"), text);
        // Adds a reference to the same element, so the copy stays valid even if the source list is
        // replaced.
        if (keep)
            json_array_append(list.get(), element);
    }
    g_radio.filtered = std::move(list);
    g_radio.filtered_stations = mode;
    str_copy(g_radio.filtered_text, text);
    g_radio.list = ListState{0, 0};
    return g_radio.filtered.get();
}

// The loading mark belongs to the view shown: an answer for the other view, or for a
// country left since, must not take it away while that view's own answer is awaited.
void countries_done(const ApiResponse &response)
{
    if (!stations_view())
        g_radio.loading = false;
    if (json_is_array(response.answer)) {
        g_radio.countries = json_hold(response.answer);
        // The filtered copy was built from the old source; neither the view nor the text has
        // changed, so only dropping it makes the next draw rebuild it.
        g_radio.filtered.reset();
    } else {
        toast_call_failed(response);
    }
}

void stations_done(const ApiResponse &response)
{
    const std::string &code = response.context.tag;
    // Answers for a country left since are ignored, so they cannot appear under another country's
    // name.
    if (code == g_radio.code) {
        g_radio.loading = false;
        if (json_is_array(response.answer)) {
            g_radio.stations = json_hold(response.answer);
            // Set only on success. After a failure it stays empty, and opening the same country
            // again sends a new request.
            str_copy(g_radio.stations_code, code);
            g_radio.filtered.reset();
        } else {
            toast_call_failed(response);
        }
    }
}

void radio_open(const PageRef *page)
{
    // An empty page id selects the countries; any other id is a country code.
    str_copy(g_radio.code, page->id);
    str_copy(g_radio.name, page->title);
    text_field_set(&g_radio.filter, "");
    g_radio.list.scroll = 0;
    g_radio.filtered.reset();
    g_radio.loading = false;  // until this view asks for its data below
    if (stations_view()) {
        // Going back to the country whose stations are held needs no new call.
        if (strcmp(g_radio.code, g_radio.stations_code) != 0 || !g_radio.stations) {
            g_radio.stations.reset();
            g_radio.stations_code[0] = '\0';
            g_radio.loading = true;
            endpoint_submit(EP_RADIO_STATIONS, {g_radio.code}, JsonPtr(), stations_done, api_tag(g_radio.code));
        }
    } else if (!g_radio.countries) {
        g_radio.loading = true;
        endpoint_submit(EP_RADIO_COUNTRIES, {}, JsonPtr(), countries_done);
    }
}

bool station_playing(const json_t *station)
{
    const PlayQueue &queue = queue_state();
    const char *uuid = json_get_text(station, "uuid");
    // Relies on radio_play_station putting the uuid into the track id. The check for an empty uuid
    // is needed because an empty string is found in any id, which would mark such a station as
    // playing during any live track.
    return queue.has_track && queue.live && uuid[0] != '\0' && queue.track.id.find(uuid) != std::string::npos;
}

void open_country(const json_t *country)
{
    nav_open(PAGE_RADIO, json_get_text(country, "code"), json_get_text(country, "name"));
}

void row_clicked(const ClickRegion &region, const InputEvent &event, bool double_click)
{
    if (event.button != MOUSE_LEFT)
        return;
    // Reads the copy as last built instead of calling filtered_list, since a rebuild could put
    // another element at the clicked index.
    json_t *list = g_radio.filtered.get();
    const json_t *element = json_array_get(list, region.index);
    if (element == nullptr)
        return;
    g_radio.list.selected = region.index;
    g_nav.focus = FOCUS_CONTENT;
    text_field_deactivate();
    // The flag comes from the row's draw function: 1 for a station, 0 for a country. A station
    // plays on a double click, while a country opens on the first.
    if (region.flag != 0) {
        if (double_click)
            radio_play_station(element);
    } else
        open_country(element);
}

void back_clicked(const ClickRegion &, const InputEvent &, bool)
{
    nav_open_root(PAGE_RADIO);
}

// A selected row is tinted only when the list itself has the focus; while the filter field is
// active it gets the plain surface colour.
uint32_t row_background(bool selected)
{
    const Palette &palette = theme_palette();
    if (!selected)
        return palette.bg;
    if (g_nav.focus == FOCUS_CONTENT && text_field_active() == nullptr)
        return screen_color_mix(palette.surface_hover, palette.primary, 0.12);
    return palette.surface;
}

void draw_station(const json_t *station, int index, int x, int r, int w)
{
    const Palette &palette = theme_palette();
    uint32_t background = row_background(index == g_radio.list.selected);
    screen_fill(x, r, w - 1, 2, palette.text, background, 0);
    bool playing = station_playing(station);
    artwork_draw(json_get_text(station, "favicon"), x + 1, r, 4, 2, palette.text_muted, palette.surface, "≋", false,
                 background);
    screen_put_text_fit(x + 7, r, w - 30, json_get_text(station, "name"), playing ? palette.primary : palette.text,
                        background, ATTR_BOLD);
    screen_put_text_fit(x + 7, r + 1, w - 30, json_get_text(station, "tags"), palette.text_secondary, background,
                        0);
    char quality[64];
    int64_t bitrate = json_get_int(station, "bitrate");
    // A missing or zero bitrate leaves the codec alone, while "MP3" with 128 reads "MP3 · 128
    // kb/s".
    if (bitrate > 0)
        str_format(quality, sizeof quality, "%s · %lld kb/s", json_get_text(station, "codec"),
                   static_cast<long long>(bitrate));
    else
        str_copy(quality, json_get_text(station, "codec"));
    draw_text_right(x + w - 2, r, 22, quality, palette.text_muted, background, 0);
    if (playing)
        draw_text_right(x + w - 2, r + 1, 22, "● en direct", palette.primary, background, ATTR_BOLD);
    region_add_click(x, r, w - 1, 2, row_clicked, index, 1, nullptr);
}

void draw_country(const json_t *country, int index, int x, int r, int w)
{
    const Palette &palette = theme_palette();
    bool selected = index == g_radio.list.selected;
    uint32_t background = row_background(selected);
    screen_fill(x, r, w - 1, 1, palette.text, background, 0);
    screen_put_text_fit(x + 1, r, 4, json_get_text(country, "code"), palette.text_muted, background, 0);
    screen_put_text_fit(x + 6, r, w - 24, json_get_text(country, "name"), palette.text, background,
                        selected ? ATTR_BOLD : 0);
    char count[48];
    long long stations = json_get_int(country, "stationCount");
    str_format(count, sizeof count, "%lld %s", stations, stations < 2 ? "station" : "stations");
    draw_text_right(x + w - 2, r, 16, count, palette.text_secondary, background, 0);
    region_add_click(x, r, w - 1, 1, row_clicked, index, 0, nullptr);
}

void radio_draw(int x, int y, int w, int h)
{
    const Palette &palette = theme_palette();
    screen_put_text(x, y, 2, "≋", palette.primary, palette.bg, ATTR_BOLD);
    if (stations_view()) {
        draw_heading(x + 3, y, w - 16, g_radio.name, palette.bg);
        screen_put_text_fit(x + 3, y + 1, w - 3, "Stations en direct, relayées par Tunora", palette.text_secondary,
                            palette.bg, 0);
        draw_pill(x + w - 10, y, "‹ Pays", false, palette.bg, back_clicked, 0, 0, nullptr);
    } else {
        draw_heading(x + 3, y, w - 3, "Radio", palette.bg);
        screen_put_text_fit(x + 3, y + 1, w - 3, "Choisissez un pays pour explorer ses stations en direct",
                            palette.text_secondary, palette.bg, 0);
    }
    text_field_draw(&g_radio.filter, x, y + 3, w < 50 ? w : 50, "Filtrer…", palette.bg);
    int top = y + 5;
    int height = h - 5;
    // Stored for radio_key, which derives its page size from it.
    g_radio.list_height = height;
    if (height <= 0)
        return;
    // Returns before filtered_list, so a list still awaited is not reported as having no match.
    if (g_radio.loading) {
        screen_put_text(x, top, w, "Chargement…", palette.text_muted, palette.bg, 0);
        return;
    }
    json_t *list = filtered_list();
    int count = static_cast<int>(json_array_size(list));
    if (count == 0) {
        screen_put_text(x, top, w, "Rien ne correspond.", palette.text_secondary, palette.bg, 0);
        return;
    }
    bool stations = stations_view();
    // A station takes two screen rows and a country one: 21 rows hold 10 stations or 21 countries.
    int rows = stations ? height / 2 : height;
    list_clamp(&g_radio.list, count, rows);
    region_add(x, top, w, height, nullptr, list_wheel, count, 0, nullptr, &g_radio.list);
    for (int i = 0; i < rows && g_radio.list.scroll + i < count; i++) {
        int index = g_radio.list.scroll + i;
        const json_t *element = json_array_get(list, index);
        if (stations)
            draw_station(element, index, x, top + 2 * i, w);
        else
            draw_country(element, index, x, top + i, w);
    }
    draw_vscrollbar(x + w - 1, top, height, count, rows, g_radio.list.scroll, palette.bg);
}

int radio_key(const InputEvent &event)
{
    if (event.kind != EVENT_KEY)
        return 0;
    FieldFocusKey field = field_focus_key(&g_radio.filter, event, g_radio.list.selected == 0);
    if (field != FIELD_FOCUS_NONE)
        return field;
    // The rows are not on screen while loading, so Enter must not act on one.
    if (g_radio.loading)
        return 0;
    // Fetched before list_key, so that a changed filter has already reset the selection and Enter
    // acts on the list now in force.
    json_t *list = filtered_list();
    int count = static_cast<int>(json_array_size(list));
    bool stations = stations_view();
    int rows = stations ? g_radio.list_height / 2 : g_radio.list_height;
    if (list_key(&g_radio.list, count, rows, event))
        return 1;
    if (event.key == KEY_ENTER && count > 0) {
        const json_t *element = json_array_get(list, g_radio.list.selected);
        if (stations)
            radio_play_station(element);
        else
            open_country(element);
        return 1;
    }
    return 0;
}

} // namespace

// Builds the track from the station alone, without using the page's state. A station without a
// uuid is ignored, since both the track id and the stream path are made from it.
void radio_play_station(const json_t *station)
{
    const char *uuid = json_get_text(station, "uuid");
    if (uuid[0] == '\0')
        return;
    const char *tags = json_get_text(station, "tags");
    char id[300], artist[400], path[400];
    str_format(id, sizeof id, "radio-%s", uuid);
    // "France" with the tags "jazz" gives "Radio · France · jazz"; without tags the second
    // separator is dropped as well.
    str_format(artist, sizeof artist, "Radio · %s%s%s", json_get_text(station, "country"), tags[0] ? " · " : "",
               tags);
    endpoint_stream_path(STREAM_STATION, uuid, path, sizeof path);
    // The pointer owns the new object and releases this function's reference on return.
    JsonPtr track = json_adopt(json_object());
    json_object_set_new(track.get(), "id", json_string(id));
    json_object_set_new(track.get(), "title", json_string(json_get_text(station, "name")));
    json_object_set_new(track.get(), "artist", json_string(artist));
    json_object_set_new(track.get(), "thumbnail", json_string(json_get_text(station, "favicon")));
    queue_play_stream(track.get(), path, true);
}

// There is no tick: the filter works on data already held, so typing needs no pause before a call.
const PageOps RADIO_PAGE = {radio_open, radio_draw, radio_key};
