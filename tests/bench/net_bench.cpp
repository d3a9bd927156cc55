// Request pool against sequential blocking calls: 1,000 small GETs to the local service,
// once through api_submit + api_pump on 4 workers, once through api_call_sync one after
// another; each with the service answering at once (argument 0) and with 5 ms added
// before every answer (argument 5, a stand-in for network latency). The service is
// started here on a free port and stopped at the end.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tui/net/api.h"
#include "tui/net/auth.h"
#include "tui/net/http.h"
#include "common/wake.h"

extern char **environ;

namespace {

const int CALLS = 1000;
const char *const PATH = "/api/settings";

pid_t g_service = -1;
int g_service_life = -1; // write end of the service's stdin; the service ends with it
std::string g_url;

// Makes the service wait delay_ms before every answer (0: no delay).
void set_latency(benchmark::State &state, int delay_ms)
{
    std::string rules = "[{\"path\":\"" + std::string(PATH) + "\",\"delay_headers_ms\":" + std::to_string(delay_ms) + "}]";
    if (delay_ms == 0)
        rules = "[]";
    HttpBody body;
    char error[160];
    if (!http_request_json("POST", (g_url + "/__control/faults").c_str(), nullptr, rules.c_str(), body, error,
                           sizeof error) ||
        body.status != 200)
        state.SkipWithError("cannot set the service latency");
}

// Starts the local service on a free port and returns its URL ("" on failure). Its
// stdin is a pipe this process holds open, so a crashed benchmark leaves no service.
std::string start_service()
{
    int out[2];
    int life[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return "";
    if (pipe2(life, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return "";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, life[0], 0);
    std::string script = std::string(TUNORA_SOURCE_DIR) + "/tools/local_service";
    char *argv[] = {const_cast<char *>("python3"), script.data(), const_cast<char *>("--port"),
                    const_cast<char *>("0"), const_cast<char *>("--exit-with-stdin"), nullptr};
    int failed = posix_spawnp(&g_service, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(life[0]);
    g_service_life = life[1];
    if (failed != 0) {
        g_service = -1;
        close(out[0]);
        return "";
    }
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    const std::string prefix = "listening on ";
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : "";
}

void stop_service()
{
    if (g_service_life >= 0) {
        close(g_service_life);
        g_service_life = -1;
    }
    if (g_service > 0) {
        kill(g_service, SIGTERM);
        waitpid(g_service, nullptr, 0);
        g_service = -1;
    }
}

int g_done = 0; // main thread only

void count_done(const ApiResponse &response)
{
    if (response.status == 200)
        g_done++;
}

void BM_PoolSubmitPump(benchmark::State &state)
{
    set_latency(state, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        g_done = 0;
        int ran = 0;
        for (int i = 0; i < CALLS; i++)
            api_submit("GET", PATH, JsonPtr(), count_done);
        while (ran < CALLS) {
            pollfd ready{wake_fd(), POLLIN, 0};
            poll(&ready, 1, 250);
            wake_drain();
            ran += api_pump();
        }
        if (g_done != CALLS)
            state.SkipWithError("a call failed");
    }
    state.counters["calls"] = CALLS;
}

void BM_SyncSequential(benchmark::State &state)
{
    set_latency(state, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int done = 0;
        for (int i = 0; i < CALLS; i++) {
            int status = 0;
            char error[200];
            JsonPtr answer = api_call_sync("GET", PATH, nullptr, status, error, sizeof error);
            done += status == 200 ? 1 : 0;
        }
        if (done != CALLS)
            state.SkipWithError("a call failed");
    }
    state.counters["calls"] = CALLS;
}

BENCHMARK(BM_PoolSubmitPump)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SyncSequential)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (!http_global_init() || !wake_open()) {
        fprintf(stderr, "net_bench: set-up failed\n");
        return 1;
    }
    g_url = start_service();
    if (g_url.empty()) {
        fprintf(stderr, "net_bench: the local service did not start\n");
        stop_service();
        return 1;
    }
    api_set_origin(g_url);
    char token[256];
    UserRecord user;
    char error[200];
    if (!auth_sign_in("demo", "demo", token, sizeof token, user, error, sizeof error)) {
        fprintf(stderr, "net_bench: sign-in failed: %s\n", error);
        stop_service();
        return 1;
    }
    api_set_token(token);
    api_pool_start(4);
    benchmark::RunSpecifiedBenchmarks();
    api_pool_stop();
    stop_service();
    wake_close();
    http_global_cleanup();
    benchmark::Shutdown();
    return 0;
}
