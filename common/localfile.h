// localfile: the private files both programs keep in the user's configuration folder
// (the session file, the plug-ins and their settings), read and replaced safely.
//
// Reading: the file is opened without following a link and without blocking (a pipe or
// a device put at its name cannot hold the caller), then checked on the open descriptor:
// a regular file, owned by the user, writable by nobody else. Replacing: the bytes go to
// a fresh temporary file beside the target ("<file>.XXXXXX", created exclusively, so no
// planted link is followed and two writers never share one), mode 0600 whatever the
// umask, flushed to disk and renamed over the target; on any failure the temporary file
// is removed and the target is left as it was. Folders: a folder owned by another user
// is refused; one of the user's that others may write into has that access removed.
//
// Nothing here keeps state; every function may be called from any thread.
#pragma once

#include <cstddef>

#include "common/owned.h"

// What became of an open or a folder check.
enum LocalFileStatus {
    LOCALFILE_OK,
    LOCALFILE_MISSING,  // nothing at that name (or no configuration folder)
    LOCALFILE_REFUSED,  // not a regular file / folder, a link, another user's, or writable by others
    LOCALFILE_REPAIRED, // folders only: the user's folder was writable by others; it no longer is
    LOCALFILE_FAILED,   // could not be opened, checked or changed for another reason
};

// Opens path for reading when it is a regular file of the user that nobody else may
// write (the descriptor is non-blocking and close-on-exec). status (may be null) says
// why the descriptor is not valid.
OwnedFd localfile_open_private(const char *path, LocalFileStatus *status);

// Reads at most limit bytes of the open file into buffer; the count read, or -1.
long localfile_read_fd(int fd, char *buffer, size_t limit);

// Checks the folder at path (following a link to it): missing, refused when it is not a
// folder or belongs to another user, repaired when it was the user's and writable by
// group or others (chmod go-w), else OK.
LocalFileStatus localfile_check_dir(const char *path);

// Creates path with mode 0700 when it is missing (its parent must exist), then checks it
// as localfile_check_dir does.
LocalFileStatus localfile_make_dir(const char *path);

// Replaces path with the length bytes of data as described above; false on any failure.
bool localfile_replace(const char *path, const char *data, size_t length);
