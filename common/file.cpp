// file: whole-file replacement through a synced temporary file and a rename, and the
// checked read of a private file.
#include "common/file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/localfile.h"
#include "common/owned.h"
#include "common/str.h"

bool file_user_dir(const char *variable, const char *fallback, char *out, size_t size)
{
    char path[1024];
    const char *base = getenv(variable);
    const char *home = getenv("HOME");
    bool fitted;
    if (base != nullptr && base[0] == '/')
        fitted = str_format(path, sizeof path, "%s/tunora", base);
    else if (home != nullptr && home[0] != '\0')
        fitted = str_format(path, sizeof path, "%s/%s/tunora", home, fallback);
    else
        fitted = false;
    if (!fitted || !str_copy(out, size, path)) {
        str_copy(out, size, "");
        return false;
    }
    return true;
}

void file_make_private_dirs(const char *dir)
{
    char path[1024];
    if (!str_copy(path, dir))
        return;
    // Every missing folder on the way, from the top down (existing ones are left as
    // they are).
    for (char *p = path + 1; *p != '\0'; p++) {
        if (*p != '/')
            continue;
        *p = '\0';
        mkdir(path, 0700);
        *p = '/';
    }
    mkdir(path, 0700);
}

bool file_replace(const char *path, const char *data, size_t length)
{
    // One atomic write for every private file: the session store's.
    return localfile_replace(path, data, length);
}

bool file_read_private(const char *path, size_t max_bytes, std::string &out, bool *too_long)
{
    out.clear();
    if (too_long != nullptr)
        *too_long = false;
    // O_NOFOLLOW: a link put in place of the file is not read through.
    OwnedFd fd(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid())
        return false;
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    if (static_cast<unsigned long long>(info.st_size) > max_bytes) {
        if (too_long != nullptr)
            *too_long = true;
        return false;
    }
    out.resize(max_bytes + 1);
    size_t used = 0;
    while (used <= max_bytes) {
        ssize_t n = read(fd.get(), out.data() + used, max_bytes + 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.clear();
            return false;
        }
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
    }
    if (used > max_bytes) {
        // The file grew while it was read.
        out.clear();
        if (too_long != nullptr)
            *too_long = true;
        return false;
    }
    out.resize(used);
    return true;
}
