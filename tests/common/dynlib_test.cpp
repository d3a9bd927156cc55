// Libraries opened on first use: a real library resolves into working functions, a
// missing library or name leaves every slot empty, and threads racing for the first call
// all get the one answer.
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/dynlib.h"

namespace {

// Loading is all or nothing: in the "name missing" case getpid does exist, yet its slot must stay
// null too, so a caller never finds a half-filled table.
TEST(Dynlib, ResolvesOnceOrLeavesEverySlotEmpty)
{
    static const char *const real[] = {"getpid", "getppid"};
    static const char *const one_missing[] = {"getpid", "tunora_no_such_function"};
    struct Case {
        const char *name;
        const char *soname;
        const char *const *names;
        bool ok;
    } cases[] = {
        {"present", "libc.so.6", real, true},
        {"name missing", "libc.so.6", one_missing, false},
        {"library missing", "libtunora-no-such-library.so.0", real, false},
    };
    for (const Case &c : cases) {
        // Each case needs its own slots and table, because the second call on the same table must
        // repeat the first answer.
        void *slots[2] = {};
        DynlibTable table{c.soname, c.names, slots, 2, {}, false};
        EXPECT_EQ(dynlib_load(&table), c.ok) << c.name;
        EXPECT_EQ(dynlib_load(&table), c.ok) << c.name << " (second call)";
        if (c.ok) {
            // The slots hold untyped pointers, so each must be cast to the function's real
            // signature before the call.
            EXPECT_EQ(reinterpret_cast<pid_t (*)()>(slots[0])(), getpid()) << c.name;
            EXPECT_EQ(reinterpret_cast<pid_t (*)()>(slots[1])(), getppid()) << c.name;
        } else {
            EXPECT_EQ(slots[0], nullptr) << c.name;
            EXPECT_EQ(slots[1], nullptr) << c.name;
        }
    }
}

TEST(Dynlib, ThreadsRacingForTheFirstCallShareOneLoad)
{
    static const char *const names[] = {"getpid"};
    void *slots[1] = {};
    DynlibTable table{"libc.so.6", names, slots, 1, {}, false};
    std::vector<std::thread> threads;
    std::vector<int> answers(8, -1);
    for (size_t i = 0; i < answers.size(); i++)
        threads.emplace_back([&, i] {
            // Each thread writes only its own element, so no lock is needed, and it reads the slot
            // only after a successful load. A failed load leaves 0, which cannot equal the process
            // id.
            answers[i] = dynlib_load(&table) ? reinterpret_cast<pid_t (*)()>(slots[0])() : 0;
        });
    for (std::thread &t : threads)
        t.join();
    for (int answer : answers)
        EXPECT_EQ(answer, getpid());
}

} // namespace
