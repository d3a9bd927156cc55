// Shared set-up of the service tests: libcurl's global state for the whole program and
// a local service per test suite, with its control calls returning JSON values.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/local_service.h"
#include "tui/net/json.h"

// Milliseconds of the monotonic clock.
inline int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Polls condition every 5 ms until it holds or timeout_ms passes; returns its last value.
inline bool wait_for(const std::function<bool()> &condition, int timeout_ms = 20000)
{
    int64_t deadline = now_ms() + timeout_ms;
    while (!condition()) {
        if (now_ms() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A started local service (plain HTTP, or HTTPS with its self-signed certificate).
class NetService {
public:
    explicit NetService(bool tls = false);
    const std::string &url() const { return url_; }
    // Replaces the fault rules (a JSON list).
    void faults(const std::string &rules_json);
    // Clears faults and the request log.
    void reset();
    // A fresh token of the demo user.
    std::string token();
    // The request log: a JSON list of {method, path, headers, time, body}.
    JsonPtr requests();
    // The audio fixtures: id -> figures.
    JsonPtr media();

private:
    std::unique_ptr<LocalService> service_;
    std::string url_;
};

// Base of the test suites that share one plain-HTTP local service: started before the
// suite's first test, stopped after its last; every test starts with no fault rules and
// an empty request log.
class ServiceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service_ = new NetService(false); }
    static void TearDownTestSuite()
    {
        delete service_;
        service_ = nullptr;
    }
    void SetUp() override { service_->reset(); }

    static NetService *service_;
};
