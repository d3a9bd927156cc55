// plugin: the store of user scripts and the page's bridge to it.
//
// The store is files only: the plug-in folder and "plugins.json" are read afresh on every
// call and replaced through a temporary file and a rename, so a half-written file never
// replaces a whole one. The bound functions run on the main thread; a download runs curl
// on a thread of its own, which owns its PluginDownload until the main thread has settled
// the call with it.
#include "desktop/plugins/plugin.h"

#include "common/child.h"
#include "common/localfile.h"
#include "common/owned.h"
#include "desktop/webview/script_text.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <jansson.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using PluginJson = OwnedPtr<json_t, json_decref>;

namespace {

constexpr const char *PLUGIN_FOLDER = "plugins";
constexpr const char *SETTINGS_FILE = "plugins.json";
constexpr size_t READ_BLOCK = 4096;
constexpr size_t READ_START = 16384;

// Rejection texts of the bound functions.
constexpr const char *ERR_NAME = "Nom de plugin invalide";
constexpr const char *ERR_EMPTY = "Fichier vide";
constexpr const char *ERR_TOO_BIG_INSTALL = "Fichier trop gros (2 Mo au plus)";
constexpr const char *ERR_MARKER = "L'en-tête ==TunoraPlugin== manque";
constexpr const char *ERR_WRITE = "Impossible d'écrire dans le dossier des plugins";
constexpr const char *ERR_REMOVE = "Impossible de supprimer ce fichier";
constexpr const char *ERR_SETTING = "Impossible d'enregistrer le réglage";
constexpr const char *ERR_HTTPS = "Seules les adresses https sont acceptées";
constexpr const char *ERR_DOWNLOAD = "Téléchargement impossible";
constexpr const char *ERR_NO_CURL = "curl est introuvable";
constexpr const char *ERR_TOO_BIG = "Fichier trop gros";
constexpr const char *ERR_NOT_TEXT = "Le fichier reçu n'est pas du texte";

// The bridge's process-wide state.
struct PluginBridge {
    webview_t view = nullptr;            // main thread; set once by plugin_bridge_install
    PluginStore store;                   // immutable after plugin_bridge_install
    std::atomic<bool> installed{false};  // release-set after view and store
    std::atomic<bool> safe_mode{false};  // the run's flag; any thread
};
PluginBridge g_bridge;

} // namespace

PluginStore plugin_store_at(std::string_view config_dir)
{
    PluginStore store;
    store.config_dir = config_dir;
    store.plugin_dir = store.config_dir + "/" + PLUGIN_FOLDER;
    return store;
}

namespace {
bool ends_with_js(std::string_view name)
{
    return name.size() >= 3 && name.substr(name.size() - 3) == ".js";
}
} // namespace

bool plugin_name_listable(std::string_view name)
{
    if (name.size() < 4 || name.size() > 100 || !ends_with_js(name) || name[0] == '.')
        return false;
    if (name.find("..") != std::string_view::npos)
        return false;
    for (char c : name)
        if (!g_ascii_isalnum(c) && c != ' ' && c != '-' && c != '.' && c != '_')
            return false;
    return true;
}

bool plugin_name_installable(std::string_view name)
{
    if (name.size() < 5 || name.size() > 52 || !ends_with_js(name))
        return false;
    auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!lower_or_digit(name[0]))
        return false;
    for (char c : name.substr(0, name.size() - 3))
        if (!lower_or_digit(c) && c != '-')
            return false;
    return true;
}

namespace {
// The folder below the configuration folder ("" is the configuration folder).
std::string folder_path(const PluginStore &store, std::string_view folder)
{
    std::string path = store.config_dir;
    if (!folder.empty()) {
        path += "/";
        path += folder;
    }
    return path;
}

// Checks one folder of the store: usable when it is the user's alone; one of the user's
// that others could write into is repaired first (and said so in the log).
bool folder_usable(const std::string &path, bool create)
{
    LocalFileStatus status = create ? localfile_make_dir(path.c_str()) : localfile_check_dir(path.c_str());
    if (status == LOCALFILE_REPAIRED)
        g_message("[Storage] %s was writable by other users; that access was removed.", path.c_str());
    else if (status == LOCALFILE_REFUSED)
        g_message("[Storage] %s is not a folder of this user's; it is not used.", path.c_str());
    return status == LOCALFILE_OK || status == LOCALFILE_REPAIRED;
}

// The configuration folder and, when folder is not "", its subfolder: both the user's.
bool folders_usable(const PluginStore &store, std::string_view folder, bool create)
{
    if (!folder_usable(store.config_dir, create))
        return false;
    return folder.empty() || folder_usable(folder_path(store, folder), create);
}
} // namespace

std::optional<std::string> plugin_read_file(const PluginStore &store, std::string_view folder,
                                            std::string_view name, size_t limit)
{
    if (!folders_usable(store, folder, false))
        return std::nullopt;
    std::string path = folder_path(store, folder) + "/" + std::string(name);
    // Non-blocking, never through a link, and only a regular file of the user's that no
    // one else may write: a pipe cannot hold the main thread, and a file planted by
    // another user is never read as a plug-in or as the settings.
    OwnedFd fd = localfile_open_private(path.c_str(), nullptr);
    if (!fd.valid())
        return std::nullopt;
    std::string data;
    data.resize(READ_START);
    size_t total = 0;
    for (;;) {
        if (total + READ_BLOCK > data.size())
            data.resize(data.size() * 2);
        ssize_t n = read(fd.get(), &data[total], READ_BLOCK);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        total += static_cast<size_t>(n);
        if (total > limit)
            return std::nullopt;
    }
    data.resize(total);
    return data;
}

bool plugin_write_file(const PluginStore &store, std::string_view folder, std::string_view name,
                       std::string_view bytes)
{
    g_mkdir_with_parents(store.config_dir.c_str(), 0700);
    if (!folders_usable(store, PLUGIN_FOLDER, true) || !folders_usable(store, folder, true))
        return false;
    // A fresh temporary name, created exclusively with mode 0600, renamed over the target.
    std::string target = folder_path(store, folder) + "/" + std::string(name);
    return localfile_replace(target.c_str(), bytes.data(), bytes.size());
}

std::vector<std::string> plugin_list_files(const PluginStore &store)
{
    std::vector<std::string> names;
    DIR *dir = opendir(store.plugin_dir.c_str());
    if (dir == nullptr)
        return names;
    while (names.size() < PLUGIN_LIST_MAX) {
        struct dirent *entry = readdir(dir);
        if (entry == nullptr)
            break;
        if (!plugin_name_listable(entry->d_name))
            continue;
        struct stat st;
        std::string path = store.plugin_dir + "/" + entry->d_name;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// --- settings ---------------------------------------------------------------------------

namespace {
// "plugins.json" as an object; an empty object when it is missing, too large, not JSON
// or not an object.
PluginJson settings_load(const PluginStore &store)
{
    std::optional<std::string> text = plugin_read_file(store, "", SETTINGS_FILE, PLUGIN_SETTINGS_MAX);
    if (text) {
        PluginJson root(json_loadb(text->data(), text->size(), 0, nullptr));
        if (json_is_object(root.get()))
            return root;
    }
    return PluginJson(json_object());
}

bool settings_save(const PluginStore &store, json_t *settings)
{
    char *text = json_dumps(settings, JSON_INDENT(2));
    if (text == nullptr)
        return false;
    std::string bytes = std::string(text) + "\n";
    free(text);
    return plugin_write_file(store, "", SETTINGS_FILE, bytes);
}

// The master switch: true unless "enabled" is false.
bool settings_enabled(json_t *settings)
{
    json_t *enabled = json_object_get(settings, "enabled");
    return !json_is_boolean(enabled) || json_is_true(enabled);
}

bool settings_disabled(json_t *settings, std::string_view name)
{
    json_t *list = json_object_get(settings, "disabled");
    size_t i;
    json_t *item;
    json_array_foreach(list, i, item)
        if (json_is_string(item) && name == json_string_value(item))
            return true;
    return false;
}

// The "disabled" array, made one when it is missing or of another type.
json_t *settings_disabled_list(json_t *settings)
{
    json_t *list = json_object_get(settings, "disabled");
    if (!json_is_array(list)) {
        list = json_array();
        json_object_set_new(settings, "disabled", list);
    }
    return list;
}

// Removes every occurrence of name from "disabled".
void settings_forget(json_t *settings, std::string_view name)
{
    json_t *list = settings_disabled_list(settings);
    for (size_t i = json_array_size(list); i-- > 0;) {
        json_t *item = json_array_get(list, i);
        if (json_is_string(item) && name == json_string_value(item))
            json_array_remove(list, i);
    }
}

// --- bound functions ----------------------------------------------------------------------

PluginReply resolve(json_t *value)
{
    PluginReply reply;
    char *text = json_dumps(value, JSON_COMPACT | JSON_ENCODE_ANY);
    reply.json = text != nullptr ? text : "null";
    free(text);
    json_decref(value);
    return reply;
}

PluginReply reject(const char *message)
{
    PluginReply reply;
    reply.status = 1;
    PluginJson value(json_string(message));
    char *text = value ? json_dumps(value.get(), JSON_ENCODE_ANY) : nullptr;
    reply.json = text != nullptr ? text : "\"Erreur\"";
    free(text);
    return reply;
}

// The argument array of a call; an empty array for anything else.
PluginJson call_args(const char *req)
{
    PluginJson args(req != nullptr ? json_loads(req, JSON_DECODE_ANY, nullptr) : nullptr);
    if (!json_is_array(args.get()))
        args.reset(json_array());
    return args;
}

std::string_view arg_text(json_t *args, size_t index, bool *present = nullptr)
{
    json_t *v = json_array_get(args, index);
    if (present != nullptr)
        *present = json_is_string(v);
    return json_is_string(v) ? std::string_view(json_string_value(v), json_string_length(v)) : std::string_view();
}

// A name given by the page: present, without NUL bytes.
std::string arg_name(json_t *args, size_t index)
{
    std::string_view name = arg_text(args, index);
    return name.find('\0') == std::string_view::npos ? std::string(name) : std::string();
}

PluginReply plugins_list(const PluginStore &store, bool safe_mode)
{
    PluginJson settings = settings_load(store);
    json_t *out = json_object();
    json_object_set_new(out, "platform", json_string("linux"));
    char *folder = g_filename_to_utf8(store.plugin_dir.c_str(), -1, nullptr, nullptr, nullptr);
    json_object_set_new(out, "folder", json_string(folder != nullptr ? folder : ""));
    g_free(folder);
    json_object_set_new(out, "enabled", json_boolean(settings_enabled(settings.get())));
    json_object_set_new(out, "safeMode", json_boolean(safe_mode));
    json_t *plugins = json_array();
    for (const std::string &name : plugin_list_files(store)) {
        std::optional<std::string> source = plugin_read_file(store, PLUGIN_FOLDER, name, PLUGIN_SOURCE_MAX);
        size_t size = source ? source->size() : 0;
        bool text = source && g_utf8_validate(source->data(), static_cast<gssize>(source->size()), nullptr);
        json_array_append_new(plugins, json_pack("{s:s, s:b, s:I, s:s%}", "file", name.c_str(),
                                                 "enabled", !settings_disabled(settings.get(), name),
                                                 "size", static_cast<json_int_t>(size),
                                                 "source", text ? source->data() : "", text ? source->size() : 0));
    }
    json_object_set_new(out, "plugins", plugins);
    return resolve(out);
}

PluginReply plugins_install(const PluginStore &store, json_t *args)
{
    std::string name = arg_name(args, 0);
    if (!plugin_name_installable(name))
        return reject(ERR_NAME);
    std::string_view source = arg_text(args, 1);
    if (source.empty())
        return reject(ERR_EMPTY);
    if (source.size() > PLUGIN_SOURCE_MAX)
        return reject(ERR_TOO_BIG_INSTALL);
    if (source.find(PLUGIN_MARKER) == std::string_view::npos)
        return reject(ERR_MARKER);
    if (!plugin_write_file(store, PLUGIN_FOLDER, name, source))
        return reject(ERR_WRITE);
    return resolve(json_true());
}

PluginReply plugins_remove(const PluginStore &store, json_t *args)
{
    std::string name = arg_name(args, 0);
    if (!plugin_name_listable(name))
        return reject(ERR_NAME);
    std::string path = store.plugin_dir + "/" + name;
    if (unlink(path.c_str()) != 0)
        return reject(ERR_REMOVE);
    PluginJson settings = settings_load(store);
    settings_forget(settings.get(), name);
    settings_save(store, settings.get());
    return resolve(json_true());
}

PluginReply plugins_set_enabled(const PluginStore &store, json_t *args)
{
    std::string name = arg_name(args, 0);
    bool enabled = json_is_true(json_array_get(args, 1));
    if (name != "*" && !plugin_name_listable(name))
        return reject(ERR_NAME);
    PluginJson settings = settings_load(store);
    if (name == "*") {
        json_object_set_new(settings.get(), "enabled", json_boolean(enabled));
    } else {
        settings_forget(settings.get(), name);
        if (!enabled)
            json_array_append_new(settings_disabled_list(settings.get()), json_string(name.c_str()));
    }
    if (!settings_save(store, settings.get()))
        return reject(ERR_SETTING);
    return resolve(json_true());
}
} // namespace

PluginReply plugin_call(const PluginStore &store, bool &safe_mode, std::string_view function, const char *req)
{
    PluginJson args = call_args(req);
    if (function == "tnPluginsList")
        return plugins_list(store, safe_mode);
    if (function == "tnPluginsInstall")
        return plugins_install(store, args.get());
    if (function == "tnPluginsRemove")
        return plugins_remove(store, args.get());
    if (function == "tnPluginsSetEnabled")
        return plugins_set_enabled(store, args.get());
    if (function == "tnPluginsSetSafeMode") {
        safe_mode = json_is_true(json_array_get(args.get(), 0));
        return resolve(json_true());
    }
    return reject("Erreur");
}

std::string plugin_boot_wrap(std::string_view name, std::string_view source)
{
    std::string out = "(function(){var h=window.Tunora&&window.Tunora.__boot&&window.Tunora.__boot(";
    out += script_text_literal(name);
    out += ");if(!h)return;try{(function(Tunora,plugin){\n";
    out += source;
    out += "\n}).call(window,h.api,h.plugin);h.started();}catch(e){h.failed(e);}})();";
    return out;
}

std::vector<PluginBoot> plugin_boot_list(const PluginStore &store, bool safe_mode)
{
    std::vector<PluginBoot> boots;
    PluginJson settings = settings_load(store);
    if (safe_mode || !settings_enabled(settings.get()))
        return boots;
    for (const std::string &name : plugin_list_files(store)) {
        if (settings_disabled(settings.get(), name))
            continue;
        std::optional<std::string> source = plugin_read_file(store, PLUGIN_FOLDER, name, PLUGIN_SOURCE_MAX);
        // The page's evaluator takes UTF-8 text; anything else would run cut or garbled.
        if (!source || !g_utf8_validate(source->data(), static_cast<gssize>(source->size()), nullptr))
            continue;
        boots.push_back(PluginBoot{name, plugin_boot_wrap(name, *source)});
    }
    return boots;
}

// --- downloads ----------------------------------------------------------------------------

bool plugin_url_acceptable(std::string_view url)
{
    if (url.size() < 9 || url.size() > 2000 || url.substr(0, 8) != "https://")
        return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return false;
    return true;
}

namespace {
// A plug-in's download as it arrives: text up to the first NUL, one byte past the limit
// at most; the rest is read and dropped so that curl never blocks on a full pipe.
struct PluginBody {
    std::string text;
    bool nul_seen = false;
};

bool keep_plugin_body(std::string_view got, void *user)
{
    auto *body = static_cast<PluginBody *>(user);
    if (body->nul_seen || body->text.size() > PLUGIN_DOWNLOAD_MAX)
        return true;
    size_t nul = got.find('\0');
    if (nul != std::string_view::npos) {
        got = got.substr(0, nul);
        body->nul_seen = true;
    }
    body->text.append(got.substr(0, PLUGIN_DOWNLOAD_MAX + 1 - body->text.size()));
    return true;
}
} // namespace

void plugin_download_run(PluginDownload &job)
{
    std::string max = std::to_string(PLUGIN_DOWNLOAD_MAX);
    // "-q" first: no curl configuration of the user's is read; "-g": brackets and braces in
    // the address are taken literally, never as a list of addresses to fetch one by one.
    const char *argv[] = {"curl", "-q", "-g", "-sSfL", "--proto", "=https", "--proto-redir", "=https",
                          "--max-filesize", max.c_str(), "--connect-timeout", "10", "-m", "30",
                          job.url.c_str(), nullptr};
    GPid pid = 0;
    int out = -1;
    GSpawnFlags flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                 G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL);
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char **>(argv), nullptr, flags, nullptr, nullptr, &pid,
                                  nullptr, &out, nullptr, nullptr)) {
        job.error = ERR_NO_CURL;
        return;
    }
    PluginBody body;
    int status;
    {
        OwnedFd pipe(out);
        status = child_collect(pid, pipe.get(), keep_plugin_body, &body);
    }
    g_spawn_close_pid(pid);
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        job.error = ERR_DOWNLOAD;
    else if (body.text.size() > PLUGIN_DOWNLOAD_MAX)
        job.error = ERR_TOO_BIG;
    else
        job.body = std::move(body.text);
}

PluginReply plugin_download_reply(const PluginDownload &job)
{
    if (job.error.empty() && g_utf8_validate(job.body.data(), static_cast<gssize>(job.body.size()), nullptr))
        return resolve(json_stringn(job.body.data(), job.body.size()));
    return reject(job.error.empty() ? ERR_NOT_TEXT : job.error.c_str());
}

// --- the bridge ---------------------------------------------------------------------------

namespace {
void settle(const char *id, const PluginReply &reply)
{
    webview_return(g_bridge.view, id, reply.status, reply.json.c_str());
}

// The five functions answered at once from the store.
void on_store_call(const char *id, const char *req, void *arg)
{
    bool safe = g_bridge.safe_mode.load();
    PluginReply reply = plugin_call(g_bridge.store, safe, static_cast<const char *>(arg), req);
    g_bridge.safe_mode.store(safe);
    settle(id, reply);
}

// tnPluginsOpenFolder(): shows the folder in the file manager.
void on_open_folder(const char *id, const char *, void *)
{
    g_mkdir_with_parents(g_bridge.store.plugin_dir.c_str(), 0700);
    const char *argv[] = {"xdg-open", g_bridge.store.plugin_dir.c_str(), nullptr};
    g_spawn_async(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                  nullptr);
    settle(id, resolve(json_true()));
}

// Main thread: settles a finished download and frees it.
void on_download_done(webview_t, void *arg)
{
    auto *job = static_cast<PluginDownload *>(arg);
    settle(job->id.c_str(), plugin_download_reply(*job));
    delete job;
}

gpointer download_thread(gpointer arg)
{
    auto *job = static_cast<PluginDownload *>(arg);
    plugin_download_run(*job);
    webview_dispatch(g_bridge.view, on_download_done, job);
    return nullptr;
}

// tnPluginsHttpGet(url): downloads a plug-in source on its own thread.
void on_http_get(const char *id, const char *req, void *)
{
    PluginJson args = call_args(req);
    bool present = false;
    std::string_view url = arg_text(args.get(), 0, &present);
    if (!present || !plugin_url_acceptable(url)) {
        settle(id, reject(ERR_HTTPS));
        return;
    }
    auto *job = new PluginDownload{id, std::string(url), {}, {}};
    GThread *thread = g_thread_try_new("tn-plugins-http", download_thread, job, nullptr);
    if (thread == nullptr) {
        delete job;
        settle(id, reject(ERR_DOWNLOAD));
        return;
    }
    g_thread_unref(thread);
}

// tnPluginsBoot(): evaluates every enabled plug-in in the page.
void on_boot(const char *id, const char *, void *)
{
    json_t *names = json_array();
    for (const PluginBoot &boot : plugin_boot_list(g_bridge.store, g_bridge.safe_mode.load())) {
        webview_eval(g_bridge.view, boot.script.c_str());
        json_array_append_new(names, json_string(boot.name.c_str()));
    }
    settle(id, resolve(names));
}
} // namespace

void plugin_bridge_install(webview_t w, const PluginStore &store, bool safe_mode)
{
    g_bridge.view = w;
    g_bridge.store = store;
    g_bridge.safe_mode.store(safe_mode);
    g_bridge.installed.store(true, std::memory_order_release);
    g_mkdir_with_parents(store.plugin_dir.c_str(), 0700);
    static const char *const store_calls[] = {"tnPluginsList", "tnPluginsInstall", "tnPluginsRemove",
                                              "tnPluginsSetEnabled", "tnPluginsSetSafeMode"};
    for (const char *name : store_calls)
        webview_bind(w, name, on_store_call, const_cast<char *>(name));
    webview_bind(w, "tnPluginsOpenFolder", on_open_folder, nullptr);
    webview_bind(w, "tnPluginsHttpGet", on_http_get, nullptr);
    webview_bind(w, "tnPluginsBoot", on_boot, nullptr);
}

namespace {
void reload_page(webview_t w, void *)
{
    webview_eval(w, SCRIPT_TEXT_RELOAD);
}
} // namespace

void plugin_reload_without_plugins()
{
    if (!g_bridge.installed.load(std::memory_order_acquire) || g_bridge.view == nullptr)
        return;
    g_bridge.safe_mode.store(true);
    webview_dispatch(g_bridge.view, reload_page, nullptr);
}
