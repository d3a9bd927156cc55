// The loop's turn timing: how stretches are counted (a table of stretches), the report's
// text, and the real loop on a pseudo-terminal timing its turns and reporting them on
// SIGUSR1, a stall of the UI thread included.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_terminal.h"
#include "tui/shell/app.h"
#include "tui/shell/app_state.h"
#include "tui/model/clock.h"
#include "tui/shell/loop.h"
#include "tui/ui/theme.h"

namespace {

struct Stretch {
    int64_t input, results, tick, frame;
    int64_t cpu;
};

TEST(LoopTurnStats, CountsStallsAndKeepsTheLongestStretchStepByStep)
{
    const struct {
        const char *name;
        std::vector<Stretch> stretches;
        int64_t over_budget;
        int64_t longest_us;
        Stretch longest;       // its cpu member unused
        int64_t longest_cpu_us;
        int64_t over_budget_cpu;
    } cases[] = {
        {"nothing measured", {}, 0, 0, {0, 0, 0, 0, 0}, 0, 0},
        {"one short stretch", {{10, 20, 30, 400, 300}}, 0, 460, {10, 20, 30, 400, 0}, 300, 0},
        {"exactly the budget is no stall", {{0, 16000, 0, 0, 16000}}, 0, 16000, {0, 16000, 0, 0, 0}, 16000, 0},
        {"one microsecond more is", {{1, 16000, 0, 0, 16001}}, 1, 16001, {1, 16000, 0, 0, 0}, 16001, 1},
        {"the longest is kept when shorter ones follow",
         {{0, 0, 0, 500, 400}, {0, 40000, 0, 2000, 1000}, {0, 0, 0, 300, 200}, {0, 0, 17000, 0, 16500}},
         2, 42000, {0, 40000, 0, 2000, 0}, 16500, 1},
        {"a later longer stretch replaces it", {{0, 0, 0, 5, 5}, {3, 0, 0, 0, 3}, {0, 0, 9, 0, 2}}, 0, 9,
         {0, 0, 9, 0, 0}, 5, 0},
    };
    for (const auto &c : cases) {
        LoopTurnStats stats{};
        int64_t total = 0;
        for (const Stretch &s : c.stretches) {
            const int64_t steps[LOOP_STEP_COUNT] = {s.input, s.results, s.tick, s.frame};
            loop_turn_stats_add(&stats, steps, s.cpu);
            total += s.input + s.results + s.tick + s.frame;
        }
        EXPECT_EQ(stats.turns, static_cast<int64_t>(c.stretches.size())) << c.name;
        EXPECT_EQ(stats.over_budget, c.over_budget) << c.name;
        EXPECT_EQ(stats.total_us, total) << c.name;
        EXPECT_EQ(stats.longest_us, c.longest_us) << c.name;
        EXPECT_EQ(stats.longest_step_us[LOOP_STEP_INPUT], c.longest.input) << c.name;
        EXPECT_EQ(stats.longest_step_us[LOOP_STEP_RESULTS], c.longest.results) << c.name;
        EXPECT_EQ(stats.longest_step_us[LOOP_STEP_TICK], c.longest.tick) << c.name;
        EXPECT_EQ(stats.longest_step_us[LOOP_STEP_FRAME], c.longest.frame) << c.name;
        EXPECT_EQ(stats.longest_cpu_us, c.longest_cpu_us) << c.name;
        EXPECT_EQ(stats.over_budget_cpu, c.over_budget_cpu) << c.name;
    }
}

TEST(LoopTurnStats, ReportTextNamesEveryFigure)
{
    LoopTurnStats stats{};
    const int64_t steps[LOOP_STEP_COUNT] = {1, 20000, 3, 4};
    loop_turn_stats_add(&stats, steps, 18000);
    const int64_t quick[LOOP_STEP_COUNT] = {0, 0, 0, 100};
    loop_turn_stats_add(&stats, quick, 90);
    char text[512];
    size_t n = loop_turn_stats_format(stats, text, sizeof text);
    EXPECT_STREQ(text, "turns 2\nover_16ms 1\nlongest_us 20008\nlongest_input_us 1\nlongest_results_us 20000\n"
                       "longest_tick_us 3\nlongest_frame_us 4\ntotal_us 20108\nlongest_cpu_us 18000\n"
                       "over_16ms_cpu 1\n");
    EXPECT_EQ(n, strlen(text));
    char small[20];
    EXPECT_EQ(loop_turn_stats_format(stats, small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
}

// The report file as name -> value.
std::map<std::string, int64_t> read_report(const std::string &path)
{
    std::map<std::string, int64_t> figures;
    std::ifstream in(path);
    std::string name;
    int64_t value;
    while (in >> name >> value)
        figures[name] = value;
    return figures;
}

class LoopTurnsOnTerminal : public PtyTerminal {
protected:
    void SetUp() override
    {
        PtyTerminal::SetUp();
        char pattern[] = "/tmp/tunora-turns-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/turns";
    }

    void TearDown() override
    {
        signal(SIGUSR1, SIG_DFL);
        std::string command = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(command.c_str()), 0);
        PtyTerminal::TearDown();
    }

    std::string dir_;
    std::string path_;
};

TEST_F(LoopTurnsOnTerminal, TurnsAreTimedAndReportedOnSignal)
{
    ASSERT_TRUE(wake_open());
    open_terminal();
    theme_apply("dark", nullptr);
    g_app.running = 1;
    g_app.last_session_check = clock_now_ms() + LOOP_LONGEST_WAIT_MS;
    EXPECT_FALSE(loop_turn_stats_open(""));
    EXPECT_FALSE(loop_turn_stats_open(nullptr));
    EXPECT_FALSE(loop_turn_stats_report());
    ASSERT_TRUE(loop_turn_stats_open(path_.c_str()));

    // Three quick turns with a frame and a key, then one whose stretch holds a stall of
    // the UI thread (40 ms of work between the input and the next frame).
    for (int i = 0; i < 3; i++) {
        loop_want_frame();
        type("x");
        loop_turn_waiting(LOOP_LONGEST_WAIT_MS);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    loop_turn_waiting(0);
    // The report is asked for: the signal ends the wait and the next stretch's end writes it.
    raise(SIGUSR1);
    loop_turn_waiting(2000);
    auto report = read_report(path_);
    ASSERT_EQ(report.size(), 10u);
    EXPECT_GE(report["turns"], 4);
    // On a loaded machine a quick turn can also pass 16 ms of wall time; never of CPU.
    EXPECT_GE(report["over_16ms"], 1);
    EXPECT_GE(report["longest_us"], 40000);
    EXPECT_LT(report["longest_us"], 30000000);
    EXPECT_GE(report["longest_results_us"], 40000);
    EXPECT_EQ(report["longest_input_us"] + report["longest_results_us"] + report["longest_tick_us"] +
                  report["longest_frame_us"],
              report["longest_us"]);
    EXPECT_GE(report["total_us"], report["longest_us"]);
    // The stall was a sleep: long, but no work.
    EXPECT_LT(report["longest_cpu_us"], 40000);
    EXPECT_EQ(report["over_16ms_cpu"], 0);
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The next report counts from the last one: quick turns only.
    loop_want_frame();
    loop_turn_waiting(0);
    ASSERT_TRUE(loop_turn_stats_report());
    report = read_report(path_);
    EXPECT_GE(report["turns"], 1);
    EXPECT_LE(report["turns"], 3);
    EXPECT_EQ(report["over_16ms_cpu"], 0);
    EXPECT_LT(report["longest_us"], 40000);

    // A link where the report goes is replaced, never followed.
    std::string target = dir_ + "/elsewhere";
    { std::ofstream(target) << "kept\n"; }
    ASSERT_EQ(unlink(path_.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
    ASSERT_TRUE(loop_turn_stats_report());
    std::stringstream kept;
    kept << std::ifstream(target).rdbuf();
    EXPECT_EQ(kept.str(), "kept\n");
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

} // namespace
