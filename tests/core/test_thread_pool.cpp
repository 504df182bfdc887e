// SPDX-License-Identifier: GPL-3.0-or-later
// The thread pool's contract (parallel/Threads.h) and the bands it runs
// (parallel/Bands.h): every task once, on no more threads than asked, in
// increasing order so that a task may wait for an earlier one; nested and
// concurrent calls on the calling thread; the count from the affinity and
// TESSORAL_THREADS; bands that cover their range without gap or overlap.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "parallel/Bands.h"
#include "parallel/Signals.h"
#include "parallel/Threads.h"

namespace tessoral {
namespace {

class ThreadPool : public ::testing::Test {
protected:
    void TearDown() override { threads::Override(0, false); }
};

TEST_F(ThreadPool, RunsEveryTaskOnceOnAtMostTheThreadsAsked) {
    const struct {
        int tasks;
        int threads;
    } cases[] = {{0, 4}, {1, 4}, {3, 8}, {1000, 7}, {64, 1}, {5, threads::kMaxThreads}, {600, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tasks) + " tasks on " + std::to_string(c.threads));
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.tasks));
        std::mutex mutex;
        std::set<std::thread::id> seen;
        threads::Run(c.tasks, c.threads, [&](int t) {
            runs[static_cast<std::size_t>(t)].fetch_add(1);
            std::lock_guard lock(mutex);
            seen.insert(std::this_thread::get_id());
        });
        for (int t = 0; t < c.tasks; ++t) EXPECT_EQ(runs[static_cast<std::size_t>(t)].load(), 1) << t;
        EXPECT_LE(seen.size(),
                  static_cast<std::size_t>(std::max(1, std::min({c.tasks, c.threads, threads::kMaxThreads}))));
        if (c.threads == 1) {
            EXPECT_TRUE(seen.empty() || *seen.begin() == std::this_thread::get_id());
        }
    }
}

// Each task waits for the one before it: tasks started out of order, or a
// thread taking a new task while its last one waits, would hang here.
TEST_F(ThreadPool, StartsTasksInOrderSoThatOneMayWaitForAnEarlierOne) {
    constexpr int kTasks = 200;
    std::vector<std::atomic<bool>> done(kTasks);
    std::atomic<int> outOfOrder{0};
    threads::Run(kTasks, 6, [&](int t) {
        if (t > 0) {
            while (!done[static_cast<std::size_t>(t - 1)].load(std::memory_order_acquire)) std::this_thread::yield();
        }
        if (t > 1 && !done[static_cast<std::size_t>(t - 2)].load()) outOfOrder.fetch_add(1);
        done[static_cast<std::size_t>(t)].store(true, std::memory_order_release);
    });
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_TRUE(std::all_of(done.begin(), done.end(), [](const std::atomic<bool>& d) { return d.load(); }));
}

// A call from inside a task runs its tasks in order on that task's thread.
TEST_F(ThreadPool, NestedCallsRunInOrderOnTheCallingThread) {
    constexpr int kOuter = 16;
    std::vector<std::vector<int>> order(kOuter);
    std::atomic<int> elsewhere{0};
    threads::Run(kOuter, 4, [&](int t) {
        const std::thread::id self = std::this_thread::get_id();
        threads::Run(9, 4, [&](int inner) {
            if (std::this_thread::get_id() != self) elsewhere.fetch_add(1);
            order[static_cast<std::size_t>(t)].push_back(inner);
        });
    });
    EXPECT_EQ(elsewhere.load(), 0);
    for (const auto& o : order) EXPECT_EQ(o, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// While one call holds the pool, a call from another thread runs its tasks
// in order on that thread, and both calls finish.
TEST_F(ThreadPool, AConcurrentCallRunsOnItsOwnThread) {
    std::atomic<bool> started{false};
    std::atomic<bool> otherDone{false};
    std::vector<int> order;
    std::atomic<int> elsewhere{0};
    std::atomic<int> outerRuns{0};
    std::thread other([&] {
        while (!started.load()) std::this_thread::yield();
        const std::thread::id self = std::this_thread::get_id();
        threads::Run(6, 4, [&](int t) {
            if (std::this_thread::get_id() != self) elsewhere.fetch_add(1);
            order.push_back(t);
        });
        otherDone.store(true);
    });
    threads::Run(4, 4, [&](int t) {
        if (t == 0) {
            started.store(true);
            while (!otherDone.load()) std::this_thread::yield();
        }
        outerRuns.fetch_add(1);
    });
    other.join();
    EXPECT_EQ(outerRuns.load(), 4);
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// Many calls one after the other, of every size from one task to many
// more than threads, with the workers now spinning, now asleep: every task
// once each time, and no call returns before its tasks have.
TEST_F(ThreadPool, ManyHandOffsInARowEachRunEveryTaskOnce) {
    constexpr int kCalls = 3000;
    std::vector<std::atomic<int>> runs(64);
    long expected = 0;
    std::atomic<long> total{0};
    for (int call = 0; call < kCalls; ++call) {
        const int tasks = 1 + call % 64;
        const int threads = 2 + call % 15;
        for (int t = 0; t < tasks; ++t) runs[static_cast<std::size_t>(t)].store(0, std::memory_order_relaxed);
        threads::Run(tasks, threads, [&](int t) {
            runs[static_cast<std::size_t>(t)].fetch_add(1, std::memory_order_relaxed);
            total.fetch_add(t, std::memory_order_relaxed);
        });
        for (int t = 0; t < tasks; ++t) ASSERT_EQ(runs[static_cast<std::size_t>(t)].load(), 1) << call << ", " << t;
        expected += static_cast<long>(tasks) * (tasks - 1) / 2;
        if (call % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let the workers sleep
    }
    EXPECT_EQ(total.load(), expected);
}

// Tasks that take a while keep several threads busy at once, and a call
// with fewer tasks than threads uses no more threads than tasks.
TEST_F(ThreadPool, LongTasksSpreadOverTheThreads) {
    std::mutex mutex;
    std::set<std::thread::id> seen;
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    threads::Run(3, 8, [&](int) {
        const int now = inside.fetch_add(1) + 1;
        int m = most.load();
        while (now > m && !most.compare_exchange_weak(m, now)) {
        }
        {
            std::lock_guard lock(mutex);
            seen.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        inside.fetch_sub(1);
    });
    EXPECT_LE(seen.size(), 3u);
    // Each task sleeps long enough for the helpers to wake.
    EXPECT_GE(most.load(), 2);
}

// A task that throws: the call throws that exception after every task
// that started has returned, starts no task after the failure is seen, and
// the pool runs the next call as usual.
TEST_F(ThreadPool, AThrowingTaskStopsTheCallAndReachesTheCaller) {
    for (int threads : {1, 2, 6}) {
        SCOPED_TRACE(threads);
        std::atomic<int> running{0};
        std::atomic<int> ran{0};
        std::atomic<int> stillRunningAtThrow{0};
        try {
            threads::Run(400, threads, [&](int t) {
                running.fetch_add(1);
                if (t == 10) {
                    running.fetch_sub(1);
                    throw std::runtime_error("task 10");
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                ran.fetch_add(1);
                running.fetch_sub(1);
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "task 10");
            stillRunningAtThrow = running.load();
        }
        EXPECT_EQ(stillRunningAtThrow.load(), 0);
        EXPECT_LT(ran.load(), 400 - 1 - 100);
        std::vector<std::atomic<int>> runs(100);
        threads::Run(100, threads, [&](int t) { runs[static_cast<std::size_t>(t)].fetch_add(1); });
        for (auto& r : runs) EXPECT_EQ(r.load(), 1);
    }
}

// Override sets the count every caller sees and gives the default back at 0.
TEST_F(ThreadPool, OverrideSetsTheCountAndZeroGivesTheDefaultBack) {
    const int natural = threads::Available();
    threads::Override(3, false);
    EXPECT_EQ(threads::Available(), 3);
    EXPECT_EQ(threads::For(std::size_t{1} << 40, 1), 3);
    threads::Override(1, true);
    EXPECT_EQ(threads::For(1, 100), 1);
    threads::Override(0, false);
    EXPECT_EQ(threads::Available(), natural);
}

// Every worker keeps the asynchronous signals blocked, so that they reach a
// thread that handles them; the caller's own mask is left as it was.
TEST_F(ThreadPool, WorkersBlockTheAsynchronousSignals) {
    sigset_t callerBefore;
    pthread_sigmask(SIG_SETMASK, nullptr, &callerBefore);
    std::mutex mutex;
    std::set<std::thread::id> checked;
    std::atomic<int> unblocked{0};
    const std::thread::id caller = std::this_thread::get_id();
    threads::Run(64, 8, [&](int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (std::this_thread::get_id() == caller) return;
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE})
            if (sigismember(&mask, s) != 1) unblocked.fetch_add(1);
        std::lock_guard lock(mutex);
        checked.insert(std::this_thread::get_id());
    });
    EXPECT_GE(checked.size(), 1u);
    EXPECT_EQ(unblocked.load(), 0);
    sigset_t callerAfter;
    pthread_sigmask(SIG_SETMASK, nullptr, &callerAfter);
    for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGPIPE})
        EXPECT_EQ(sigismember(&callerAfter, s), sigismember(&callerBefore, s)) << s;
}

TEST_F(ThreadPool, SplitsOnlyWhereItPaysUnlessTold) {
    threads::Override(5, false);
    EXPECT_EQ(threads::Available(), 5);
    EXPECT_EQ(threads::For(99, 100), 1);
    EXPECT_EQ(threads::For(100, 100), 5);
    EXPECT_EQ(threads::For(100, 100, 3), 3);
    EXPECT_EQ(threads::For(100, 100, 9), 5);
    EXPECT_EQ(threads::For(100, 100, 1), 1);
    EXPECT_EQ(threads::For(99, 100, 9), 1);
    threads::Override(5, true);
    EXPECT_EQ(threads::For(1, 100), 5);
    EXPECT_EQ(threads::For(1, 100, 1), 5);
    threads::Override(threads::kMaxThreads + 10, false);
    EXPECT_EQ(threads::Available(), threads::kMaxThreads);
}

// The count the process starts with: its CPUs, capped by TESSORAL_THREADS
// when that is a positive number. Each case runs in a fresh process, which
// first narrows its affinity to `cpus` of the CPUs it may use.
int CpusOfThisProcess() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

[[noreturn]] void ExitWithDefaultCount(const char* cap, int cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        int kept = 0;
        for (int c = 0; c < CPU_SETSIZE && kept < cpus; ++c) {
            if (CPU_ISSET(c, &set)) {
                CPU_SET(c, &narrowed);
                ++kept;
            }
        }
        sched_setaffinity(0, sizeof narrowed, &narrowed);
    }
    if (cap != nullptr) {
        setenv("TESSORAL_THREADS", cap, 1);
    } else {
        unsetenv("TESSORAL_THREADS");
    }
    std::_Exit(threads::Available());
}

TEST(ThreadCount, FollowsTheAffinityCappedByTheEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int all = std::min(CpusOfThisProcess(), threads::kMaxThreads);
    const int two = std::min(all, 2);
    const struct {
        const char* cap;
        int cpus;
        int expected;
    } cases[] = {
        {nullptr, all, all}, {nullptr, 1, 1}, {"1", all, 1},   {"3", two, two},    {"2", all, two},
        {"junk", all, all},  {"0", all, all}, {"", all, all},  {"-4", two, two},   {"100000", all, all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cap != nullptr ? c.cap : "(unset)") + " on " + std::to_string(c.cpus));
        EXPECT_EXIT(ExitWithDefaultCount(c.cap, c.cpus), ::testing::ExitedWithCode(c.expected), "");
    }
}

// ---- Bands ----

TEST(Bands, CoverTheRangeInOrderWithNoGapOrOverlap) {
    const std::size_t huge = std::size_t{1} << 62;
    const struct {
        std::size_t count;
        int bands;
    } cases[] = {{0, 1}, {1, 1}, {7, 3}, {3, 7}, {256, 16}, {129, 12}, {1000003, 64}, {huge + 5, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " in " + std::to_string(c.bands));
        std::size_t next = 0;
        std::size_t smallest = c.count, largest = 0;
        for (int b = 0; b < c.bands; ++b) {
            const threads::Span s = threads::BandOf(c.count, b, c.bands);
            EXPECT_EQ(s.begin, next) << b;
            EXPECT_LE(s.begin, s.end) << b;
            next = s.end;
            smallest = std::min(smallest, s.Size());
            largest = std::max(largest, s.Size());
        }
        EXPECT_EQ(next, c.count);
        EXPECT_LE(largest - smallest, 1u);
    }
    // The even split the callers always had: count * band / bands.
    for (int b = 0; b <= 12; ++b) EXPECT_EQ(threads::BandStart(129, b, 12), std::size_t(129 * b / 12)) << b;
}

TEST(Bands, CountFollowsTheThreadsAndTheItems) {
    EXPECT_EQ(threads::BandCount(1000, 1, 4), 1);
    EXPECT_EQ(threads::BandCount(1000, 3, 4), 12);
    EXPECT_EQ(threads::BandCount(5, 3, 4), 5);
    EXPECT_EQ(threads::BandCount(1, 8, 4), 1);
    EXPECT_EQ(threads::BandCount(0, 8, 4), 1);
    EXPECT_EQ(threads::BandCount(32, 16, 2), 32);
}

TEST(Bands, FixedBlocksEndWithTheShortOne) {
    const struct {
        std::size_t count, size;
        int blocks;
    } cases[] = {{0, 8, 0}, {1, 8, 1}, {8, 8, 1}, {9, 8, 2}, {254, 8, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        ASSERT_EQ(threads::BlockCount(c.count, c.size), c.blocks);
        std::size_t next = 0;
        for (int b = 0; b < c.blocks; ++b) {
            const threads::Span s = threads::BlockOf(c.count, c.size, b);
            EXPECT_EQ(s.begin, next);
            EXPECT_EQ(s.Size(), b + 1 < c.blocks ? c.size : c.count - next);
            next = s.end;
        }
        EXPECT_EQ(next, c.count);
    }
}

// Through the pool: each item once, whichever way the work is cut.
TEST(Bands, RunOnThePoolVisitsEveryItemOnce) {
    constexpr std::size_t kItems = 10007;
    for (int threads : {1, 2, 7}) {
        SCOPED_TRACE(threads);
        std::vector<std::atomic<int>> bands(kItems), blocks(kItems);
        std::vector<std::uint8_t> block(kItems);
        std::vector<std::atomic<int>> parts(kItems);
        threads::RunBands(kItems, threads::BandCount(kItems, threads, 4), threads, [&](int, threads::Span s) {
            for (std::size_t i = s.begin; i < s.end; ++i) bands[i].fetch_add(1);
        });
        threads::RunBlocks(kItems, 64, threads, [&](int b, threads::Span s) {
            EXPECT_EQ(s.begin, static_cast<std::size_t>(b) * 64);
            for (std::size_t i = s.begin; i < s.end; ++i) blocks[i].fetch_add(1);
        });
        threads::RunParts(block.data(), kItems, threads, [&](int, threads::Span s) {
            for (std::size_t i = s.begin; i < s.end; ++i) parts[i].fetch_add(1);
        });
        for (std::size_t i = 0; i < kItems; ++i) {
            ASSERT_EQ(bands[i].load(), 1) << i;
            ASSERT_EQ(blocks[i].load(), 1) << i;
            ASSERT_EQ(parts[i].load(), 1) << i;
        }
    }
}

// The parts cover the block in order, without gaps or overlaps; parts of
// 2 MiB and more start at 2 MiB boundaries of the block's addresses.
TEST(PartStart, CoversTheBlockInOrder) {
    using threads::kPartAlign;
    using threads::PartStart;
    const auto* aligned = reinterpret_cast<const std::uint8_t*>(std::uintptr_t{64} << 20);
    const struct {
        const std::uint8_t* block;
        std::size_t n;
        int parts;
        bool onBoundaries;
    } cases[] = {
        {aligned, 10, 3, false},
        {aligned, 2, 7, false},
        {aligned, std::size_t{256} << 20, 15, true},
        {aligned + 1078, (std::size_t{256} << 20) + 5, 4, true},
        {aligned + 1078, (std::size_t{3} << 20), 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(PartStart(c.block, c.n, 0, c.parts), 0u);
        EXPECT_EQ(PartStart(c.block, c.n, c.parts, c.parts), c.n);
        for (int k = 1; k < c.parts; ++k) {
            const std::size_t at = PartStart(c.block, c.n, k, c.parts);
            EXPECT_LE(PartStart(c.block, c.n, k - 1, c.parts), at);
            const std::size_t even = c.n * static_cast<std::size_t>(k) / static_cast<std::size_t>(c.parts);
            EXPECT_LE(at, even) << k;
            EXPECT_LT(even - at, c.onBoundaries ? kPartAlign : 1u) << k;
            if (c.onBoundaries) {
                EXPECT_EQ((reinterpret_cast<std::uintptr_t>(c.block) + at) % kPartAlign, 0u) << k;
            }
        }
    }
}

}  // namespace
}  // namespace tessoral
