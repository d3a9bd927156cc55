// localfile: checked opens, folder checks and the temporary-file-and-rename replace.
#include "common/localfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Group or others may write.
bool writable_by_others(mode_t mode)
{
    return (mode & (S_IWGRP | S_IWOTH)) != 0;
}
} // namespace

OwnedFd localfile_open_private(const char *path, LocalFileStatus *status)
{
    LocalFileStatus ignored;
    LocalFileStatus &why = status != nullptr ? *status : ignored;
    OwnedFd fd(open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        // O_NOFOLLOW reports a link as ELOOP.
        why = errno == ENOENT || errno == ENOTDIR ? LOCALFILE_MISSING
              : errno == ELOOP                    ? LOCALFILE_REFUSED
                                                  : LOCALFILE_FAILED;
        return fd;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
        why = LOCALFILE_FAILED;
        return OwnedFd();
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || writable_by_others(st.st_mode)) {
        why = LOCALFILE_REFUSED;
        return OwnedFd();
    }
    why = LOCALFILE_OK;
    return fd;
}

long localfile_read_fd(int fd, char *buffer, size_t limit)
{
    size_t used = 0;
    while (used < limit) {
        ssize_t n = read(fd, buffer + used, limit - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
    }
    return static_cast<long>(used);
}

LocalFileStatus localfile_check_dir(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return errno == ENOENT ? LOCALFILE_MISSING : LOCALFILE_FAILED;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return LOCALFILE_REFUSED;
    if (!writable_by_others(st.st_mode))
        return LOCALFILE_OK;
    // The mode is changed on the folder just checked (same inode, still the user's).
    OwnedFd fd(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat opened;
    if (!fd.valid() || fstat(fd.get(), &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev ||
        opened.st_uid != geteuid())
        return LOCALFILE_FAILED;
    if (fchmod(fd.get(), opened.st_mode & 07755 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH)) != 0)
        return LOCALFILE_FAILED;
    return LOCALFILE_REPAIRED;
}

LocalFileStatus localfile_make_dir(const char *path)
{
    if (mkdir(path, 0700) != 0 && errno != EEXIST)
        return LOCALFILE_FAILED;
    return localfile_check_dir(path);
}

namespace {
// Writes all of data to fd; false on an error or when nothing more can be written.
bool write_all(int fd, const char *data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}
} // namespace

bool localfile_replace(const char *path, const char *data, size_t length)
{
    std::string temp = std::string(path) + ".XXXXXX";
    // mkostemp creates the name exclusively (never through a link) with mode 0600.
    OwnedFd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid())
        return false;
    // The umask may have narrowed the mode; the file is 0600 exactly.
    bool saved = fchmod(fd.get(), 0600) == 0 && write_all(fd.get(), data, length) && fsync(fd.get()) == 0;
    saved = close(fd.release()) == 0 && saved;
    saved = saved && rename(temp.c_str(), path) == 0;
    if (!saved)
        unlink(temp.c_str());
    return saved;
}
