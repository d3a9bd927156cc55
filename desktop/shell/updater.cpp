// updater: version check, download, signature check and hand-over to the replacement
// script. Everything here runs on the updater thread except the functions dispatched to
// the main thread (the two splash status texts and tray_show_main_window).
#include "desktop/shell/updater.h"

#include "common/child.h"
#include "common/owned.h"
#include "desktop/shell/tray.h"

#include <glib.h>
#include <jansson.h>
#include <sodium.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Longest update answer read from the service.
constexpr size_t ANSWER_MAX = 1 << 20;
// Largest program file whose signature is checked over the whole file in memory (legacy
// signatures); prehashed signatures are checked in blocks.
constexpr size_t LEGACY_FILE_MAX = 256u << 20;
constexpr size_t KEY_ID_BYTES = 8;

constexpr const char *STATUS_DOWNLOADING =
    "document.getElementById('status').textContent = 'Téléchargement de la mise à jour en cours...';"
    "document.getElementById('progressWrap').className = 'progress-wrap active';";
constexpr const char *STATUS_INSTALLED =
    "document.getElementById('status').textContent = 'Mise à jour installée. Redémarrage...';";

// A body that is not valid JSON, including the empty one left by a failed request, gives nothing.
// So does a missing or non-string url, while a missing or non-string version still gives an
// answer, with has_version false.
std::optional<UpdateAnswer> updater_parse_answer(std::string_view body)
{
    json_error_t error;
    OwnedPtr<json_t, json_decref> root(json_loadb(body.data(), body.size(), 0, &error));
    if (!root || !json_is_object(root.get()))
        return std::nullopt;
    json_t *url = json_object_get(root.get(), "url");
    if (!json_is_string(url))
        return std::nullopt;
    UpdateAnswer answer;
    answer.url.assign(json_string_value(url), json_string_length(url));
    json_t *version = json_object_get(root.get(), "version");
    if (json_is_string(version)) {
        answer.has_version = true;
        answer.version.assign(json_string_value(version), json_string_length(version));
    }
    return answer;
}

// Skips to the first digit, then reads up to three parts divided by single dots and weighs them
// 10000, 100 and 1. "v1.4.2" gives 10402, "2.1" gives 20100, and "1.4.2-rc1" gives 10402 again
// because reading ends after the third part. Text without a digit gives nothing.
std::optional<long> updater_version_number(std::string_view version)
{
    size_t i = 0;
    while (i < version.size() && !g_ascii_isdigit(version[i]))
        i++;
    long parts[3] = {0, 0, 0};
    int read = 0;
    while (read < 3 && i < version.size() && g_ascii_isdigit(version[i])) {
        long value = 0;
        // A part is capped so that absurd versions still compare as very new, without
        // overflowing.
        while (i < version.size() && g_ascii_isdigit(version[i])) {
            // Once a part has nine significant digits, further ones are consumed but not added, so
            // it is at most 999999999 and the weighted sum stays near ten to the thirteenth,
            // within a 64-bit long.
            if (value < 100000000)
                value = value * 10 + (version[i] - '0');
            i++;
        }
        parts[read++] = value;
        if (i < version.size() && version[i] == '.')
            i++;
        else
            break;
    }
    if (read == 0)
        return std::nullopt;
    return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

bool updater_is_newer(const UpdateAnswer &answer)
{
    if (!answer.has_version)
        return false;
    std::optional<long> number = updater_version_number(answer.version);
    return number && *number > UPDATER_OWN_VERSION;
}

std::string updater_file_name(std::string_view url)
{
    size_t scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    // The query and fragment go first, so a slash inside them is not taken for the path:
    // "h/dl/tunora.bin?from=a/b" gives "tunora.bin". An address without a path, or with a path
    // ending in a slash, gives an empty name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    size_t path = rest.find('/');
    if (path == std::string_view::npos)
        return {};
    rest = rest.substr(path);
    return std::string(rest.substr(rest.rfind('/') + 1));
}

namespace {
// The value of the field name ("name:value") of a trusted comment; nothing when absent.
std::optional<std::string_view> comment_field(std::string_view comment, std::string_view name)
{
    size_t at = 0;
    while (at < comment.size()) {
        size_t end = comment.find_first_of(" \t", at);
        if (end == std::string_view::npos)
            end = comment.size();
        std::string_view field = comment.substr(at, end - at);
        // The colon must follow the name at once, so "version" matches "version:1.4.2" but not
        // "versions:3". The size test comes first, which keeps the index in range and skips the
        // empty fields left by repeated blanks.
        if (field.size() > name.size() && field.substr(0, name.size()) == name && field[name.size()] == ':')
            return field.substr(name.size() + 1);
        at = end + 1;
    }
    return std::nullopt;
}
} // namespace

// Ties a signature to the offer: a valid signature proves which key signed the bytes, not that
// they are the release just announced. Call it with the comment that updater_verify_file returned,
// since nothing here checks the comment's own signature. Each refusal puts its reason in why.
bool updater_release_matches(std::string_view trusted, const UpdateAnswer &answer, std::string &why)
{
    std::optional<std::string_view> version = comment_field(trusted, "version");
    std::optional<std::string_view> file = comment_field(trusted, "file");
    if (!version || !file) {
        why = "the signature does not name the version and the file it was made for";
        return false;
    }
    std::optional<long> signed_number = updater_version_number(*version);
    if (!signed_number || *signed_number <= UPDATER_OWN_VERSION) {
        why = "the signed version " + std::string(*version) + " is not newer than this program";
        return false;
    }
    std::optional<long> offered = updater_version_number(answer.version);
    if (!offered || *offered != *signed_number) {
        why = "the signed version " + std::string(*version) + " is not the version offered";
        return false;
    }
    if (*file != updater_file_name(answer.url)) {
        why = "the signed file name " + std::string(*file) + " is not the file offered";
        return false;
    }
    return true;
}

// Inside single quotes the shell takes every character literally except the quote itself, so each
// quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string updater_shell_quote(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += "'";
    return out;
}

// The line order matters. The copy waits until pidof finds no tunora process, the download is
// removed after the copy, and rmdir can succeed once both files are gone. The shell has the script
// open, so deleting its name does not stop the last line, which starts the program in the
// background. Quoting the four paths keeps spaces and special characters from changing a command,
// and -- does the same for leading dashes.
std::string updater_script_text(std::string_view program, std::string_view download, std::string_view script,
                                std::string_view folder)
{
    std::string p = updater_shell_quote(program);
    std::string d = updater_shell_quote(download);
    std::string s = updater_shell_quote(script);
    std::string f = updater_shell_quote(folder);
    std::string text = "#!/bin/sh\n";
    text += "while pidof tunora >/dev/null 2>&1; do sleep 1; done\n";
    text += "cp -f -- " + d + " " + p + "\n";
    text += "chmod 755 -- " + p + "\n";
    text += "rm -f -- " + s + " " + d + "; rmdir -- " + f + " 2>/dev/null\n";
    text += p + " &\n";
    return text;
}

namespace {
// base64 text (standard alphabet, padded) decoded into exactly size bytes.
bool decode_exact(std::string_view text, unsigned char *out, size_t size)
{
    size_t len = 0;
    const char *end = nullptr;
    if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    // Given an end pointer, libsodium stops at the first character it cannot decode and still
    // reports success, so the end must be compared to refuse trailing text. The length test
    // refuses text that decodes to fewer than size bytes.
    return len == size && end == text.data() + text.size();
}

// Line n (0-based) of text without its line end; nothing past the last line.
std::optional<std::string_view> line_at(std::string_view text, int n)
{
    size_t start = 0;
    for (int i = 0; i < n; i++) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos)
            return std::nullopt;
        start = nl + 1;
    }
    if (start >= text.size())
        return std::nullopt;
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// The file's bytes (legacy) or its BLAKE2b-512 digest (prehashed) into message.
bool signed_message(const std::string &path, bool prehashed, std::vector<unsigned char> &message,
                    std::string &why)
{
    OwnedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
        why = "the downloaded file cannot be read";
        return false;
    }
    crypto_generichash_state state;
    // With no key and the full output size of 64 bytes, the generic hash is plain BLAKE2b-512, the
    // digest a prehashed signature covers.
    if (prehashed)
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    unsigned char block[65536];
    for (;;) {
        ssize_t n = read(fd.get(), block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = "the downloaded file cannot be read";
            return false;
        }
        if (n == 0)
            break;
        if (prehashed) {
            crypto_generichash_update(&state, block, static_cast<size_t>(n));
        } else {
            if (message.size() + static_cast<size_t>(n) > LEGACY_FILE_MAX) {
                why = "the file is too large for a legacy signature";
                return false;
            }
            message.insert(message.end(), block, block + n);
        }
    }
    if (prehashed) {
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash_final(&state, message.data(), message.size());
    }
    return true;
}
} // namespace

// Checks a minisign signature, going from form to content: the key, the four lines of the
// signature file, the algorithm, the key id, the file's bytes, and last the trusted comment. The
// first failure sets why and returns false. trusted_out is written on success alone, so it does
// not receive an unchecked comment.
bool updater_verify_file(std::string_view public_key, const std::string &path, std::string_view signature,
                         std::string &why, std::string *trusted_out)
{
    if (sodium_init() < 0) {
        why = "the signature library cannot start";
        return false;
    }
    // Two bytes of algorithm mark, eight of key id and 32 of Ed25519 key make 42; the signature
    // buffer below holds 64 bytes of signature in place of the key, 74 in all. decode_exact
    // refuses other lengths, which is what makes the fixed offsets used later valid.
    unsigned char key[2 + KEY_ID_BYTES + crypto_sign_PUBLICKEYBYTES];
    if (public_key.empty()) {
        why = "no update signing key is built into this program";
        return false;
    }
    if (!decode_exact(public_key, key, sizeof key) || memcmp(key, "Ed", 2) != 0) {
        why = "the built-in update signing key is malformed";
        return false;
    }
    std::optional<std::string_view> untrusted = line_at(signature, 0);
    std::optional<std::string_view> sig_line = line_at(signature, 1);
    std::optional<std::string_view> trusted = line_at(signature, 2);
    std::optional<std::string_view> global_line = line_at(signature, 3);
    constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
    unsigned char sig[2 + KEY_ID_BYTES + crypto_sign_BYTES];
    unsigned char global[crypto_sign_BYTES];
    if (!untrusted || untrusted->substr(0, 19) != "untrusted comment: " || !sig_line ||
        !decode_exact(*sig_line, sig, sizeof sig) || !trusted || trusted->substr(0, TRUSTED_PREFIX.size()) !=
        TRUSTED_PREFIX || !global_line || !decode_exact(*global_line, global, sizeof global)) {
        why = "the signature file is malformed";
        return false;
    }
    // The case of the second letter picks the form: "ED" signs the BLAKE2b digest of the file,
    // "Ed" the file's bytes.
    bool prehashed = memcmp(sig, "ED", 2) == 0;
    if (!prehashed && memcmp(sig, "Ed", 2) != 0) {
        why = "the signature uses an unknown algorithm";
        return false;
    }
    // The key id is a label that lets the message tell a different key from a changed file; the
    // signature test below is what proves the match.
    if (memcmp(sig + 2, key + 2, KEY_ID_BYTES) != 0) {
        why = "the signature was made with another key (key id mismatch)";
        return false;
    }
    const unsigned char *pk = key + 2 + KEY_ID_BYTES;
    std::vector<unsigned char> message;
    if (!signed_message(path, prehashed, message, why))
        return false;
    if (crypto_sign_verify_detached(sig + 2 + KEY_ID_BYTES, message.data(), message.size(), pk) != 0) {
        why = "the signature does not match the file";
        return false;
    }
    // The trusted comment is signed together with the signature.
    std::string_view comment = trusted->substr(TRUSTED_PREFIX.size());
    // The second signature covers the 64 raw signature bytes followed by the comment text without
    // its prefix. Without this check the version and file fields read later could differ from what
    // was signed while the file still verified.
    std::vector<unsigned char> both(sig + 2 + KEY_ID_BYTES, sig + sizeof sig);
    both.insert(both.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global, both.data(), both.size(), pk) != 0) {
        why = "the signature's trusted comment does not match";
        return false;
    }
    if (trusted_out != nullptr)
        trusted_out->assign(comment);
    return true;
}

// -- the thread -----------------------------------------------------------------

namespace {
// Runs argv (searched on the PATH), standard error discarded, and reads its standard
// output: into the file out_fd when out_fd >= 0, else into out. More than limit bytes
// stop the program (over is then set, when given). True on exit status 0 within limit.
// Where run_program's output goes: a descriptor, or a string; never more than limit bytes.
struct UpdaterOutput {
    int out_fd;
    std::string *out;
    size_t limit;
    size_t total = 0;
    bool too_long = false;
    bool written = true;
};

bool keep_program_output(std::string_view block, void *user)
{
    auto *o = static_cast<UpdaterOutput *>(user);
    // A block that would pass the limit is refused whole: with limit 10 and total 8, three more
    // bytes set too_long and none is kept, while two are accepted.
    if (o->total + block.size() > o->limit) {
        o->too_long = true;
        return false;
    }
    o->total += block.size();
    if (o->out_fd < 0) {
        o->out->append(block);
        return true;
    }
    for (size_t done = 0; done < block.size();) {
        ssize_t w = write(o->out_fd, block.data() + done, block.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            o->written = false;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

// argv must end with a null pointer. over is set after the program ran and stays untouched when it
// could not be started, so callers give it a value first.
bool run_program(const char *const *argv, int out_fd, std::string *out, size_t limit, bool *over = nullptr)
{
    GPid pid = 0;
    int pipe_fd = -1;
    GSpawnFlags flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                 G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL);
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char **>(argv), nullptr, flags, nullptr, nullptr, &pid,
                                  nullptr, &pipe_fd, nullptr, nullptr))
        return false;
    UpdaterOutput output{out_fd, out, limit};
    int status;
    {
        OwnedFd pipe(pipe_fd);
        status = child_collect(pid, pipe.get(), keep_program_output, &output);
    }
    g_spawn_close_pid(pid);
    if (over != nullptr)
        *over = output.too_long;
    // Exit status 0 is not enough: a program may end well although its output was cut at the limit
    // or could not be written.
    return !output.too_long && output.written && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

// Arguments shared by both downloads: no curl configuration of the user's ("-q", first),
// the address taken literally ("-g"), HTTPS only, for the request and every redirect.
#define UPDATER_DOWNLOAD_ARGS "curl", "-q", "-g", "-s", "-f", "-L", "--proto", "=https", "--proto-redir", \
                              "=https", "--connect-timeout", "5", "-m", "30"

namespace {
// The pointer is used later, on the main thread, when this function may have returned, so script
// must be a text that lives as long as the program, as both status constants do.
void dispatch_status(webview_t w, const char *script)
{
    webview_dispatch(w, [](webview_t view, void *arg) { webview_eval(view, static_cast<const char *>(arg)); },
                     const_cast<char *>(script));
}

// The program's own file, or empty.
std::string own_program()
{
    OwnedPtr<char, g_free> path(g_file_read_link("/proc/self/exe", nullptr));
    return path ? std::string(path.get()) : std::string();
}

// Creates path in the update's private folder (never through a link) with mode.
OwnedFd create_fresh(const std::string &path, mode_t mode)
{
    return OwnedFd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
}

// Removes what an update left in its private folder, and the folder.
void remove_update_files(const std::string &folder, const std::string &download, const std::string &script)
{
    // Results are ignored, as the script may not exist yet; the files go first because rmdir
    // removes nothing but an empty folder.
    unlink(download.c_str());
    unlink(script.c_str());
    rmdir(folder.c_str());
}

// Downloads, checks and hands over to the script. Returns only when the update failed.
void install_update(const UpdaterJob &job, const UpdateAnswer &answer)
{
    dispatch_status(job.view, STATUS_DOWNLOADING);
    if (answer.url.rfind("https://", 0) != 0) {
        g_message("[Updater] Update address is not https; update skipped.");
        return;
    }
    // A folder of its own, mode 0700, with a fresh name: in a shared temporary folder no
    // other user can put a file or a link at the names below, hold them, or swap them
    // between the check and the run.
    std::string folder = job.tmp_dir + "/tunora-update-XXXXXX";
    // mkdtemp writes the final name over the X letters in folder itself, so the two paths below
    // have to be built after it.
    if (mkdtemp(folder.data()) == nullptr) {
        g_message("[Updater] Cannot create a folder in %s; update skipped.", job.tmp_dir.c_str());
        return;
    }
    std::string download = folder + "/tunora_update.bin";
    std::string script = folder + "/tn_update.sh";
    {
        OwnedFd out = create_fresh(download, 0600);
        if (!out.valid()) {
            g_message("[Updater] Cannot create %s; update skipped.", download.c_str());
            remove_update_files(folder, download, script);
            return;
        }
        std::string max = std::to_string(job.download_max);
        // The limit is applied twice: curl can refuse early when the server states a size, and
        // run_program counts the bytes that really arrive.
        const char *argv[] = {UPDATER_DOWNLOAD_ARGS, "--max-filesize", max.c_str(), "-o", "-",
                              answer.url.c_str(), nullptr};
        bool over = false;
        if (!run_program(argv, out.get(), nullptr, job.download_max, &over)) {
            g_message(over ? "[Updater] Download larger than the limit; update skipped."
                           : "[Updater] Download failed; update skipped.");
            remove_update_files(folder, download, script);
            return;
        }
    }
    std::string signature;
    std::string signature_url = answer.url + ".minisig";
    const char *sig_argv[] = {UPDATER_DOWNLOAD_ARGS, signature_url.c_str(), nullptr};
    std::string why;
    std::string trusted;
    bool over = false;
    if (!run_program(sig_argv, -1, &signature, UPDATER_SIGNATURE_MAX, &over))
        why = over ? "the signature file is too large" : "no signature could be downloaded";
    else if (signature.empty())
        why = "no signature could be downloaded";
    // A reason already in why skips both checks. Their order counts: trusted is filled by
    // updater_verify_file and then read by updater_release_matches.
    if (!why.empty() || !updater_verify_file(job.public_key, download, signature, why, &trusted) ||
        !updater_release_matches(trusted, answer, why)) {
        g_message("[Updater] Update %s rejected: %s; the file was deleted.", answer.version.c_str(), why.c_str());
        remove_update_files(folder, download, script);
        return;
    }
    const std::string &program = job.program;
    std::string text = updater_script_text(program, download, script, folder);
    {
        OwnedFd out = create_fresh(script, 0700);
        size_t done = 0;
        while (out.valid() && done < text.size()) {
            ssize_t n = write(out.get(), text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        // The mode given to open is reduced by the umask, while fchmod sets it exactly. A short
        // write or an unknown program path stops here, before a partial script could run.
        if (program.empty() || !out.valid() || done != text.size() || fchmod(out.get(), 0755) != 0) {
            g_message("[Updater] Cannot write the update script; update skipped.");
            remove_update_files(folder, download, script);
            return;
        }
    }
    g_message("[Updater] Update %s verified; restarting.", answer.version.c_str());
    // With exec_script this call does not return; the clean-up after it serves a hand_over that
    // does.
    job.hand_over(job, script);
    remove_update_files(folder, download, script);
}

// The real hand-over: the restart text shows for 2 s, then the script replaces this
// process.
void exec_script(const UpdaterJob &job, const std::string &script)
{
    dispatch_status(job.view, STATUS_INSTALLED);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    execl("/bin/sh", "sh", script.c_str(), static_cast<char *>(nullptr));
    _exit(0);
}

void check_for_update(const UpdaterJob &job)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(job.delay_ms));
    std::string address = job.origin + "/api/desktop/latest?platform=linux";
    const char *argv[] = {"curl", "-q", "-g", "-s", "--connect-timeout", "3", "-m", "5", address.c_str(), nullptr};
    std::string body;
    // The result is not looked at: an empty or malformed body fails in updater_parse_answer, which
    // ends the check below.
    run_program(argv, -1, &body, ANSWER_MAX);
    std::optional<UpdateAnswer> answer = updater_parse_answer(body);
    if (!answer || !answer->has_version || !updater_version_number(answer->version))
        return;
    bool newer = updater_is_newer(*answer);
    // Tested before the return for an older version, so that a program file the user cannot write
    // still gets a new version logged, without downloading it.
    if (job.program.empty() || access(job.program.c_str(), W_OK) != 0) {
        if (newer)
            g_message("[Updater] Version %s available; this binary is managed by the package manager, the update "
                      "comes from the repository.",
                      answer->version.c_str());
        return;
    }
    if (!newer)
        return;
    // Without a release key no download could ever be installed: it is not fetched.
    if (job.public_key.empty()) {
        g_message("[Updater] Version %s available; no update signing key is set, update skipped.",
                  answer->version.c_str());
        return;
    }
    install_update(job, *answer);
}
} // namespace

// Null strings become empty ones. An empty key later ends the check before a download; an empty
// TMPDIR counts as unset and gives /tmp.
UpdaterJob updater_job_for(webview_t w, const char *origin, const char *public_key)
{
    UpdaterJob job;
    job.view = w;
    job.origin = origin != nullptr ? origin : "";
    job.public_key = public_key != nullptr ? public_key : "";
    const char *tmp = g_getenv("TMPDIR");
    job.tmp_dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    job.program = own_program();
    return job;
}

// Fills in the real hand-over and completion when the caller left them null, then moves the job
// into the thread, which owns its strings from there on. done is dispatched after every return of
// check_for_update, so with the default the main window opens whether there was no update, a
// refused one or a failed one. The thread is detached and nothing waits for it, so job.view must
// stay valid until then.
void updater_start(UpdaterJob job)
{
    if (job.hand_over == nullptr)
        job.hand_over = exec_script;
    if (job.done == nullptr)
        job.done = [](webview_t view, void *) { tray_show_main_window(view); };
    std::thread([job = std::move(job)] {
        check_for_update(job);
        webview_dispatch(job.view, job.done, nullptr);
    }).detach();
}

void updater_check_start(webview_t w, const char *origin, const char *public_key)
{
    updater_start(updater_job_for(w, origin, public_key));
}
