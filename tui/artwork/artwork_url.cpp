// artwork_url: from the cover URL a page holds to the URL the cache fetches and keys on.
//
// Root-relative paths are resolved against the server origin; covers on the known image
// hosts are then asked for in a small variant (120 or 200 pixels, or the medium video
// thumbnail), so that a loader never downloads a full-size original. The host names are
// build settings (see CMakeLists.txt); tests replace them with artwork_set_hosts.
#include "tui/artwork/artwork_internal.h"

#include <cctype>

#ifndef TUNORA_ARTWORK_PLATFORM_HOSTS
#define TUNORA_ARTWORK_PLATFORM_HOSTS ""
#endif
#ifndef TUNORA_ARTWORK_VIDEO_THUMB_HOSTS
#define TUNORA_ARTWORK_VIDEO_THUMB_HOSTS ""
#endif
#ifndef TUNORA_ARTWORK_AUDIO_CDN_HOSTS
#define TUNORA_ARTWORK_AUDIO_CDN_HOSTS ""
#endif
#ifndef TUNORA_ARTWORK_STORE_CDN_HOSTS
#define TUNORA_ARTWORK_STORE_CDN_HOSTS ""
#endif

namespace {

// Longest key: the URL buffer less its terminator.
constexpr size_t KEY_MAX = ARTWORK_URL_SIZE - 1;

constexpr std::string_view PLATFORM_SUFFIX = "=w120-h120-l90-rj";
constexpr std::string_view VIDEO_MARKERS[] = {"/maxresdefault.", "/sddefault.", "/hqdefault.",
                                              "/mqdefault.", "/default."};
constexpr std::string_view VIDEO_MEDIUM = "/mqdefault.jpg";
constexpr std::string_view AUDIO_MARKERS[] = {"-original.", "-t500x500.", "-large.", "-crop."};
constexpr std::string_view AUDIO_SMALL = "-t200x200.";
constexpr std::string_view STORE_SMALL = "200x200bb";

// Offset of the "/" that starts url's path (after the scheme and host), or npos.
size_t path_start(std::string_view url)
{
    size_t scheme = url.find("://");
    return url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
}

// Bounds [*begin, *end) of the last segment of url's path (query and fragment excluded);
// false when url has no path (no "/" after the host).
bool last_segment(std::string_view url, size_t *begin, size_t *end)
{
    size_t path = path_start(url);
    if (path == std::string_view::npos)
        return false;
    size_t stop = url.find_first_of("?#", path);
    *end = stop == std::string_view::npos ? url.size() : stop;
    *begin = url.rfind('/', *end - 1) + 1;
    return true;
}

// Lower-cased host name of url, without user information and port.
std::string host_of(std::string_view url)
{
    size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return {};
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    size_t at = rest.rfind('@');
    if (at != std::string_view::npos)
        rest = rest.substr(at + 1);
    rest = rest.substr(0, rest.find(':'));
    std::string host(rest);
    for (char &c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host;
}

// True when host contains one of the comma-separated, non-empty fragments of list.
bool host_matches(const std::string &host, std::string_view list)
{
    if (host.empty())
        return false;
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        if (!item.empty() && host.find(item) != std::string::npos)
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// Platform image: the size parameters of the last path segment become 120 x 120.
std::string platform_small(const std::string &url)
{
    size_t segment, end;
    if (!last_segment(url, &segment, &end))
        return url;
    size_t eq = url.find('=', segment);
    size_t cut = eq != std::string::npos && eq < end ? eq : end;
    std::string small = url.substr(0, cut);
    small += PLATFORM_SUFFIX;
    return small.size() <= KEY_MAX ? small : url;
}

// Video thumbnail: the medium thumbnail of the same video, without query or fragment
// (the markers are looked for in the path, never in the host).
std::string video_small(const std::string &url)
{
    size_t path = path_start(url);
    if (path == std::string::npos)
        return url;
    for (std::string_view marker : VIDEO_MARKERS) {
        size_t at = url.find(marker, path);
        if (at == std::string::npos)
            continue;
        std::string cut = url.substr(0, url.find_first_of("?#", at));
        std::string small = cut.substr(0, at);
        small += VIDEO_MEDIUM;
        return small.size() <= KEY_MAX ? small : cut;
    }
    return url;
}

// Audio platform image: the 200 x 200 variant instead of a larger one (path only).
std::string audio_small(const std::string &url)
{
    size_t path = path_start(url);
    if (path == std::string::npos)
        return url;
    for (std::string_view marker : AUDIO_MARKERS) {
        size_t at = url.find(marker, path);
        if (at == std::string::npos)
            continue;
        std::string small = url;
        small.replace(at, marker.size(), AUDIO_SMALL);
        return small.size() <= KEY_MAX ? small : url;
    }
    return url;
}

// Music store artwork: a "600x600bb.jpg" last segment becomes "200x200bb.jpg".
std::string store_small(const std::string &url)
{
    size_t segment, end;
    if (!last_segment(url, &segment, &end))
        return url;
    if (segment >= end || !std::isdigit(static_cast<unsigned char>(url[segment])))
        return url;
    size_t bb = url.find("bb.", segment);
    if (bb == std::string::npos || bb + 3 > end)
        return url;
    std::string small = url.substr(0, segment);
    small += STORE_SMALL;
    small += url.substr(bb + 2);
    return small.size() <= KEY_MAX ? small : url;
}

} // namespace

// The hosts the build was configured with.
ArtworkHosts artwork_default_hosts()
{
    return {TUNORA_ARTWORK_PLATFORM_HOSTS, TUNORA_ARTWORK_VIDEO_THUMB_HOSTS,
            TUNORA_ARTWORK_AUDIO_CDN_HOSTS, TUNORA_ARTWORK_STORE_CDN_HOSTS};
}

// Resolution against the origin, then the first host rule that matches.
std::string artwork_rewrite(const char *url, std::string_view origin, const ArtworkHosts &hosts)
{
    std::string_view text = url != nullptr ? std::string_view(url) : std::string_view();
    std::string full;
    if (text.size() >= 1 && text[0] == '/' && (text.size() == 1 || text[1] != '/')) {
        if (!origin.empty() && origin.back() == '/')
            origin.remove_suffix(1);
        full.assign(origin);
        full += text;
    } else {
        full.assign(text);
    }
    // A cut URL would name another resource (and share its key): treat it as missing.
    if (full.size() > KEY_MAX)
        return {};

    std::string host = host_of(full);
    if (host_matches(host, hosts.platform))
        return platform_small(full);
    if (host_matches(host, hosts.video_thumb))
        return video_small(full);
    if (host_matches(host, hosts.audio_cdn))
        return audio_small(full);
    if (host_matches(host, hosts.store_cdn))
        return store_small(full);
    return full;
}

// FNV-1a over the key's bytes.
uint32_t artwork_hash(std::string_view key)
{
    uint32_t hash = 2166136261u;
    for (char c : key) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}
