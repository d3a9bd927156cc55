// host: how the program uses its web view — persistent cookies, the openExternal
// function, and the scripts it adds
// to every page or evaluates on demand.
//
// The script texts are resources compiled into the program (scripts.h); the functions
// here fill in their values (the service host, the font origin, a key name) as JSON
// literals and hand them to the web view on the main thread.
#pragma once

#include "desktop/webview/webview.h"

#include <string>
#include <string_view>

// Media keys the page's player understands.
constexpr const char *HOST_KEY_PLAY_PAUSE = "Space";
constexpr const char *HOST_KEY_NEXT = "MediaTrackNext";
constexpr const char *HOST_KEY_PREVIOUS = "MediaTrackPrevious";

// The URL that openExternal was called with: the first argument of req (a JSON array),
// decoded. Empty when req is not JSON or its first argument is not a string.
std::string host_external_url(const char *req);
// True when url may be handed to the system opener: an http, https or mailto address
// without control characters, and no mailto address that asks for an attachment.
bool host_external_allowed(std::string_view url);

// True when the Web Audio chain is wanted for this value of TUNORA_NO_AUDIO_FX.
bool host_audio_fx_enabled(const char *no_audio_fx);

// Host name of origin ("https://host:port" gives "host"); empty when it has none.
std::string host_service_host(const char *origin);

// script with every occurrence of token replaced by value as a JSON string literal.
std::string host_fill_script(const char *script, std::string_view token, std::string_view value);

// The media-key script for key (one of the HOST_KEY_ names); empty for any other key.
std::string host_media_key_script(const char *key);
// The external-link script for the given service host.
std::string host_external_links_script(std::string_view service_host);
// The boot splash and the player bar, which load their font from font_origin.
std::string host_boot_splash_script(std::string_view font_origin);
std::string host_player_bar_script(std::string_view font_origin);
// The Web Audio mastering chain.
std::string host_audio_chain_script();

// Sets up cookie storage in the user data directory on the default web context; called
// before the web view exists.
void host_configure_storage();
// Binds openExternal and adds the external-link script and, unless switched off through
// TUNORA_NO_AUDIO_FX, the Web Audio chain.
void host_install_links_and_audio(webview_t w, const char *origin);
// Adds the boot splash script.
void host_add_boot_splash(webview_t w, const char *font_origin);
// Adds the custom player bar script.
void host_add_player_bar(webview_t w, const char *font_origin);
// Evaluates the media-key script for key in the current page.
void host_send_media_key(webview_t w, const char *key);
