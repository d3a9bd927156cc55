// host: cookie storage, openExternal, the presence argument rule and the page scripts.
//
// The pure parts (argument decoding, URL checks, script filling) take text and return
// text. The rest runs on the main thread during start-up: the default web context's
// storage before the web view exists, then bindings and scripts in the order the caller
// adds them.
#include "desktop/shell/host.h"

#include "desktop/shell/scripts.h"
#include "desktop/webview/script_text.h"

#include <glib.h>
#include <jansson.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>

namespace {
// Web view whose calls the bound functions of this module settle; set at start-up.
webview_t g_host_view = nullptr;

// script with every occurrence of token replaced by value as a JSON string literal.
std::string fill_script(const char *script, std::string_view token, std::string_view value)
{
    std::string out = script;
    std::string literal = script_text_literal(value);
    for (size_t at = out.find(token); at != std::string::npos; at = out.find(token, at + literal.size()))
        out.replace(at, token.size(), literal);
    return out;
}
} // namespace

std::string host_fill_script(const char *script, std::string_view token, std::string_view value)
{
    return fill_script(script, token, value);
}

std::string host_external_url(const char *req)
{
    if (req == nullptr)
        return {};
    json_error_t error;
    json_t *args = json_loads(req, JSON_DECODE_ANY, &error);
    if (args == nullptr)
        return {};
    const char *url = json_string_value(json_array_get(args, 0));
    std::string out = url != nullptr ? url : "";
    json_decref(args);
    return out;
}

namespace {
// True when a mailto address asks the mail program to attach a file ("attach" or
// "attachment" among its header fields, in any case, percent-encoded or not): mail
// programs have attached local files that way.
bool mailto_asks_for_attachment(const std::string &url)
{
    size_t query = url.find('?');
    if (query == std::string::npos)
        return false;
    size_t start = query + 1;
    while (start <= url.size()) {
        size_t end = url.find('&', start);
        if (end == std::string::npos)
            end = url.size();
        std::string field = url.substr(start, end - start);
        field = field.substr(0, field.find('='));
        char *name = g_uri_unescape_string(field.c_str(), nullptr);
        if (name == nullptr)
            return true; // not even decodable: refuse rather than guess
        char *stripped = g_strstrip(name);
        bool attach = g_ascii_strcasecmp(stripped, "attach") == 0 || g_ascii_strcasecmp(stripped, "attachment") == 0;
        g_free(name);
        if (attach)
            return true;
        start = end + 1;
    }
    return false;
}
} // namespace

bool host_external_allowed(std::string_view url)
{
    for (char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    std::string text(url);
    char *scheme = g_uri_parse_scheme(text.c_str());
    if (scheme == nullptr)
        return false;
    bool web = g_ascii_strcasecmp(scheme, "https") == 0 || g_ascii_strcasecmp(scheme, "http") == 0;
    bool mail = g_ascii_strcasecmp(scheme, "mailto") == 0;
    g_free(scheme);
    if (mail && mailto_asks_for_attachment(text))
        return false;
    return (web || mail) && text.size() > strlen("mailto:");
}

bool host_audio_fx_enabled(const char *no_audio_fx)
{
    return no_audio_fx == nullptr || no_audio_fx[0] == '\0' || strcmp(no_audio_fx, "0") == 0;
}

std::string host_service_host(const char *origin)
{
    if (origin == nullptr)
        return {};
    GUri *uri = g_uri_parse(origin, G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr)
        return {};
    const char *host = g_uri_get_host(uri);
    std::string out = host != nullptr ? host : "";
    g_uri_unref(uri);
    return out;
}

std::string host_media_key_script(const char *key)
{
    if (key == nullptr)
        return {};
    for (const char *known : {HOST_KEY_PLAY_PAUSE, HOST_KEY_NEXT, HOST_KEY_PREVIOUS})
        if (strcmp(key, known) == 0)
            return fill_script(SCRIPT_MEDIA_KEY, "__TUNORA_KEY__", key);
    return {};
}

std::string host_external_links_script(std::string_view service_host)
{
    return fill_script(SCRIPT_EXTERNAL_LINKS, "__TUNORA_SERVICE_HOST__", service_host);
}

std::string host_boot_splash_script(std::string_view font_origin)
{
    return fill_script(SCRIPT_BOOT_SPLASH, "__TUNORA_FONT_ORIGIN__", font_origin);
}

std::string host_player_bar_script(std::string_view font_origin)
{
    return fill_script(SCRIPT_PLAYER_BAR, "__TUNORA_FONT_ORIGIN__", font_origin);
}

std::string host_audio_chain_script()
{
    return SCRIPT_AUDIO_CHAIN;
}

void host_configure_storage()
{
    WebKitWebContext *context = webkit_web_context_get_default();
    WebKitWebsiteDataManager *data = webkit_web_context_get_website_data_manager(context);
    webkit_website_data_manager_set_itp_enabled(data, FALSE);
    char *dir = g_build_filename(g_get_user_data_dir(), "tunora", nullptr);
    g_mkdir_with_parents(dir, 0700);
    char *file = g_build_filename(dir, "cookies.sqlite", nullptr);
    WebKitCookieManager *cookies = webkit_website_data_manager_get_cookie_manager(data);
    webkit_cookie_manager_set_persistent_storage(cookies, file, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
    g_message("[Storage] Persistent SQLite storage configured at %s", file);
    g_free(file);
    g_free(dir);
}

namespace {
// openExternal(url): hands an outside address to the system's URL opener.
void on_open_external(const char *id, const char *req, void *)
{
    std::string url = host_external_url(req);
    if (!url.empty() && host_external_allowed(url)) {
        // One argument, no shell: nothing in the address can change what is run.
        const char *argv[] = {"xdg-open", url.c_str(), nullptr};
        g_spawn_async(nullptr, const_cast<char **>(argv), nullptr,
                      G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                      nullptr);
    }
    webview_return(g_host_view, id, 0, "null");
}
} // namespace

void host_install_links_and_audio(webview_t w, const char *origin)
{
    g_host_view = w;
    webview_bind(w, "openExternal", on_open_external, nullptr);
    webview_init(w, host_external_links_script(host_service_host(origin)).c_str());
    if (host_audio_fx_enabled(getenv("TUNORA_NO_AUDIO_FX")))
        webview_init(w, host_audio_chain_script().c_str());
    else
        g_message("[Audio] Web Audio chain disabled (TUNORA_NO_AUDIO_FX).");
}

void host_add_boot_splash(webview_t w, const char *font_origin)
{
    webview_init(w, host_boot_splash_script(font_origin != nullptr ? font_origin : "").c_str());
}

void host_add_player_bar(webview_t w, const char *font_origin)
{
    webview_init(w, host_player_bar_script(font_origin != nullptr ? font_origin : "").c_str());
}

void host_send_media_key(webview_t w, const char *key)
{
    std::string script = host_media_key_script(key);
    if (!script.empty())
        webview_eval(w, script.c_str());
}
