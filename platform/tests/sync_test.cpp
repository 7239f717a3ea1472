/*
 * Tests events, timed locks and named mutexes. Most checks synchronise by polling Waiters() or
 * atomic flags against a 10 s deadline, not by fixed sleeps. Named-mutex tests point
 * ORVALIS_RUNTIME_DIR at a fresh temporary folder for each test and remove it afterwards. The
 * dead-holder test forks, and pipes order the child's taking of the mutex against the parent's
 * checks.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/named_mutex.h"
#include "platform/sync/timed_lock.h"

namespace fs = std::filesystem;
using namespace orvalis::sync;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Waits (bounded) until `n` threads block on `e`, so that a pulse finds them waiting.
void AwaitWaiters(const Event& e, std::size_t n) {
    // When the deadline passes, the ASSERT fails. It returns only from this helper, not from the
    // calling test.
    auto deadline = Clock::now() + 10s;
    while (e.Waiters() < n && Clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(e.Waiters(), n);
}

// Starts `n` threads that wait on `e` and count themselves released.
struct Waiters {
    // Each thread waits up to 10 s and counts itself only when signalled. Threads capture this, so
    // the object must outlive them, and the destructor's joins ensure that.
    Waiters(Event& e, int n) {
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([&e, this] {
                if (e.Wait(10000) == WaitResult::Signaled) {
                    ++released;
                }
            });
        }
    }
    ~Waiters() {
        for (auto& t : threads) {
            t.join();
        }
    }
    // Returns without error at the deadline, and the caller then checks the count.
    void AwaitReleased(int n) {
        auto deadline = Clock::now() + 10s;
        while (released < n && Clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
    }
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
};

TEST(Event, ManualResetStaysSignalledUntilReset) {
    Event e(Event::Mode::ManualReset);
    EXPECT_EQ(e.Wait(0), WaitResult::Timeout);
    e.Set();
    EXPECT_EQ(e.Wait(0), WaitResult::Signaled);
    EXPECT_EQ(e.Wait(10), WaitResult::Signaled);
    e.Reset();
    auto start = Clock::now();
    EXPECT_EQ(e.Wait(30), WaitResult::Timeout);
    // A timed wait must last at least its timeout.
    EXPECT_GE(Clock::now() - start, 30ms);
    EXPECT_EQ(Event(Event::Mode::ManualReset, true).Wait(0), WaitResult::Signaled);
}

TEST(Event, AutoResetReleasesExactlyOneWaiterPerSet) {
    Event e(Event::Mode::AutoReset);
    e.Set();  // nobody waits: the signal is kept for the next waiter only
    EXPECT_TRUE(e.IsSet());
    EXPECT_EQ(e.Wait(0), WaitResult::Signaled);
    EXPECT_EQ(e.Wait(0), WaitResult::Timeout);

    Waiters w(e, 3);
    AwaitWaiters(e, 3);
    e.Set();
    w.AwaitReleased(1);
    // The pause gives any extra, wrong release time to show up before exactly one is expected.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(w.released, 1);
    EXPECT_FALSE(e.IsSet());
    e.Set();
    e.Set();
    w.AwaitReleased(3);
    EXPECT_EQ(w.released, 3);
}

TEST(Event, SetOfManualResetReleasesEveryWaiter) {
    Event e(Event::Mode::ManualReset);
    Waiters w(e, 4);
    AwaitWaiters(e, 4);
    e.Set();
    w.AwaitReleased(4);
    EXPECT_EQ(w.released, 4);
}

TEST(Event, PulseReleasesCurrentWaitersAndLeavesTheEventReset) {
    struct Case {
        Event::Mode mode;
        int released;
    };
    // A pulse releases all 3 waiters of a manual-reset event but only 1 of an auto-reset event.
    for (Case c : {Case{Event::Mode::ManualReset, 3}, Case{Event::Mode::AutoReset, 1}}) {
        Event e(c.mode);
        e.Pulse();  // with nobody waiting a pulse is lost
        EXPECT_EQ(e.Wait(0), WaitResult::Timeout);
        {
            Waiters w(e, 3);
            AwaitWaiters(e, 3);
            e.Pulse();
            w.AwaitReleased(c.released);
            std::this_thread::sleep_for(20ms);
            EXPECT_EQ(w.released, c.released);
            EXPECT_FALSE(e.IsSet());
            // Waiters that were not released stay registered on the event.
            EXPECT_EQ(e.Waiters(), static_cast<std::size_t>(3 - c.released));
            // Let the rest go.
            for (int i = c.released; i < 3; ++i) {
                // Each Set releases one auto-reset waiter. For manual reset the loop does not run
                // because all 3 were released.
                e.Set();
            }
            w.AwaitReleased(3);
        }
    }
}

TEST(Event, WaitForAnyGivesTheLowestSignalledIndexAndConsumesOnlyThat) {
    Event a(Event::Mode::AutoReset), b(Event::Mode::AutoReset), m(Event::Mode::ManualReset);
    std::array<Event*, 3> all{&a, &b, &m};
    // With nothing set, a zero timeout returns nullopt at once.
    EXPECT_EQ(WaitForAny(all, 0), std::nullopt);
    auto start = Clock::now();
    EXPECT_EQ(WaitForAny(all, 25), std::nullopt);
    EXPECT_GE(Clock::now() - start, 25ms);

    b.Set();
    m.Set();
    // b and m are both set, and index 1 wins as the lowest. Only the auto-reset b is consumed.
    EXPECT_EQ(WaitForAny(all, 0), 1u);
    EXPECT_FALSE(b.IsSet());
    EXPECT_EQ(WaitForAny(all, 0), 2u);
    EXPECT_EQ(WaitForAny(all, 0), 2u);  // manual reset stays set
    m.Reset();

    // The setter waits until the main thread is registered on a. WaitForAny registers on every
    // event, so a set of b then reaches a blocked waiter.
    std::thread setter([&] {
        AwaitWaiters(a, 1);
        b.Set();
    });
    EXPECT_EQ(WaitForAny(all, 10000), 1u);
    setter.join();
    // The waiter left every event's list.
    EXPECT_EQ(a.Waiters(), 0u);
    EXPECT_EQ(b.Waiters(), 0u);
    EXPECT_FALSE(b.IsSet());
}

TEST(TimedLock, TextFollowsTheSystemPattern) {
    EXPECT_EQ(TimeoutText("CSNMPDevice::AddItem", "addItem"),
              "CSNMPDevice::AddItem: timeout acquiring addItem lock.");
    // An empty lock name drops the name word and its space.
    EXPECT_EQ(TimeoutText("CMibItem::GetValue1", ""), "CMibItem::GetValue1: timeout acquiring lock.");
}

TEST(TimedLock, UncontendedAndRecursiveAcquisitionReportsNothing) {
    TimedMutex m("pollItems");
    std::vector<std::string> reports;
    TimeoutSink sink = [&](const std::string& t) { reports.push_back(t); };
    {
        TimedLock outer(m, 1000, "CDevice::Poll", sink);
        // The owning thread may take the lock again, and each TimedLock releases its hold.
        TimedLock inner(m, 1000, "CDevice::Poll", sink);  // the owner may take it again
        EXPECT_TRUE(outer && inner);
    }
    // After both holds are released, the mutex is free again.
    EXPECT_TRUE(m.try_lock());
    m.unlock();
    EXPECT_TRUE(reports.empty());
}

// Holds `m` on another thread until released.
struct Holder {
    // The constructor returns only once the thread owns m. The thread clears stillHeld while still
    // holding m, so anyone who gets m afterwards sees it false.
    explicit Holder(TimedMutex& m)
        : t([&] {
              std::lock_guard lock(m);
              held = true;
              while (!release) {
                  std::this_thread::sleep_for(1ms);
              }
              stillHeld = false;
          }) {
        while (!held) {
            std::this_thread::sleep_for(1ms);
        }
    }
    ~Holder() {
        release = true;
        t.join();
    }
    std::atomic<bool> held{false}, release{false}, stillHeld{true};
    std::thread t;
};

TEST(TimedLock, TimeoutReportsAndKeepsWaitingUntilTheLockIsFree) {
    TimedMutex m("addItem");
    std::atomic<int> reports{0};
    std::string text;
    Holder holder(m);
    // The holder is released only after the second report. This shows that, by default, TimedLock
    // reports each timeout and then keeps waiting.
    TimeoutSink sink = [&](const std::string& t) {
        text = t;
        if (++reports == 2) {
            holder.release = true;
        }
    };
    TimedLock lock(m, 10, "CSNMPDevice::AddItem", sink);
    EXPECT_TRUE(lock.OwnsLock());
    EXPECT_FALSE(holder.stillHeld);  // never proceeds while the other thread holds it
    EXPECT_GE(reports, 2);
    EXPECT_EQ(text, "CSNMPDevice::AddItem: timeout acquiring addItem lock.");
    lock.Unlock();
}

TEST(TimedLock, GiveUpReturnsWithoutTheLock) {
    TimedMutex m("Traps");
    std::vector<std::string> reports;
    TimeoutSink sink = [&](const std::string& t) { reports.push_back(t); };
    Holder holder(m);
    {
        // With GiveUp, the timeout is reported once and the lock evaluates false. A Text argument
        // replaces the built text word for word.
        TimedLock lock(m, 10, "CSNMPTraps::RemoveItem", sink, OnTimeout::GiveUp);
        EXPECT_FALSE(lock);
        TimedLock custom(m, 10,
                         TimedLock::Text{"CSNMPPollItems::UpdateItem: timeout acquiring depItems lock 2."},
                         sink, OnTimeout::GiveUp);
        EXPECT_FALSE(custom);
    }
    EXPECT_THAT(reports,
                ::testing::ElementsAre("CSNMPTraps::RemoveItem: timeout acquiring Traps lock.",
                                       "CSNMPPollItems::UpdateItem: timeout acquiring depItems lock 2."));
}

class NamedMutexTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the Xs in place, which is why the string's own buffer is passed.
        std::string tmpl = (fs::temp_directory_path() / "orvalis-run-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        ::setenv("ORVALIS_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    }
    // Removes the lock files too, so tests do not share state.
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(NamedMutexTest, NamesMapToSafeFilesInTheRuntimeFolder) {
    EXPECT_EQ(NamedMutex::RuntimeDirectory(), (dir_ / "run").string());
    EXPECT_EQ(NamedMutex::LockFilePath("Global\\Lumabridge_SingleInstanceMutex"),
              (dir_ / "run" / "Global_Lumabridge_SingleInstanceMutex.lock").string());
    // Each hostile name, including empty and dot-dot forms, still maps to a file directly in the
    // run folder.
    for (const char* hostile : {"..\\..\\etc\\passwd", "../../x", "/abs/path", "..", ""}) {
        fs::path p = NamedMutex::LockFilePath(hostile);
        EXPECT_EQ(p.parent_path(), dir_ / "run") << hostile;
    }
    // Names that differ only after 300 characters still map to different files, so long names are
    // not simply cut off.
    EXPECT_NE(NamedMutex::LockFilePath(std::string(300, 'a') + "1"),
              NamedMutex::LockFilePath(std::string(300, 'a') + "2"));
    NamedMutex m("Global\\Lumabridge_SingleInstanceMutex");
    ASSERT_TRUE(m.Valid());
    EXPECT_TRUE(fs::exists(m.Path()));
}

TEST_F(NamedMutexTest, HoldersExcludeEachOtherAcrossObjectsAndThreads) {
    NamedMutex a("NarwenPingDiscoveryProcessMutex");
    NamedMutex b("NarwenPingDiscoveryProcessMutex");
    ASSERT_TRUE(a.TryLock());
    EXPECT_FALSE(b.TryLock());
    auto start = Clock::now();
    EXPECT_FALSE(b.Lock(30));
    EXPECT_GE(Clock::now() - start, 30ms);

    bool otherThreadGotIt = true;
    // Even through the same object a, a thread other than the holder is refused.
    std::thread([&] { otherThreadGotIt = a.TryLock(); }).join();
    EXPECT_FALSE(otherThreadGotIt);

    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        a.Unlock();
    });
    // b waits up to 10 s and gets the mutex once the releaser unlocks a after about 20 ms.
    EXPECT_TRUE(b.Lock(10000));
    releaser.join();
    // Now b holds it, so a is refused until b unlocks.
    EXPECT_FALSE(a.TryLock());
    b.Unlock();
    EXPECT_TRUE(a.TryLock());
}

// A child takes the mutex and then either exits without releasing it or is killed; the
// kernel must release it either way.
TEST_F(NamedMutexTest, DeadHolderReleasesTheMutex) {
    // The first round lets the child exit without unlocking, and the second kills it while it
    // waits on the pipe.
    for (bool kill : {false, true}) {
        // toParent: the child reports that it holds the mutex; toChild: the parent lets it exit,
        // so the child cannot die before the parent has seen the mutex taken.
        int toParent[2], toChild[2];
        ASSERT_EQ(::pipe(toParent), 0);
        ASSERT_EQ(::pipe(toChild), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(toParent[0]);
            ::close(toChild[1]);
            NamedMutex m("Global\\Lumabridge_SingleInstanceMutex");
            // The child reports by byte whether it got the mutex, so the parent checks only a
            // mutex that is really held.
            char ok = m.TryLock() ? 'y' : 'n';
            (void)!::write(toParent[1], &ok, 1);
            char go = 0;
            (void)!::read(toChild[0], &go, 1);  // the killed child never gets past this
            ::_exit(0);                         // no Unlock, no destructor
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        char got = 0;
        ASSERT_EQ(::read(toParent[0], &got, 1), 1);
        ::close(toParent[0]);
        ASSERT_EQ(got, 'y');
        NamedMutex m("Global\\Lumabridge_SingleInstanceMutex");
        // While the child lives, a separate object in the parent is refused.
        EXPECT_FALSE(m.TryLock());
        if (kill) {
            ::kill(pid, SIGKILL);
        } else {
            char go = 'x';
            (void)!::write(toChild[1], &go, 1);
        }
        ::close(toChild[1]);
        // The mutex is obtained after either kind of death. The message names the round that
        // failed.
        EXPECT_TRUE(m.Lock(10000)) << (kill ? "killed" : "exited");
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Released so the next round's child can take it.
        m.Unlock();
    }
}

}  // namespace
