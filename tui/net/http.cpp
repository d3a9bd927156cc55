// http: one libcurl easy handle per transfer, released before the call returns.
//
// Buffered transfers (JSON, image) collect the body in a malloc'd buffer that starts at
// 16 KiB and doubles, refusing any chunk that would pass the body limit; on success the
// buffer moves into the caller's HttpBody. A stream hands each chunk straight to the
// sink's consumer; its header reader notes the full size from Content-Range, and both
// its write step and its progress callback watch the sink's cancel flag. Every
// transfer's progress callback also watches the process-wide abort flag set at exit.
//
// libcurl never follows a redirect by itself: a transfer that ends on a redirect is
// started again on the new address only when its rule allows the hop (see
// http_redirect_allowed), so a password or a token never leaves the origin it was meant
// for and no redirect reaches another protocol.
// Everything here lives on the calling thread except those two flags (atomics).
#include "tui/net/http.h"

#include <cstring>
#include <curl/curl.h>
#include <strings.h>

#include "common/owned.h"
#include "common/str.h"

using CurlHandle = OwnedPtr<CURL, curl_easy_cleanup>;
using CurlList = OwnedPtr<curl_slist, curl_slist_free_all>;

namespace {
const char USER_AGENT[] = "Tunora-TUI/1.0";

// Set at exit to end every transfer (any thread reads it, the UI thread writes it).
std::atomic<bool> g_abort_transfers{false};
const size_t BODY_FIRST_CAPACITY = 16384;

// A buffered body while its transfer runs (calling thread only).
struct BodyBuffer {
    char *data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    size_t limit = HTTP_BODY_LIMIT;
    bool too_large = false;
    CURL *drop_success_of = nullptr;  // the transfer whose 2xx body is read and dropped

    BodyBuffer() = default;
    BodyBuffer(const BodyBuffer &) = delete;
    BodyBuffer &operator=(const BodyBuffer &) = delete;
    ~BodyBuffer() { std::free(data); }
};

// A stream while its transfer runs (calling thread only, except sink->cancel).
struct StreamTransfer {
    StreamSink *sink;
    CURL *handle;
    int64_t start_offset;
    int64_t range_total = -1;
    int64_t range_start = -1;
    bool started = false;
};

// Writes text into the caller's buffer, cut to its size; nothing when there is none.
void set_error(char *error, size_t error_size, const char *text)
{
    if (error != nullptr && error_size > 0)
        str_format(error, error_size, "%s", text);
}

// Text of a libcurl result shared by the buffered and the stream mappings; nullptr when
// the result has no text of its own.
const char *common_result_text(int curl_result)
{
    switch (curl_result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "Pas de connexion à Internet";
    case CURLE_COULDNT_CONNECT:
        return "Connexion au serveur impossible";
    case CURLE_OPERATION_TIMEDOUT:
        return "Le serveur ne répond pas";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return "Connexion sécurisée impossible";
    default:
        return nullptr;
    }
}
} // namespace

const char *http_failure_text(HttpKind kind, bool too_large, int curl_result)
{
    if (too_large)
        return kind == HTTP_KIND_IMAGE ? "Image trop volumineuse" : "Réponse trop volumineuse";
    const char *text = common_result_text(curl_result);
    return text != nullptr ? text : curl_easy_strerror(static_cast<CURLcode>(curl_result));
}

const char *http_stream_failure_text(bool completed, int curl_result, int32_t status, bool cancelled)
{
    if (completed && status >= 200 && status <= 299)
        return nullptr;
    if (!completed && status < 300) {
        if (cancelled || curl_result == CURLE_WRITE_ERROR || curl_result == CURLE_ABORTED_BY_CALLBACK)
            return "Interrompu";
        const char *text = common_result_text(curl_result);
        return text != nullptr ? text : curl_easy_strerror(static_cast<CURLcode>(curl_result));
    }
    return "Le serveur a refusé la lecture";
}

namespace {
// The decimal number at p, which is moved past its digits; -1 when p holds no digit or
// the number does not fit in 64 bits.
int64_t read_decimal(const char *&p)
{
    if (*p < '0' || *p > '9')
        return -1;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        if (value > (INT64_MAX - 9) / 10)
            return -1;
        value = value * 10 + (*p - '0');
    }
    return value;
}

// Copies the value of a "Content-Range:" header line (name in any case) into value;
// false for any other line.
bool content_range_value(std::string_view line, char (&value)[128])
{
    static const char NAME[] = "Content-Range:";
    const size_t name_length = sizeof NAME - 1;
    if (line.size() < name_length + 1 || strncasecmp(line.data(), NAME, name_length) != 0)
        return false;
    str_copy(value, line.substr(name_length, 127));
    return true;
}
} // namespace

int64_t http_content_range_total(std::string_view line)
{
    char value[128];
    if (!content_range_value(line, value))
        return -1;
    const char *slash = strchr(value, '/');
    if (slash == nullptr || slash[1] == '*')
        return -1;
    const char *p = slash + 1;
    while (*p == ' ')
        p++;
    int64_t total = read_decimal(p);
    return total;
}

int64_t http_content_range_start(std::string_view line)
{
    char value[128];
    if (!content_range_value(line, value))
        return -1;
    const char *p = value;
    while (*p == ' ')
        p++;
    if (strncasecmp(p, "bytes", 5) != 0)
        return -1;
    p += 5;
    while (*p == ' ')
        p++;
    int64_t start = read_decimal(p);
    return start >= 0 && *p == '-' ? start : -1;
}

std::string http_url_escape(std::string_view text)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

std::string http_url_escape(const char *text)
{
    return text == nullptr ? std::string() : http_url_escape(std::string_view(text));
}

bool http_global_init()
{
    return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}

void http_global_cleanup()
{
    curl_global_cleanup();
}

namespace {
// Write step of the buffered transfers: append the chunk unless it passes the limit.
size_t body_write(char *bytes, size_t size, size_t count, void *user)
{
    BodyBuffer *body = static_cast<BodyBuffer *>(user);
    size_t chunk = size * count;
    if (body->drop_success_of != nullptr) {
        long status = 0;
        curl_easy_getinfo(body->drop_success_of, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && status <= 299)
            return chunk;
    }
    if (chunk > body->limit || body->length > body->limit - chunk) {
        body->too_large = true;
        return 0;
    }
    size_t need = body->length + chunk + 1;
    if (need > body->capacity) {
        size_t capacity = body->capacity == 0 ? BODY_FIRST_CAPACITY : body->capacity;
        while (capacity < need)
            capacity *= 2;
        // A body never needs more than the limit and its terminator.
        if (capacity > body->limit + 1)
            capacity = body->limit + 1;
        char *grown = static_cast<char *>(std::realloc(body->data, capacity));
        if (grown == nullptr)
            return 0;
        body->data = grown;
        body->capacity = capacity;
    }
    memcpy(body->data + body->length, bytes, chunk);
    body->length += chunk;
    body->data[body->length] = '\0';
    return chunk;
}
} // namespace

void http_abort_transfers(bool abort)
{
    g_abort_transfers.store(abort);
}

namespace {
// Progress callback of a buffered transfer: ends it when the program is exiting.
int buffered_progress(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return g_abort_transfers.load() ? 1 : 0;
}

// A fresh easy handle with the options every transfer carries and its whole-transfer
// time-out in seconds (0: none). Empty, with the text in error, when libcurl cannot
// make one.
CurlHandle open_handle(const char *url, long timeout_s, char *error, size_t error_size)
{
    CurlHandle handle(curl_easy_init());
    if (!handle) {
        set_error(error, error_size, "libcurl indisponible");
        return handle;
    }
    curl_easy_setopt(handle.get(), CURLOPT_URL, url);
    curl_easy_setopt(handle.get(), CURLOPT_USERAGENT, USER_AGENT);
    curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_ACCEPT_ENCODING, "");
    if (timeout_s > 0)
        curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, timeout_s);
    return handle;
}

// Scheme, host and port of an absolute URL (the port made explicit); false when the
// text is not one.
bool url_origin(const char *url, std::string &scheme, std::string &host, std::string &port)
{
    CURLU *parts = curl_url();
    if (parts == nullptr)
        return false;
    bool ok = curl_url_set(parts, CURLUPART_URL, url, 0) == CURLUE_OK;
    const CURLUPart names[] = {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT};
    std::string *values[] = {&scheme, &host, &port};
    for (int i = 0; ok && i < 3; i++) {
        char *value = nullptr;
        ok = curl_url_get(parts, names[i], &value, i == 2 ? CURLU_DEFAULT_PORT : 0) == CURLUE_OK;
        if (ok)
            *values[i] = value;
        curl_free(value);
    }
    curl_url_cleanup(parts);
    for (std::string *value : {&scheme, &host})
        for (char &c : *value)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return ok;
}
} // namespace

bool http_redirect_allowed(const char *from, const char *to, HttpRedirectRule rule)
{
    if (rule == HTTP_REDIRECT_NEVER || from == nullptr || to == nullptr)
        return false;
    std::string from_scheme, from_host, from_port, to_scheme, to_host, to_port;
    if (!url_origin(from, from_scheme, from_host, from_port) || !url_origin(to, to_scheme, to_host, to_port))
        return false;
    if (to_scheme != "http" && to_scheme != "https")
        return false;
    if (from_scheme == "https" && to_scheme != "https")
        return false;
    if (rule == HTTP_REDIRECT_SAME_ORIGIN)
        return from_scheme == to_scheme && from_host == to_host && from_port == to_port;
    return true;
}

namespace {
// Statuses that carry a Location libcurl would have followed.
bool is_redirect_status(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// After a transfer that ended on a redirect the rule allows, points the handle at the
// new address (kept in current) and returns true: the caller starts the transfer
// again. False when the answer stands as it is. hops counts the redirects taken so far;
// past the fifth the result becomes CURLE_TOO_MANY_REDIRECTS.
bool take_redirect(CURL *handle, HttpRedirectRule rule, std::string &current, int &hops, CURLcode &result)
{
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (rule == HTTP_REDIRECT_NEVER || !is_redirect_status(status))
        return false;
    char *location = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr ||
        !http_redirect_allowed(current.c_str(), location, rule))
        return false;
    if (hops >= HTTP_MAX_REDIRECTS) {
        result = CURLE_TOO_MANY_REDIRECTS;
        return false;
    }
    hops++;
    current = location;
    curl_easy_setopt(handle, CURLOPT_URL, current.c_str());
    return true;
}

// Appends "Authorization: Bearer TOKEN" to headers; the formatted line is wiped after
// libcurl has copied it, so the token lingers in no buffer of ours.
bool append_bearer(CurlList &headers, const char *token)
{
    size_t size = strlen(token) + 32;
    std::string line(size, '\0');
    str_format(line.data(), size, "Authorization: Bearer %s", token);
    curl_slist *grown = curl_slist_append(headers.get(), line.c_str());
    explicit_bzero(line.data(), line.size());
    if (grown == nullptr)
        return false;
    headers.release();
    headers.reset(grown);
    return true;
}

// Appends one fixed header line; false when libcurl cannot allocate it.
bool append_header(CurlList &headers, const char *line)
{
    curl_slist *grown = curl_slist_append(headers.get(), line);
    if (grown == nullptr)
        return false;
    headers.release();
    headers.reset(grown);
    return true;
}

// Runs a prepared buffered transfer to url, following the redirects rule allows, and
// fills out, or the error text on failure.
bool run_buffered(CURL *handle, const char *url, HttpRedirectRule rule, BodyBuffer &body, HttpKind kind,
                  HttpBody &out, char *error, size_t error_size)
{
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, body_write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, buffered_progress);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    if (g_abort_transfers.load()) {
        set_error(error, error_size, "Interrompu");
        return false;
    }
    std::string current = url;
    int hops = 0;
    CURLcode result = curl_easy_perform(handle);
    while (result == CURLE_OK && take_redirect(handle, rule, current, hops, result)) {
        // The redirect's own body is not the answer.
        body.length = 0;
        if (body.data != nullptr)
            body.data[0] = '\0';
        result = curl_easy_perform(handle);
    }
    if (result != CURLE_OK) {
        bool aborted = result == CURLE_ABORTED_BY_CALLBACK && g_abort_transfers.load();
        set_error(error, error_size, aborted ? "Interrompu" : http_failure_text(kind, body.too_large, result));
        return false;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (body.data == nullptr) {
        body.data = static_cast<char *>(std::malloc(1));
        if (body.data == nullptr) {
            set_error(error, error_size, "Mémoire insuffisante");
            return false;
        }
        body.data[0] = '\0';
    }
    out.status = static_cast<int32_t>(status);
    out.length = body.length;
    out.data.reset(std::exchange(body.data, nullptr));
    return true;
}

// Empties a body record before a transfer fills it.
void clear_body(HttpBody &out)
{
    out.status = 0;
    out.data.reset();
    out.length = 0;
}
} // namespace

bool http_request_json(const char *method, const char *url, const char *token, const char *body,
                       HttpBody &out, char *error, size_t error_size, bool drop_success_body)
{
    clear_body(out);
    // A bearer token never follows a redirect, a request body (a password) never
    // either, and a bodiless call without a token stays on its origin.
    bool with_token = token != nullptr && token[0] != '\0';
    HttpRedirectRule rule = with_token || body != nullptr ? HTTP_REDIRECT_NEVER : HTTP_REDIRECT_SAME_ORIGIN;
    CurlHandle handle = open_handle(url, 60L, error, error_size);
    if (!handle)
        return false;
    CurlList headers;
    bool listed = (!with_token || append_bearer(headers, token)) &&
                  append_header(headers, "Content-Type: application/json") &&
                  append_header(headers, "Accept: application/json");
    if (!listed) {
        set_error(error, error_size, "Mémoire insuffisante");
        return false;
    }
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle.get(), CURLOPT_CUSTOMREQUEST, method);
    if (body != nullptr) {
        curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, body);
        curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(strlen(body)));
    }
    BodyBuffer buffer;
    if (drop_success_body)
        buffer.drop_success_of = handle.get();
    return run_buffered(handle.get(), url, rule, buffer, HTTP_KIND_JSON, out, error, error_size);
}

bool http_fetch_image(const char *url, size_t limit, HttpBody &out, char *error, size_t error_size)
{
    clear_body(out);
    CurlHandle handle = open_handle(url, 30L, error, error_size);
    if (!handle)
        return false;
    CurlList headers;
    if (!append_header(headers, "Accept: image/jpeg,image/png,image/*;q=0.8")) {
        set_error(error, error_size, "Mémoire insuffisante");
        return false;
    }
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
    BodyBuffer buffer;
    buffer.limit = limit < HTTP_BODY_LIMIT ? limit : HTTP_BODY_LIMIT;
    // Covers carry no credentials and often move to another image host.
    return run_buffered(handle.get(), url, HTTP_REDIRECT_WEB, buffer, HTTP_KIND_IMAGE, out, error, error_size);
}

namespace {
// Header reader of a stream: tracks the Content-Range full size of the current answer.
size_t stream_header(char *bytes, size_t size, size_t count, void *user)
{
    StreamTransfer *transfer = static_cast<StreamTransfer *>(user);
    size_t length = size * count;
    if (length <= 4)
        return length;
    std::string_view line(bytes, length);
    if (line.starts_with("HTTP/")) {
        transfer->range_total = -1;
        transfer->range_start = -1;
    } else if (length >= 15 && strncasecmp(bytes, "Content-Range:", 14) == 0) {
        transfer->range_total = http_content_range_total(line);
        transfer->range_start = http_content_range_start(line);
    }
    return length;
}

// Write step of a stream: on the first chunk publish status and size, then forward.
size_t stream_write(char *bytes, size_t size, size_t count, void *user)
{
    StreamTransfer *transfer = static_cast<StreamTransfer *>(user);
    StreamSink *sink = transfer->sink;
    size_t length = size * count;
    if (sink->cancel.load() != 0)
        return 0;
    if (!transfer->started) {
        transfer->started = true;
        long status = 0;
        curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
        sink->status = static_cast<int32_t>(status);
        sink->range_start = transfer->range_start;
        if (transfer->range_total >= 0) {
            sink->total_length = transfer->range_total;
        } else {
            curl_off_t announced = -1;
            if (curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK)
                announced = -1;
            sink->total_length = announced;
        }
        if (sink->status < 200 || sink->status > 299)
            return 0;
    }
    if (sink->consume != nullptr && !sink->consume(sink, reinterpret_cast<const uint8_t *>(bytes), length))
        return 0;
    return length;
}

// Progress callback of a stream: aborts as soon as the cancel flag is set.
int stream_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    StreamTransfer *transfer = static_cast<StreamTransfer *>(user);
    if (g_abort_transfers.load())
        transfer->sink->cancel.store(1);
    return transfer->sink->cancel.load() != 0 ? 1 : 0;
}
} // namespace

bool http_stream(const char *url, const char *token, int64_t start_offset, StreamSink *sink, char *error,
                 size_t error_size)
{
    sink->status = 0;
    sink->total_length = -1;
    sink->range_start = -1;
    // No whole-transfer time-out: a track plays for as long as it lasts.
    bool with_token = token != nullptr && token[0] != '\0';
    HttpRedirectRule rule = with_token ? HTTP_REDIRECT_NEVER : HTTP_REDIRECT_SAME_ORIGIN;
    CurlHandle handle = open_handle(url, 0L, error, error_size);
    if (!handle)
        return false;
    curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_TIME, 90L);
    CurlList headers;
    if (with_token) {
        if (!append_bearer(headers, token)) {
            set_error(error, error_size, "Mémoire insuffisante");
            return false;
        }
        curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
    }
    char range[32];
    if (start_offset > 0) {
        str_format(range, sizeof range, "%lld-", static_cast<long long>(start_offset));
        curl_easy_setopt(handle.get(), CURLOPT_RANGE, range);
    }
    StreamTransfer transfer{sink, handle.get(), start_offset};
    curl_easy_setopt(handle.get(), CURLOPT_HEADERFUNCTION, stream_header);
    curl_easy_setopt(handle.get(), CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, stream_write);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle.get(), CURLOPT_XFERINFOFUNCTION, stream_progress);
    curl_easy_setopt(handle.get(), CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle.get(), CURLOPT_NOPROGRESS, 0L);

    std::string current = url;
    int hops = 0;
    CURLcode result = curl_easy_perform(handle.get());
    // A redirect's answer was refused at its first chunk, or had none; either way the
    // stream starts afresh on the new address.
    while ((result == CURLE_OK || (result == CURLE_WRITE_ERROR && sink->cancel.load() == 0)) &&
           take_redirect(handle.get(), rule, current, hops, result)) {
        transfer.started = false;
        transfer.range_total = -1;
        sink->status = 0;
        sink->total_length = -1;
        result = curl_easy_perform(handle.get());
    }
    if (!transfer.started) {
        long status = 0;
        curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
        sink->status = static_cast<int32_t>(status);
    }
    const char *text =
        http_stream_failure_text(result == CURLE_OK, result, sink->status, sink->cancel.load() != 0);
    if (text == nullptr)
        return true;
    set_error(error, error_size, text);
    return false;
}
