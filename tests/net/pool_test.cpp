// The request layer against the local service: answers and error texts, the worker
// pool's limits, completion order and thread, the wake descriptor, the 401 policy, and
// stopping with a transfer in flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstring>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/net_fixture.h"
#include "tui/net/api.h"
#include "tui/net/endpoint.h"
#include "tui/net/http.h"
#include "common/wake.h"

namespace {

// What one completion saw; the test owns these records.
struct Outcome {
    bool ran = false;
    bool answered = false;
    std::string answer_json;
    int status = -1;
    std::string error;
    std::thread::id thread;
    int64_t at_ms = 0;
    int order = -1;
};

int g_completions = 0; // UI thread only

// The records the test's calls answer into: a call's context carries the index of its
// record here (the context is owned by the call; the records by the test).
template <class T>
std::vector<T *> &targets()
{
    static std::vector<T *> list;
    return list;
}

template <class T>
ApiContext target(T *record)
{
    ApiContext context;
    context.generation = targets<T>().size();
    targets<T>().push_back(record);
    return context;
}

template <class T>
T *target_of(const ApiResponse &response)
{
    return targets<T>().at(response.context.generation);
}

void record_into(Outcome *outcome, const ApiResponse &response)
{
    outcome->ran = true;
    outcome->answered = response.answer != nullptr;
    if (response.answer != nullptr) {
        char *text = json_dumps(response.answer, JSON_COMPACT | JSON_ENCODE_ANY);
        outcome->answer_json = text;
        free(text);
    }
    outcome->status = response.status;
    outcome->error = response.error;
    outcome->thread = std::this_thread::get_id();
    outcome->at_ms = now_ms();
    outcome->order = g_completions++;
}

void record_outcome(const ApiResponse &response)
{
    record_into(target_of<Outcome>(response), response);
}

class PoolTest : public ServiceSuite {
protected:
    void SetUp() override
    {
        ServiceSuite::SetUp();
        api_set_origin(service_->url());
        api_set_token("");
        api_set_signed_in(false);
        api_set_session_expired_hook(nullptr, nullptr);
        g_completions = 0;
    }
    void TearDown() override
    {
        api_pool_stop();
        api_set_token("");
        wake_close();
    }

    // Pumps until every outcome ran or the time-out passes.
    static bool pump_until(const std::vector<Outcome *> &outcomes, int timeout_ms = 20000)
    {
        return wait_for(
            [&] {
                api_pump();
                for (Outcome *outcome : outcomes) {
                    if (!outcome->ran)
                        return false;
                }
                return true;
            },
            timeout_ms);
    }

    // Number of logged requests whose path starts with prefix.
    static int logged(const char *prefix)
    {
        JsonPtr log = service_->requests();
        int count = 0;
        size_t index;
        json_t *entry;
        json_array_foreach(log.get(), index, entry) {
            if (strncmp(json_get_text(entry, "path"), prefix, strlen(prefix)) == 0)
                count++;
        }
        return count;
    }
};

TEST_F(PoolTest, AnswersAndErrorTexts)
{
    api_set_token(service_->token());
    struct Case {
        const char *rule; // fault rule on /api/probe, or "" for none
        const char *path;
        bool answered;
        const char *answer_json;
        int status;
        const char *error;
    } cases[] = {
        {R"({"status":204})", "/api/probe", true, "null", 204, ""},
        {R"({"status":200})", "/api/probe", true, "null", 200, ""},
        {R"({"body_bytes":5})", "/probe-not-json", true, "null", 200, ""},
        {R"({"status":500,"error":"x"})", "/api/probe", false, "", 500, "x"},
        {R"({"status":500})", "/api/probe", false, "", 500, "Erreur du serveur (500)"},
        {R"({"status":404,"error":"Album introuvable"})", "/api/probe", false, "", 404, "Album introuvable"},
        {R"({"status":401})", "/api/probe", false, "", 401, "Session expirée, reconnecte-toi"},
        {R"({"status":401,"error":"Jeton refusé"})", "/api/probe", false, "", 401, "Jeton refusé"},
        {R"({"status":302})", "/api/probe", false, "", 302, "Erreur du serveur (302)"},
    };
    for (const Case &c : cases) {
        service_->faults(std::string("[") + c.rule + "]");
        int status = -1;
        char error[200] = "stale";
        JsonPtr answer = api_call_sync("GET", c.path, nullptr, status, error, sizeof error);
        EXPECT_EQ(static_cast<bool>(answer), c.answered) << c.rule;
        if (answer) {
            char *text = json_dumps(answer.get(), JSON_COMPACT | JSON_ENCODE_ANY);
            EXPECT_STREQ(text, c.answer_json) << c.rule;
            free(text);
        }
        EXPECT_EQ(status, c.status) << c.rule;
        EXPECT_STREQ(error, c.error) << c.rule;
    }

    // A scalar JSON answer is kept as it is, and the body goes out compact.
    service_->reset();
    int status = 0;
    char error[200];
    JsonPtr body = json_adopt(json_pack("{s:s}", "theme", "dark"));
    JsonPtr answer = api_call_sync("PUT", "/api/settings", body.get(), status, error, sizeof error);
    ASSERT_TRUE(answer) << error;
    EXPECT_EQ(status, 200);
    JsonPtr log = service_->requests();
    EXPECT_STREQ(json_get_text(json_array_get(log.get(), json_array_size(log.get()) - 1), "body"),
                 "{\"theme\":\"dark\"}");
}

// A call whose caller keeps nothing of a success (ANSWER_IGNORED: a like answers with
// the whole liked list) gets JSON null instead of a parse of the body; its failures
// still carry the service's text, and calls that keep their answer still get it.
TEST_F(PoolTest, IgnoredAnswersAreNotParsedButFailuresStillSpeak)
{
    api_set_token(service_->token());
    ASSERT_GT(api_pool_start(2), 0);
    JsonPtr track = json_adopt(json_pack("{s:s,s:s}", "id", "abcdefghijk", "title", "t"));
    Outcome liked, refused, listed;
    ASSERT_TRUE(endpoint_submit(EP_LIKED_ADD, {}, json_adopt(json_deep_copy(track.get())), record_outcome,
                                target(&liked)));
    ASSERT_TRUE(pump_until({&liked}));
    EXPECT_EQ(liked.status, 200);
    EXPECT_EQ(liked.answer_json, "null");

    service_->faults(R"([{"path":"/api/liked","status":500,"error":"Service indisponible"}])");
    ASSERT_TRUE(endpoint_submit(EP_LIKED_REMOVE, {"abcdefghijk"}, JsonPtr(), record_outcome, target(&refused)));
    ASSERT_TRUE(pump_until({&refused}));
    EXPECT_FALSE(refused.answered);
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.error, "Service indisponible");

    service_->faults("[]");
    ASSERT_TRUE(endpoint_submit(EP_LIKED, {}, JsonPtr(), record_outcome, target(&listed)));
    ASSERT_TRUE(pump_until({&listed}));
    EXPECT_EQ(listed.status, 200);
    EXPECT_NE(listed.answer_json.find("\"id\":\"abcdefghijk\""), std::string::npos) << listed.answer_json;
}

// What a call's prepare step saw, kept in its context.
struct Prepared {
    std::thread::id thread;
    size_t length;
};

void prepare_length(const json_t *answer, ApiContext &context)
{
    context.prepared = std::make_shared<Prepared>(Prepared{std::this_thread::get_id(), json_array_size(answer)});
}

struct PreparedOutcome {
    Outcome outcome;
    std::shared_ptr<Prepared> prepared;
};

void record_prepared(const ApiResponse &response)
{
    PreparedOutcome *target = target_of<PreparedOutcome>(response);
    record_into(&target->outcome, response);
    target->prepared = std::static_pointer_cast<Prepared>(response.context.prepared);
}

// The prepare step of a call runs on the worker, on the parsed answer of a success only,
// and its result reaches the completion on the calling thread.
TEST_F(PoolTest, PrepareRunsOnTheWorkerForSuccessesOnly)
{
    api_set_token(service_->token());
    ASSERT_GT(api_pool_start(2), 0);
    PreparedOutcome listed, refused;
    ASSERT_TRUE(endpoint_submit(EP_PLAYLISTS, {}, JsonPtr(), record_prepared, target(&listed), prepare_length));
    ASSERT_TRUE(pump_until({&listed.outcome}));
    ASSERT_TRUE(listed.prepared);
    EXPECT_NE(listed.prepared->thread, std::this_thread::get_id());
    EXPECT_EQ(listed.outcome.thread, std::this_thread::get_id());
    JsonPtr answer = json_adopt(json_loads(listed.outcome.answer_json.c_str(), 0, nullptr));
    EXPECT_EQ(listed.prepared->length, json_array_size(answer.get()));
    EXPECT_GT(listed.prepared->length, 0u);

    service_->faults(R"([{"path":"/api/playlists","status":500}])");
    ASSERT_TRUE(endpoint_submit(EP_PLAYLISTS, {}, JsonPtr(), record_prepared, target(&refused), prepare_length));
    ASSERT_TRUE(pump_until({&refused.outcome}));
    EXPECT_EQ(refused.outcome.status, 500);
    EXPECT_FALSE(refused.prepared);
}

TEST_F(PoolTest, TransportFailureIsStatusZero)
{
    api_set_origin("http://tunora-test.invalid");
    int status = -1;
    char error[200];
    JsonPtr answer = api_call_sync("GET", "/api/settings", nullptr, status, error, sizeof error);
    EXPECT_FALSE(answer);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(error, "Pas de connexion à Internet");
}

TEST_F(PoolTest, OverlongPathIsCutNotOverflowed)
{
    std::string path = "/api/probe/" + std::string(3000, 'a');
    int status = 0;
    char error[200];
    api_call_sync("GET", path.c_str(), nullptr, status, error, sizeof error);
    EXPECT_GE(status, 400);
    JsonPtr log = service_->requests();
    std::string sent = json_get_text(json_array_get(log.get(), 0), "path");
    EXPECT_EQ(service_->url().size() + sent.size(), 2047u);
}

TEST_F(PoolTest, CompletionsRunOnlyInPumpOnTheCallingThread)
{
    ASSERT_TRUE(wake_open());
    ASSERT_EQ(api_pool_start(4), 4);
    api_set_token(service_->token());
    Outcome outcome;
    api_submit("GET", "/api/settings", JsonPtr(), record_outcome, target(&outcome));
    // The job finishes on a worker (the wake says so once it is in the finished
    // queue); its completion waits for the pump.
    pollfd finished{wake_fd(), POLLIN, 0};
    ASSERT_EQ(poll(&finished, 1, 20000), 1);
    EXPECT_EQ(logged("/api/settings"), 1);
    EXPECT_FALSE(outcome.ran);
    ASSERT_TRUE(pump_until({&outcome}));
    EXPECT_EQ(outcome.thread, std::this_thread::get_id());
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.answer_json.front(), '{');
    EXPECT_EQ(api_pump(), 0);
}

TEST_F(PoolTest, FifthJobWaitsForAFreeWorker)
{
    const int delay = 1000;
    service_->faults("[{\"path\":\"/api/releases\",\"delay_headers_ms\":" + std::to_string(delay) + "}]");
    ASSERT_EQ(api_pool_start(4), 4);
    Outcome outcomes[5];
    int64_t submitted = now_ms();
    for (Outcome &outcome : outcomes)
        api_submit("GET", "/api/releases", JsonPtr(), record_outcome, target(&outcome));
    ASSERT_TRUE(pump_until({&outcomes[0], &outcomes[1], &outcomes[2], &outcomes[3], &outcomes[4]}));
    // Four calls reached the service side by side; the fifth only once one of the four
    // was done (the service's own clock, when each request arrived).
    JsonPtr log = service_->requests();
    std::vector<double> arrivals;
    size_t index;
    json_t *entry;
    json_array_foreach(log.get(), index, entry) {
        if (strcmp(json_get_text(entry, "path"), "/api/releases") == 0)
            arrivals.push_back(json_number_value(json_object_get(entry, "time")));
    }
    ASSERT_EQ(arrivals.size(), 5u);
    std::sort(arrivals.begin(), arrivals.end());
    EXPECT_GE((arrivals[4] - arrivals[0]) * 1000, delay - 1);
    int64_t last = 0;
    for (Outcome &outcome : outcomes) {
        EXPECT_GE(outcome.at_ms - submitted, delay);
        last = std::max(last, outcome.at_ms - submitted);
    }
    EXPECT_GE(last, 2 * delay);
}

TEST_F(PoolTest, CompletionsFollowTheOrderJobsFinished)
{
    service_->faults(R"([{"path":"/api/releases","delay_headers_ms":600}])");
    ASSERT_EQ(api_pool_start(4), 4);
    Outcome slow;
    Outcome fast;
    api_submit("GET", "/api/releases", JsonPtr(), record_outcome, target(&slow));
    api_submit("GET", "/api/settings", JsonPtr(), record_outcome, target(&fast));
    ASSERT_TRUE(wait_for([] { return logged("/api/") == 2; }));
    ASSERT_TRUE(pump_until({&slow, &fast}));
    EXPECT_EQ(fast.order, 0);
    EXPECT_EQ(slow.order, 1);
}

TEST_F(PoolTest, WorkersReadTheTokenWhenTheCallRuns)
{
    service_->faults(R"([{"path":"/api/releases","delay_headers_ms":500,"times":1}])");
    ASSERT_EQ(api_pool_start(1), 1);
    Outcome first;
    Outcome second;
    api_submit("GET", "/api/releases", JsonPtr(), record_outcome, target(&first));
    api_submit("GET", "/api/settings", JsonPtr(), record_outcome, target(&second));
    // Signed in after both were queued: the second call, not yet started, uses the token.
    api_set_token(service_->token());
    ASSERT_TRUE(pump_until({&first, &second}));
    EXPECT_EQ(second.status, 200);
}

TEST_F(PoolTest, FinishedJobWakesTheUiThread)
{
    const int delay = 400;
    service_->faults("[{\"path\":\"/api/settings\",\"delay_headers_ms\":" + std::to_string(delay) + "}]");
    ASSERT_TRUE(wake_open());
    ASSERT_EQ(api_pool_start(4), 4);
    pollfd idle{wake_fd(), POLLIN, 0};
    EXPECT_EQ(poll(&idle, 1, 0), 0);
    Outcome outcome;
    int64_t submitted = now_ms();
    api_submit("GET", "/api/settings", JsonPtr(), record_outcome, target(&outcome));
    // The wake comes when the job has finished, not when it was queued or started.
    pollfd ready{wake_fd(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 20000), 1);
    EXPECT_GE(now_ms() - submitted, delay);
    EXPECT_EQ(api_pump(), 1);
    EXPECT_TRUE(outcome.ran);
    wake_drain();
    pollfd drained{wake_fd(), POLLIN, 0};
    EXPECT_EQ(poll(&drained, 1, 0), 0);
}

// Counts the sign-outs a 401 caused.
void count_expiry(const char *message, void *user)
{
    std::vector<std::string> *messages = static_cast<std::vector<std::string> *>(user);
    messages->push_back(message);
}

struct SessionCheck {
    Outcome outcome;
    bool kept = true;
};

void check_session(const ApiResponse &response)
{
    SessionCheck *check = target_of<SessionCheck>(response);
    record_into(&check->outcome, response);
    // The pump applied the 401 policy before this completion ran.
    check->kept = !response.session_ended;
}

TEST_F(PoolTest, ExpiredSessionSignsOutOnce)
{
    std::vector<std::string> messages;
    api_set_session_expired_hook(count_expiry, &messages);
    api_set_signed_in(true);
    api_set_token("not-a-token");
    ASSERT_EQ(api_pool_start(4), 4);
    SessionCheck checks[3];
    for (SessionCheck &check : checks)
        api_submit("GET", "/api/settings", JsonPtr(), check_session, target(&check));
    ASSERT_TRUE(pump_until({&checks[0].outcome, &checks[1].outcome, &checks[2].outcome}));
    ASSERT_EQ(messages, std::vector<std::string>{"Ta session a expiré. Reconnecte-toi."});
    int refused = 0;
    for (SessionCheck &check : checks) {
        EXPECT_EQ(check.outcome.status, 401);
        refused += check.kept ? 0 : 1;
    }
    EXPECT_EQ(refused, 1);
    EXPECT_FALSE(api_signed_in());

    // Other statuses never sign out; a new sign-in re-arms the policy.
    EXPECT_TRUE(api_check_session(0));
    EXPECT_TRUE(api_check_session(500));
    api_set_signed_in(true);
    EXPECT_TRUE(api_check_session(403));
    EXPECT_FALSE(api_check_session(401));
    EXPECT_EQ(messages.size(), 2u);
}

// At exit the transfers are told to end, so stopping the pool does not wait for a
// server that keeps its answer back.
TEST_F(PoolTest, AbortedTransfersLetTheStopReturnAtOnce)
{
    service_->faults(R"([{"path":"/api/releases","delay_headers_ms":20000}])");
    ASSERT_EQ(api_pool_start(2), 2);
    Outcome first, second;
    api_submit("GET", "/api/releases", JsonPtr(), record_outcome, target(&first));
    api_submit("GET", "/api/releases", JsonPtr(), record_outcome, target(&second));
    // A blocking call made on another thread is under way as well.
    int in_flight_status = -1;
    char in_flight_error[200] = "";
    std::thread blocking([&] {
        api_call_sync("GET", "/api/releases", nullptr, in_flight_status, in_flight_error, sizeof in_flight_error);
    });
    ASSERT_TRUE(wait_for([] { return logged("/api/releases") == 3; }));
    int64_t stopping = now_ms();
    http_abort_transfers(true);
    api_pool_stop();
    blocking.join();
    // Stopped before the service answered: the transfers were ended, not waited for.
    EXPECT_LT(now_ms() - stopping, 20000);
    EXPECT_FALSE(first.ran);
    EXPECT_FALSE(second.ran);
    EXPECT_EQ(in_flight_status, 0);
    EXPECT_STREQ(in_flight_error, "Interrompu");

    // While the flag is set nothing goes out; cleared, calls work again.
    int status = -1;
    char error[200] = "";
    JsonPtr refused = api_call_sync("GET", "/api/releases", nullptr, status, error, sizeof error);
    EXPECT_FALSE(refused);
    EXPECT_STREQ(error, "Interrompu");
    EXPECT_EQ(logged("/api/releases"), 3);
    http_abort_transfers(false);
    service_->reset();
    api_call_sync("GET", "/api/settings", nullptr, status, error, sizeof error);
    EXPECT_EQ(status, 401); // no token in this fixture: the call went out and was answered
}

TEST_F(PoolTest, StopWithATransferInFlightDropsTheRest)
{
    service_->faults(R"([{"path":"/api/releases","delay_headers_ms":1500}])");
    ASSERT_EQ(api_pool_start(1), 1);
    Outcome outcomes[4];
    for (Outcome &outcome : outcomes)
        api_submit("GET", "/api/releases", JsonPtr(json_pack("{s:i}", "n", 1)), record_outcome, target(&outcome));
    ASSERT_TRUE(wait_for([] { return logged("/api/releases") == 1; }));
    int64_t stopping = now_ms();
    api_pool_stop();
    // The worker finished its transfer before the pool let go of it.
    EXPECT_GE(now_ms() - stopping, 500);
    EXPECT_EQ(api_pump(), 0);
    for (Outcome &outcome : outcomes)
        EXPECT_FALSE(outcome.ran);
    EXPECT_EQ(logged("/api/releases"), 1);

    // The pool can start again, and a call submitted without a pool is dropped.
    Outcome orphan;
    api_submit("GET", "/api/settings", JsonPtr(), record_outcome, target(&orphan));
    ASSERT_EQ(api_pool_start(20), 8);
    EXPECT_EQ(api_pool_start(2), 8);
    Outcome later;
    api_submit("GET", "/api/settings", JsonPtr(), record_outcome, target(&later));
    ASSERT_TRUE(pump_until({&later}));
    EXPECT_FALSE(orphan.ran);
}

// A call's context is released whatever happens to the call: refused by api_submit
// (no pool), run, or dropped at api_pool_stop while still queued.
TEST_F(PoolTest, ContextIsReleasedWhateverHappensToTheCall)
{
    JsonPtr held = json_adopt(json_pack("{s:s}", "id", "t1"));
    auto context = [&] {
        ApiContext c;
        c.value = json_hold(held.get());
        return c;
    };
    api_submit("GET", "/api/settings", JsonPtr(), nullptr, context());
    EXPECT_EQ(held->refcount, 1u);

    service_->faults(R"([{"path":"/api/releases","delay_headers_ms":1500}])");
    ASSERT_EQ(api_pool_start(1), 1);
    api_submit("GET", "/api/releases", JsonPtr(), nullptr, context());
    for (int i = 0; i < 3; i++)
        api_submit("GET", "/api/settings", JsonPtr(), nullptr, context());
    EXPECT_EQ(held->refcount, 5u);
    ASSERT_TRUE(wait_for([] { return logged("/api/releases") == 1; }));
    api_pool_stop();
    EXPECT_EQ(held->refcount, 1u);

    ASSERT_EQ(api_pool_start(1), 1);
    Outcome outcome;
    ApiContext kept = target(&outcome);
    kept.value = json_hold(held.get());
    api_submit("GET", "/api/settings", JsonPtr(), record_outcome, std::move(kept));
    ASSERT_TRUE(pump_until({&outcome}));
    EXPECT_EQ(held->refcount, 1u);
}

} // namespace
