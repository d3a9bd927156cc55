// The C++ fixture of the local service: starts on a free port (plain and TLS), its
// control calls work, a failed start reports instead of hanging, and the child
// process is gone once the fixture is destroyed.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "tests/support/local_service.h"

namespace {

// Restores an environment variable when the scope ends.
class EnvGuard {
public:
    explicit EnvGuard(const char *name) : name_(name)
    {
        const char *v = std::getenv(name);
        had_ = v != nullptr;
        if (had_)
            old_ = v;
    }
    ~EnvGuard()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    bool had_ = false;
    std::string old_;
};

TEST(LocalServiceFixture, StartsAnswersAndStopsOverPlainAndTls)
{
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "plain");
        pid_t pid = -1;
        {
            LocalService service(tls);
            ASSERT_TRUE(service.ok()) << service.error();
            pid = service.pid();
            EXPECT_EQ(service.url().rfind(tls ? "https://127.0.0.1:" : "http://127.0.0.1:", 0), 0u)
                << service.url();
            EXPECT_EQ(service.cert_file().empty(), !tls);

            std::string token = service.token();
            ASSERT_FALSE(token.empty());
            EXPECT_TRUE(service.token("demo", "wrong").empty());
            EXPECT_EQ(service.request("GET", "/api/liked", "", token).status, 200);
            EXPECT_EQ(service.request("GET", "/api/liked").status, 401);

            ASSERT_TRUE(service.faults(R"([{"path": "/api/liked", "status": 502, "times": 1}])"));
            EXPECT_EQ(service.request("GET", "/api/liked", "", token).status, 502);
            EXPECT_EQ(service.request("GET", "/api/liked", "", token).status, 200);
            EXPECT_FALSE(service.faults("not json"));

            EXPECT_NE(service.requests_json().find("\"/api/liked\""), std::string::npos);
            ASSERT_TRUE(service.reset());
            EXPECT_EQ(service.requests_json(), "[]");
            EXPECT_NE(service.media_json().find("\"fx-steps-vbr\""), std::string::npos);

            LocalServiceReply head = service.request("HEAD", "/api/stream/mp3/fx-tone", "", token);
            EXPECT_EQ(head.status, 200);
            EXPECT_TRUE(head.body.empty());
            EXPECT_NE(head.headers.find("Content-Length:"), std::string::npos);
        }
        // Destroyed: the child was stopped and reaped.
        EXPECT_EQ(kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
}

TEST(LocalServiceFixture, MissingServiceFailsWithAReason)
{
    EnvGuard guard("TUNORA_SOURCE_DIR");
    setenv("TUNORA_SOURCE_DIR", "/nonexistent-tunora-tree", 1);
    LocalService service;
    EXPECT_FALSE(service.ok());
    EXPECT_FALSE(service.error().empty());
    EXPECT_TRUE(service.url().empty());
    EXPECT_EQ(service.request("GET", "/api/liked").status, 0);
}

} // namespace
