// The C++ fixture of the local service: starts on a free port (plain and TLS), its
// control calls work, a failed start reports instead of hanging, and the child
// process is gone once the fixture is destroyed.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(LocalServiceFixture, ServiceEndsWhenItsStarterDiesWithoutCleaningUp)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t starter = fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        close(fds[0]);
        LocalService service;
        pid_t pid = service.ok() ? service.pid() : -1;
        if (write(fds[1], &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid))
            _exit(2);
        _exit(0);  // no destructor runs, as in a crash
    }
    close(fds[1]);
    pid_t service_pid = -1;
    ASSERT_EQ(read(fds[0], &service_pid, sizeof service_pid), static_cast<ssize_t>(sizeof service_pid));
    close(fds[0]);
    int status = 0;
    waitpid(starter, &status, 0);
    ASSERT_GT(service_pid, 0);
    // The orphan is re-parented, so it cannot be reaped here: poll until it is gone
    // (or a zombie waiting for its new parent).
    bool gone = false;
    for (int i = 0; i < 400 && !gone; ++i) {
        std::string stat_path = "/proc/" + std::to_string(service_pid) + "/stat";
        FILE *f = fopen(stat_path.c_str(), "r");
        if (f == nullptr) {
            gone = true;
            break;
        }
        char buf[512] = "";
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        std::string stat(buf, n);
        size_t paren = stat.rfind(')');
        gone = paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] == 'Z';
        if (!gone)
            usleep(50000);
    }
    EXPECT_TRUE(gone) << "service " << service_pid << " outlived its starter";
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
