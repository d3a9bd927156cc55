// The session file another program wrote: whatever it holds, a load leaves every field
// terminated within its size, a loaded record has an origin, and a record read once
// reads the same after it is saved again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "common/session.h"

namespace {
char g_dir[] = "/tmp/tunora-session-fuzz-XXXXXX";

// The harness's own configuration folder goes when the fuzzer exits.
void remove_dir()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
}

std::string session_path()
{
    static std::string path;
    if (path.empty()) {
        char *dir = mkdtemp(g_dir);
        if (dir == nullptr)
            std::abort();
        atexit(remove_dir);
        setenv("XDG_CONFIG_HOME", dir, 1);
        char file[SESSION_FILE_PATH_MAX + 1];
        if (!session_file_path(file, sizeof file))
            std::abort();
        path = file;
        std::string folder = path.substr(0, path.rfind('/'));
        if (mkdir(folder.c_str(), 0700) != 0)
            std::abort();
    }
    return path;
}

bool terminated(const char *field, size_t size)
{
    return memchr(field, '\0', size) != nullptr;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = session_path();
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    fwrite(data, 1, size, f);
    fclose(f);

    Session first;
    if (!session_load(first))
        return 0;
    if (!terminated(first.origin, sizeof first.origin) || !terminated(first.token, sizeof first.token) ||
        !terminated(first.user_id, sizeof first.user_id) || !terminated(first.username, sizeof first.username))
        std::abort();
    if (first.origin[0] == '\0')
        std::abort();
    if (!session_save(first))
        std::abort();
    Session second;
    if (!session_load(second))
        std::abort();
    if (strcmp(first.origin, second.origin) != 0 || strcmp(first.token, second.token) != 0 ||
        strcmp(first.user_id, second.user_id) != 0 || strcmp(first.username, second.username) != 0 ||
        first.logged_out != second.logged_out)
        std::abort();
    session_wipe(first);
    session_wipe(second);
    return 0;
}
