// api: every call to the service's JSON API, blocking or through the worker pool.
//
// A call is a method and a path ("/api/..."); the request layer adds the server origin,
// the bearer token current when the call runs, and the compact JSON body, then reads the
// answer: a 2xx gives the parsed value (JSON null for an empty or non-JSON body), any
// other status gives no value and a French text (the body's "error" member or a
// fallback), a transport failure gives status 0 and the transport's text.
//
// api_submit queues a call for the pool's workers; each finished job is appended to the
// finished queue and wakes the UI thread (wake_signal), whose api_pump runs the
// completions one at a time, in the order the jobs finished. The UI thread never waits
// on the network. api_pool_stop joins the workers (a transfer in flight ends first, at
// once when http_abort_transfers was set), so the HTTP layer can be released safely
// afterwards; jobs still queued or not yet pumped are dropped without their completion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tui/net/json.h"

// Longest origin and token kept (bytes, without the terminator).
constexpr size_t API_ORIGIN_MAX = 255;
constexpr size_t API_TOKEN_MAX = 255;
// Size of the error buffer of a queued call.
constexpr size_t API_ERROR_SIZE = 200;

// What a call carries to its completion: a copy of what it asked for, so the completion
// can tell whether the answer still matters. Owned by the queued call and released with
// it whatever happens: completed, dropped at api_pool_stop, or refused by api_submit.
struct ApiContext {
    std::string tag;          // what was asked for: a page id, a query, a name
    uint64_t generation = 0;  // a number the caller compares with its own (account, ticket, query)
    int slot = 0;             // which of the caller's parallel calls this is (a section, a result type)
    JsonPtr value;            // a JSON value the completion needs (a track)
    std::shared_ptr<void> prepared; // what the call's api_prepare made of the answer
};

// A context holding only a tag (a page id, a query, a name).
ApiContext api_tag(std::string_view tag);

// What a completion receives. answer is borrowed: it is released after the completion
// returns, so a completion that keeps it takes its own reference (json_hold).
struct ApiResponse {
    json_t *answer;        // none (nullptr) for every failure
    int status;            // HTTP status, 0 for a transport failure
    const char *error;     // never null; "" when there was no error
    ApiContext &context;   // the call's own; the completion may move out of it
    bool session_ended;    // this answer's 401 signed the user out: the sign-in screen says so
};

// The text to show for a failed call: nullptr when the answer ended the session (nothing
// more is shown), else the error text, or fallback when the error text is empty.
const char *api_failure_text(const ApiResponse &response, const char *fallback);

// Runs on the UI thread, inside api_pump, exactly once per call that was run, after the
// 401 policy (api_check_session) has been applied to its status.
using api_completion = void (*)(const ApiResponse &response);

// Runs on the worker after a 2xx answer was parsed, before the completion is queued:
// work on a large answer that would stall the UI thread (an index of a list). It reads
// answer (nothing else touches it meanwhile), keeps no reference to it, and leaves its
// result in context.prepared for the completion.
using api_prepare = void (*)(const json_t *answer, ApiContext &context);

// Called once by api_check_session when a 401 ends the session; message is the text
// the sign-in screen shows.
using ApiSessionHook = void (*)(const char *message, void *user);

// Sets the server origin (trailing "/" removed, cut to API_ORIGIN_MAX bytes).
void api_set_origin(std::string_view origin);
// The server origin now in effect.
std::string api_origin();
// Sets the bearer token (cut to API_TOKEN_MAX bytes); empty means signed out. The token
// is a secret: it is never logged, and the replaced one is wiped.
void api_set_token(std::string_view token);
// Copies the current token into out (size bytes; API_TOKEN_MAX + 1 holds any token).
void api_copy_token(char *out, size_t size);
// True when a token is set.
bool api_has_token();

// Blocking call on the calling thread. body is borrowed (nullptr: no body). Returns the
// answer, or an empty owner on failure with status and the text in error.
JsonPtr api_call_sync(const char *method, const char *path, const json_t *body, int &status, char *error,
                      size_t error_size);

// Same, but sends no bearer token whatever is signed in (the password sign-in). Calls
// running at the same time on other threads keep using the current token.
JsonPtr api_call_sync_without_token(const char *method, const char *path, const json_t *body, int &status,
                                    char *error, size_t error_size);

// Queues a call; returns at once. The completion (may be nullptr) runs once, later, in
// api_pump, unless the pool stops first. Takes over body and context. Without a running
// pool, or when the request cannot be allocated, nothing is queued and both are released.
// Callers outside the request layer go through endpoint_submit. success_ignored: the
// caller keeps nothing of a 2xx answer, which is not parsed (the completion gets JSON
// null); a failure's body is still read for its "error" text.
// prepare (may be nullptr) runs on the worker for a 2xx answer that was parsed.
void api_submit(const char *method, const char *path, JsonPtr body, api_completion done,
                ApiContext context = {}, bool success_ignored = false, api_prepare prepare = nullptr);

// Starts the pool with worker_count threads (clamped to 1..8); a second start before a
// stop does nothing. Threads that cannot be created are skipped. Returns the number of
// workers running.
int api_pool_start(int worker_count);
// Stops the pool: wakes every worker, joins them (a worker inside a transfer finishes it
// first), then drops queued and unpumped jobs without completion. Call before
// http_global_cleanup. Safe to call when the pool is not running.
void api_pool_stop();
// Runs the completions of finished jobs on the calling (UI) thread, in completion order,
// each after the 401 policy has seen its status; returns how many ran.
int api_pump();

// Registers the sign-out run when a 401 ends the session (UI thread).
void api_set_session_expired_hook(ApiSessionHook hook, void *user);
// Marks the client signed in or out (UI thread). Signing in re-arms the 401 policy.
void api_set_signed_in(bool signed_in);
// True while the client is signed in.
bool api_signed_in();
// The 401 policy, applied by api_pump to every answer and by the player to its stream
// errors (UI thread). Reads "the session is still good": a 401 while signed in
// marks the client signed out, runs the hook once with "Ta session a expiré.
// Reconnecte-toi." and returns false; every other case returns true.
bool api_check_session(int status);
