// api: request settings, the blocking call, and the worker pool with its two queues.
//
// Data flow of a queued call: api_submit (UI thread) wraps an ApiRequest in a Job and
// appends it to the job queue → a worker unlinks it, runs api_call_sync outside the lock,
// appends the job to the finished queue and signals the wake descriptor → api_pump (UI
// thread) unlinks finished jobs one at a time and runs their completions outside the lock.
// The origin and token are copied under their own small mutex whenever a call runs, so a
// sign-in or sign-out on the UI thread never races with a worker reading them.
#include "tui/net/api.h"

#include <malloc.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "common/str.h"
#include "tui/net/http.h"
#include "common/wake.h"

namespace {
const size_t URL_SIZE = 2048;
const int POOL_MAX_WORKERS = 8;
// A body at least this large is followed by malloc_trim once freed: its buffer and the
// parser's garbage would otherwise stay resident in the worker's arena.
const size_t API_TRIM_AFTER = 1u << 20;
const char SESSION_EXPIRED_MESSAGE[] = "Ta session a expiré. Reconnecte-toi.";

// Request settings.
std::mutex g_settings_mu;          // protects g_origin and g_token
char g_origin[API_ORIGIN_MAX + 1]; // guarded by g_settings_mu
char g_token[API_TOKEN_MAX + 1];   // guarded by g_settings_mu

// Session policy (UI thread only).
bool g_signed_in = false;
ApiSessionHook g_session_hook = nullptr;
void *g_session_hook_user = nullptr;

// One queued service call. Owned by its Job; touched by one thread at a time (the
// submitting UI thread, then one worker, then the UI thread in api_pump).
struct ApiRequest {
    std::string method;
    std::string path;
    JsonPtr body;
    api_completion done = nullptr;
    ApiContext context;
    bool success_ignored = false;     // a 2xx body is not parsed
    api_prepare prepare = nullptr;    // run by the worker on a 2xx answer
    JsonPtr answer;                   // written by the worker
    int status = 0;                   // written by the worker
    char error[API_ERROR_SIZE] = "";  // written by the worker
};

// Generic unit of the pool: work runs on a worker, complete on the UI thread; dropping
// a job that never completes frees its data through the same owner.
struct Job {
    void (*work)(ApiRequest &request) = nullptr;
    void (*complete)(ApiRequest &request) = nullptr;
    std::unique_ptr<ApiRequest> data;
};

struct WorkerPool {
    std::mutex mu;                            // protects jobs, finished and stop
    std::condition_variable wake;             // signalled once per queued job, broadcast on stop
    std::deque<std::unique_ptr<Job>> jobs;     // guarded by mu
    std::deque<std::unique_ptr<Job>> finished; // guarded by mu
    bool stop = false;                        // guarded by mu
    std::vector<std::thread> threads;         // UI thread only (start and stop)
    bool started = false;                     // UI thread only
};

WorkerPool g_pool;
} // namespace

void api_set_origin(std::string_view origin)
{
    while (!origin.empty() && origin.back() == '/')
        origin.remove_suffix(1);
    std::lock_guard<std::mutex> lock(g_settings_mu);
    str_copy(g_origin, origin);
}

std::string api_origin()
{
    std::lock_guard<std::mutex> lock(g_settings_mu);
    return g_origin;
}

void api_set_token(std::string_view token)
{
    std::lock_guard<std::mutex> lock(g_settings_mu);
    explicit_bzero(g_token, sizeof g_token);
    str_copy(g_token, token);
}

void api_copy_token(char *out, size_t size)
{
    std::lock_guard<std::mutex> lock(g_settings_mu);
    str_copy(out, size, g_token);
}

bool api_has_token()
{
    std::lock_guard<std::mutex> lock(g_settings_mu);
    return g_token[0] != '\0';
}

namespace {
// Copies the settings a call needs at the moment it runs.
void snapshot_settings(const char *path, char (&url)[URL_SIZE], char (&token)[API_TOKEN_MAX + 1])
{
    std::lock_guard<std::mutex> lock(g_settings_mu);
    str_format(url, sizeof url, "%s%s", g_origin, path);
    str_copy(token, g_token);
}

// One blocking call with or without the current bearer token.
// A 2xx body is parsed unless success_ignored (the caller keeps nothing of it: it is
// dropped as it arrives, whatever its size, and the answer is JSON null). Memory a large
// body left free is returned to the system.
JsonPtr call_sync(const char *method, const char *path, const json_t *body, bool with_token, int &status,
                  char *error, size_t error_size, bool success_ignored = false)
{
    status = 0;
    str_copy(error, error_size, "");
    char url[URL_SIZE];
    char token[API_TOKEN_MAX + 1];
    snapshot_settings(path != nullptr ? path : "", url, token);
    if (!with_token)
        explicit_bzero(token, sizeof token);

    char *text = nullptr;
    if (body != nullptr) {
        text = json_dumps(body, JSON_COMPACT | JSON_ENCODE_ANY);
        if (text == nullptr) {
            explicit_bzero(token, sizeof token);
            str_copy(error, error_size, "Requête invalide");
            return JsonPtr();
        }
    }
    HttpBody answer;
    bool completed = http_request_json(method, url, token[0] != '\0' ? token : nullptr, text, answer, error,
                                       error_size, success_ignored);
    explicit_bzero(token, sizeof token);
    if (text != nullptr) {
        // The body may carry a password; leave no copy of it behind.
        explicit_bzero(text, strlen(text));
        std::free(text);
    }
    if (!completed)
        return JsonPtr();

    status = answer.status;
    bool success = status >= 200 && status <= 299;
    JsonPtr parsed;
    if (answer.length > 0 && !(success && success_ignored))
        parsed = json_adopt(json_loadb(answer.data.get(), answer.length, JSON_DECODE_ANY, nullptr));
    // The sign-in's answer carries the new token; leave no raw copy of it behind.
    if (!with_token && answer.data)
        explicit_bzero(answer.data.get(), answer.length);
    if (answer.length >= API_TRIM_AFTER) {
        answer.data.reset();
        malloc_trim(0);
    }
    if (success)
        return parsed ? std::move(parsed) : json_adopt(json_null());

    const char *message = json_is_object(parsed.get()) ? json_string_value(json_object_get(parsed.get(), "error"))
                                                        : nullptr;
    if (message != nullptr)
        str_copy(error, error_size, message);
    else if (status == 401)
        str_copy(error, error_size, "Session expirée, reconnecte-toi");
    else
        str_format(error, error_size, "Erreur du serveur (%d)", status);
    return JsonPtr();
}
} // namespace

JsonPtr api_call_sync(const char *method, const char *path, const json_t *body, int &status, char *error,
                      size_t error_size)
{
    return call_sync(method, path, body, true, status, error, error_size);
}

JsonPtr api_call_sync_without_token(const char *method, const char *path, const json_t *body, int &status,
                                    char *error, size_t error_size)
{
    return call_sync(method, path, body, false, status, error, error_size);
}

namespace {
// Work of a queued call (worker thread).
void request_work(ApiRequest &request)
{
    request.answer = call_sync(request.method.c_str(), request.path.c_str(), request.body.get(), true,
                               request.status, request.error, sizeof request.error, request.success_ignored);
    if (request.prepare != nullptr && request.answer && request.status >= 200 && request.status <= 299)
        request.prepare(request.answer.get(), request.context);
}

// Completion of a queued call (UI thread): the 401 policy first, then the caller's
// completion; the request and its context go with the job afterwards.
void request_complete(ApiRequest &request)
{
    bool ended = request.status == 401 && !api_check_session(request.status);
    if (request.done != nullptr)
        request.done(ApiResponse{request.answer.get(), request.status, request.error, request.context, ended});
}
} // namespace

ApiContext api_tag(std::string_view tag)
{
    ApiContext context;
    context.tag = tag;
    return context;
}

const char *api_failure_text(const ApiResponse &response, const char *fallback)
{
    if (response.session_ended)
        return nullptr;
    if (response.error[0] != '\0' || fallback == nullptr)
        return response.error;
    return fallback;
}

void api_submit(const char *method, const char *path, JsonPtr body, api_completion done, ApiContext context,
                bool success_ignored, api_prepare prepare)
{
    std::unique_ptr<Job> job(new (std::nothrow) Job);
    std::unique_ptr<ApiRequest> request(new (std::nothrow) ApiRequest);
    if (!job || !request || method == nullptr || path == nullptr || !g_pool.started)
        return;
    try {
        request->method = method;
        request->path = path;
    } catch (const std::bad_alloc &) {
        return;
    }
    request->body = std::move(body);
    request->done = done;
    request->context = std::move(context);
    request->success_ignored = success_ignored;
    request->prepare = prepare;
    job->work = request_work;
    job->complete = request_complete;
    job->data = std::move(request);
    {
        std::lock_guard<std::mutex> lock(g_pool.mu);
        g_pool.jobs.push_back(std::move(job));
    }
    g_pool.wake.notify_one();
}

namespace {
// Thread body of one worker.
void worker_main()
{
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(g_pool.mu);
            g_pool.wake.wait(lock, [] { return g_pool.stop || !g_pool.jobs.empty(); });
            if (g_pool.stop)
                return;
            job = std::move(g_pool.jobs.front());
            g_pool.jobs.pop_front();
        }
        job->work(*job->data);
        {
            std::lock_guard<std::mutex> lock(g_pool.mu);
            g_pool.finished.push_back(std::move(job));
        }
        wake_signal();
    }
}
} // namespace

int api_pool_start(int worker_count)
{
    if (g_pool.started)
        return static_cast<int>(g_pool.threads.size());
    if (worker_count < 1)
        worker_count = 1;
    if (worker_count > POOL_MAX_WORKERS)
        worker_count = POOL_MAX_WORKERS;
    {
        std::lock_guard<std::mutex> lock(g_pool.mu);
        g_pool.stop = false;
    }
    for (int i = 0; i < worker_count; i++) {
        try {
            g_pool.threads.emplace_back(worker_main);
        } catch (const std::system_error &) {
            // A thread that cannot be created is skipped; the others serve the queue.
        }
    }
    g_pool.started = true;
    return static_cast<int>(g_pool.threads.size());
}

void api_pool_stop()
{
    if (!g_pool.started)
        return;
    {
        std::lock_guard<std::mutex> lock(g_pool.mu);
        g_pool.stop = true;
    }
    g_pool.wake.notify_all();
    for (std::thread &thread : g_pool.threads)
        thread.join();
    g_pool.threads.clear();
    std::deque<std::unique_ptr<Job>> dropped_jobs;
    std::deque<std::unique_ptr<Job>> dropped_finished;
    {
        std::lock_guard<std::mutex> lock(g_pool.mu);
        dropped_jobs.swap(g_pool.jobs);
        dropped_finished.swap(g_pool.finished);
        g_pool.stop = false;
    }
    g_pool.started = false;
    // The dropped jobs release their bodies and answers here, without completions.
}

int api_pump()
{
    int ran = 0;
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::lock_guard<std::mutex> lock(g_pool.mu);
            if (g_pool.finished.empty())
                break;
            job = std::move(g_pool.finished.front());
            g_pool.finished.pop_front();
        }
        job->complete(*job->data);
        ran++;
    }
    return ran;
}

void api_set_session_expired_hook(ApiSessionHook hook, void *user)
{
    g_session_hook = hook;
    g_session_hook_user = user;
}

void api_set_signed_in(bool signed_in)
{
    g_signed_in = signed_in;
}

bool api_signed_in()
{
    return g_signed_in;
}

bool api_check_session(int status)
{
    if (status != 401 || !g_signed_in)
        return true;
    g_signed_in = false;
    if (g_session_hook != nullptr)
        g_session_hook(SESSION_EXPIRED_MESSAGE, g_session_hook_user);
    return false;
}
