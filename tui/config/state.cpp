// state: the saved state's JSON form, its file name and its reading and writing.
#include "tui/config/state.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "common/file.h"
#include "common/str.h"

namespace {
// Converts a SavedState to JSON and back, and keeps it in one file per account. Saving finds the
// path, encodes, then replaces the file; loading finds the path, checks that a file exists, reads
// it within a size limit and decodes it. The hash of origin and user id only picks the file name:
// decoding compares both again, so a hash collision or a copied file is not taken for this
// account's state. The version written here must match on reading, so raising it makes existing
// files be ignored.
constexpr int STATE_VERSION = 1;
} // namespace

// Unset fields are left out rather than written as -1, and state_decode turns a missing member
// back into the unset value.
std::string state_encode(const SavedState &state, const char *origin, const char *user_id)
{
    JsonPtr root = json_adopt(json_object());
    json_t *r = root.get();
    json_object_set_new(r, "version", json_integer(STATE_VERSION));
    json_object_set_new(r, "origin", json_string(origin));
    json_object_set_new(r, "userId", json_string(user_id));
    if (state.volume >= 0)
        json_object_set_new(r, "volume", json_integer(state.volume));
    // 0 means not muted and is omitted; reading accepts 1 to 100 and falls back to 0.
    if (state.mute_level > 0)
        json_object_set_new(r, "muteLevel", json_integer(state.mute_level));
    if (state.shuffle >= 0)
        json_object_set_new(r, "shuffle", json_boolean(state.shuffle != 0));
    if (state.repeat >= 0)
        json_object_set_new(r, "repeat", json_integer(state.repeat));
    if (state.panel >= 0)
        json_object_set_new(r, "panel", json_integer(state.panel));
    json_t *queue = state.queue.get();
    size_t count = json_array_size(queue);
    // Queue, current, position and label are written together or not at all, since an index
    // without its queue means nothing.
    if (json_is_array(queue) && count > 0 && state.current >= 0 && static_cast<size_t>(state.current) < count) {
        // A long queue keeps the entries around the current one.
        size_t first = 0;
        if (count > static_cast<size_t>(STATE_QUEUE_MAX)) {
            // Centres the window on the current entry, then pushes it back inside the queue. Of
            // 1200 entries with current 700, first is 450 and last 950; with current 1100, 850
            // would run past the end, so first becomes 700.
            size_t half = STATE_QUEUE_MAX / 2;
            first = static_cast<size_t>(state.current) > half ? static_cast<size_t>(state.current) - half : 0;
            if (first + STATE_QUEUE_MAX > count)
                first = count - STATE_QUEUE_MAX;
        }
        size_t last = std::min(count, first + STATE_QUEUE_MAX);
        // Appending takes a reference to each track, so the entries are shared with state.queue,
        // not copied. The array itself is handed over to the root below.
        json_t *saved = json_array();
        for (size_t i = first; i < last; i++)
            json_array_append(saved, json_array_get(queue, i));
        json_object_set_new(r, "queue", saved);
        // The index is relative to the saved window: 700 with first at 450 is written as 250.
        // first is at most current, so the subtraction cannot wrap.
        json_object_set_new(r, "current", json_integer(static_cast<json_int_t>(state.current - first)));
        json_object_set_new(r, "position", json_real(state.position > 0 ? state.position : 0));
        json_object_set_new(r, "label", json_string(state.label.c_str()));
    }
    // Null on failure, which becomes "" and makes state_save give up before it touches the disk.
    // The text is allocated by jansson and has to be freed.
    char *text = json_dumps(r, JSON_COMPACT | JSON_PRESERVE_ORDER);
    std::string out = text != nullptr ? text : "";
    free(text);
    return out;
}

namespace {
// An integer member within min..max, else fallback.
int state_int(const json_t *root, const char *key, int min, int max, int fallback)
{
    const json_t *value = json_object_get(root, key);
    if (!json_is_integer(value))
        return fallback;
    // The range is tested on the wide integer before the cast, so a huge number cannot wrap into a
    // valid one.
    json_int_t n = json_integer_value(value);
    return n >= min && n <= max ? static_cast<int>(n) : fallback;
}
} // namespace

bool state_decode(const std::string &text, const char *origin, const char *user_id, SavedState &out, char *error,
                  size_t size)
{
    // Cleared before any check, so a refusal leaves no fields from an earlier state.
    out = SavedState{};
    // A key given twice is an error, not a silent choice of one value. A parse failure gives null,
    // which the object test below also refuses.
    JsonPtr root = json_adopt(json_loadb(text.data(), text.size(), JSON_REJECT_DUPLICATES, nullptr));
    json_t *r = root.get();
    if (!json_is_object(r)) {
        str_copy(error, size, "état enregistré illisible");
        return false;
    }
    // A missing or non-integer version reads as -1 and is refused like a different one.
    if (state_int(r, "version", 1, 1000, -1) != STATE_VERSION) {
        str_copy(error, size, "état enregistré d'une autre version");
        return false;
    }
    const char *file_origin = json_string_value(json_object_get(r, "origin"));
    const char *file_user = json_string_value(json_object_get(r, "userId"));
    if (file_origin == nullptr || file_user == nullptr || strcmp(file_origin, origin) != 0 ||
        strcmp(file_user, user_id) != 0) {
        str_copy(error, size, "état enregistré d'un autre compte");
        return false;
    }
    // Each field stands alone: a volume of 150 becomes -1 while the rest still applies.
    out.volume = state_int(r, "volume", 0, 100, -1);
    out.mute_level = state_int(r, "muteLevel", 1, 100, 0);
    const json_t *shuffle = json_object_get(r, "shuffle");
    out.shuffle = json_is_boolean(shuffle) ? (json_is_true(shuffle) ? 1 : 0) : -1;
    out.repeat = state_int(r, "repeat", 0, 2, -1);
    out.panel = state_int(r, "panel", 0, 4, -1);

    // The queue only as a whole: an array of objects with a current entry inside it.
    json_t *queue = json_object_get(r, "queue");
    size_t count = json_array_size(queue);
    int current = state_int(r, "current", 0, STATE_QUEUE_MAX - 1, -1);
    bool objects = json_is_array(queue) && count > 0 && count <= static_cast<size_t>(STATE_QUEUE_MAX);
    // Stops at the first entry that is not an object; that drops the whole queue, but keeps the
    // volume and modes read above.
    for (size_t i = 0; objects && i < count; i++)
        objects = json_is_object(json_array_get(queue, i));
    if (objects && current >= 0 && static_cast<size_t>(current) < count) {
        // The array belongs to root, which is released on return, so out needs its own hold on it.
        out.queue = json_hold(queue);
        out.current = current;
        const json_t *position = json_object_get(r, "position");
        double seconds = json_is_number(position) ? json_number_value(position) : 0;
        // Anything not finite, not positive, or a day or longer starts the entry from the
        // beginning.
        out.position = std::isfinite(seconds) && seconds > 0 && seconds < 24 * 3600 ? seconds : 0;
        const char *label = json_string_value(json_object_get(r, "label"));
        out.label = label != nullptr ? label : "";
    }
    return true;
}

bool state_dir_path(char *out, size_t size)
{
    return file_user_dir("XDG_STATE_HOME", ".local/state", out, size);
}

namespace {
// FNV-1a over origin, a separator and the user id: the file name of an account.
uint64_t state_hash(const char *origin, const char *user_id)
{
    uint64_t hash = 1469598103934665603ULL;
    auto mix = [&](const char *text) {
        for (const char *p = text; *p != '\0'; p++) {
            // Without the cast, bytes above 127 would be sign-extended where char is signed and
            // give another file name.
            hash ^= static_cast<unsigned char>(*p);
            hash *= 1099511628211ULL;
        }
    };
    mix(origin);
    // Marks where origin ends, so that "ab" with "c" and "a" with "bc" are not hashed as the same
    // bytes. Any change to the hash renames the files, and states already saved would no longer be
    // found.
    hash ^= 0x0A;
    hash *= 1099511628211ULL;
    mix(user_id);
    return hash;
}
} // namespace

bool state_file_path(const char *origin, const char *user_id, char *out, size_t size)
{
    char dir[1024];
    char path[1100];
    if (!state_dir_path(dir, sizeof dir) ||
        !str_format(path, sizeof path, "%s/state-%016llx.json", dir,
                    static_cast<unsigned long long>(state_hash(origin, user_id))) ||
        !str_copy(out, size, path)) {
        str_copy(out, size, "");
        return false;
    }
    return true;
}

bool state_save(const SavedState &state, const char *origin, const char *user_id)
{
    char dir[1024];
    char path[1100];
    if (!state_dir_path(dir, sizeof dir) || !state_file_path(origin, user_id, path, sizeof path))
        return false;
    std::string text = state_encode(state, origin, user_id);
    if (text.empty())
        return false;
    // The result is not looked at: if the directory is still missing, file_replace decides the
    // outcome.
    file_make_private_dirs(dir);
    return file_replace(path, text.data(), text.size());
}

// error is written only along with STATE_IGNORED; for the other results it keeps the caller's
// content.
StateLoad state_load(const char *origin, const char *user_id, SavedState &out, char *error, size_t size)
{
    out = SavedState{};
    char path[1100];
    if (!state_file_path(origin, user_id, path, sizeof path))
        return STATE_NONE;
    // Separates "nothing saved yet" from a file that exists but is refused, which deserves a
    // message.
    if (access(path, F_OK) != 0)
        return STATE_NONE;
    std::string text;
    bool too_long = false;
    if (!file_read_private(path, STATE_FILE_MAX, text, &too_long)) {
        str_copy(error, size, too_long ? "état enregistré trop grand" : "état enregistré non sûr (propriétaire ou droits)");
        return STATE_IGNORED;
    }
    return state_decode(text, origin, user_id, out, error, size) ? STATE_LOADED : STATE_IGNORED;
}

void state_remove(const char *origin, const char *user_id)
{
    char path[1100];
    // A file that is already gone needs no handling, so the result of unlink is dropped.
    if (state_file_path(origin, user_id, path, sizeof path))
        unlink(path);
}
