// deeplink: parsing of "tunora" links with GLib's URI functions; no state, no logging.
#include "desktop/shell/deeplink.h"

#include <glib.h>

#include <cstring>

// Longest identifier accepted, in bytes after percent-decoding.
constexpr size_t DEEPLINK_ID_MAX = 256;
// Shortest page address accepted from the socket.
constexpr size_t DEEPLINK_ADDRESS_MIN = 22;

namespace {
// Query key for a link host: "track" plays a track, "playlist" opens a shared playlist.
const char *query_key_for_host(const char *host)
{
    if (host == nullptr)
        return nullptr;
    if (g_ascii_strcasecmp(host, "track") == 0)
        return "play";
    if (g_ascii_strcasecmp(host, "playlist") == 0)
        return "share";
    return nullptr;
}
} // namespace

std::string deeplink_parse(const char *text, std::string_view origin)
{
    if (text == nullptr || text[0] == '\0')
        return {};
    // The path is kept encoded, so that the identifier is decoded exactly once below:
    // an encoded "/" stays part of it and "%2520" stays the text "%20".
    GError *error = nullptr;
    GUri *uri = g_uri_parse(text, G_URI_FLAGS_ENCODED, &error);
    if (uri == nullptr) {
        g_clear_error(&error);
        return {};
    }
    std::string result;
    const char *scheme = g_uri_get_scheme(uri);
    const char *key = query_key_for_host(g_uri_get_host(uri));
    if (scheme != nullptr && g_ascii_strcasecmp(scheme, "tunora") == 0 && key != nullptr) {
        const char *path = g_uri_get_path(uri);
        while (*path == '/')
            path++;
        size_t id_len = strcspn(path, "/");
        if (id_len > 0) {
            char *id = g_uri_unescape_segment(path, path + id_len, nullptr);
            if (id != nullptr && id[0] != '\0' && strlen(id) <= DEEPLINK_ID_MAX &&
                g_utf8_validate(id, -1, nullptr)) {
                char *encoded = g_uri_escape_string(id, nullptr, FALSE);
                result.append(origin).append("/?").append(key).append("=").append(encoded);
                g_free(encoded);
            }
            g_free(id);
        }
    }
    g_uri_unref(uri);
    return result;
}

bool deeplink_is_page_address(std::string_view text, std::string_view origin)
{
    if (text.size() < DEEPLINK_ADDRESS_MIN || text.size() > DEEPLINK_MESSAGE_MAX)
        return false;
    if (text.find('\0') != std::string_view::npos)
        return false;
    return text.size() >= origin.size() + 2 && text.substr(0, origin.size()) == origin &&
           text.substr(origin.size(), 2) == "/?";
}
