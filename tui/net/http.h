// http: the three blocking HTTP(S) transfers of the terminal client.
//
// Each call performs exactly one transfer on the calling thread with a fresh libcurl
// easy handle and keeps nothing alive afterwards (no handle, header list or connection),
// so the calls are re-entrant: request workers, cover loaders and the player thread use
// them side by side. They are never called from the UI thread.
//
//   http_request_json  one call to the service's JSON API (the request layer, api.h)
//   http_fetch_image   one cover image into memory (the artwork loader)
//   http_stream        one MP3 stream, optionally from a byte offset, chunk by chunk to
//                      the caller's StreamSink (the player thread)
//
// Failures return false and write a short French text into the caller's buffer
// (nothing is written when the buffer is missing or its size is 0).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/owned.h"

// Largest body a buffered transfer accepts (32 MiB); one byte more is refused.
constexpr size_t HTTP_BODY_LIMIT = 33554432;

// Result of a buffered transfer. After a successful call the caller owns data.
struct HttpBody {
    int32_t status = 0;                 // response code of the last response, 0 when none
    OwnedPtr<char, std::free> data;     // body bytes, always NUL-terminated after success
    size_t length = 0;                  // body bytes without the terminator
};

struct StreamSink;

// Receives one body chunk of a stream; returns false to abort the transfer.
// Runs on the thread that called http_stream, inside the transfer; must not throw.
using StreamConsumer = bool (*)(StreamSink *sink, const uint8_t *bytes, size_t count);

// Shared between the caller of http_stream and the transfer it runs.
struct StreamSink {
    int32_t status = 0;                 // written by the transport (caller's thread)
    int64_t total_length = -1;          // full size of the resource, -1 when unknown;
                                        // written by the transport (caller's thread)
    int64_t range_start = -1;           // first byte of a 206 answer (Content-Range), -1
                                        // when not told; written by the transport
    std::atomic<int32_t> cancel{0};     // set non-zero by any thread to abort the transfer
    StreamConsumer consume = nullptr;   // immutable during the transfer
    void *user = nullptr;               // the consumer's own state; immutable during the transfer
};

// Redirects a transfer may follow (at most HTTP_MAX_REDIRECTS of them):
//   HTTP_REDIRECT_NEVER        none; the redirect's status is the answer (a request with
//                              a token or a body)
//   HTTP_REDIRECT_SAME_ORIGIN  to the same scheme, host and port only (other service calls)
//   HTTP_REDIRECT_WEB          to any http or https address (cover images)
// Under every rule the target is http or https, and an https address never moves to http.
enum HttpRedirectRule { HTTP_REDIRECT_NEVER, HTTP_REDIRECT_SAME_ORIGIN, HTTP_REDIRECT_WEB };
constexpr int HTTP_MAX_REDIRECTS = 5;

// Which buffered transfer failed; chooses the "too large" text.
enum HttpKind { HTTP_KIND_JSON, HTTP_KIND_IMAGE };

// Process-wide libcurl set-up (all features). Call once before any thread starts;
// false when the library cannot be set up.
bool http_global_init();
// Releases libcurl's global state. Call once at exit, after every transfer has ended
// (after api_pool_stop and the player and cover loaders are joined).
void http_global_cleanup();

// Makes every transfer under way, and every later one, end at once (true), or lets
// transfers run again (false). The program sets it at exit, after its last synchronous
// calls, so that joining the threads never waits for a stalled server.
void http_abort_transfers(bool abort);

// One JSON API call. method is sent as a custom request method ("GET", "POST", ...);
// token is nullptr or a non-empty bearer token; body is nullptr or a JSON text.
// True whenever the transfer completed, whatever the HTTP status; out then holds the
// status and the body. False on a transport failure, with out empty and a text in error.
// Redirects: none with a token or a body, on the same origin otherwise.
// drop_success_body: a 2xx body is read and dropped as it arrives, whatever its size
// (out then holds an empty body); any other status's body is kept as usual.
bool http_request_json(const char *method, const char *url, const char *token, const char *body,
                       HttpBody &out, char *error, size_t error_size, bool drop_success_body = false);

// Downloads an image of at most limit bytes (and at most HTTP_BODY_LIMIT) into out.
// Same contract as http_request_json: the caller checks out.status itself. Redirects
// to any http or https address (never from https to http).
bool http_fetch_image(const char *url, size_t limit, HttpBody &out, char *error, size_t error_size);

// Streams url from byte start_offset (a Range request when > 0) into sink->consume.
// Sets sink->status to 0 and sink->total_length to -1 before starting. True only when
// the transfer completed with a 2xx status; otherwise false with a text, and the
// status of the answer (if any) stays in sink->status. token may be nullptr or empty.
// Redirects: none with a token, on the same origin otherwise.
bool http_stream(const char *url, const char *token, int64_t start_offset, StreamSink *sink,
                 char *error, size_t error_size);

// True when a transfer to the absolute URL from may follow a redirect to the absolute
// URL to under rule.
bool http_redirect_allowed(const char *from, const char *to, HttpRedirectRule rule);

// Percent-encodes every byte that is not an unreserved URL character (A-Z a-z 0-9 - . _ ~)
// as %XX with upper-case hex digits. Used for every path segment and query value built
// from user data or service identifiers.
std::string http_url_escape(std::string_view text);
// Same; a missing text (nullptr) gives the empty string.
std::string http_url_escape(const char *text);

// Full size of the resource from one Content-Range header line ("Content-Range: bytes
// a-b/total"); -1 when the line is not one, or when the size is "*" or missing.
int64_t http_content_range_total(std::string_view header_line);
// First byte of the range from the same line ("bytes a-b/total" gives a); -1 when the
// line is not a Content-Range of bytes or the start is not a number.
int64_t http_content_range_start(std::string_view header_line);

// Text for a failed buffered transfer: the "too large" text of its kind when the body
// limit was hit, else the text for libcurl result code curl_result.
const char *http_failure_text(HttpKind kind, bool too_large, int curl_result);

// Text for a stream that did not succeed: completed tells whether libcurl finished the
// transfer, curl_result is its result code, status the HTTP status seen, cancelled whether
// the sink's cancel flag was set. Returns nullptr when the stream succeeded.
const char *http_stream_failure_text(bool completed, int curl_result, int32_t status, bool cancelled);
