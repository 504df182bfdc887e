// SPDX-License-Identifier: GPL-3.0-or-later
#include "parallel/Threads.h"

#include "parallel/Signals.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace tessoral::threads {
namespace {

int AffinityCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

// TESSORAL_THREADS as a positive number, or 0 when unset or not a number.
int EnvironmentCap() {
    const char* text = std::getenv("TESSORAL_THREADS");
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (*end != '\0' || n < 1) return 0;
    return n > kMaxThreads ? kMaxThreads : static_cast<int>(n);
}

int DefaultCount() {
    static const int count = [] {
        const int cap = EnvironmentCap();
        int n = AffinityCount();
        if (cap > 0 && cap < n) n = cap;
        return n < kMaxThreads ? n : kMaxThreads;
    }();
    return count;
}

std::atomic<int> g_override{0};
std::atomic<bool> g_everySize{false};

thread_local bool t_insideTask = false;

// The workers wait for a job; each job hands out its task numbers in
// increasing order from one counter. The pool is never destroyed: its
// workers may still be waiting when the process exits.
class Pool {
public:
    // Runs with the caller and up to threads - 1 workers; false when another
    // call is running or no worker can be started.
    bool TryRun(int tasks, int threads, void (*run)(void*, int), void* context) {
        std::unique_lock running(running_, std::try_to_lock);
        if (!running.owns_lock()) return false;
        int helpers = threads - 1;
        {
            std::lock_guard lock(mutex_);
            while (started_ < helpers) {
                // A worker's stack of 4 MiB, not the 8 MiB default: a pool of
                // many workers then reserves half the address space, which a
                // process under an address-space limit needs for its images.
                pthread_attr_t attributes;
                pthread_attr_init(&attributes);
                pthread_attr_setstacksize(&attributes, std::size_t{4} << 20);
                pthread_t thread;
                const int made = pthread_create(&thread, &attributes, &Pool::Start, this);
                pthread_attr_destroy(&attributes);
                if (made != 0) break;
                pthread_detach(thread);
                ++started_;
            }
            if (helpers > started_) helpers = started_;
            if (helpers == 0) return false;
            run_ = run;
            context_ = context;
            tasks_ = tasks;
            next_.store(0, std::memory_order_relaxed);
            wanted_ = helpers;
            busy_ = helpers;
            ++generation_;
        }
        wake_.notify_all();
        Share();
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return busy_ == 0; });
        return true;
    }

private:
    static void* Start(void* pool) {
        BlockEndingSignals();
        static_cast<Pool*>(pool)->Work();
        return nullptr;
    }

    void Work() {
        t_insideTask = true;
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen && wanted_ > 0; });
            seen = generation_;
            --wanted_;
            lock.unlock();
            Share();
            lock.lock();
            if (--busy_ == 0) finished_.notify_one();
        }
    }

    // Takes task numbers until none are left.
    void Share() {
        const bool inside = t_insideTask;
        t_insideTask = true;
        for (;;) {
            const int t = next_.fetch_add(1, std::memory_order_relaxed);
            if (t >= tasks_) break;
            run_(context_, t);
        }
        t_insideTask = inside;
    }

    std::mutex running_;  // one job at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    int started_ = 0;
    void (*run_)(void*, int) = nullptr;
    void* context_ = nullptr;
    int tasks_ = 0;
    std::atomic<int> next_{0};
    int wanted_ = 0;  // workers still to join the job
    int busy_ = 0;    // workers not yet done with it
    std::uint64_t generation_ = 0;
};

Pool& ThePool() {
    alignas(Pool) static unsigned char storage[sizeof(Pool)];
    static Pool* const pool = new (storage) Pool;
    return *pool;
}

}  // namespace

int Available() {
    const int forced = g_override.load(std::memory_order_relaxed);
    if (forced > 0) return forced < kMaxThreads ? forced : kMaxThreads;
    return DefaultCount();
}

int For(std::size_t work, std::size_t minimum) {
    if (work < minimum && !g_everySize.load(std::memory_order_relaxed)) return 1;
    return Available();
}

int For(std::size_t work, std::size_t minimum, int most) {
    if (g_everySize.load(std::memory_order_relaxed)) return Available();
    if (work < minimum || most < 2) return 1;
    const int available = Available();
    return available < most ? available : most;
}

void RunTasks(int tasks, int threads, void (*run)(void* context, int task), void* context) {
    if (threads > tasks) threads = tasks;
    if (threads > 1 && !t_insideTask && ThePool().TryRun(tasks, threads, run, context)) return;
    for (int t = 0; t < tasks; ++t) run(context, t);
}

void Override(int count, bool everySize) {
    g_override.store(count > 0 ? count : 0, std::memory_order_relaxed);
    g_everySize.store(everySize, std::memory_order_relaxed);
}

}  // namespace tessoral::threads
