// The web view's dispatch queue on a real GTK window in an Xvfb server of its own: work
// runs on the main thread while the view lives, never after webview_destroy, and its
// argument is released exactly once either way.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "desktop/webview/webview.h"
#include "tests/desktop/xvfb.h"

namespace {

XvfbDisplay *g_display = nullptr;

class WebviewDispatch : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        g_display = new XvfbDisplay();
    }
    static void TearDownTestSuite()
    {
        delete g_display;
        g_display = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(g_display->ok()) << "Xvfb did not start";
        view_ = webview_create(0, nullptr);
        ASSERT_NE(view_, nullptr);
    }
    void TearDown() override
    {
        if (view_ != nullptr)
            webview_destroy(view_);
    }

    // Runs every source that is ready now, as the main loop would.
    static void run_ready_sources()
    {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    webview_t view_ = nullptr;
};

// What a job did: whether it ran, on which thread, and how often its argument was
// released.
struct Work {
    std::atomic<int> ran{0};
    std::atomic<int> freed{0};
    std::thread::id ran_on;
    webview_t view = nullptr;
};

void run_work(webview_t w, void *arg)
{
    auto *work = static_cast<Work *>(arg);
    work->view = w;
    work->ran_on = std::this_thread::get_id();
    work->ran++;
}

void free_work(void *arg)
{
    static_cast<Work *>(arg)->freed++;
}

TEST_F(WebviewDispatch, WorkFromOtherThreadsRunsOnTheMainThreadThenIsReleased)
{
    std::vector<Work> works(8);
    std::vector<std::thread> threads;
    for (Work &work : works)
        threads.emplace_back([this, &work] { webview_dispatch_full(view_, run_work, &work, free_work); });
    for (std::thread &t : threads)
        t.join();
    // The last job ends the loop; every job queued before it has run by then.
    webview_dispatch(view_, [](webview_t w, void *) { webview_terminate(w); }, nullptr);
    webview_run(view_);
    for (const Work &work : works) {
        EXPECT_EQ(work.ran.load(), 1);
        EXPECT_EQ(work.freed.load(), 1);
        EXPECT_EQ(work.ran_on, std::this_thread::get_id());
        EXPECT_EQ(work.view, view_);
    }
}

TEST_F(WebviewDispatch, WorkLeftWhenTheViewIsDestroyedNeverRunsAndIsReleased)
{
    Work queued, plain_queued, after;
    webview_dispatch_full(view_, run_work, &queued, free_work);
    webview_dispatch(view_, run_work, &plain_queued);
    webview_t destroyed = view_;
    webview_destroy(view_);
    view_ = nullptr;
    EXPECT_EQ(queued.freed.load(), 1);
    // Work for a view that is gone is released at once, from any thread.
    std::thread([&] { webview_dispatch_full(destroyed, run_work, &after, free_work); }).join();
    EXPECT_EQ(after.freed.load(), 1);
    run_ready_sources();
    EXPECT_EQ(queued.ran.load(), 0);
    EXPECT_EQ(plain_queued.ran.load(), 0);
    EXPECT_EQ(after.ran.load(), 0);
    EXPECT_EQ(queued.freed.load(), 1);
}

TEST_F(WebviewDispatch, WorkThatDestroysTheViewDropsTheWorkBehindIt)
{
    Work behind;
    webview_dispatch(view_, [](webview_t w, void *) { webview_destroy(w); }, nullptr);
    webview_dispatch_full(view_, run_work, &behind, free_work);
    view_ = nullptr;  // the first job destroys it
    run_ready_sources();
    EXPECT_EQ(behind.ran.load(), 0);
    EXPECT_EQ(behind.freed.load(), 1);
}

} // namespace
