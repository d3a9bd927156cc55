// Shared set-up of the service tests.
#include "tests/net/net_fixture.h"

#include "tui/net/http.h"

namespace {

// libcurl's global state lives exactly as long as the test program's tests.
class HttpEnvironment : public ::testing::Environment {
public:
    // A fatal failure here keeps GoogleTest from running the tests, so none of them starts on a
    // libcurl that did not initialise.
    void SetUp() override { ASSERT_TRUE(http_global_init()); }
    void TearDown() override { http_global_cleanup(); }
};

::testing::Environment *const g_http_environment = ::testing::AddGlobalTestEnvironment(new HttpEnvironment);

JsonPtr parse_or_null(const std::string &text)
{
    // JSON_DECODE_ANY also accepts a scalar at the top level. Text that does not parse gives an
    // empty pointer besides the recorded failure, so callers can still receive null.
    JsonPtr value = json_adopt(json_loads(text.c_str(), JSON_DECODE_ANY, nullptr));
    EXPECT_TRUE(value) << "control answer is not JSON: " << text.substr(0, 200);
    return value;
}

} // namespace

NetService *ServiceSuite::service_ = nullptr;

NetService::NetService(bool tls) : service_(std::make_unique<LocalService>(tls))
{
    // EXPECT, because ASSERT returns from the function and cannot be used in a constructor; url_
    // is therefore read even after a failed start.
    EXPECT_TRUE(service_->ok()) << service_->error();
    url_ = service_->url();
}

void NetService::faults(const std::string &rules_json)
{
    EXPECT_TRUE(service_->faults(rules_json)) << rules_json;
}

void NetService::reset()
{
    EXPECT_TRUE(service_->reset());
}

std::string NetService::token()
{
    std::string token = service_->token();
    EXPECT_FALSE(token.empty());
    return token;
}

JsonPtr NetService::requests()
{
    return parse_or_null(service_->requests_json());
}

JsonPtr NetService::media()
{
    return parse_or_null(service_->media_json());
}
