// local_service: spawning, waiting for and stopping the local service; control calls.
//
// start(): [TLS: openssl makes cert.pem/key.pem in a mkdtemp directory] → fork; the
// child moves its stdout to one pipe and its stdin to another and execs python3 on
// tools/local_service with --exit-with-stdin; the parent polls the first pipe until
// the line "listening on URL" (120 s at most: the first start on a machine builds the
// media) and keeps the write end of the second for its whole life, so that the
// service ends with this process however it ends (even killed by a time-out).
// stop(): SIGTERM, up to 5 s for the child to end, then SIGKILL; always reaped.
#include "tests/support/local_service.h"

#include <curl/curl.h>
#include <jansson.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/owned.h"

#ifndef TUNORA_SUPPORT_SOURCE_DIR
// Used when the build does not define the source directory; the service is then looked for
// relative to the current directory.
#define TUNORA_SUPPORT_SOURCE_DIR "."
#endif

namespace {

using CurlHandle = OwnedPtr<CURL, curl_easy_cleanup>;
using CurlList = OwnedPtr<curl_slist, curl_slist_free_all>;
using JsonValue = OwnedPtr<json_t, json_decref>;
using JsonText = OwnedPtr<char, free>;

constexpr int START_TIMEOUT_MS = 120000;

// Deadlines are computed on the steady clock, so a change of the system time neither shortens nor
// lengthens a wait.
int64_t monotonic_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Directory of tools/local_service in the source tree.
std::string service_dir()
{
    // A variable that is set but empty counts as unset; otherwise the path would start at the file
    // system root.
    const char *env = std::getenv("TUNORA_SOURCE_DIR");
    std::string root = (env != nullptr && env[0] != '\0') ? env : TUNORA_SUPPORT_SOURCE_DIR;
    return root + "/tools/local_service";
}

// Runs argv (searched on PATH) with stdio on /dev/null; true when it exits with 0.
bool run_quiet(const std::vector<std::string> &args)
{
    // Everything the child needs is made before fork: it may only call
    // async-signal-safe functions in a threaded program.
    std::vector<char *> argv;
    // The pointers refer to the strings in args, which must stay alive and unchanged until the
    // exec. The cast only satisfies execvp's signature.
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed twice. The 127 makes the parent return false.
        _exit(127);
    }
    int status = 0;
    // Retried when a signal interrupts the wait: giving up there would leave the child unreaped
    // and status at 0, which reads as success.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Write callback for both the body and the header lines. It must return the full byte count, since
// libcurl treats another value as an error and aborts the transfer.
size_t collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

// Removes just the two files that start() has openssl write, then the directory, which rmdir
// deletes only when it is empty. A file that was not made is no problem, because unlink's result
// is ignored.
void remove_tree(const std::string &dir)
{
    if (dir.empty())
        return;
    for (const char *name : {"cert.pem", "key.pem"})
        unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
}

} // namespace

// A failed start does not throw: the object exists with an empty URL, so callers check ok() before
// using it.
LocalService::LocalService(bool tls)
{
    start(tls);
}

LocalService::~LocalService()
{
    stop();
}

// Each early return sets error_ and leaves url_ empty and pid_ at -1, so the destructor's stop()
// has no child to signal and only clears the temporary directory.
void LocalService::start(bool tls)
{
    std::vector<std::string> args = {"python3", service_dir(), "--port", "0", "--host", "127.0.0.1",
                                     "--exit-with-stdin"};
    if (tls) {
        const char *tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
                            "/tunora-service-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable copy that ends with a NUL.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) {
            error_ = "mkdtemp failed";
            return;
        }
        // Recorded before openssl runs, so that the directory is still removed when making the
        // certificate fails.
        tmp_dir_ = buf.data();
        std::string cert = tmp_dir_ + "/cert.pem";
        std::string key = tmp_dir_ + "/key.pem";
        if (!run_quiet({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key, "-out",
                        cert})) {
            error_ = "openssl could not make a certificate";
            return;
        }
        cert_file_ = cert;
        args.insert(args.end(), {"--tls-cert", cert, "--tls-key", key});
    }

    int fds[2];
    int life[2];
    // O_CLOEXEC closes the original descriptors at exec, while the dup2 copies on 0 and 1 stay
    // open. If the child kept life[1], it would hold its own stdin open and never see the end of
    // file that tells it to exit.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    if (pipe2(life, O_CLOEXEC) != 0) {
        close(fds[0]);
        close(fds[1]);
        error_ = "pipe failed";
        return;
    }
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
        close(fds[0]);
        close(fds[1]);
        close(life[0]);
        close(life[1]);
        error_ = "fork failed";
        return;
    }
    if (pid_ == 0) {
        // Standard error is left as inherited, so the service's messages show up with the test's
        // output.
        dup2(fds[1], 1);
        dup2(life[0], 0);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's copy closed, the child holds the write end, and its exit turns into an end
    // of file in the loop below instead of a wait until the deadline. A failed exec is noticed the
    // same way.
    close(fds[1]);
    close(life[0]);
    life_fd_ = life[1];

    std::string out;
    int64_t deadline = monotonic_ms() + START_TIMEOUT_MS;
    while (out.find('\n') == std::string::npos) {
        int64_t left = deadline - monotonic_ms();
        if (left <= 0) {
            error_ = "the local service did not announce its address in time";
            break;
        }
        pollfd p = {fds[0], POLLIN, 0};
        // Waits at most one second at a time; a time-out or an interruption goes back to the
        // deadline check.
        int n = poll(&p, 1, static_cast<int>(left > 1000 ? 1000 : left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            continue;
        char buf[512];
        ssize_t got = read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error_ = "the local service exited before announcing its address";
            break;
        }
        // One read may bring only part of the line, so the pieces are gathered until a newline
        // appears.
        out.append(buf, static_cast<size_t>(got));
    }
    // The child keeps writing nothing more to stdout; closing our end is harmless.
    close(fds[0]);
    const std::string prefix = "listening on ";
    size_t nl = out.find('\n');
    if (error_.empty() && nl != std::string::npos && out.compare(0, prefix.size(), prefix) == 0)
        url_ = out.substr(prefix.size(), nl - prefix.size());
    else if (error_.empty())
        error_ = "unexpected first line from the local service: " + out;
    // A child that runs but gave no usable address is ended here; error_ keeps the reason, since
    // stop() does not touch it.
    if (url_.empty())
        stop();
}

// May run twice, after a failed start and again from the destructor: each resource is marked as
// gone once released, so the second call does nothing.
void LocalService::stop()
{
    if (life_fd_ >= 0) {
        close(life_fd_);
        life_fd_ = -1;
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        int64_t deadline = monotonic_ms() + 5000;
        bool reaped = false;
        while (monotonic_ms() < deadline) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            // A result of 0 means the child is still running. An error other than EINTR means
            // there is no child left to wait for, so the loop ends as well.
            if (r == pid_ || (r < 0 && errno != EINTR)) {
                reaped = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!reaped) {
            // SIGKILL cannot be caught or ignored, so the wait that follows can block without a
            // time limit.
            kill(pid_, SIGKILL);
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        // Once reaped, the number may be given to another process, so it must not be signalled
        // again.
        pid_ = -1;
    }
    remove_tree(tmp_dir_);
    tmp_dir_.clear();
}

// Every call uses a handle of its own, so no connection or option carries over to the next. An
// HTTP error such as 404 is still a completed transfer: status holds it and error stays empty.
LocalServiceReply LocalService::request(const std::string &method, const std::string &path,
                                        const std::string &body, const std::string &token) const
{
    LocalServiceReply reply;
    if (url_.empty()) {
        reply.error = "service not started";
        return reply;
    }
    CurlHandle handle(curl_easy_init());
    if (!handle) {
        reply.error = "curl_easy_init failed";
        return reply;
    }
    CURL *curl = handle.get();
    char errbuf[CURL_ERROR_SIZE] = "";
    std::string url = url_ + path;
    CurlList headers;
    std::string auth = "Authorization: Bearer " + token;
    // curl_slist_append returns the grown list, or nullptr leaving the old one intact.
    auto append = [&headers](const char *line) {
        if (curl_slist *grown = curl_slist_append(headers.get(), line)) {
            // Appending to a non-empty list returns the same head, so the old pointer is released
            // first; resetting directly would free the list that was just extended.
            headers.release();
            headers.reset(grown);
        }
    };
    if (!token.empty())
        append(auth.c_str());
    if (!body.empty())
        append("Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    // Keeps libcurl from using signals for its time-outs, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    // The custom method only changes the word sent; without NOBODY, libcurl would wait for the
    // body that Content-Length announces.
    if (method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // POST and PUT go through here even without a body, so that they send a length of 0. libcurl
    // does not copy the data, so body must outlive the transfer.
    if (!body.empty() || method == "POST" || method == "PUT") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    if (!cert_file_.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, cert_file_.c_str());
    CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    else
        reply.error = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
    return reply;
}

std::string LocalService::token(const std::string &user, const std::string &password) const
{
    JsonValue body(json_pack("{s:s, s:s}", "identifier", user.c_str(), "password", password.c_str()));
    JsonText text(json_dumps(body.get(), JSON_COMPACT));
    LocalServiceReply reply = request("POST", "/api/auth/token", text ? text.get() : "");
    if (reply.status != 200)
        return "";
    JsonValue answer(json_loads(reply.body.c_str(), 0, nullptr));
    // Jansson returns null for a null or mistyped value, so an unreadable answer or a missing
    // token ends up as the empty string. The text belongs to answer and is copied on return.
    const char *issued = json_string_value(json_object_get(answer.get(), "token"));
    return issued != nullptr ? issued : "";
}

// An empty string is sent as an empty list, which leaves no rule active.
bool LocalService::faults(const std::string &json_text) const
{
    return request("POST", "/__control/faults", json_text.empty() ? "[]" : json_text).status == 200;
}

bool LocalService::reset() const
{
    return request("POST", "/__control/reset", "{}").status == 200;
}

// A failed call gives an empty list, so the result still parses but looks the same as an empty
// log.
std::string LocalService::requests_json() const
{
    LocalServiceReply reply = request("GET", "/__control/requests");
    return reply.status == 200 ? reply.body : "[]";
}

std::string LocalService::media_json() const
{
    LocalServiceReply reply = request("GET", "/__control/media");
    return reply.status == 200 ? reply.body : "{}";
}
