// persist: reading tui.conf at start-up, and bringing back and keeping the account's
// state (volume, shuffle, repeat, side panel, queue and position).
#include "tui/shell/persist.h"

#include <cmath>
#include <string>

#include "common/str.h"
#include "tui/config/state.h"
#include "tui/net/api.h"
#include "tui/playback/player.h"
#include "tui/playback/queue.h"
#include "tui/model/account.h"
#include "tui/model/clock.h"
#include "tui/shell/player_bar.h"
#include "tui/shell/side_panel.h"
#include "tui/model/toast.h"
#include "tui/ui/command.h"

namespace {
// What this module keeps (UI thread only).
struct PersistState {
    Config config;
    bool errors_shown = false;   // the configuration's errors go out once per run
    bool active = false;         // a signed-in account whose state is kept
    std::string origin;          // the account whose state is kept
    std::string user_id;
    std::string saved_key;       // what the last save (or restore) held, in short
    int64_t saved_ms = 0;        // when it was written
    bool pending = false;        // the state changed since
    std::string message;         // said at the next turn (the sign-in greets first)
    bool message_error = false;
};

PersistState g_persist;
} // namespace

void persist_start()
{
    g_persist.config = config_load();
    for (const ConfigBinding &binding : g_persist.config.bindings) {
        char error[200];
        if (!command_bind(binding.action.c_str(), binding.keys.c_str(), error, sizeof error))
            g_persist.config.errors.push_back({binding.line, error});
    }
}

const Config &persist_config()
{
    return g_persist.config;
}

namespace {
// The state as it is now.
SavedState persist_collect()
{
    SavedState state;
    const PlayQueue &queue = queue_state();
    state.mute_level = player_bar_mute_level();
    state.volume = player_get_volume();
    state.shuffle = queue.shuffle ? 1 : 0;
    state.repeat = queue.repeat;
    state.panel = g_side_panel.mode;
    // A live station has no position to come back to, and a queue built by a station
    // alone is not worth bringing back.
    if (queue.has_track && !queue.live && json_is_array(queue.tracks.get())) {
        state.queue = json_hold(queue.tracks.get());
        state.current = queue.current;
        PlayerStatus status{};
        player_snapshot(&status);
        bool ours = status.generation == queue.generation;
        if (ours && (status.state == PLAYER_PLAYING || status.state == PLAYER_PAUSED || status.state == PLAYER_LOADING))
            state.position = status.position;
        else if (queue.resume_index == queue.current)
            state.position = queue.resume_position;
        state.label = queue.label;
    }
    return state;
}

// A short text that changes whenever what would be saved changes (the position to the
// second).
std::string persist_key(const SavedState &state)
{
    const PlayQueue &queue = queue_state();
    char key[200];
    str_format(key, sizeof key, "%d/%d/%d/%d/%d/%u/%d/%d/%zu/%.0f", state.volume, state.mute_level, state.shuffle,
               state.repeat, state.panel, queue.serial, queue_length(), state.current, queue.order_pos,
               std::floor(state.position));
    return key;
}

void persist_save_now(int64_t now_ms)
{
    if (!g_persist.active)
        return;
    SavedState state = persist_collect();
    g_persist.saved_key = persist_key(state);
    g_persist.saved_ms = now_ms;
    g_persist.pending = false;
    state_save(state, g_persist.origin.c_str(), g_persist.user_id.c_str());
}

// Puts a loaded state in place: nothing starts playing.
void persist_apply(SavedState &state)
{
    if (state.volume >= 0)
        player_set_volume(state.volume);
    if (state.mute_level > 0 && state.volume == 0)
        player_bar_set_muted(state.mute_level);
    if (state.volume >= 0)
        g_account.keep_volume = true;
    if (state.shuffle >= 0)
        queue_set_shuffle(state.shuffle != 0);
    if (state.repeat >= 0)
        queue_set_repeat(static_cast<RepeatMode>(state.repeat));
    if (state.queue)
        queue_restore(std::move(state.queue), state.current, state.label.c_str(), state.position);
    if (state.panel > 0)
        side_panel_open(state.panel);
}
} // namespace

void persist_signed_in()
{
    g_persist.active = true;
    g_persist.origin = api_origin();
    g_persist.user_id = g_account.user_id;
    g_persist.pending = false;
    std::string summary = config_errors_summary(g_persist.config);
    g_persist.message.clear();
    if (!g_persist.errors_shown && !summary.empty()) {
        g_persist.errors_shown = true;
        g_persist.message = summary;
        g_persist.message_error = true;
    }
    if (g_persist.config.restore_state && g_account.user_id[0] != '\0') {
        SavedState state;
        char error[200] = "";
        StateLoad loaded = state_load(g_persist.origin.c_str(), g_persist.user_id.c_str(), state, error, sizeof error);
        if (loaded == STATE_LOADED) {
            persist_apply(state);
        } else if (loaded == STATE_IGNORED) {
            char message[300];
            str_format(message, sizeof message, "État précédent ignoré : %s", error);
            g_persist.message = message;
            g_persist.message_error = true;
        }
    }
    g_persist.saved_key = persist_key(persist_collect());
    g_persist.saved_ms = clock_now_ms();
}

void persist_tick(int64_t now_ms)
{
    if (!g_persist.active || !account_signed_in())
        return;
    if (!g_persist.message.empty()) {
        toast_show(g_persist.message.c_str(), g_persist.message_error ? TOAST_ERROR : TOAST_INFO);
        g_persist.message.clear();
    }
    if (!g_persist.pending) {
        if (persist_key(persist_collect()) == g_persist.saved_key)
            return;
        g_persist.pending = true;
    }
    if (now_ms - g_persist.saved_ms >= PERSIST_SAVE_INTERVAL_MS)
        persist_save_now(now_ms);
}

int64_t persist_due_ms()
{
    return g_persist.active && g_persist.pending ? g_persist.saved_ms + PERSIST_SAVE_INTERVAL_MS : 0;
}

void persist_exit()
{
    if (g_persist.active && account_signed_in())
        persist_save_now(clock_now_ms());
}

void persist_forget()
{
    if (!g_persist.active)
        return;
    state_remove(g_persist.origin.c_str(), g_persist.user_id.c_str());
    g_persist.active = false;
    g_persist.pending = false;
}
