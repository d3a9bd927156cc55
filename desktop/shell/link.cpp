// link: the terminal link and the page check of every bound function.
//
// The only native state is the app origin, computed once at start-up on the main thread.
// tnTuiLinkState and tnTuiLinkSave read or replace the session file afresh on every call,
// through the same session code the terminal client uses; a record read from the file is
// wiped before the handler returns, so no token stays in this process's memory.
#include "desktop/shell/link.h"

#include "common/session.h"
#include "common/str.h"
#include "desktop/shell/host.h"
#include "desktop/shell/scripts.h"

#include <glib.h>
#include <jansson.h>

#include <cstring>

namespace {
// The app origin; main thread, set once by link_install.
std::string g_link_app_origin;
// Web view whose link calls are settled; set once by link_install.
webview_t g_link_view = nullptr;
} // namespace

std::string link_origin_of(std::string_view address)
{
    std::string_view cut = address.substr(0, std::min(address.size(), LINK_ORIGIN_MAX));
    size_t scheme = cut.find("://");
    if (scheme != std::string_view::npos) {
        size_t end = cut.find_first_of("/?#", scheme + 3);
        if (end != std::string_view::npos)
            cut = cut.substr(0, end);
    }
    return std::string(cut);
}

bool link_page_allowed(const char *address, std::string_view app_origin)
{
    if (address == nullptr || app_origin.empty())
        return false;
    return link_origin_of(address) == app_origin;
}

bool link_token_acceptable(std::string_view token)
{
    if (token.size() < 32 || token.size() > 200)
        return false;
    for (char c : token)
        if (!g_ascii_isxdigit(c))
            return false;
    return true;
}

namespace {
// Element index of args as text; present only when it is a string without NUL bytes.
bool take_text(json_t *args, size_t index, std::string &out)
{
    json_t *v = json_array_get(args, index);
    if (!json_is_string(v))
        return false;
    out.assign(json_string_value(v), json_string_length(v));
    if (out.find('\0') != std::string::npos) {
        out.clear();
        return false;
    }
    return true;
}

// Overwrites a text's bytes with zeros and empties it.
void wipe(std::string &text)
{
    volatile char *p = text.data();
    for (size_t i = 0; i < text.size(); i++)
        p[i] = 0;
    text.clear();
}
} // namespace

LinkSaveArgs link_save_args(const char *req)
{
    LinkSaveArgs args;
    json_t *root = req != nullptr ? json_loads(req, JSON_DECODE_ANY, nullptr) : nullptr;
    if (json_is_array(root)) {
        args.token_present = take_text(root, 0, args.token);
        args.user_id_present = take_text(root, 1, args.user_id);
        take_text(root, 2, args.user_name);
    }
    json_decref(root);
    return args;
}

void link_save_args_clear(LinkSaveArgs &args)
{
    wipe(args.token);
    wipe(args.user_id);
    wipe(args.user_name);
    args.token_present = false;
    args.user_id_present = false;
}

std::string link_sync_script(std::string_view app_origin)
{
    return host_fill_script(SCRIPT_TUI_LINK, "__TUNORA_APP_ORIGIN__", app_origin);
}

namespace {
// The page check installed on the web view.
bool page_check(const char *address, void *)
{
    return link_page_allowed(address, g_link_app_origin);
}

// tnTuiLinkState(): whether a token is stored for this origin, and for whom.
void on_state(const char *id, const char *, void *)
{
    Session session{};
    json_t *result = nullptr;
    SessionNote note = SESSION_NOTE_NONE;
    bool loaded = session_load(session, &note);
    if (note == SESSION_NOTE_DIR_REPAIRED)
        g_message("[Storage] The configuration folder was writable by other users; that access was removed.");
    else if (note == SESSION_NOTE_DIR_REFUSED)
        g_message("[Storage] The configuration folder belongs to another user; the terminal session is not read.");
    else if (note == SESSION_NOTE_FILE_REFUSED)
        g_message("[Storage] tui-session.json is not a regular file of this user's alone; it is ignored.");
    if (loaded && g_link_app_origin == session.origin)
        result = json_pack("{s:s, s:b, s:b}", "userId", session.user_id, "hasToken", session.token[0] != '\0',
                           "loggedOut", session.logged_out);
    session_wipe(session);
    char *text = result != nullptr ? json_dumps(result, JSON_COMPACT) : nullptr;
    webview_return(g_link_view, id, 0, text != nullptr ? text : "null");
    free(text);
    json_decref(result);
}

// tnTuiLinkSave(token, userId, userName): stores a token for the terminal client.
void on_save(const char *id, const char *req, void *)
{
    LinkSaveArgs args = link_save_args(req);
    bool saved = false;
    if (args.token_present && link_token_acceptable(args.token) && args.user_id_present && !args.user_id.empty()) {
        Session session{};
        str_copy(session.origin, g_link_app_origin);
        str_copy(session.token, args.token);
        str_copy(session.user_id, args.user_id);
        str_copy(session.username, args.user_name);
        session.logged_out = false;
        saved = session_save(session);
        session_wipe(session);
    }
    link_save_args_clear(args);
    webview_return(g_link_view, id, saved ? 0 : 1, saved ? "true" : "false");
}
} // namespace

void link_protect_pages(webview_t w, const char *service_origin)
{
    g_link_app_origin = link_origin_of(service_origin != nullptr ? service_origin : "");
    webview_set_page_check(w, page_check, nullptr);
}

void link_install(webview_t w)
{
    g_link_view = w;
    if (g_link_app_origin.empty())
        return;
    webview_bind(w, "tnTuiLinkState", on_state, nullptr);
    webview_bind(w, "tnTuiLinkSave", on_save, nullptr);
    webview_set_refusal(w, "tnTuiLinkSave", "false");
    webview_init(w, link_sync_script(g_link_app_origin).c_str());
}
