// session: the session file both programs share ("tui-session.json").
//
// The desktop application writes the file after a sign-in in its web page; the terminal
// client reads it to sign in without a password, deletes it when the service rejects the
// token, and rewrites it with "loggedOut": true after an explicit sign-out. The file lives
// in the user's configuration directory ($XDG_CONFIG_HOME/tunora when that variable is an
// absolute path, else $HOME/.config/tunora) and is always replaced through a temporary
// file and a rename, so a reader sees the old file or the new one, never a mix.
//
// The token is a secret: nothing here logs or prints it, the file and its directory are
// private to the user (0600 / 0700 whatever the umask), and session_wipe clears a record
// that held one. Every function is called from one thread at a time.
#pragma once

#include <cstddef>
#include <string_view>

constexpr size_t SESSION_ORIGIN_SIZE = 256; // at most 255 bytes of text
constexpr size_t SESSION_TOKEN_SIZE = 256;  // at most 255 bytes of text
constexpr size_t SESSION_USER_SIZE = 128;   // user id and user name: at most 127 bytes
constexpr size_t SESSION_DIR_PATH_MAX = 1023;
constexpr size_t SESSION_FILE_PATH_MAX = 1099;
// The reader stops after this many bytes; a longer file does not parse.
constexpr size_t SESSION_FILE_READ_MAX = 65535;

// The content of the session file. Plain record: whoever holds one owns it.
struct Session {
    char origin[SESSION_ORIGIN_SIZE] = "";  // service origin the token belongs to
    char token[SESSION_TOKEN_SIZE] = "";    // bearer token, "" in a logged-out file
    char user_id[SESSION_USER_SIZE] = "";   // "userId"
    char username[SESSION_USER_SIZE] = "";  // "username" (display name)
    bool logged_out = false;                // "loggedOut": true
};

// The configuration directory into out (size bytes). False when neither XDG_CONFIG_HOME
// (absolute) nor HOME (non-empty) gives one, or when the path would be longer than
// SESSION_DIR_PATH_MAX bytes.
bool session_dir_path(char *out, size_t size);
// The session file's path; same failures (limit SESSION_FILE_PATH_MAX bytes).
bool session_file_path(char *out, size_t size);

// What a load found wrong with the folder or the file, for the caller to tell the user.
enum SessionNote {
    SESSION_NOTE_NONE,
    SESSION_NOTE_DIR_REPAIRED, // the folder was writable by others; that access was removed
    SESSION_NOTE_DIR_REFUSED,  // the folder is another user's (or not a folder): no session
    SESSION_NOTE_FILE_REFUSED, // the file is not a regular file of the user's alone: ignored
};

// Reads the file into out (fields not in the file are left empty, out is cleared first).
// True only when the file holds a JSON object with a non-empty origin. An origin longer
// than 255 bytes fails the load; a token longer than 255 bytes is dropped (a cut token
// could only be rejected); user id and name are cut at a character boundary. Only a
// regular file owned by the user and writable by nobody else, in a folder of the user's,
// is read (never waiting on a pipe or device put in its place); note (may be null) says
// what was found wrong.
bool session_load(Session &out, SessionNote *note = nullptr);
// True when a loaded record may sign in: a token, and not logged out.
bool session_usable(const Session &session);

// Writes the record compactly ("origin", "token", "userId", "username", then
// "loggedOut": true only when set) through a fresh "<file>.XXXXXX" (mode 0600) and a
// rename over the file (localfile_replace); creates the directory (and its parent) with
// mode 0700 first, and writes nothing into a folder of another user's. On any failure
// the temporary file is removed and the old file is left as it was.
bool session_save(const Session &session);
// Deletes the session file (missing file or no directory: nothing happens).
void session_remove();
// Saves a record holding only origin and the logged-out flag.
bool session_mark_logged_out(std::string_view origin);

// Overwrites the whole record with zero bytes (it may hold a token).
void session_wipe(Session &session);
