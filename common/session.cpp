// session: load, save, remove and mark logged out, with the path rules both programs use.
#include "common/session.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <jansson.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file.h"
#include "common/localfile.h"
#include "common/owned.h"
#include "common/str.h"

namespace {
void session_json_release(json_t *value)
{
    json_decref(value);
}
} // namespace

using SessionJson = OwnedPtr<json_t, session_json_release>;

bool session_dir_path(char *out, size_t size)
{
    char path[SESSION_DIR_PATH_MAX + 1];
    if (!file_user_dir("XDG_CONFIG_HOME", ".config", path, sizeof path) || !str_copy(out, size, path)) {
        str_copy(out, size, "");
        return false;
    }
    return true;
}

bool session_file_path(char *out, size_t size)
{
    char dir[SESSION_DIR_PATH_MAX + 1];
    char path[SESSION_FILE_PATH_MAX + 1];
    if (!session_dir_path(dir, sizeof dir) || !str_format(path, sizeof path, "%s/tui-session.json", dir) ||
        !str_copy(out, size, path)) {
        str_copy(out, size, "");
        return false;
    }
    return true;
}

namespace {
// Reads at most SESSION_FILE_READ_MAX bytes of the session file into buffer; returns the
// length or -1. The folder and the file must be the user's alone (note says otherwise).
long session_read_file(const char *dir, const char *path, char *buffer, SessionNote &note)
{
    switch (localfile_check_dir(dir)) {
    case LOCALFILE_OK:
        break;
    case LOCALFILE_REPAIRED:
        note = SESSION_NOTE_DIR_REPAIRED;
        break;
    case LOCALFILE_REFUSED:
        note = SESSION_NOTE_DIR_REFUSED;
        return -1;
    default:
        return -1;
    }
    LocalFileStatus status;
    OwnedFd fd = localfile_open_private(path, &status);
    if (!fd.valid()) {
        if (status == LOCALFILE_REFUSED)
            note = SESSION_NOTE_FILE_REFUSED;
        return -1;
    }
    return localfile_read_fd(fd.get(), buffer, SESSION_FILE_READ_MAX);
}

// The string member key of object, or "" when missing or not a string.
const char *session_member_text(const json_t *object, const char *key)
{
    const char *text = json_string_value(json_object_get(object, key));
    return text != nullptr ? text : "";
}
} // namespace

bool session_load(Session &out, SessionNote *note)
{
    session_wipe(out);
    SessionNote found = SESSION_NOTE_NONE;
    if (note != nullptr)
        *note = SESSION_NOTE_NONE;
    char dir[SESSION_DIR_PATH_MAX + 1];
    char path[SESSION_FILE_PATH_MAX + 1];
    if (!session_dir_path(dir, sizeof dir) || !session_file_path(path, sizeof path))
        return false;
    // The buffer holds the token for a moment: wiped before it goes.
    static_assert(SESSION_FILE_READ_MAX < 1024 * 1024);
    auto buffer = std::make_unique<char[]>(SESSION_FILE_READ_MAX);
    long length = session_read_file(dir, path, buffer.get(), found);
    if (note != nullptr)
        *note = found;
    SessionJson root;
    if (length > 0)
        root.reset(json_loadb(buffer.get(), static_cast<size_t>(length), 0, nullptr));
    explicit_bzero(buffer.get(), SESSION_FILE_READ_MAX);
    if (!json_is_object(root.get()))
        return false;

    // An origin that does not fit would be another origin.
    if (!str_copy(out.origin, session_member_text(root.get(), "origin")))
        str_copy(out.origin, "");
    if (!str_copy(out.token, session_member_text(root.get(), "token")))
        explicit_bzero(out.token, sizeof out.token);
    str_copy(out.user_id, session_member_text(root.get(), "userId"));
    str_copy(out.username, session_member_text(root.get(), "username"));
    out.logged_out = json_is_true(json_object_get(root.get(), "loggedOut"));

    // The parsed value holds the token too.
    json_t *token = json_object_get(root.get(), "token");
    if (json_is_string(token))
        explicit_bzero(const_cast<char *>(json_string_value(token)), json_string_length(token));

    if (out.origin[0] == '\0') {
        session_wipe(out);
        return false;
    }
    return true;
}

bool session_usable(const Session &session)
{
    return session.origin[0] != '\0' && session.token[0] != '\0' && !session.logged_out;
}

namespace {
// Creates the configuration directory and its parent (mode 0700); false when the folder
// cannot be used (another user's, or not a folder).
bool session_make_dirs(const char *dir)
{
    char parent[SESSION_DIR_PATH_MAX + 1];
    str_copy(parent, dir);
    char *slash = strrchr(parent, '/');
    if (slash != nullptr && slash != parent) {
        *slash = '\0';
        mkdir(parent, 0700);
    }
    LocalFileStatus status = localfile_make_dir(dir);
    return status == LOCALFILE_OK || status == LOCALFILE_REPAIRED;
}
} // namespace

bool session_save(const Session &session)
{
    char dir[SESSION_DIR_PATH_MAX + 1];
    char path[SESSION_FILE_PATH_MAX + 1];
    if (!session_dir_path(dir, sizeof dir) || !session_file_path(path, sizeof path))
        return false;

    SessionJson root(json_object());
    if (!root)
        return false;
    // Members in a fixed order: jansson keeps insertion order.
    bool built = json_object_set_new(root.get(), "origin", json_string(session.origin)) == 0 &&
                 json_object_set_new(root.get(), "token", json_string(session.token)) == 0 &&
                 json_object_set_new(root.get(), "userId", json_string(session.user_id)) == 0 &&
                 json_object_set_new(root.get(), "username", json_string(session.username)) == 0 &&
                 (!session.logged_out || json_object_set_new(root.get(), "loggedOut", json_true()) == 0);
    char *text = built ? json_dumps(root.get(), JSON_COMPACT | JSON_PRESERVE_ORDER) : nullptr;
    // Texts that are not valid UTF-8 make json_string fail: nothing is written then.
    json_t *token = json_object_get(root.get(), "token");
    if (json_is_string(token))
        explicit_bzero(const_cast<char *>(json_string_value(token)), json_string_length(token));
    if (text == nullptr)
        return false;
    size_t length = strlen(text);

    // The terminal client and the desktop program may save at the same moment: each
    // write has its own temporary file, so a rename never publishes a mix of both.
    bool saved = session_make_dirs(dir) && localfile_replace(path, text, length);
    explicit_bzero(text, length);
    free(text);
    return saved;
}

void session_remove()
{
    char path[SESSION_FILE_PATH_MAX + 1];
    if (session_file_path(path, sizeof path))
        unlink(path);
}

bool session_mark_logged_out(std::string_view origin)
{
    Session session;
    str_copy(session.origin, origin);
    session.logged_out = true;
    return session_save(session);
}

void session_wipe(Session &session)
{
    explicit_bzero(&session, sizeof session);
}
