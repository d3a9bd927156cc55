// updater: the start-up check for a newer program, and its signed installation.
//
// update_check_start runs one detached thread: after 2 s it asks the service for the
// latest version with "curl". Nothing newer, any failure, or a program file the user
// cannot write: show_main_window is dispatched to the main thread. Something newer:
// the program file is downloaded over HTTPS only, checked against a detached Ed25519
// signature (minisign format, "<url>.minisig") made with the release key built into the
// program, and a small script replaces the program file and starts it again; the
// process hands itself over to that script. A file that fails the check is deleted.
#pragma once

#include "desktop/webview/webview.h"

#include <optional>
#include <string>
#include <string_view>

// This program's version, 2.7.1, as major * 10000 + minor * 100 + patch.
constexpr long UPDATER_OWN_VERSION = 20701;
// Longest signature file accepted.
constexpr size_t UPDATER_SIGNATURE_MAX = 4096;

// The service's answer: "url" is present (a text); version is empty when "version" is
// missing or not a text.
struct UpdateAnswer {
    std::string version;
    std::string url;
    bool has_version = false;
};

// Reads the service's answer; nothing when it is not a JSON object with a text "url".
std::optional<UpdateAnswer> updater_parse_answer(std::string_view body);
// version as major * 10000 + minor * 100 + patch, skipping what precedes the first digit
// and counting missing parts as 0; nothing when no number can be read.
std::optional<long> updater_version_number(std::string_view version);
// True when the answer names a version newer than this program.
bool updater_is_newer(const UpdateAnswer &answer);

// text quoted for the shell so that every character is taken literally.
std::string updater_shell_quote(std::string_view text);
// The replacement script: waits for the old program to end, copies download over
// program, makes it executable, deletes itself and the download, starts program.
std::string updater_script_text(std::string_view program, std::string_view download, std::string_view script);

// Checks that the file at path was signed with public_key (the base64 line of a minisign
// public key) by signature (a minisign signature file, legacy or prehashed). On failure
// why holds the reason for the log.
bool updater_verify_file(std::string_view public_key, const std::string &path, std::string_view signature,
                         std::string &why);

// Starts the check for window w against the service at origin, with public_key (may be
// empty: no update can then be installed).
void update_check_start(webview_t w, const char *origin, const char *public_key);
