// The authentication calls, the lyrics call and the endpoint catalogue against the
// local service.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/net/net_fixture.h"
#include "tui/net/api.h"
#include "tui/net/auth.h"
#include "tui/net/endpoint.h"
#include "tui/net/lyrics.h"
#include "tui/net/track.h"

namespace {

class CallsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service_ = new NetService(false); }
    static void TearDownTestSuite()
    {
        delete service_;
        service_ = nullptr;
    }
    void SetUp() override
    {
        service_->reset();
        api_set_origin(service_->url());
        api_set_token("");
    }
    void TearDown() override
    {
        api_pool_stop();
        api_set_token("");
    }
    static NetService *service_;
};
NetService *CallsTest::service_ = nullptr;

TEST_F(CallsTest, SignInSendsNoTokenAndReturnsANewOne)
{
    api_set_token("previous-token");
    char token[256] = "";
    UserRecord user;
    char error[200] = "";
    ASSERT_TRUE(auth_sign_in("demo", "demo", token, sizeof token, user, error, sizeof error)) << error;
    EXPECT_NE(token[0], '\0');
    EXPECT_STREQ(user.username, "demo");
    EXPECT_NE(user.id[0], '\0');
    EXPECT_EQ(auth_last_status(), 200);
    // The token in effect is untouched, and it did not travel with the sign-in.
    char current[256];
    api_copy_token(current, sizeof current);
    EXPECT_STREQ(current, "previous-token");
    JsonPtr log = service_->requests();
    json_t *sign_in = json_array_get(log.get(), 0);
    EXPECT_STREQ(json_get_text(sign_in, "path"), "/api/auth/token");
    EXPECT_EQ(json_object_get(json_object_get(sign_in, "headers"), "authorization"), nullptr);
    JsonPtr sent = json_adopt(json_loads(json_get_text(sign_in, "body"), 0, nullptr));
    EXPECT_STREQ(json_get_text(sent.get(), "identifier"), "demo");
    // (The service masks the password in its log.)
    EXPECT_NE(json_object_get(sent.get(), "password"), nullptr);

    // The new token works for the current user.
    api_set_token(token);
    UserRecord me;
    ASSERT_TRUE(auth_current_user(me, error, sizeof error)) << error;
    EXPECT_STREQ(me.username, "demo");
    EXPECT_STREQ(me.id, user.id);
    EXPECT_TRUE(auth_sign_out());
}

TEST_F(CallsTest, SignInFailuresCarryTheirTexts)
{
    struct Case {
        const char *rule;
        const char *password;
        int status;
        const char *error; // nullptr: the service's own text, not empty
    } cases[] = {
        {"", "wrong", -1, nullptr},
        {R"({"path":"/api/auth/token","status":500})", "demo", 500,
         "Ce compte n'a pas de mot de passe : connecte-toi dans l'application"},
        {R"({"path":"/api/auth/token","status":500,"error":"x"})", "demo", 500,
         "Ce compte n'a pas de mot de passe : connecte-toi dans l'application"},
        {R"({"path":"/api/auth/token","status":200})", "demo", 200, "Réponse inattendue du serveur"},
        {R"({"path":"/api/auth/token","body_bytes":40})", "demo", 200, "Réponse inattendue du serveur"},
        {R"({"path":"/api/auth/token","status":503})", "demo", 503, "Erreur du serveur (503)"},
    };
    for (const Case &c : cases) {
        service_->faults(std::string("[") + c.rule + "]");
        char token[256] = "stale";
        UserRecord user;
        char error[200] = "";
        EXPECT_FALSE(auth_sign_in("demo", c.password, token, sizeof token, user, error, sizeof error)) << c.rule;
        EXPECT_STREQ(token, "") << c.rule;
        if (c.status >= 0)
            EXPECT_EQ(auth_last_status(), c.status) << c.rule;
        else
            EXPECT_GE(auth_last_status(), 400);
        if (c.error != nullptr)
            EXPECT_STREQ(error, c.error) << c.rule;
        else
            EXPECT_STRNE(error, "");
    }
}

TEST_F(CallsTest, CurrentUserTellsExpiryFromNetworkFailure)
{
    char error[200] = "";
    UserRecord user;
    api_set_token("not-a-token");
    EXPECT_FALSE(auth_current_user(user, error, sizeof error));
    EXPECT_EQ(auth_last_status(), 401);

    api_set_token(service_->token());
    service_->faults(R"([{"path":"/api/auth/me","status":200}])");
    EXPECT_FALSE(auth_current_user(user, error, sizeof error));
    EXPECT_EQ(auth_last_status(), 401);
    EXPECT_STREQ(error, "Session expirée, reconnecte-toi");

    api_set_origin("http://tunora-test.invalid");
    EXPECT_FALSE(auth_current_user(user, error, sizeof error));
    EXPECT_EQ(auth_last_status(), 0);
    EXPECT_STREQ(error, "Pas de connexion à Internet");
}

} // namespace
