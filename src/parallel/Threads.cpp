// SPDX-License-Identifier: GPL-3.0-or-later
#include "parallel/Threads.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>

#include "parallel/Cpu.h"
#include "parallel/Signals.h"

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

inline void Relax() {
#if TESSORAL_X86
    __builtin_ia32_pause();
#endif
}

// Spins while `word` holds `value`, for about `budget`, then sleeps on it
// (a futex wait) until it changes. Returns the value seen last.
std::uint32_t WaitWhile(const std::atomic<std::uint32_t>& word, std::uint32_t value,
                        std::chrono::microseconds budget) {
    std::uint32_t now = word.load(std::memory_order_acquire);
    if (now != value) return now;
    const auto until = std::chrono::steady_clock::now() + budget;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            Relax();
            now = word.load(std::memory_order_acquire);
            if (now != value) return now;
        }
        if (std::chrono::steady_clock::now() >= until) break;
    }
    for (;;) {
        word.wait(value, std::memory_order_acquire);
        now = word.load(std::memory_order_acquire);
        if (now != value) return now;
    }
}

// How long a worker that has just finished looks for the next job before
// it sleeps, and how long a caller spins for its helpers to finish: long
// enough to bridge the gaps between the passes of one operation, short
// enough to leave idle CPUs to others.
constexpr std::chrono::microseconds kWorkerSpin{100};
constexpr std::chrono::microseconds kCallerSpin{50};

// The workers each wait on a slot of their own. A call offers its job to
// the slots of as many workers as it wants and wakes the first, and each
// worker that takes the job wakes two more, so that no thread issues more
// than two wake-ups and none of them passes through a shared lock. Once the
// caller has taken the last task itself, it withdraws the offers no worker
// has taken yet, so a job whose tasks are done before its helpers wake
// does not wait for them. The pool is never destroyed: its workers may
// still be waiting when the process exits.
class Pool {
public:
    // Runs with the caller and up to threads - 1 workers; false when another
    // call is running or no worker can be started.
    bool TryRun(int tasks, int threads, void (*run)(void*, int), void* context) {
        bool idle = false;
        if (!busy_.compare_exchange_strong(idle, true, std::memory_order_acquire)) return false;
        int helpers = (threads < kMaxThreads ? threads : kMaxThreads) - 1;
        StartWorkers(helpers);
        if (helpers > started_) helpers = started_;
        if (helpers <= 0) {
            busy_.store(false, std::memory_order_release);
            return false;
        }
        run_ = run;
        context_ = context;
        tasks_ = tasks;
        offered_ = helpers;
        failure_ = nullptr;
        failed_.store(false, std::memory_order_relaxed);
        next_.store(0, std::memory_order_relaxed);
        pending_.store(static_cast<std::uint32_t>(helpers), std::memory_order_relaxed);
        for (int w = 0; w < helpers; ++w) slots_[w].state.store(kOffered, std::memory_order_release);
        WakeChildrenOf(-1);
        Share();
        // The tasks are all taken: offers not yet taken are withdrawn.
        for (int w = 0; w < helpers; ++w) {
            std::uint32_t offered = kOffered;
            if (slots_[w].state.compare_exchange_strong(offered, kIdle, std::memory_order_acq_rel))
                pending_.fetch_sub(1, std::memory_order_acq_rel);
        }
        for (std::uint32_t left = pending_.load(std::memory_order_acquire); left != 0;)
            left = WaitWhile(pending_, left, kCallerSpin);
        std::exception_ptr failure = failure_;
        failure_ = nullptr;
        busy_.store(false, std::memory_order_release);
        if (failure) std::rethrow_exception(failure);
        return true;
    }

private:
    static constexpr std::uint32_t kIdle = 0;
    static constexpr std::uint32_t kOffered = 1;
    static constexpr std::uint32_t kRunning = 2;

    struct alignas(64) Slot {
        std::atomic<std::uint32_t> state{kIdle};
    };

    struct Start {
        Pool* pool;
        int index;
    };

    // Starts workers until `wanted` run (only the caller holding busy_ does).
    void StartWorkers(int wanted) {
        if (started_ >= wanted) return;
        // The workers are born with the ending signals blocked.
        const sigset_t blocked = EndingSignalSet();
        sigset_t previous;
        pthread_sigmask(SIG_BLOCK, &blocked, &previous);
        // A worker's stack of 4 MiB, not the 8 MiB default: a pool of many
        // workers then reserves half the address space, which a process
        // under an address-space limit needs for its images.
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, std::size_t{4} << 20);
        while (started_ < wanted) {
            starts_[started_] = Start{this, started_};
            pthread_t thread;
            if (pthread_create(&thread, &attributes, &Pool::Begin, &starts_[started_]) != 0) break;
            pthread_detach(thread);
            ++started_;
        }
        pthread_attr_destroy(&attributes);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    static void* Begin(void* start) {
        BlockEndingSignals();
        const Start s = *static_cast<const Start*>(start);
        s.pool->Work(s.index);
        return nullptr;
    }

    // Wakes the slots after `index` in the tree of the job's offers: the
    // caller (index -1) wakes slot 0 alone, so that it pays for one wake-up,
    // and slot k wakes 2k + 1 and 2k + 2.
    void WakeChildrenOf(int index) {
        const int first = index < 0 ? 0 : 2 * index + 1;
        const int last = index < 0 ? 0 : 2 * index + 2;
        for (int c = first; c <= last && c < offered_; ++c) slots_[c].state.notify_one();
    }

    void Work(int index) {
        t_insideTask = true;
        Slot& slot = slots_[index];
        for (;;) {
            std::uint32_t state = slot.state.load(std::memory_order_acquire);
            while (state != kOffered) state = WaitWhile(slot.state, kIdle, kWorkerSpin);
            // The offer may be withdrawn meanwhile; then there is no work.
            if (!slot.state.compare_exchange_strong(state, kRunning, std::memory_order_acq_rel)) continue;
            WakeChildrenOf(index);
            Share();
            slot.state.store(kIdle, std::memory_order_release);
            if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
        }
    }

    // Takes task numbers until none are left. The first task to throw
    // stops the handing out of tasks; its exception goes to the caller.
    void Share() {
        const bool inside = t_insideTask;
        t_insideTask = true;
        for (;;) {
            const int t = next_.fetch_add(1, std::memory_order_relaxed);
            if (t >= tasks_) break;
            try {
                run_(context_, t);
            } catch (...) {
                if (!failed_.exchange(true, std::memory_order_acq_rel)) failure_ = std::current_exception();
                next_.store(tasks_, std::memory_order_relaxed);
            }
        }
        t_insideTask = inside;
    }

    Slot slots_[kMaxThreads];
    std::atomic<bool> busy_{false};  // one job at a time
    int started_ = 0;
    Start starts_[kMaxThreads] = {};
    // The job, written by its caller before the offers and read by the
    // workers that take one.
    void (*run_)(void*, int) = nullptr;
    void* context_ = nullptr;
    int tasks_ = 0;
    int offered_ = 0;
    std::exception_ptr failure_;
    std::atomic<bool> failed_{false};
    alignas(64) std::atomic<int> next_{0};
    // Offers neither withdrawn nor finished.
    alignas(64) std::atomic<std::uint32_t> pending_{0};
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
