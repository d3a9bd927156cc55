// Transfers against the local service: body limits, redirects, transport failures,
// certificate checks, stream status, cancellation and Content-Range sizes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/net/net_fixture.h"
#include "tui/net/http.h"

namespace {

// Runs the JSON, image and stream transfers against local servers and checks the result, the error
// text, the HTTP status and what the servers saw. Failures are provoked by rules handed to the
// service before the call, by a closed port, or by a service with an untrusted certificate.
// Streamed bytes go through a sink callback into a Collector, which can also refuse them.
// Redirects that leave the origin point at OtherHost, whose own thread counts connections and
// keeps the requests, so a test can tell whether anything arrived there. The last test forks,
// since it changes the process environment.
class HttpTest : public ServiceSuite {
protected:
    static std::string url(const std::string &path) { return service_->url() + path; }
};

// Collects a stream's bytes; optionally refuses after a number of bytes.
struct Collector {
    StreamSink sink;
    std::string bytes;
    // The largest size_t, so by default no amount of data is refused.
    size_t refuse_after = SIZE_MAX;
    // A copy of the byte count that another thread may read while the transfer appends to bytes;
    // the string itself must not be read until the stream has returned.
    std::atomic<size_t> received{0};

    Collector()
    {
        sink.consume = consume;
        // The sink points back at this object, so a Collector has to stay at its address while a
        // stream uses it.
        sink.user = this;
    }
    static bool consume(StreamSink *sink, const uint8_t *data, size_t count)
    {
        Collector *self = static_cast<Collector *>(sink->user);
        self->bytes.append(reinterpret_cast<const char *>(data), count);
        self->received.store(self->bytes.size());
        // The chunk is stored before it is judged, so bytes also holds the one that was refused.
        // With refuse_after 1, a first chunk of 1 byte passes and the next one is refused.
        return self->bytes.size() <= self->refuse_after;
    }
};

// Streams address from offset into collector; the text of a failure goes to error.
bool stream_into(Collector &collector, const std::string &address, const std::string &token, int64_t offset,
                 char (&error)[160])
{
    return http_stream(address.c_str(), token.c_str(), offset, &collector.sink, error, sizeof error);
}

// A loopback port on which nothing listens.
int closed_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back. The socket is bound
    // but never listens and is closed before the return, so a connection to that port is refused.
    address.sin_port = 0;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Another host for redirects to point at: a loopback listener on a port of its own that
// answers every connection with 200 and "{}" (after reading the request, or after 2 s of
// silence, as from a client that waits for an FTP greeting) and keeps what it received.
class OtherHost {
public:
    OtherHost()
    {
        listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(listen_fd_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listen_fd_, 8), 0);
        socklen_t length = sizeof address;
        getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        EXPECT_EQ(pipe(stop_), 0);
        // Started last, because serve() polls the listening socket and the stop pipe, which must
        // both exist by then.
        thread_ = std::thread([this] { serve(); });
    }
    ~OtherHost()
    {
        (void)!write(stop_[1], "x", 1);
        // The byte written above wakes the poll in serve(), which has no timeout. The join has to
        // come before the closes, so that the thread is not still using the descriptors. If a
        // connection is being served, the join waits until it has been answered.
        thread_.join();
        close(listen_fd_);
        close(stop_[0]);
        close(stop_[1]);
    }
    std::string address(const char *scheme, const std::string &path) const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Connections accepted so far. A client that was sent here waited for the answer,
    // so its connection is counted before its call returns.
    int connections() const { return connections_.load(); }
    std::string received() const
    {
        // The server thread appends under the same lock; the caller gets a copy, so nothing is
        // shared after the return.
        std::lock_guard<std::mutex> lock(mu_);
        return received_;
    }

private:
    void serve()
    {
        for (;;) {
            pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            // The stop pipe is looked at before accept, so when both are ready the thread ends and
            // the waiting connection is left unanswered.
            if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0)
                return;
            int fd = accept(listen_fd_, nullptr, nullptr);
            if (fd < 0)
                continue;
            connections_.fetch_add(1);
            std::string request;
            char buffer[4096];
            pollfd in{fd, POLLIN, 0};
            // Reads until the blank line that ends an HTTP head. The head may come in several
            // pieces, so the search covers everything gathered so far; 2 s without data or a
            // closed connection also ends it.
            while (request.find("\r\n\r\n") == std::string::npos && poll(&in, 1, 2000) > 0) {
                ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            // Whatever body follows the head quickly.
            while (poll(&in, 1, 200) > 0) {
                // A body can arrive after the head and has to be kept too, or a password sent here
                // would be missed by the search in received(). The loop ends after 200 ms of
                // silence, which delays each answer by that much when the client stays connected
                // and waits.
                ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            {
                std::lock_guard<std::mutex> lock(mu_);
                // Appended, not replaced: received_ holds the requests of all connections in a
                // row, so one search at the end of a test covers them together.
                received_ += request;
            }
            // Content-Length 2 matches the two bytes of "{}" and has to change with them. The
            // write leaves out the array's closing zero byte by sending sizeof ANSWER - 1.
            static const char ANSWER[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                         "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
            (void)!write(fd, ANSWER, sizeof ANSWER - 1);
            close(fd);
        }
    }

    int listen_fd_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    std::atomic<int> connections_{0};
    mutable std::mutex mu_;  // protects received_
    std::string received_;
    std::thread thread_;
};

int64_t fixture_bytes(NetService &service, const char *id)
{
    JsonPtr media = service.media();
    // Jansson gives 0 for a missing id or field, so callers that depend on the size should check
    // it first, as the whole-resource test does with ASSERT_GT.
    return json_integer_value(json_object_get(json_object_get(media.get(), id), "bytes"));
}

TEST_F(HttpTest, JsonBodyOfTheLimitIsAcceptedAndOneByteMoreRefused)
{
    // The limit itself is still accepted: HTTP_BODY_LIMIT bytes pass and HTTP_BODY_LIMIT + 1 fail.
    // An empty body is a success too and must still come with a buffer, which then holds just the
    // zero byte.
    struct Case {
        size_t bytes;
        bool ok;
    } cases[] = {{0, true}, {20000, true}, {HTTP_BODY_LIMIT, true}, {HTTP_BODY_LIMIT + 1, false}};
    for (const Case &c : cases) {
        service_->faults("[{\"path\":\"/api/big\",\"body_bytes\":" + std::to_string(c.bytes) + "}]");
        HttpBody body;
        char error[160] = "unchanged";
        bool ok = http_request_json("GET", url("/api/big").c_str(), nullptr, nullptr, body, error, sizeof error);
        EXPECT_EQ(ok, c.ok) << c.bytes;
        if (c.ok) {
            EXPECT_EQ(body.status, 200);
            EXPECT_EQ(body.length, c.bytes);
            ASSERT_NE(body.data, nullptr);
            // The buffer carries a zero byte after its length bytes, so callers may read it as a C
            // string. That strlen gives the same length shows there is no earlier zero in it.
            EXPECT_EQ(body.data.get()[body.length], '\0');
            EXPECT_EQ(strlen(body.data.get()), c.bytes);
        } else {
            EXPECT_STREQ(error, "Réponse trop volumineuse");
            // After a refusal nothing of the partial body may remain: no data and length 0.
            EXPECT_EQ(body.data, nullptr);
            EXPECT_EQ(body.length, 0u);
        }
    }
}

// A call whose success the caller ignores (a like answers with the whole liked list)
// reads and drops a 2xx body, even one above the limit, so that the call is not taken
// for a failure; a refusal's body still comes back for its text.
TEST_F(HttpTest, DroppedSuccessBodiesPassTheLimitAndFailuresKeepTheirs)
{
    // 33554433 is 32 MiB plus one byte. Both 200 rows expect nothing back, while the 500 row must
    // keep its body, since the text for the user is read from it.
    struct Case {
        const char *rule;
        int status;
        const char *kept; // the body that comes back
    } cases[] = {
        {"{\"path\":\"/api/big\",\"body_bytes\":20000}", 200, ""},
        {"{\"path\":\"/api/big\",\"body_bytes\":33554433}", 200, ""},
        {"{\"path\":\"/api/big\",\"status\":500,\"error\":\"Service indisponible\"}", 500,
         "Service indisponible"},
    };
    for (const Case &c : cases) {
        service_->faults(std::string("[") + c.rule + "]");
        HttpBody body;
        char error[160] = "unchanged";
        // The final argument true asks for success bodies to be dropped. The call returns true for
        // the 500 as well: an HTTP answer was received, and its status is for the caller to judge.
        ASSERT_TRUE(http_request_json("GET", url("/api/big").c_str(), nullptr, nullptr, body, error, sizeof error,
                                      true))
            << c.rule << ": " << error;
        EXPECT_EQ(body.status, c.status) << c.rule;
        // Even a dropped body leaves a valid buffer, with length 0, so callers need no null check
        // after a success.
        ASSERT_NE(body.data, nullptr) << c.rule;
        if (c.kept[0] == '\0')
            EXPECT_EQ(body.length, 0u) << c.rule;
        else
            EXPECT_NE(strstr(body.data.get(), c.kept), nullptr) << c.rule << ": " << body.data.get();
    }
}

TEST_F(HttpTest, ImageOfTheCallersLimitIsAcceptedAndOneByteMoreRefused)
{
    const size_t limit = 4194304;
    struct Case {
        // Here the limit comes from the caller, unlike the fixed one for JSON. The same 10 bytes
        // are refused with a limit of 9 and accepted with 10.
        size_t bytes;
        size_t limit;
        bool ok;
    } cases[] = {{limit, limit, true}, {limit + 1, limit, false}, {10, 9, false}, {10, 10, true}};
    for (const Case &c : cases) {
        HttpBody body;
        char error[160] = "";
        std::string address = url("/covers/test/limit?bytes=" + std::to_string(c.bytes));
        bool ok = http_fetch_image(address.c_str(), c.limit, body, error, sizeof error);
        EXPECT_EQ(ok, c.ok) << c.bytes << " of " << c.limit;
        if (c.ok) {
            EXPECT_EQ(body.status, 200);
            EXPECT_EQ(body.length, c.bytes);
        } else {
            EXPECT_STREQ(error, "Image trop volumineuse");
            EXPECT_EQ(body.data, nullptr);
        }
    }
    HttpBody body;
    char error[160] = "";
    ASSERT_TRUE(http_fetch_image(url("/covers/test/1x1.png").c_str(), limit, body, error, sizeof error)) << error;
    EXPECT_EQ(body.status, 200);
    // Compares the first four bytes of the PNG signature. The escape \x89 ends where it should
    // because P is not a hexadecimal digit.
    EXPECT_EQ(memcmp(body.data.get(), "\x89PNG", 4), 0);
}

TEST_F(HttpTest, JsonRequestSendsMethodHeadersAndBody)
{
    std::string token = service_->token();
    HttpBody body;
    char error[160] = "";
    ASSERT_TRUE(http_request_json("PUT", url("/api/settings").c_str(), token.c_str(), "{\"discoverable\":true}",
                                  body, error, sizeof error))
        << error;
    EXPECT_EQ(body.status, 200);
    // No token is passed this time, so the service answers 401; the call still returns true, as
    // the transfer itself worked.
    ASSERT_TRUE(http_request_json("DELETE", url("/api/liked/nothing-here").c_str(), nullptr, nullptr, body, error,
                                  sizeof error));
    EXPECT_EQ(body.status, 401);

    JsonPtr log = service_->requests();
    ASSERT_GE(json_array_size(log.get()), 3u);
    // Counted from the end of the log, because fetching the token may have logged requests before
    // these two: the PUT is the last but one, the DELETE the last.
    json_t *put = json_array_get(log.get(), json_array_size(log.get()) - 2);
    json_t *headers = json_object_get(put, "headers");
    EXPECT_STREQ(json_get_text(put, "method"), "PUT");
    EXPECT_STREQ(json_get_text(put, "body"), "{\"discoverable\":true}");
    // The right side is a std::string, so this compares the texts and not two pointers; the STREQ
    // form is needed where both sides are C strings.
    EXPECT_EQ(json_get_text(headers, "authorization"), "Bearer " + token);
    EXPECT_STREQ(json_get_text(headers, "content-type"), "application/json");
    EXPECT_STREQ(json_get_text(headers, "accept"), "application/json");
    EXPECT_STREQ(json_get_text(headers, "user-agent"), "Tunora-TUI/1.0");
    json_t *del = json_array_get(log.get(), json_array_size(log.get()) - 1);
    EXPECT_STREQ(json_get_text(del, "method"), "DELETE");
    EXPECT_EQ(json_object_get(json_object_get(del, "headers"), "authorization"), nullptr);
}

TEST_F(HttpTest, RedirectIsFollowedOnlyWithoutToken)
{
    // The rule gives no redirect status, and the service then answers 302, as the first call below
    // shows.
    service_->faults("[{\"path\":\"/api/moved\",\"redirect\":\"" + url("/covers/test/1x1.png") + "\"}]");
    HttpBody body;
    char error[160] = "";
    // With a token the redirect is not followed, but that is no transport failure: the call
    // returns true and hands the 302 to the caller. A stream in the same situation returns false,
    // since there is no audio to deliver.
    ASSERT_TRUE(http_request_json("GET", url("/api/moved").c_str(), "secret", nullptr, body, error, sizeof error));
    EXPECT_EQ(body.status, 302);
    ASSERT_TRUE(http_request_json("GET", url("/api/moved").c_str(), nullptr, nullptr, body, error, sizeof error));
    EXPECT_EQ(body.status, 200);

    Collector with_token;
    EXPECT_FALSE(http_stream(url("/api/moved").c_str(), "secret", 0, &with_token.sink, error, sizeof error));
    EXPECT_STREQ(error, "Le serveur a refusé la lecture");
    EXPECT_EQ(with_token.sink.status, 302);
    Collector without_token;
    EXPECT_TRUE(http_stream(url("/api/moved").c_str(), "", 0, &without_token.sink, error, sizeof error)) << error;
    EXPECT_EQ(without_token.sink.status, 200);

    ASSERT_TRUE(http_fetch_image(url("/api/moved").c_str(), 4194304, body, error, sizeof error));
    EXPECT_EQ(body.status, 200);

    // The token never reached the redirect's target.
    JsonPtr log = service_->requests();
    size_t index;
    json_t *entry;
    int cover_requests = 0;
    json_array_foreach(log.get(), index, entry) {
        if (strcmp(json_get_text(entry, "path"), "/covers/test/1x1.png") == 0) {
            cover_requests++;
            EXPECT_EQ(json_object_get(json_object_get(entry, "headers"), "authorization"), nullptr);
        }
    }
    // One request each from the JSON call without a token, the stream without one and the image.
    // The two calls that carried "secret" stopped at the 302, so they add nothing.
    EXPECT_EQ(cover_requests, 3);
}

// Number of requests the service logged for path.
int logged_requests(NetService &service, const char *path)
{
    JsonPtr log = service.requests();
    size_t index;
    json_t *entry;
    int count = 0;
    json_array_foreach(log.get(), index, entry) {
        // The logged path includes the query string and the whole text is compared, so a request
        // for the same path with a query is not counted.
        if (strcmp(json_get_text(entry, "path"), path) == 0)
            count++;
    }
    return count;
}

TEST_F(HttpTest, RedirectsNeverCarryABodyOrLeaveTheOrigin)
{
    // Lives across all the cases, so its connection count keeps growing and its received text can
    // be searched once at the end.
    OtherHost other;
    const std::string elsewhere = other.address("http", "/api/auth/token");
    const std::string same = url("/covers/test/1x1.png");
    const char *password = "{\"identifier\":\"demo\",\"password\":\"hunter2\"}";
    enum Call { JSON_POST, JSON_GET, STREAM, IMAGE };
    struct Case {
        const char *name;
        Call call;
        int status;           // redirect status the service answers
        std::string target;   // where it points
        bool followed;
    } cases[] = {
        // A password never travels, whatever the status and the target.
        {"post_307_elsewhere", JSON_POST, 307, elsewhere, false},
        {"post_308_elsewhere", JSON_POST, 308, elsewhere, false},
        {"post_302_elsewhere", JSON_POST, 302, elsewhere, false},
        {"post_307_same_origin", JSON_POST, 307, same, false},
        // Calls without a token stay on the service's origin.
        {"get_302_elsewhere", JSON_GET, 302, elsewhere, false},
        {"get_301_same_origin", JSON_GET, 301, same, true},
        {"stream_302_elsewhere", STREAM, 302, elsewhere, false},
        {"stream_307_same_origin", STREAM, 307, same, true},
        // Covers may move to another web host, never to another protocol.
        {"image_302_ftp", IMAGE, 302, other.address("ftp", "/cover.png"), false},
        {"image_302_file", IMAGE, 302, "file:///etc/passwd", false},
        {"image_302_elsewhere", IMAGE, 302, other.address("http", "/cover.png"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with a fresh log. Otherwise the cover request of an earlier case that
        // was followed would still count in reached_same below.
        service_->reset();
        service_->faults("[{\"path\":\"/api/moved\",\"times\":1,\"redirect\":\"" + c.target +
                         "\",\"redirect_status\":" + std::to_string(c.status) + "}]");
        // The count runs on from case to case, so a visit shows as an increase over this value.
        int connections_before = other.connections();
        const std::string moved = url("/api/moved");
        HttpBody body;
        char error[160] = "";
        int32_t status = 0;
        switch (c.call) {
        case JSON_POST:
        case JSON_GET:
            // The JSON and image calls must return true even when the redirect is refused, and
            // report its status. A stream returns false in that case, so its result is compared
            // with c.followed instead.
            ASSERT_TRUE(http_request_json(c.call == JSON_POST ? "POST" : "GET", moved.c_str(), nullptr,
                                          c.call == JSON_POST ? password : nullptr, body, error, sizeof error))
                << error;
            status = body.status;
            break;
        case STREAM: {
            Collector stream;
            EXPECT_EQ(http_stream(moved.c_str(), "", 0, &stream.sink, error, sizeof error), c.followed) << error;
            status = stream.sink.status;
            if (!c.followed) {
                EXPECT_STREQ(error, "Le serveur a refusé la lecture");
            }
            break;
        }
        case IMAGE:
            ASSERT_TRUE(http_fetch_image(moved.c_str(), 4194304, body, error, sizeof error)) << error;
            status = body.status;
            break;
        }
        bool reached_other = other.connections() > connections_before;
        bool reached_same = logged_requests(*service_, "/covers/test/1x1.png") > 0;
        EXPECT_EQ(reached_other || reached_same, c.followed);
        EXPECT_EQ(status, c.followed ? 200 : c.status);
    }
    EXPECT_EQ(other.received().find("hunter2"), std::string::npos);
}

TEST_F(HttpTest, RedirectLoopEndsAfterFiveHops)
{
    service_->faults("[{\"path\":\"/api/loop\",\"redirect\":\"" + url("/api/loop") + "\"}]");
    HttpBody body;
    char error[160] = "";
    EXPECT_FALSE(http_request_json("GET", url("/api/loop").c_str(), nullptr, nullptr, body, error, sizeof error));
    EXPECT_STREQ(error, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS));
    // Six requests: the first one plus the five redirects that are followed. The answer to the
    // sixth would be one hop too many, and the call fails with libcurl's own text.
    EXPECT_EQ(logged_requests(*service_, "/api/loop"), 6);
}

TEST_F(HttpTest, TransportFailuresGiveTheirTexts)
{
    // Nothing listens on this port, which gives a refused connection; the other address already
    // fails at the name lookup. The three kinds of call must give the same text for the same
    // cause.
    std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/api/x";
    struct Case {
        std::string url;
        const char *text;
    } cases[] = {
        {"http://tunora-test.invalid/api/x", "Pas de connexion à Internet"},
        {refused, "Connexion au serveur impossible"},
    };
    for (const Case &c : cases) {
        HttpBody body;
        char error[160] = "";
        EXPECT_FALSE(http_request_json("GET", c.url.c_str(), "t", nullptr, body, error, sizeof error));
        EXPECT_STREQ(error, c.text) << c.url;
        EXPECT_EQ(body.data, nullptr);
        // Cleared between the calls, so that the text left by the previous one cannot satisfy the
        // next check.
        error[0] = '\0';
        EXPECT_FALSE(http_fetch_image(c.url.c_str(), 100, body, error, sizeof error));
        EXPECT_STREQ(error, c.text) << c.url;
        Collector stream;
        error[0] = '\0';
        EXPECT_FALSE(http_stream(c.url.c_str(), "t", 0, &stream.sink, error, sizeof error));
        EXPECT_STREQ(error, c.text) << c.url;
        // Without an answer the sink reports status 0 and length -1, which keeps an unknown size
        // apart from an empty resource.
        EXPECT_EQ(stream.sink.status, 0);
        EXPECT_EQ(stream.sink.total_length, -1);
    }
    // The text is cut to the buffer, never overflowed, and a missing buffer is left alone.
    HttpBody body;
    // Eight bytes hold seven characters and the closing zero, so "Connexion au serveur impossible"
    // is cut to "Connexi". The buffer is filled with x first, so a missing terminator would show.
    char small[8];
    memset(small, 'x', sizeof small);
    EXPECT_FALSE(http_request_json("GET", refused.c_str(), nullptr, nullptr, body, small, sizeof small));
    EXPECT_STREQ(small, "Connexi");
    EXPECT_FALSE(http_request_json("GET", refused.c_str(), nullptr, nullptr, body, nullptr, 0));
}

TEST(HttpTls, UntrustedCertificateIsRefused)
{
    NetService tls(true);
    ASSERT_EQ(tls.url().rfind("https://", 0), 0u) << tls.url();
    std::string address = tls.url() + "/covers/test/1x1.png";
    HttpBody body;
    char error[160] = "";
    EXPECT_FALSE(http_request_json("GET", address.c_str(), nullptr, nullptr, body, error, sizeof error));
    EXPECT_STREQ(error, "Connexion sécurisée impossible");
    error[0] = '\0';
    EXPECT_FALSE(http_fetch_image(address.c_str(), 4194304, body, error, sizeof error));
    EXPECT_STREQ(error, "Connexion sécurisée impossible");
    Collector stream;
    error[0] = '\0';
    EXPECT_FALSE(http_stream(address.c_str(), "t", 0, &stream.sink, error, sizeof error));
    EXPECT_STREQ(error, "Connexion sécurisée impossible");
}

TEST_F(HttpTest, StreamDeliversTheWholeResourceOrItsTail)
{
    int64_t total = fixture_bytes(*service_, "fx-tone");
    // Makes sure that the offset of 1000 used below leaves a real tail, and that a missing
    // fixture, whose size would read as 0, stops the test here.
    ASSERT_GT(total, 10000);
    std::string token = service_->token();
    char error[160] = "";
    const std::string tone = url("/api/stream/mp3/fx-tone");
    Collector whole;
    ASSERT_TRUE(stream_into(whole, tone, token, 0, error)) << error;
    EXPECT_EQ(whole.sink.status, 200);
    EXPECT_EQ(whole.sink.total_length, total);
    EXPECT_EQ(static_cast<int64_t>(whole.bytes.size()), total);

    // With a known total, a partial answer reports the size of the whole resource. When the server
    // does not tell it, the length of the part stands in: for a resource of 50000 bytes and offset
    // 1000 that is 49000, and for offset 0 the full 50000. The third row gets a 206 although no
    // range was asked for.
    struct Case {
        const char *query;
        int64_t offset;
        int status;
        int64_t total_length;
    } cases[] = {
        {"", 1000, 206, total},
        {"?total=unknown", 1000, 206, total - 1000},
        {"?total=unknown", 0, 206, total},
    };
    for (const Case &c : cases) {
        Collector part;
        ASSERT_TRUE(stream_into(part, tone + c.query, token, c.offset, error)) << error;
        EXPECT_EQ(part.sink.status, c.status) << c.query << " " << c.offset;
        EXPECT_EQ(part.sink.total_length, c.total_length) << c.query << " " << c.offset;
        EXPECT_EQ(part.bytes, whole.bytes.substr(c.offset)) << c.query << " " << c.offset;
    }
    // A server that ignores the range answers 200 from byte 0; the size is then the
    // announced length, and the consumer sees every byte (it skips them itself).
    service_->faults(R"([{"path":"/api/stream/","ignore_range":true,"times":1}])");
    Collector ignored;
    ASSERT_TRUE(stream_into(ignored, tone, token, 1000, error)) << error;
    EXPECT_EQ(ignored.sink.status, 200);
    EXPECT_EQ(ignored.sink.total_length, total);
    EXPECT_EQ(ignored.bytes, whole.bytes);

    // Only a positive offset asks for a range.
    std::vector<std::string> ranges;
    JsonPtr log = service_->requests();
    size_t index;
    json_t *entry;
    json_array_foreach(log.get(), index, entry) {
        if (std::string(json_get_text(entry, "path")).rfind("/api/stream/", 0) == 0)
            ranges.push_back(json_get_text(json_object_get(entry, "headers"), "range"));
    }
    // One entry per stream in the order above: the whole resource, the three cases and the ignored
    // range. An empty string means that the request had no range header, as for the two with
    // offset 0.
    EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=1000-", "bytes=1000-", "", "bytes=1000-"}));
}

TEST_F(HttpTest, StreamRefusedByTheServerKeepsItsStatus)
{
    std::string token = service_->token();
    char error[160] = "";
    Collector stream;
    // A refused stream returns false but keeps the status, so a caller can tell a missing track
    // (404) from a missing sign-in (401). The body of the refusal does not reach the consumer.
    EXPECT_FALSE(http_stream(url("/api/stream/mp3/no-such-track").c_str(), token.c_str(), 0, &stream.sink, error,
                             sizeof error));
    EXPECT_STREQ(error, "Le serveur a refusé la lecture");
    EXPECT_EQ(stream.sink.status, 404);
    EXPECT_TRUE(stream.bytes.empty());

    Collector anonymous;
    EXPECT_FALSE(http_stream(url("/api/stream/mp3/fx-tone").c_str(), nullptr, 0, &anonymous.sink, error,
                             sizeof error));
    EXPECT_EQ(anonymous.sink.status, 401);
}

TEST_F(HttpTest, StreamCancelledMidwayIsInterrupted)
{
    std::string token = service_->token();
    int64_t total = fixture_bytes(*service_, "fx-tone");
    // 6 s of audio sent at 8 KB/s would take far longer than the test waits.
    service_->faults("[{\"path\":\"/api/stream/\",\"slow_body_bps\":8000}]");
    Collector stream;
    // The transfer blocks the test's thread, so the cancel has to come from another one. It waits
    // for the first bytes, which puts the cancel in the middle of the body, after the 200 has been
    // received.
    std::thread canceller([&] {
        wait_for([&] { return stream.received.load() > 0; });
        stream.sink.cancel.store(1);
    });
    char error[160] = "";
    // Taken before the stream so that the time can be held against the slow rate: at 8000 bytes
    // per second, 96000 bytes would need 96000 * 1000 / 8000 = 12000 ms, and a cancelled stream
    // has to end sooner.
    int64_t started = now_ms();
    EXPECT_FALSE(stream_into(stream, url("/api/stream/mp3/fx-tone"), token, 0, error));
    // The thread uses stream by reference and must end before stream goes out of scope.
    canceller.join();
    EXPECT_STREQ(error, "Interrompu");
    EXPECT_EQ(stream.sink.status, 200);
    EXPECT_LT(static_cast<int64_t>(stream.bytes.size()), total);
    // Ended before the whole body could have arrived at that rate.
    EXPECT_LT(now_ms() - started, total * 1000 / 8000);

    // A consumer that refuses a chunk ends the stream the same way.
    service_->reset();
    Collector refusing;
    // Low enough for the first chunk of more than one byte to be refused. The reset above has
    // lifted the slow rate, so this stream is ended by the consumer and not by a cancel.
    refusing.refuse_after = 1;
    EXPECT_FALSE(stream_into(refusing, url("/api/stream/mp3/fx-tone"), token, 0, error));
    EXPECT_STREQ(error, "Interrompu");
}

TEST_F(HttpTest, StreamDroppedByTheServerFailsWithTheLibraryText)
{
    std::string token = service_->token();
    service_->faults("[{\"path\":\"/api/stream/\",\"drop_after\":5000}]");
    Collector stream;
    char error[160] = "";
    EXPECT_FALSE(stream_into(stream, url("/api/stream/mp3/fx-tone"), token, 0, error));
    EXPECT_EQ(stream.sink.status, 200);
    // The bytes that arrived before the break are all delivered and the status stays 200, so the
    // return value alone tells a caller that the resource is incomplete.
    EXPECT_EQ(stream.bytes.size(), 5000u);
    // The wording belongs to the library, so the test only asks for some text that is neither the
    // one for a cancel nor the one for a refusal.
    EXPECT_STRNE(error, "");
    EXPECT_STRNE(error, "Interrompu");
    EXPECT_STRNE(error, "Le serveur a refusé la lecture");
}

} // namespace

// Opening the HTTP library may hint GnuTLS for the time of the load; whatever the
// variable was before, programs started later see it unchanged. Each case runs in a child,
// which has the single thread the hint needs.
TEST(HttpGlobalInit, LeavesTheEnvironmentAsItWas)
{
    const char *const name = "GNUTLS_NO_IMPLICIT_INIT";
    // The cast gives the list one element type; a bare nullptr next to string literals would not
    // let the compiler deduce it. Null stands for a variable that is not set, which has to stay
    // apart from one set to a value.
    for (const char *before : {static_cast<const char *>(nullptr), "0", "1"}) {
        SCOPED_TRACE(before != nullptr ? before : "(unset)");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (before != nullptr)
                setenv(name, before, 1);
            else
                unsetenv(name);
            bool ok = http_global_init();
            const char *after = std::getenv(name);
            // An unset variable must be unset again afterwards; a set one must exist and hold the
            // same text. It is read before the cleanup, so the value must already be back when
            // http_global_init returns.
            bool same = before != nullptr ? after != nullptr && std::strcmp(after, before) == 0 : after == nullptr;
            http_global_cleanup();
            // Leaves with _exit so that the child does not run the exit handlers or flush the
            // output buffers it inherited from the test program. A failed start gives 2 and takes
            // precedence over a changed variable, which gives 1.
            _exit(!ok ? 2 : same ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit code to read, so this must hold before WEXITSTATUS
        // is used.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the environment changed, 2: the library failed";
    }
}
