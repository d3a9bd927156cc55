// queue: the play queue. One record, g_queue, owned by the UI thread. Every change of
// the track array or of the shuffle flag rebuilds the shuffle order; every start of a
// track goes through queue_play_current, which also closes the previous listening report
// and opens the next one. The player's end and error of a play are handled once each,
// recognised by the generation player_play returned for it.
#include "tui/playback/queue.h"

#include <cstdlib>
#include <cstring>
#include <string.h>
#include <utility>

#include "common/str.h"
#include "tui/net/api.h"
#include "tui/net/endpoint.h"
#include "tui/playback/playback_hooks.h"
#include "tui/playback/report.h"
#include "tui/playback/sleep_timer.h"

namespace {
// Longest stream address handed to the player.
constexpr size_t QUEUE_URL_SIZE = 2048;
// Tracks asked of autoplay, and how many recent tracks seed it.
constexpr int AUTOPLAY_LIMIT = 20;
constexpr int AUTOPLAY_SEEDS = 3;
// Below this position (seconds) "previous" goes back a track instead of restarting.
constexpr double PREVIOUS_RESTART_S = 3.0;
// Failures in a row skipped automatically before playback stops.
constexpr int MAX_AUTOMATIC_SKIPS = 2;

PlayQueue g_queue = [] {
    PlayQueue q{};
    q.current = -1;
    q.playing_index = -1;
    q.resume_index = -1;
    return q;
}(); // UI thread only

// Identifies the autoplay request still wanted; a start of any track or a new queue
// moves it on, so a late answer cannot take over what the user chose since.
uint64_t g_autoplay_ticket = 0; // UI thread only
} // namespace

const PlayQueue &queue_state()
{
    return g_queue;
}

int queue_length()
{
    return json_is_array(g_queue.tracks.get()) ? static_cast<int>(json_array_size(g_queue.tracks.get())) : 0;
}

namespace {
// Drops the autoplay request in flight, if any: its answer will be ignored.
void queue_cancel_autoplay()
{
    g_queue.autoplay_pending = false;
    g_autoplay_ticket++;
}

// Puts a new track array in place of the queue.
void queue_replace(JsonPtr tracks, const char *label)
{
    g_queue.tracks = std::move(tracks);
    g_queue.serial++;
    str_copy(g_queue.label, label != nullptr ? label : "");
    queue_cancel_autoplay();
}

// Makes track the queue's current record (what the bar, the reports and the bus show).
void queue_take_track(json_t *track)
{
    track_release(g_queue.track);
    if (!track_parse(track, g_queue.track)) {
        // A track without an id still plays what it can (and fails in the player).
        g_queue.track.title = json_get_text(track, "title");
        g_queue.track.artist = json_get_text(track, "artist");
        g_queue.track.album = json_get_text(track, "album");
        g_queue.track.duration_ms = track_duration_ms(track);
        g_queue.track.source = json_hold(track);
    }
    g_queue.has_track = true;
    g_queue.live = json_is_true(json_object_get(track, "live"));
}

// Plays the element at the current index: the player, the listening reports and the
// terminal title all move to it.
void queue_play_current()
{
    json_t *track = json_array_get(g_queue.tracks.get(), static_cast<size_t>(g_queue.current));
    if (g_queue.current < 0 || track == nullptr)
        return;
    queue_cancel_autoplay();
    queue_take_track(track);

    char url[QUEUE_URL_SIZE];
    track_stream_url(track, url, sizeof url);
    char token[API_TOKEN_MAX + 1];
    api_copy_token(token, sizeof token);
    g_queue.generation = player_play(url, token, json_get_int(track, "durationMs"));
    explicit_bzero(token, sizeof token);
    // A restored queue starts its current track where the last run left it.
    if (g_queue.resume_index == g_queue.current && g_queue.resume_position > 0)
        player_seek(g_queue.resume_position);
    g_queue.resume_index = -1;
    g_queue.resume_position = 0;
    g_queue.playing_index = g_queue.current;

    report_set_current(g_queue.track.source.get(), g_queue.generation);
    report_play_finish(false);
    if (track_is_catalogue(track))
        report_play_start(track, g_queue.generation);
    playback_track_changed();
}

// Plays the track at position pos of the shuffle order.
void queue_play_order(size_t pos)
{
    g_queue.order_pos = pos;
    g_queue.current = g_queue.order[pos];
    queue_play_current();
}

// True while the shuffle order matches the queue.
bool queue_order_valid()
{
    return g_queue.shuffle && !g_queue.order.empty() && g_queue.order.size() == static_cast<size_t>(queue_length());
}
} // namespace

void queue_reshuffle()
{
    g_queue.order.clear();
    g_queue.order_pos = 0;
    int n = queue_length();
    if (!g_queue.shuffle || n == 0)
        return;
    g_queue.order.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        g_queue.order[static_cast<size_t>(i)] = i;
    for (int i = n - 1; i >= 1; i--)
        std::swap(g_queue.order[static_cast<size_t>(i)], g_queue.order[static_cast<size_t>(rand() % (i + 1))]);
    for (size_t i = 0; i < g_queue.order.size(); i++) {
        if (g_queue.order[i] == g_queue.current) {
            std::swap(g_queue.order[i], g_queue.order[0]);
            break;
        }
    }
}

namespace {
// The view array of queue_play_order_view and what it was built from (UI thread only).
struct {
    JsonPtr array;
    json_t *tracks = nullptr;
    size_t size = 0;
    uint32_t serial = 0;
    std::vector<int32_t> order;
} g_view;
} // namespace

void queue_play_list(json_t *list, int index, const char *label)
{
    if (!json_is_array(list) || index < 0 || static_cast<size_t>(index) >= json_array_size(list))
        return;
    // A row of the play-order view: that position of the shuffle order.
    if (list == g_view.array.get() && list != g_queue.tracks.get()) {
        if (!queue_order_valid() || static_cast<size_t>(index) >= g_queue.order.size())
            return;
        g_queue.error_count = 0;
        queue_play_order(static_cast<size_t>(index));
        return;
    }
    if (list != g_queue.tracks.get()) {
        JsonPtr tracks = json_adopt(json_array());
        for (size_t i = 0; i < json_array_size(list); i++) {
            json_t *element = json_array_get(list, i);
            if (element == nullptr)
                break;
            json_array_append(tracks.get(), element);
        }
        queue_replace(std::move(tracks), label);
    }
    g_queue.current = index;
    g_queue.error_count = 0;
    queue_reshuffle();
    queue_play_current();
}

void queue_shuffle_play(json_t *list, const char *label)
{
    if (!json_is_array(list) || json_array_size(list) == 0)
        return;
    g_queue.shuffle = true;
    queue_play_list(list, rand() % static_cast<int>(json_array_size(list)), label);
}

void queue_play_track(json_t *track)
{
    if (track == nullptr)
        return;
    JsonPtr list = json_adopt(json_array());
    json_array_append(list.get(), track);
    queue_play_list(list.get(), 0, json_get_text(track, "title"));
}

void queue_play_stream(const json_t *item, const char *path, bool live)
{
    if (!json_is_object(item))
        return;
    JsonPtr copy = json_adopt(json_deep_copy(item));
    if (copy == nullptr)
        return;
    json_object_set_new(copy.get(), "streamUrl", json_string(path != nullptr ? path : ""));
    if (live)
        json_object_set_new(copy.get(), "live", json_true());
    queue_play_track(copy.get());
}

void queue_play_friend(const json_t *entry)
{
    json_t *track = json_object_get(entry, "nowPlaying");
    if (!json_is_object(track))
        track = json_object_get(entry, "lastTrack");
    if (json_is_object(track) && json_get_text(track, "id")[0] != '\0')
        queue_play_track(track);
}

void queue_add(json_t *track)
{
    if (track == nullptr)
        return;
    if (!json_is_array(g_queue.tracks.get()))
        queue_replace(json_adopt(json_array()), "");
    json_array_append(g_queue.tracks.get(), track);
    bool start = !g_queue.has_track;
    // The new track becomes current before the order is drawn, so that it leads it.
    if (start)
        g_queue.current = queue_length() - 1;
    if (g_queue.shuffle)
        queue_reshuffle();
    playback_messagef(PLAYBACK_INFO, "Ajouté à la file : %s", json_get_text(track, "title"));
    if (start)
        queue_play_current();
}

void queue_play_next(json_t *track)
{
    if (track == nullptr)
        return;
    if (!json_is_array(g_queue.tracks.get()) || !g_queue.has_track || g_queue.current < 0 ||
        g_queue.current >= queue_length()) {
        queue_add(track);
        return;
    }
    int at = g_queue.current + 1;
    json_array_insert(g_queue.tracks.get(), static_cast<size_t>(at), track);
    if (g_queue.shuffle) {
        queue_reshuffle();
        // "Up next" holds with shuffle too: the inserted track follows the current one.
        for (size_t i = 1; i < g_queue.order.size(); i++) {
            if (g_queue.order[i] == at) {
                std::swap(g_queue.order[i], g_queue.order[1]);
                break;
            }
        }
    }
    playback_messagef(PLAYBACK_INFO, "À suivre : %s", json_get_text(track, "title"));
}

void queue_next(bool by_user)
{
    int n = queue_length();
    if (n == 0)
        return;
    if (!by_user && g_queue.repeat == REPEAT_TRACK) {
        queue_play_current();
        return;
    }
    if (queue_order_valid()) {
        if (g_queue.order_pos + 1 < static_cast<size_t>(n)) {
            queue_play_order(g_queue.order_pos + 1);
            return;
        }
        if (g_queue.repeat == REPEAT_QUEUE) {
            queue_reshuffle();
            queue_play_order(n > 1 ? 1 : 0);
            return;
        }
        if (g_queue.autoplay_pending) {
            player_stop();
            return;
        }
    } else {
        if (g_queue.current + 1 < n) {
            g_queue.current++;
            queue_play_current();
            return;
        }
        if (g_queue.repeat == REPEAT_QUEUE) {
            g_queue.current = 0;
            queue_play_current();
            return;
        }
        if (g_queue.live || g_queue.autoplay_pending) {
            player_stop();
            return;
        }
    }
    queue_autoplay();
}

void queue_previous()
{
    PlayerStatus status{};
    player_snapshot(&status);
    int n = queue_length();
    if (status.position > PREVIOUS_RESTART_S || n == 0) {
        // A finished or failed play can no longer seek: it starts again instead.
        if (n > 0 && status.state != PLAYER_LOADING && status.state != PLAYER_PLAYING &&
            status.state != PLAYER_PAUSED && g_queue.has_track)
            queue_play_current();
        else
            player_seek(0);
        return;
    }
    if (queue_order_valid()) {
        if (g_queue.order_pos > 0)
            g_queue.order_pos--;
        g_queue.current = g_queue.order[g_queue.order_pos];
    } else if (g_queue.current > 0) {
        g_queue.current--;
    }
    queue_play_current();
}

void queue_play_pause()
{
    PlayerStatus status{};
    player_snapshot(&status);
    if (status.state == PLAYER_LOADING || status.state == PLAYER_PLAYING || status.state == PLAYER_PAUSED)
        player_toggle_pause();
    else if (g_queue.has_track)
        queue_play_current();
}

void queue_set_shuffle(bool on)
{
    g_queue.shuffle = on;
    queue_reshuffle();
}

void queue_set_repeat(RepeatMode mode)
{
    g_queue.repeat = mode;
}

void queue_toggle_shuffle()
{
    queue_set_shuffle(!g_queue.shuffle);
    playback_message(g_queue.shuffle ? "Lecture aléatoire activée" : "Lecture aléatoire désactivée", PLAYBACK_INFO);
}

void queue_cycle_repeat()
{
    static constexpr const char *MESSAGES[] = {"Répétition désactivée", "Répéter la file", "Répéter le titre"};
    queue_set_repeat(static_cast<RepeatMode>((g_queue.repeat + 1) % 3));
    playback_message(MESSAGES[g_queue.repeat], PLAYBACK_INFO);
}

namespace {
// Completion of the autoplay request: the similar tracks join the queue and the first
// of them plays.
void queue_autoplay_done(const ApiResponse &response)
{
    if (!g_queue.autoplay_pending || response.context.generation != g_autoplay_ticket)
        return;
    g_queue.autoplay_pending = false;
    json_t *list = response.answer;
    if (!json_is_array(list))
        list = json_object_get(response.answer, "tracks");
    if (!json_is_array(list) || !json_is_array(g_queue.tracks.get())) {
        if (response.session_ended)
            return;
        player_stop();
        return;
    }
    int first = queue_length();
    for (size_t i = 0; i < json_array_size(list); i++) {
        json_t *track = json_array_get(list, i);
        if (!json_is_object(track))
            continue;
        json_t *copy = json_deep_copy(track);
        json_object_set_new(copy, "autoplay", json_true());
        json_array_append_new(g_queue.tracks.get(), copy);
    }
    if (queue_length() == first) {
        player_stop();
        return;
    }
    g_queue.current = first;
    queue_reshuffle();
    queue_play_current();
    playback_message("Lecture automatique : des titres dans la même veine", PLAYBACK_INFO);
}
} // namespace

void queue_autoplay()
{
    json_t *tracks = g_queue.tracks.get();
    if (!json_is_array(tracks)) {
        player_stop();
        return;
    }
    JsonPtr seeds = json_adopt(json_array());
    for (int i = g_queue.current; i >= 0 && json_array_size(seeds.get()) < AUTOPLAY_SEEDS; i--) {
        json_t *track = json_array_get(tracks, static_cast<size_t>(i));
        if (track_is_video(track))
            json_array_append_new(seeds.get(), json_string(json_get_text(track, "id")));
    }
    if (json_array_size(seeds.get()) == 0) {
        player_stop();
        return;
    }
    JsonPtr exclude = json_adopt(json_array());
    for (size_t i = 0; i < json_array_size(tracks); i++) {
        json_t *track = json_array_get(tracks, i);
        if (track_is_video(track))
            json_array_append_new(exclude.get(), json_string(json_get_text(track, "id")));
    }
    JsonPtr body = json_adopt(json_object());
    json_object_set_new(body.get(), "seeds", seeds.release());
    json_object_set_new(body.get(), "exclude", exclude.release());
    json_object_set_new(body.get(), "limit", json_integer(AUTOPLAY_LIMIT));
    queue_cancel_autoplay();
    g_queue.autoplay_pending = true;
    ApiContext context;
    context.generation = g_autoplay_ticket;
    endpoint_submit(EP_RADIO_AUTOPLAY, {}, std::move(body), queue_autoplay_done, std::move(context));
}

void queue_on_player(const PlayerStatus &status)
{
    bool current = status.generation == g_queue.generation;
    if (current && status.state == PLAYER_PLAYING) {
        g_queue.error_count = 0;
        return;
    }
    if (!current || status.generation == g_queue.handled_generation ||
        (status.state != PLAYER_ENDED && status.state != PLAYER_ERROR))
        return;
    g_queue.handled_generation = status.generation;
    if (status.state == PLAYER_ENDED) {
        if (!sleep_timer_take_end_of_track())
            queue_next(false);
        return;
    }
    if (status.http_status == 401 && !api_check_session(401))
        return;
    playback_message(status.error, PLAYBACK_ERROR);
    g_queue.error_count++;
    // A failed track is skipped, never replayed, whatever the repeat mode.
    if (g_queue.error_count <= MAX_AUTOMATIC_SKIPS && queue_length() > 1 && !g_queue.live)
        queue_next(true);
}

json_t *queue_play_order_view()
{
    json_t *tracks = g_queue.tracks.get();
    if (!queue_order_valid())
        return tracks;
    size_t size = json_array_size(tracks);
    if (g_view.array && g_view.tracks == tracks && g_view.size == size && g_view.serial == g_queue.serial &&
        g_view.order == g_queue.order)
        return g_view.array.get();
    g_view.array = json_adopt(json_array());
    for (int32_t index : g_queue.order)
        json_array_append(g_view.array.get(), json_array_get(tracks, static_cast<size_t>(index)));
    g_view.tracks = tracks;
    g_view.size = size;
    g_view.serial = g_queue.serial;
    g_view.order = g_queue.order;
    return g_view.array.get();
}

int queue_row_index(int row)
{
    if (row < 0 || row >= queue_length())
        return -1;
    return queue_order_valid() ? g_queue.order[static_cast<size_t>(row)] : row;
}

int queue_current_row()
{
    if (g_queue.current < 0 || g_queue.current >= queue_length())
        return -1;
    return queue_order_valid() ? static_cast<int>(g_queue.order_pos) : g_queue.current;
}

namespace {
// Keeps the entries whose keep flag is set, in their order; the current index, the
// playing index and the shuffle order follow their tracks.
void queue_keep_only(const std::vector<bool> &keep)
{
    json_t *tracks = g_queue.tracks.get();
    int n = queue_length();
    std::vector<int32_t> moved(static_cast<size_t>(n), -1);
    std::vector<json_t *> kept;
    for (int i = 0; i < n; i++) {
        if (!keep[static_cast<size_t>(i)])
            continue;
        moved[static_cast<size_t>(i)] = static_cast<int32_t>(kept.size());
        kept.push_back(json_incref(json_array_get(tracks, static_cast<size_t>(i))));
    }
    json_array_clear(tracks);
    for (json_t *track : kept)
        json_array_append_new(tracks, track);
    auto remap = [&](int32_t index) { return index >= 0 && index < n ? moved[static_cast<size_t>(index)] : -1; };
    g_queue.current = remap(g_queue.current);
    g_queue.playing_index = remap(g_queue.playing_index);
    g_queue.resume_index = remap(g_queue.resume_index);
    if (!g_queue.order.empty() && g_queue.order.size() == static_cast<size_t>(n)) {
        std::vector<int32_t> order;
        size_t position = 0;
        for (int32_t index : g_queue.order) {
            int32_t now = remap(index);
            if (now < 0)
                continue;
            if (now == g_queue.current)
                position = order.size();
            order.push_back(now);
        }
        g_queue.order = std::move(order);
        g_queue.order_pos = position;
    }
    g_queue.serial++;
}
} // namespace

bool queue_remove_row(int row)
{
    int index = queue_row_index(row);
    if (index < 0)
        return false;
    if (index == g_queue.current && g_queue.has_track) {
        playback_message("Le titre en cours reste dans la file", PLAYBACK_INFO);
        return false;
    }
    char title[200];
    str_copy(title, json_get_text(json_array_get(g_queue.tracks.get(), static_cast<size_t>(index)), "title"));
    std::vector<bool> keep(static_cast<size_t>(queue_length()), true);
    keep[static_cast<size_t>(index)] = false;
    queue_keep_only(keep);
    playback_messagef(PLAYBACK_INFO, "Retiré de la file : %s", title);
    return true;
}

int queue_move_row(int row, int delta)
{
    int n = queue_length();
    int target = row + delta;
    if (row < 0 || row >= n || target < 0 || target >= n || delta == 0)
        return row;
    if (queue_order_valid()) {
        std::swap(g_queue.order[static_cast<size_t>(row)], g_queue.order[static_cast<size_t>(target)]);
        if (g_queue.order_pos == static_cast<size_t>(row))
            g_queue.order_pos = static_cast<size_t>(target);
        else if (g_queue.order_pos == static_cast<size_t>(target))
            g_queue.order_pos = static_cast<size_t>(row);
        return target;
    }
    json_t *tracks = g_queue.tracks.get();
    json_t *a = json_incref(json_array_get(tracks, static_cast<size_t>(row)));
    json_t *b = json_incref(json_array_get(tracks, static_cast<size_t>(target)));
    json_array_set_new(tracks, static_cast<size_t>(row), b);
    json_array_set_new(tracks, static_cast<size_t>(target), a);
    auto swapped = [&](int32_t index) { return index == row ? target : index == target ? row : index; };
    g_queue.current = swapped(g_queue.current);
    g_queue.playing_index = swapped(g_queue.playing_index);
    g_queue.resume_index = swapped(g_queue.resume_index);
    g_queue.serial++;
    return target;
}

int queue_upcoming_count()
{
    int row = queue_current_row();
    return row < 0 ? 0 : queue_length() - row - 1;
}

int queue_clear_upcoming()
{
    int row = queue_current_row();
    int n = queue_length();
    if (row < 0 || row + 1 >= n)
        return 0;
    std::vector<bool> keep(static_cast<size_t>(n), true);
    for (int r = row + 1; r < n; r++)
        keep[static_cast<size_t>(queue_row_index(r))] = false;
    queue_keep_only(keep);
    queue_cancel_autoplay();
    return n - queue_length();
}

void queue_restore(JsonPtr tracks, int current, const char *label, double position)
{
    if (!json_is_array(tracks.get()) || current < 0 || static_cast<size_t>(current) >= json_array_size(tracks.get()))
        return;
    queue_replace(std::move(tracks), label);
    g_queue.current = current;
    g_queue.error_count = 0;
    json_t *track = json_array_get(g_queue.tracks.get(), static_cast<size_t>(current));
    queue_take_track(track);
    g_queue.playing_index = current;
    // Nothing is played: the generation of the last play is left as handled.
    g_queue.handled_generation = g_queue.generation;
    g_queue.resume_index = current;
    g_queue.resume_position = position > 0 && !g_queue.live ? position : 0;
    queue_reshuffle();
    report_set_current(g_queue.track.source.get(), g_queue.generation);
    playback_track_changed();
}

void queue_clear_current()
{
    queue_cancel_autoplay();
    track_release(g_queue.track);
    g_queue.has_track = false;
    g_queue.live = false;
    g_queue.current = -1;
    g_queue.playing_index = -1;
    report_set_current(nullptr, g_queue.generation);
    playback_track_changed();
}

void queue_release()
{
    queue_clear_current();
    g_queue.resume_index = -1;
    g_queue.resume_position = 0;
    g_view = {};
    g_queue.tracks.reset();
    g_queue.serial++;
    g_queue.label[0] = '\0';
    g_queue.order.clear();
    g_queue.order_pos = 0;
    g_queue.error_count = 0;
}
