// The connection's lifetime on a real private session bus: closing gives back what
// opening took, however many times the client opens and closes it (a bus that goes away
// and comes back, sign-outs). Under the sanitizer pass LeakSanitizer checks the same at
// exit; in the normal build the heap is compared around many cycles.
#include <gtest/gtest.h>

#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <string.h>

#include <string>

#include "tui/bus/bus.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool HEAP_IS_MEASURABLE = false;  // the sanitizer's allocator keeps its own books
#else
constexpr bool HEAP_IS_MEASURABLE = true;
#endif

// A dbus-daemon of our own for the test's lifetime; its address in the environment.
class BusConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        FILE *out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        ASSERT_NE(out, nullptr);
        char address[512] = "";
        char pid[32] = "";
        bool read = fgets(address, sizeof address, out) != nullptr && fgets(pid, sizeof pid, out) != nullptr;
        pclose(out);
        if (!read)
            GTEST_SKIP() << "dbus-daemon could not be started";
        address[strcspn(address, "\n")] = '\0';
        daemon_pid_ = atoi(pid);
        saved_address_ = getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr ? getenv("DBUS_SESSION_BUS_ADDRESS") : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    }

    void TearDown() override
    {
        bus_close();
        if (daemon_pid_ > 0)
            kill(daemon_pid_, SIGTERM);
        if (saved_address_.empty())
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            setenv("DBUS_SESSION_BUS_ADDRESS", saved_address_.c_str(), 1);
    }

    static void open_and_close()
    {
        char error[256];
        ASSERT_TRUE(bus_open(error, sizeof error)) << error;
        ASSERT_TRUE(bus_active());
        bus_close();
        ASSERT_FALSE(bus_active());
    }

    int daemon_pid_ = 0;
    std::string saved_address_;
};

TEST_F(BusConnection, ClosingGivesBackEverythingOpeningTook)
{
    // The first cycle loads the library and settles its one-time allocations.
    open_and_close();
    if (HasFatalFailure())
        return;
    malloc_trim(0);
    size_t before = mallinfo2().uordblks;
    constexpr int CYCLES = 200;
    for (int i = 0; i < CYCLES && !HasFatalFailure(); i++)
        open_and_close();
    size_t after = mallinfo2().uordblks;
    if (HEAP_IS_MEASURABLE) {
        // A connection kept alive by a reference of ours costs several KiB a cycle.
        EXPECT_LT(after, before + CYCLES * 256) << "heap grew by " << (after - before) << " bytes over "
                                                << CYCLES << " cycles";
    }
}

}  // namespace
