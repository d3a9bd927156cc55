// file: private files that are replaced whole and read back as untrusted input.
//
// The session file, the client's saved state and anything else a user could lose at
// any moment are written through file_replace: a fresh temporary file beside the target
// (created exclusively, so no link is followed), mode 0600 whatever the umask, every
// byte written and synced, then renamed over the target. A reader sees the old file or
// the new one, never a mix, and two writers never share a temporary file.
//
// file_read_private reads such a file back with a size limit and checks first that it is
// a regular file owned by this user and not writable by others; anything else is
// treated as no file. Every function is called from one thread at a time.
#pragma once

#include <cstddef>
#include <string>

// The program's folder under one of the user's base folders: "$variable/tunora" when
// that variable is an absolute path, else "$HOME/fallback/tunora" (fallback ".config",
// ".local/state", ".cache"). False, with out empty, when neither is set or the path does
// not fit (a cut path would name another folder).
bool file_user_dir(const char *variable, const char *fallback, char *out, size_t size);

// Creates dir and every missing folder above it with mode 0700 (errors are left to the
// open that follows).
void file_make_private_dirs(const char *dir);

// Writes length bytes of data to path as described above. On any failure the temporary
// file is removed, the old file is left as it was, and false is returned.
bool file_replace(const char *path, const char *data, size_t length);

// Reads at most max_bytes of path into out (cleared first). False when the file cannot
// be opened, is not a regular file, belongs to another user, is writable by group or
// others, or is longer than max_bytes; too_long (may be nullptr) tells the last case.
bool file_read_private(const char *path, size_t max_bytes, std::string &out, bool *too_long);
