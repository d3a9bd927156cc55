// plugin: the user's own scripts — a folder of script files under the configuration
// folder, a small settings file, and the eight functions through which the app's page
// lists, installs, removes, switches, downloads and boots them.
//
// Data flow: the page calls a bound function; its handler runs on the main thread,
// reads or replaces files in the store (always through a temporary file and a rename)
// and settles the call with a JSON text. A download runs "curl" on its own thread and
// comes back to the main thread through webview_dispatch. Booting evaluates each enabled
// plug-in, wrapped so that the page's own boot entry decides whether and how it runs.
#pragma once

#include "desktop/webview/webview.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t PLUGIN_SOURCE_MAX = 2097152;   // install and read limit, 2 MiB
constexpr size_t PLUGIN_SETTINGS_MAX = 262144;  // a larger settings file counts as empty
constexpr size_t PLUGIN_DOWNLOAD_MAX = 5242880; // longest downloaded text
constexpr size_t PLUGIN_LIST_MAX = 100;         // files listed, in directory order
constexpr const char *PLUGIN_MARKER = "==TunoraPlugin==";

// Where the plug-ins live. Immutable once built; shared by reference.
struct PluginStore {
    std::string config_dir; // the configuration folder, ".../tunora"
    std::string plugin_dir; // config_dir + "/plugins"
};

// The store under config_dir (normally the user configuration directory + "/tunora").
PluginStore plugin_store_at(std::string_view config_dir);

// Names of files found in the folder that are listed and booted.
bool plugin_name_listable(std::string_view name);
// Names under which the page may install a plug-in.
bool plugin_name_installable(std::string_view name);

// The file folder/name below the configuration folder (folder "" is the folder itself),
// or nothing when it cannot be opened, is not a regular file of the user's that nobody
// else may write, lies in a folder of another user's, or is longer than limit.
std::optional<std::string> plugin_read_file(const PluginStore &store, std::string_view folder,
                                            std::string_view name, size_t limit);
// Replaces folder/name with bytes through a fresh temporary file (exclusive, mode 0600)
// and a rename; false on any failure (or a folder of another user's), leaving the old
// file whole.
bool plugin_write_file(const PluginStore &store, std::string_view folder, std::string_view name,
                       std::string_view bytes);
// Listable regular files of the plug-in folder (the first PLUGIN_LIST_MAX in directory
// order), sorted byte-wise. Empty when the folder is missing.
std::vector<std::string> plugin_list_files(const PluginStore &store);

// How a bound call is settled: status 0 resolves with json, another status rejects.
struct PluginReply {
    int status = 0;
    std::string json;
};

// Settles the synchronous functions tnPluginsList, tnPluginsInstall, tnPluginsRemove,
// tnPluginsSetEnabled and tnPluginsSetSafeMode with their argument text req. safe_mode
// is the run's flag (read by the listing, written by tnPluginsSetSafeMode).
PluginReply plugin_call(const PluginStore &store, bool &safe_mode, std::string_view function, const char *req);

// One plug-in to boot: its file name and the wrapped script to evaluate in the page.
struct PluginBoot {
    std::string name;
    std::string script;
};
// The source wrapped for the page's boot entry window.Tunora.__boot(name).
std::string plugin_boot_wrap(std::string_view name, std::string_view source);
// What tnPluginsBoot evaluates: nothing in safe mode or with the master switch off,
// otherwise every listed file not switched off that reads as UTF-8 text within 2 MiB.
std::vector<PluginBoot> plugin_boot_list(const PluginStore &store, bool safe_mode);

// One download of tnPluginsHttpGet; owned by the download until its completion has run.
struct PluginDownload {
    std::string id;     // the call to settle
    std::string url;
    std::string body;   // what curl wrote, up to its first NUL byte
    std::string error;  // French text; empty when curl succeeded
};
// True for an https address of 9 to 2,000 bytes without spaces or control bytes.
bool plugin_url_acceptable(std::string_view url);
// Runs curl for job.url and fills body or error. Blocks; run off the main thread.
void plugin_download_run(PluginDownload &job);
// How a finished download settles its call.
PluginReply plugin_download_reply(const PluginDownload &job);

// Creates the plug-in folder and binds the eight functions to w. safe_mode: this run
// boots no plug-ins (the "--safe-mode" option).
void plugin_bridge_install(webview_t w, const PluginStore &store, bool safe_mode);
// Sets the run's safe-mode flag and reloads the page, which then boots no plug-in until
// the next start of the program. Callable from any thread; does nothing before
// plugin_bridge_install.
void plugin_reload_without_plugins();
