// link: hands a web sign-in over to the terminal client, and decides which page may
// reach native code at all.
//
// A script added to every page of the app asks the service for a token of the signed-in
// user and gives it to tnTuiLinkSave, which stores it in the terminal session file; the
// terminal client polls that file. The page only ever learns, through tnTuiLinkState,
// whether a token is stored and for which user. The page check (link_page_allowed) guards
// every bound function of the program, not only these two.
#pragma once

#include "desktop/webview/webview.h"

#include <string>
#include <string_view>

constexpr size_t LINK_ORIGIN_MAX = 255;

// origin reduced to its origin form: cut to 255 bytes, then, after "://", at the first
// "/", "?" or "#". Text without "://" is only cut to length.
std::string link_origin_of(std::string_view address);
// True when the page at address (null: no page) belongs to app_origin, which must not be
// empty.
bool link_page_allowed(const char *address, std::string_view app_origin);

// True for a token of 32 to 200 hexadecimal digits.
bool link_token_acceptable(std::string_view token);

// What tnTuiLinkSave was given: element 0 the token, 1 the user id, 2 the user name; a
// missing or non-string element is absent (and an absent name is "").
struct LinkSaveArgs {
    bool token_present = false;
    std::string token;
    bool user_id_present = false;
    std::string user_id;
    std::string user_name;
};
LinkSaveArgs link_save_args(const char *req);
// Scrubs the texts of args before they are released.
void link_save_args_clear(LinkSaveArgs &args);

// The sync script with app_origin written in as a JSON string.
std::string link_sync_script(std::string_view app_origin);

// Sets the app origin from service_origin and puts every bound function of w, those bound
// before and after, behind the page check: a call from a page of another origin is
// refused with "Page non autorisée" (or the refusal its binding sets). Called once, as
// soon as the web view exists.
void link_protect_pages(webview_t w, const char *service_origin);
// Binds tnTuiLinkState and tnTuiLinkSave and adds the sync script; does nothing when the
// app origin is empty (the page check then refuses every call).
void link_install(webview_t w);
