// Cover URLs from the service (any text) and the origin they are resolved against,
// through the small-variant rewriting: the key always fits its 599 bytes, and the
// rewriting only ever touches the path, so the key keeps the scheme and host of the URL
// it came from (the origin's, for a root-relative path).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tui/artwork/artwork_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // "host\nurl": the origin is http:// and the host-name characters of the first line;
    // without a newline the whole input is the URL and the origin a fixed one.
    std::string_view input(reinterpret_cast<const char *>(data), size);
    size_t split = input.find('\n');
    std::string origin = "https://tunora.example";
    std::string_view url_text = input;
    if (split != std::string_view::npos) {
        origin = "http://";
        for (char c : input.substr(0, split))
            if (origin.size() < 64 && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':'))
                origin += c;
        url_text = input.substr(split + 1);
    }
    std::string url(url_text);
    if (url.find('\0') != std::string::npos)
        return 0;   // a C string ends at its first NUL anyway
    static const ArtworkHosts hosts = artwork_default_hosts();
    std::string key = artwork_rewrite(url.c_str(), origin, hosts);
    if (key.size() > ARTWORK_URL_SIZE - 1)
        std::abort();
    artwork_hash(key);

    bool root_relative = !url.empty() && url[0] == '/' && (url.size() < 2 || url[1] != '/');
    std::string full = root_relative ? origin + url : url;
    size_t scheme = full.find("://");
    if (key.empty() || scheme == std::string::npos)
        return 0;
    size_t path = full.find('/', scheme + 3);
    if (path != std::string::npos && key.compare(0, path, full, 0, path) != 0)
        std::abort();
    return 0;
}
