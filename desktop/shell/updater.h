// updater: the start-up check for a newer program, and its signed installation.
//
// updater_check_start runs one detached thread: after 2 s it asks the service for the
// latest version with "curl". Nothing newer, any failure, or a program file the user
// cannot write: tray_show_main_window is dispatched to the main thread. Something newer:
// the program file is downloaded over HTTPS only, checked against a detached Ed25519
// signature (minisign format, "<url>.minisig") made with the release key built into the
// program, and a small script replaces the program file and starts it again; the
// process hands itself over to that script. A file that fails the check is deleted.
#pragma once

#include "common/version.h"
#include "desktop/webview/webview.h"

#include <optional>
#include <string>
#include <string_view>

// This program's version (common/version.h) as major * 10000 + minor * 100 + patch.
constexpr long UPDATER_OWN_VERSION = TUNORA_VERSION_NUMBER;
// Longest signature file accepted.
constexpr size_t UPDATER_SIGNATURE_MAX = 4096;
// Largest program file downloaded; a longer download is stopped and deleted.
constexpr size_t UPDATER_DOWNLOAD_MAX = 256u << 20;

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

// The file name an update address names: the last segment of its path (before any "?"
// or "#"); empty when the path ends with "/" or has none.
std::string updater_file_name(std::string_view url);

// text quoted for the shell so that every character is taken literally.
std::string updater_shell_quote(std::string_view text);
// The replacement script: waits for the old program to end, copies download over
// program, makes it executable, deletes itself, the download and their private folder,
// starts program.
std::string updater_script_text(std::string_view program, std::string_view download, std::string_view script,
                                std::string_view folder);

// Checks that the file at path was signed with public_key (the base64 line of a minisign
// public key) by signature (a minisign signature file, legacy or prehashed). On failure
// why holds the reason for the log. On success trusted (may be null) gets the signed
// trusted comment.
bool updater_verify_file(std::string_view public_key, const std::string &path, std::string_view signature,
                         std::string &why, std::string *trusted = nullptr);

// The signed trusted comment of a release names what was signed, as fields separated by
// spaces or tabs: "version:<version> file:<file name>" (other fields, such as minisign's
// "timestamp:", are ignored). True when it names a version newer than this program, the
// same version as the answer, and the file name of the answer's address; otherwise why
// says what did not match. Without this, a hostile update service could offer any older
// signed release under a newer version number.
bool updater_release_matches(std::string_view trusted, const UpdateAnswer &answer, std::string &why);

// One run of the updater thread: a copy is moved into the thread, which owns it.
struct UpdaterJob {
    webview_t view = nullptr;  // receives the status texts and done
    std::string origin;        // of the service asked for the latest version
    std::string public_key;    // base64 line of the release key; empty: nothing is installed
    std::string tmp_dir;       // holds the private folder of the download and the script
    std::string program;       // the file an update replaces; empty: none can be
    unsigned delay_ms = 2000;  // wait before the check
    size_t download_max = UPDATER_DOWNLOAD_MAX; // a longer program file is not installed
    // Hands the process over to the verified script. Null: show the restart text, wait
    // 2 s and replace this process with the script (never returns). One that returns
    // ends the run as if there were no update.
    void (*hand_over)(const UpdaterJob &job, const std::string &script) = nullptr;
    // Dispatched to the main thread when the run ends without a hand-over. Null:
    // tray_show_main_window.
    webview_dispatch_fn done = nullptr;
};

// The job of this program's start-up check for window w: TMPDIR (or /tmp, where a fresh
// folder of mode 0700 is made for each update, so that no other user can plant, block or
// replace the update's files), the running
// program's own file, the default delay, hand-over and done.
UpdaterJob updater_job_for(webview_t w, const char *origin, const char *public_key);
// Runs job on a detached thread of its own.
void updater_start(UpdaterJob job);
// Starts the check for window w against the service at origin, with public_key (may be
// empty: no update can then be installed).
void updater_check_start(webview_t w, const char *origin, const char *public_key);
