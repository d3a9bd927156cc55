// Transfers against the local service: body limits, redirects, transport failures,
// certificate checks, stream status, cancellation and Content-Range sizes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/net/net_fixture.h"
#include "tui/net/http.h"

namespace {

class HttpTest : public ServiceSuite {
protected:
    static std::string url(const std::string &path) { return service_->url() + path; }
};

// Collects a stream's bytes; optionally refuses after a number of bytes.
struct Collector {
    StreamSink sink;
    std::string bytes;
    size_t refuse_after = SIZE_MAX;
    std::atomic<size_t> received{0};

    Collector()
    {
        sink.consume = consume;
        sink.user = this;
    }
    static bool consume(StreamSink *sink, const uint8_t *data, size_t count)
    {
        Collector *self = static_cast<Collector *>(sink->user);
        self->bytes.append(reinterpret_cast<const char *>(data), count);
        self->received.store(self->bytes.size());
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
    address.sin_port = 0;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

int64_t fixture_bytes(NetService &service, const char *id)
{
    JsonPtr media = service.media();
    return json_integer_value(json_object_get(json_object_get(media.get(), id), "bytes"));
}

TEST_F(HttpTest, JsonBodyOfTheLimitIsAcceptedAndOneByteMoreRefused)
{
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
            EXPECT_EQ(body.data.get()[body.length], '\0');
            EXPECT_EQ(strlen(body.data.get()), c.bytes);
        } else {
            EXPECT_STREQ(error, "Réponse trop volumineuse");
            EXPECT_EQ(body.data, nullptr);
            EXPECT_EQ(body.length, 0u);
        }
    }
}

TEST_F(HttpTest, ImageOfTheCallersLimitIsAcceptedAndOneByteMoreRefused)
{
    const size_t limit = 4194304;
    struct Case {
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
    ASSERT_TRUE(http_request_json("DELETE", url("/api/liked/nothing-here").c_str(), nullptr, nullptr, body, error,
                                  sizeof error));
    EXPECT_EQ(body.status, 401);

    JsonPtr log = service_->requests();
    ASSERT_GE(json_array_size(log.get()), 3u);
    json_t *put = json_array_get(log.get(), json_array_size(log.get()) - 2);
    json_t *headers = json_object_get(put, "headers");
    EXPECT_STREQ(json_get_text(put, "method"), "PUT");
    EXPECT_STREQ(json_get_text(put, "body"), "{\"discoverable\":true}");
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
    service_->faults("[{\"path\":\"/api/moved\",\"redirect\":\"" + url("/covers/test/1x1.png") + "\"}]");
    HttpBody body;
    char error[160] = "";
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
    EXPECT_EQ(cover_requests, 3);
}

TEST_F(HttpTest, TransportFailuresGiveTheirTexts)
{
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
        error[0] = '\0';
        EXPECT_FALSE(http_fetch_image(c.url.c_str(), 100, body, error, sizeof error));
        EXPECT_STREQ(error, c.text) << c.url;
        Collector stream;
        error[0] = '\0';
        EXPECT_FALSE(http_stream(c.url.c_str(), "t", 0, &stream.sink, error, sizeof error));
        EXPECT_STREQ(error, c.text) << c.url;
        EXPECT_EQ(stream.sink.status, 0);
        EXPECT_EQ(stream.sink.total_length, -1);
    }
    // The text is cut to the buffer, never overflowed, and a missing buffer is left alone.
    HttpBody body;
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
    ASSERT_GT(total, 10000);
    std::string token = service_->token();
    char error[160] = "";
    const std::string tone = url("/api/stream/mp3/fx-tone");
    Collector whole;
    ASSERT_TRUE(stream_into(whole, tone, token, 0, error)) << error;
    EXPECT_EQ(whole.sink.status, 200);
    EXPECT_EQ(whole.sink.total_length, total);
    EXPECT_EQ(static_cast<int64_t>(whole.bytes.size()), total);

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
    EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=1000-", "bytes=1000-", "", "bytes=1000-"}));
}

TEST_F(HttpTest, StreamRefusedByTheServerKeepsItsStatus)
{
    std::string token = service_->token();
    char error[160] = "";
    Collector stream;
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
    std::thread canceller([&] {
        wait_for([&] { return stream.received.load() > 0; });
        stream.sink.cancel.store(1);
    });
    char error[160] = "";
    int64_t started = now_ms();
    EXPECT_FALSE(stream_into(stream, url("/api/stream/mp3/fx-tone"), token, 0, error));
    canceller.join();
    EXPECT_STREQ(error, "Interrompu");
    EXPECT_EQ(stream.sink.status, 200);
    EXPECT_LT(static_cast<int64_t>(stream.bytes.size()), total);
    EXPECT_LT(now_ms() - started, 10000);

    // A consumer that refuses a chunk ends the stream the same way.
    service_->reset();
    Collector refusing;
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
    EXPECT_EQ(stream.bytes.size(), 5000u);
    EXPECT_STRNE(error, "");
    EXPECT_STRNE(error, "Interrompu");
    EXPECT_STRNE(error, "Le serveur a refusé la lecture");
}

} // namespace
