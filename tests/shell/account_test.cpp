// The account code against the local service: password sign-in and the session file it
// writes, the bootstrap's nine calls and their completions, answers that arrive after a
// sign-out, and the restore rules (origin, logged-out files, 401, network failures).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/session.h"
#include "common/str.h"
#include "tests/net/net_fixture.h"
#include "tui/net/api.h"
#include "tui/model/account.h"
#include "tui/model/nav.h"
#include "tui/model/toast.h"

namespace {

// Runs the account code end to end against the running test service and checks three places after
// each step: the session file on disk, the process-wide account and token state, and the request
// log the service keeps. Each test gets its own config directory and a fresh worker pool from the
// set-up. Requests run on the pool's workers, but their results reach the account state only while
// the test pumps completions, so a test decides when answers land. Resetting the service empties
// its log, which lets a test look at the requests of a single step.
class AccountTest : public ServiceSuite {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the origin set below is read from service_.
        ServiceSuite::SetUp();
        char pattern[] = "/tmp/tunora-account-XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // string literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Sends the session file into this test's own directory, where file() looks for it,
        // instead of the real configuration of whoever runs the tests.
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        unsetenv("TUNORA_URL");
        api_set_origin(service_->url());
        // Token, signed-in flag and navigation are global and outlive a test, so each one is put
        // back to a known start.
        api_set_token("");
        api_set_signed_in(false);
        ASSERT_GE(api_pool_start(4), 1);
        g_nav = NavState{};
    }
    void TearDown() override
    {
        // The workers stop before the account state is cleared and the directory removed, so none
        // is still running a request during the clean-up.
        api_pool_stop();
        // Deletes the session file too, so it has to run while XDG_CONFIG_HOME still names the
        // temporary directory.
        account_sign_out_local("");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("TUNORA_URL");
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    std::string file() const { return dir_ + "/tunora/tui-session.json"; }
    bool file_exists() const
    {
        struct stat info;
        return stat(file().c_str(), &info) == 0;
    }
    void write_session(const std::string &origin, const std::string &token, bool logged_out = false)
    {
        Session session;
        str_copy(session.origin, origin);
        str_copy(session.token, token);
        session.logged_out = logged_out;
        // A failed ASSERT in a helper returns from the helper only; the calling test carries on.
        ASSERT_TRUE(session_save(session));
    }
    // The paths of the requests the service saw, "METHOD path" each.
    static std::vector<std::string> requests()
    {
        std::vector<std::string> out;
        JsonPtr log = service_->requests();
        size_t i;
        json_t *entry;
        json_array_foreach(log.get(), i, entry)
        {
            // Both texts are copied into a new string, since entry is only borrowed from log,
            // which is released on return.
            out.push_back(std::string(json_get_text(entry, "method")) + " " + json_get_text(entry, "path"));
        }
        return out;
    }
    // Pumps completions until count requests were answered.
    static void pump_until(const std::function<bool()> &done)
    {
        // Each try pumps before it asks done(), so a condition on g_account sees the completions
        // delivered in that same try.
        ASSERT_TRUE(wait_for([&] {
            api_pump();
            return done();
        }));
    }

    std::string dir_;
};

// The order counts: one test compares it as it stands, another sorts a copy. That second test also
// takes a literal 9 entries from the log, so a call added here needs that number changed as well.
const std::vector<std::string> BOOTSTRAP_CALLS = {
    "GET /api/settings",       "GET /api/auth/me",         "GET /api/playlists",
    "GET /api/liked",          "GET /api/pinned-artists",  "GET /api/liked-albums",
    "GET /api/economy/me",     "GET /api/releases",        "GET /api/friends/activity",
};

TEST_F(AccountTest, PasswordSignInSavesThePrivateSessionAndBootstrapLoadsTheAccount)
{
    char error[200] = "";
    ASSERT_TRUE(account_password_sign_in("demo", "demo", error, sizeof error)) << error;
    EXPECT_TRUE(api_has_token());
    Session saved;
    ASSERT_TRUE(session_load(saved));
    EXPECT_EQ(std::string(saved.origin), service_->url());
    EXPECT_STREQ(saved.username, "demo");
    EXPECT_STREQ(saved.user_id, "u-demo");
    char token[256];
    api_copy_token(token, sizeof token);
    EXPECT_STREQ(saved.token, token);
    struct stat info;
    ASSERT_EQ(stat(file().c_str(), &info), 0);
    // Only the owner may read or write the file, because it holds the token in clear text.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Drops the sign-in's own requests from the log, so that its first nine entries belong to the
    // bootstrap.
    service_->reset();
    account_bootstrap();
    EXPECT_TRUE(account_signed_in());
    EXPECT_EQ(g_nav.count, 1);
    EXPECT_EQ(g_nav.current.kind, PAGE_HOME);
    EXPECT_STREQ(g_toast.text, "Connecté en tant que demo");
    // Waits for the stored results and not for the log: the service records a request before its
    // answer has been pumped. A signed-out account has balance 0, so any other value shows that
    // the answer arrived.
    pump_until([] { return g_account.playlists_loaded && g_account.liked_loaded && g_account.releases &&
                           g_account.friends && g_account.settings && g_account.balance != 0 &&
                           g_account.liked_albums && g_account.pinned_artists; });
    std::vector<std::string> seen = requests();
    // Has to be an ASSERT, as taking begin() + 9 from a shorter log would run past its end.
    ASSERT_GE(seen.size(), BOOTSTRAP_CALLS.size());
    // Submitted in order; four workers may finish them in another, so compare the set
    // and the submission order through the pool with one worker below.
    std::vector<std::string> sorted_seen(seen.begin(), seen.begin() + 9), sorted_calls = BOOTSTRAP_CALLS;
    std::sort(sorted_seen.begin(), sorted_seen.end());
    std::sort(sorted_calls.begin(), sorted_calls.end());
    EXPECT_EQ(sorted_seen, sorted_calls);
    EXPECT_GT(json_array_size(g_account.playlists.get()), 0u);
    EXPECT_EQ(g_account.balance, 1200);
    EXPECT_GT(g_account.unread, 0);
    EXPECT_STREQ(g_account.username, "demo");
}

TEST_F(AccountTest, BootstrapSendsTheNineCallsInOrder)
{
    // The set-up already started four workers; that pool has to end before one with a single
    // worker replaces it.
    api_pool_stop();
    ASSERT_EQ(api_pool_start(1), 1); // one worker: the service sees the submission order
    char error[200];
    ASSERT_TRUE(account_password_sign_in("demo", "demo", error, sizeof error));
    service_->reset();
    account_bootstrap();
    pump_until([] { return requests().size() >= BOOTSTRAP_CALLS.size(); });
    EXPECT_EQ(requests(), BOOTSTRAP_CALLS);
}

TEST_F(AccountTest, WrongPasswordShowsTheServicesTextAndStoresNothing)
{
    char error[200] = "";
    EXPECT_FALSE(account_password_sign_in("demo", "nope", error, sizeof error));
    EXPECT_STREQ(error, "Identifiants incorrects");
    EXPECT_FALSE(api_has_token());
    EXPECT_FALSE(file_exists());
}

TEST_F(AccountTest, AnswersForAnEarlierAccountAreDropped)
{
    char error[200];
    ASSERT_TRUE(account_password_sign_in("demo", "demo", error, sizeof error));
    // Every answer is held back until the client has signed out again.
    service_->faults(R"([{"path": "/api/", "delay_headers_ms": 400}])");
    // Nothing is pumped between the bootstrap and the sign-out, so no completion can fill the
    // account in between.
    account_bootstrap();
    account_sign_out_local("Déconnecté.");
    EXPECT_FALSE(account_signed_in());
    // Long enough for the held answers: nine calls on four workers take three rounds of 400 ms,
    // about 1200 ms.
    int64_t until = now_ms() + 1500;
    // The loop has to keep pumping. Without it no late answer would be delivered and the checks
    // below would pass without testing anything.
    while (now_ms() < until)
        api_pump();
    EXPECT_FALSE(g_account.playlists);
    EXPECT_FALSE(g_account.settings);
    EXPECT_FALSE(g_account.playlists_loaded);
    EXPECT_EQ(g_account.balance, 0);
    EXPECT_STREQ(g_account.username, "");
    EXPECT_FALSE(file_exists()) << "the local sign-out deletes the session file";
}

TEST_F(AccountTest, RestoreRules)
{
    // One token serves all cases, which relies on reset() leaving issued tokens valid.
    std::string good = service_->token();
    struct Case {
        const char *name;
        std::string origin;
        std::string token;
        bool logged_out;
        std::string tunora_url; // "": unset
        bool restores;
        bool file_kept;
        // False means the decision came from the file and the environment alone, without a
        // request. The refused token is the one case that asks and still fails, and also the only
        // one that loses its file.
        bool asks_service;
    } cases[] = {
        {"usable file", service_->url(), good, false, "", true, true, true},
        {"same origin as TUNORA_URL", service_->url(), good, false, service_->url(), true, true, true},
        {"TUNORA_URL with a trailing slash", service_->url(), good, false, service_->url() + "/", false, true,
         false},
        {"other origin", "http://127.0.0.1:9", good, false, service_->url(), false, true, false},
        {"logged out", service_->url(), good, true, "", false, true, false},
        {"no token", service_->url(), "", false, "", false, true, false},
        {"token refused", service_->url(), "not-a-token", false, "", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.tunora_url.empty())
            setenv("TUNORA_URL", c.tunora_url.c_str(), 1);
        else
            unsetenv("TUNORA_URL");
        // Clears what the previous case restored, so api_has_token() below speaks for this case
        // only.
        api_set_token("");
        write_session(c.origin, c.token, c.logged_out);
        // Comes right before the restore, so any logged request was made by it.
        service_->reset();
        EXPECT_EQ(account_session_restore(), c.restores);
        EXPECT_EQ(file_exists(), c.file_kept);
        EXPECT_EQ(api_has_token(), c.restores);
        EXPECT_EQ(!requests().empty(), c.asks_service);
        if (c.restores) {
            EXPECT_STREQ(g_account.username, "demo");
            EXPECT_EQ(api_origin(), service_->url());
        }
    }
}

TEST_F(AccountTest, RestoreKeepsTheFileWhenTheServiceCannotBeReached)
{
    // A port nothing listens on: a network failure, not a refusal.
    write_session("http://127.0.0.1:9", "some-token");
    // The token may still be good when nobody answered, so the file stays for a later try, unlike
    // after a 401.
    EXPECT_FALSE(account_session_restore());
    EXPECT_TRUE(file_exists());
    EXPECT_FALSE(api_has_token());
    EXPECT_EQ(api_origin(), "http://127.0.0.1:9") << "the file's origin stays in effect";
    // The origin from a file loses its trailing slashes.
    write_session(service_->url() + "//", service_->token());
    EXPECT_TRUE(account_session_restore());
    EXPECT_EQ(api_origin(), service_->url());
}

} // namespace
