// The lock discipline: a join, wait or sleep under the hardware lock stops a test build naming
// its site, except inside a BoundedWaitUnderHardwareLock scope; the caller lock is re-entrant,
// makes a second thread wait, and lets a callback's control call give up (rather than
// deadlock) while the holder waits for the callback's thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/LockDiscipline.h"
#include "support/ChildCase.h"

namespace {

using namespace std::chrono_literals;
using OXV_API::BoundedWaitUnderHardwareLock;
using OXV_API::CallerLock;
using OXV_API::HardwareHold;
using OXV_API::HardwareMutex;
using OXV_API::HoldsCallerLock;
using OXV_API::HoldsHardwareLock;
namespace wait = OXV_API::wait;

// What each helper waits on, ready so that a permitted wait returns at once.
struct Waitables {
    Waitables() {
        promise.set_value(7);
        future = promise.get_future();
    }
    ~Waitables() {
        if (worker.joinable()) worker.join();
    }
    std::thread worker{[] {}};
    std::mutex mutex;
    std::condition_variable cv;
    std::condition_variable_any cvAny;
    std::unique_lock<std::mutex> lock{mutex};
    std::promise<int> promise;
    std::future<int> future;
    OXV_API::OwnedMutex owned;
};

// One helper call each; `line` is the line of the call (the lambda is written on it), which
// the report must name.
struct WaitCase {
    const char* name;
    void (*run)(Waitables&);
    int line;
};

// clang-format off
const std::vector<WaitCase> kWaitCases = {
    {"Join", [](Waitables& w) { wait::Join(w.worker); }, __LINE__},
    {"Sleep", [](Waitables&) { wait::Sleep(1ms); }, __LINE__},
    {"SleepUntil", [](Waitables&) { wait::SleepUntil(std::chrono::steady_clock::now()); }, __LINE__},
    {"Until", [](Waitables& w) { wait::Until(w.cv, w.lock, [] { return true; }); }, __LINE__},
    {"For", [](Waitables& w) { wait::For(w.cv, w.lock, 1ms, [] { return true; }); }, __LINE__},
    {"For (any)", [](Waitables& w) { wait::For(w.cvAny, w.lock, 1ms, [] { return true; }); }, __LINE__},
    {"UntilTime", [](Waitables& w) { wait::UntilTime(w.cv, w.lock, std::chrono::steady_clock::now() + 1ms, [] { return true; }); }, __LINE__},
    {"Ready", [](Waitables& w) { wait::Ready(w.future); }, __LINE__},
    {"ReadyFor", [](Waitables& w) { wait::ReadyFor(w.future, 1ms); }, __LINE__},
    {"Yield", [](Waitables&) { wait::Yield(); }, __LINE__},
    {"OwnedMutex", [](Waitables& w) { w.owned.lock(); w.owned.unlock(); }, __LINE__},
};
// clang-format on

std::string WaitReport(int line) {
    return "lock discipline: join, wait or sleep under the hardware lock at [^\n]*LockDiscipline_test\\.cpp:" +
           std::to_string(line) + " ";
}

TEST(LockDisciplineTest, ChecksAreArmedInTestPrograms) { EXPECT_TRUE(OXV_API::lockdiscipline::ChecksEnabled()); }

// Each helper stops the process under the hardware lock, naming the line of its call.
TEST(LockDisciplineDeathTest, EachHelperUnderTheHardwareLockStopsNamingItsSite) {
    for (const WaitCase& c : kWaitCases) {
        EXPECT_DEATH(
            {
                Waitables w;
                HardwareMutex hardware;
                HardwareHold hold(hardware);
                c.run(w);
            },
            WaitReport(c.line))
            << c.name;
    }
}

// A nested hold released once still holds the lock; the caller lock is never taken under it.
TEST(LockDisciplineDeathTest, NestedHoldsCountAndTheCallerLockIsNotTakenUnderTheHardwareLock) {
    // clang-format off
    auto nested = [] { HardwareMutex hardware; HardwareHold outer(hardware); { HardwareHold inner(hardware); } wait::Sleep(0ms); }; const int nestedLine = __LINE__;
    // clang-format on
    EXPECT_DEATH(nested(), WaitReport(nestedLine));
    EXPECT_DEATH(
        {
            HardwareMutex hardware;
            HardwareHold hold(hardware);
            CallerLock::Instance().Lock();
        },
        "lock discipline: caller lock taken under the hardware lock at [^\n]*LockDiscipline_test\\.cpp");
}

// The named exceptions: inside a BoundedWaitUnderHardwareLock scope each helper returns; the
// scope's end restores the check.
TEST(LockDisciplineDeathTest, BoundedScopeAllowsItsWaitAndEndsWithIt) {
    for (const WaitCase& c : kWaitCases) {
        Waitables w;
        HardwareMutex hardware;
        HardwareHold hold(hardware);
        BoundedWaitUnderHardwareLock bounded("reply wait");
        c.run(w);
        EXPECT_TRUE(HoldsHardwareLock()) << c.name;
    }
    // clang-format off
    auto afterScope = [] { HardwareMutex hardware; HardwareHold hold(hardware); { BoundedWaitUnderHardwareLock outer("LO lock"); { BoundedWaitUnderHardwareLock inner("reply wait"); } wait::Sleep(0ms); } std::fputs("bounded waits returned\n", stderr); wait::Sleep(0ms); }; const int afterLine = __LINE__;
    // clang-format on
    EXPECT_DEATH(afterScope(), "bounded waits returned\n" + WaitReport(afterLine));
}

// Without the hardware lock every helper returns: after a hold is released, and on a thread
// other than the one holding it (the count is the thread's own).
TEST(LockDisciplineTest, WaitsWithoutTheHardwareLockReturn) {
    HardwareMutex hardware;
    {
        HardwareHold hold(hardware);
        HardwareHold nested(hardware);
        EXPECT_TRUE(HoldsHardwareLock());
    }
    EXPECT_FALSE(HoldsHardwareLock());
    for (const WaitCase& c : kWaitCases) {
        Waitables w;
        c.run(w);
    }

    HardwareHold hold(hardware);
    std::atomic<bool> otherHeld{true};
    std::thread other([&] {
        otherHeld = HoldsHardwareLock();
        for (const WaitCase& c : kWaitCases) {
            Waitables w;
            c.run(w);
        }
    });
    other.join();
    EXPECT_FALSE(otherHeld.load());
    EXPECT_TRUE(HoldsHardwareLock());
}

// ---- the caller lock (each case in a child under the hang guard: a deadlock fails by name) ----

// Spins (yielding) until `flag` is set.
void AwaitFlag(const std::atomic<bool>& flag) {
    while (!flag.load()) std::this_thread::yield();
}

TEST(CallerLockTest, ReentrantOnOneThreadAndASecondThreadWaitsItsTurn) {
    oxv_test::ExpectEachPassesInChild({
        {"re-entrant",
         [] {
             CallerLock& caller = CallerLock::Instance();
             caller.Lock();
             caller.Lock();
             EXPECT_TRUE(HoldsCallerLock());
             caller.Unlock();
             EXPECT_TRUE(HoldsCallerLock());  // one level left
             caller.Unlock();
             EXPECT_FALSE(HoldsCallerLock());
             // released whole: another thread takes it
             bool taken = false;
             std::thread other([&] {
                 CallerLock::Instance().Lock();
                 taken = HoldsCallerLock();
                 CallerLock::Instance().Unlock();
             });
             other.join();
             EXPECT_TRUE(taken);
         }},
        {"second thread waits",
         [] {
             CallerLock& caller = CallerLock::Instance();
             caller.Lock();
             std::atomic<bool> trying{false}, acquired{false}, heldWhileOwned{false};
             std::thread second([&] {
                 trying = true;
                 CallerLock::Instance().Lock();
                 acquired = true;
                 CallerLock::Instance().Unlock();
             });
             AwaitFlag(trying);
             // while this thread holds it, the second never gets it, however long it tries
             for (int i = 0; i < 10'000; ++i) {
                 if (acquired.load()) heldWhileOwned = true;
                 std::this_thread::yield();
             }
             caller.Unlock();
             second.join();
             EXPECT_FALSE(heldWhileOwned.load());
             EXPECT_TRUE(acquired.load());
         }},
    });
}

TEST(CallerLockTest, CallbackGivesUpWhileTheHolderWaitsForItsThreadAndTakesItWhenReleased) {
    oxv_test::ExpectEachPassesInChild({
        {"holder joins the callback's thread",
         [] {
             CallerLock& caller = CallerLock::Instance();
             caller.Lock();
             bool answer = true;
             // the callback's thread may ask before or after the holder enters the join: it is
             // refused either way, and the join ends
             std::thread callback([&] { answer = CallerLock::Instance().LockFromCallback(); });
             wait::Join(callback);
             EXPECT_FALSE(answer);
             EXPECT_TRUE(HoldsCallerLock());
             caller.Unlock();
         }},
        {"holder waits on a condition the callback's thread would signal after its call",
         [] {
             CallerLock& caller = CallerLock::Instance();
             caller.Lock();
             std::mutex m;
             std::condition_variable cv;
             bool done = false, answer = true;
             std::thread callback([&] {
                 const bool got = CallerLock::Instance().LockFromCallback();
                 if (got) CallerLock::Instance().Unlock();
                 std::lock_guard lock(m);
                 answer = got;
                 done = true;
                 cv.notify_all();
             });
             {
                 const OXV_API::lockdiscipline::WaitsFor waits(callback.get_id());
                 std::unique_lock lock(m);
                 wait::Until(cv, lock, [&] { return done; });
             }
             callback.join();
             EXPECT_FALSE(answer);
             caller.Unlock();
         }},
        {"holder blocks on a lock the callback's thread holds",
         [] {
             CallerLock& caller = CallerLock::Instance();
             caller.Lock();
             OXV_API::OwnedMutex recording;
             std::atomic<bool> held{false};
             bool answer = true;
             std::thread callback([&] {
                 std::lock_guard lock(recording);
                 held = true;
                 answer = CallerLock::Instance().LockFromCallback();
                 if (answer) CallerLock::Instance().Unlock();
             });
             AwaitFlag(held);
             recording.lock();  // waits for the callback's thread, which waits for the caller lock
             recording.unlock();
             callback.join();
             EXPECT_FALSE(answer);
             caller.Unlock();
         }},
        {"holder joins a thread that joins the callback's thread",
         [] {
             CallerLock& caller = CallerLock::Instance();
             caller.Lock();
             bool answer = true;
             std::atomic<bool> started{false};
             std::thread callback([&] {
                 AwaitFlag(started);
                 answer = CallerLock::Instance().LockFromCallback();
             });
             std::thread stopper([&] {
                 started = true;
                 wait::Join(callback);
             });
             wait::Join(stopper);
             EXPECT_FALSE(answer);
             caller.Unlock();
         }},
    });
}

// A holder that sleeps, or waits for a thread other than the callback's, is waited for: the
// callback's call takes the caller lock once the holder releases it, never before.
TEST(CallerLockTest, CallbackWaitsItsTurnBesideAHolderThatSleepsOrWaitsForAnotherThread) {
    struct Holding {
        const char* name;
        void (*wait)();
    };
    static const Holding holdings[] = {
        {"sleeps", [] { wait::Sleep(300ms); }},
        {"joins an unrelated thread", [] {
             std::thread unrelated([] { wait::Sleep(300ms); });
             wait::Join(unrelated);
         }},
        {"waits on a condition of an unrelated thread", [] {
             std::mutex m;
             std::condition_variable cv;
             bool done = false;
             std::thread unrelated([&] {
                 wait::Sleep(300ms);
                 std::lock_guard lock(m);
                 done = true;
                 cv.notify_all();
             });
             {
                 const OXV_API::lockdiscipline::WaitsFor waits(unrelated.get_id());
                 std::unique_lock lock(m);
                 wait::Until(cv, lock, [&] { return done; });
             }
             unrelated.join();
         }},
        {"blocks on a lock another thread holds", [] {
             OXV_API::OwnedMutex busy;
             std::atomic<bool> held{false};
             std::thread other([&] {
                 std::lock_guard lock(busy);
                 held = true;
                 wait::Sleep(300ms);
             });
             AwaitFlag(held);
             busy.lock();
             busy.unlock();
             other.join();
         }},
    };
    std::vector<oxv_test::ChildCase> rows;
    for (const Holding& h : holdings) {
        rows.push_back({h.name, [&h] {
                            CallerLock& caller = CallerLock::Instance();
                            caller.Lock();
                            std::atomic<bool> trying{false}, released{false};
                            bool answer = false, afterRelease = false;
                            std::thread callback([&] {
                                trying = true;
                                answer = CallerLock::Instance().LockFromCallback();
                                afterRelease = released.load();
                                if (answer) CallerLock::Instance().Unlock();
                            });
                            AwaitFlag(trying);
                            h.wait();
                            released = true;
                            caller.Unlock();
                            callback.join();
                            EXPECT_TRUE(answer) << "the callback's call had its turn";
                            EXPECT_TRUE(afterRelease) << "only once the holder released it";
                        }});
    }
    oxv_test::ExpectEachPassesInChild(rows);
}

TEST(CallerLockTest, CallbackTakesTheLockOnceTheHolderReleases) {
    oxv_test::ExpectEachPassesInChild({
        {"holder just releases",
         [] {
             CallerLock& caller = CallerLock::Instance();
             caller.Lock();
             std::atomic<bool> trying{false};
             bool answer = false, heldInCallback = false;
             std::thread callback([&] {
                 trying = true;
                 answer = CallerLock::Instance().LockFromCallback();
                 heldInCallback = HoldsCallerLock();
                 if (answer) CallerLock::Instance().Unlock();
             });
             AwaitFlag(trying);
             caller.Unlock();
             callback.join();
             EXPECT_TRUE(answer);
             EXPECT_TRUE(heldInCallback);
         }},
    });
}

}  // namespace
