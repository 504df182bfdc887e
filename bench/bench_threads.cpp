// SPDX-License-Identifier: GPL-3.0-or-later
// What threads cost and what they give. First the hand-off: a call of the
// pool with one trivial task per thread at every CPU of the process, back
// to back (the workers still spinning) and after an idle pause (the workers
// asleep). Then, for each operation and each square size from 256 to
// 16384, the ratio of its time at every CPU to its time at one thread
// (below 1 where threads pay; never above 1 wanted, 0.5 or less from 2048
// on). Each figure is the least of several runs, 1 and all threads in
// turn, on the same random image restored before every run, in two tables:
// the image just restored by the calling thread, so that as much of it as
// fits lies in that thread's caches (which favours the one-thread run), and
// the image flushed from every cache after its restoring, as an image is
// that the program has not touched for a while (with the workers woken
// before each run, as they are in a sequence of operations: waking them
// from sleep is timed on its own at the start).
//
// Usage: bench_threads [LARGEST_SIDE] [OPERATION...]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "BenchImage.h"
#include "image/DibImage.h"
#include "operations/Operations.h"
#include "parallel/Threads.h"

namespace tessoral {
namespace {

double Micro(double seconds) { return seconds * 1e6; }

// Runs a call of the pool whose tasks each wait (at most 5 ms) until all of
// them have started: every worker is then awake, and looks for the next
// call for a while before it sleeps again.
void WakeEveryThread(int all) {
    std::atomic<int> started{0};
    threads::Run(all, all, [&](int) {
        started.fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
        while (started.load() < all && std::chrono::steady_clock::now() < until) {
        }
    });
}

void HandOff() {
    const int all = threads::Available();
    std::vector<double> hot, cold;
    volatile int sink = 0;
    const auto call = [&] {
        return bench::Seconds([&] { threads::Run(all, all, [&](int t) { sink = t; }); });
    };
    for (int i = 0; i < 2000; ++i) call();  // start the workers
    for (int i = 0; i < 20000; ++i) hot.push_back(call());
    for (int i = 0; i < 300; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        cold.push_back(call());
    }
    // Until every thread runs a task of the call.
    std::vector<double> everyone;
    for (int i = 0; i < 300; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        everyone.push_back(bench::Seconds([all] { WakeEveryThread(all); }));
    }
    std::sort(hot.begin(), hot.end());
    std::sort(cold.begin(), cold.end());
    std::sort(everyone.begin(), everyone.end());
    std::printf("hand-off at %d threads: back to back min %.2f us, median %.2f us; after 2 ms idle min %.2f us, "
                "median %.2f us\n",
                all, Micro(hot.front()), Micro(hot[hot.size() / 2]), Micro(cold.front()), Micro(cold[cold.size() / 2]));
    std::printf("every thread at work after 2 ms idle: min %.2f us, median %.2f us, 90th %.2f us\n",
                Micro(everyone.front()), Micro(everyone[everyone.size() / 2]),
                Micro(everyone[everyone.size() * 9 / 10]));
}

struct Operation {
    std::string text;
    const OperationRow* row = nullptr;
    Params values;
};

bool Prepare(Operation& op) {
    const std::size_t colon = op.text.find(':');
    op.row = FindOperation(op.text.substr(0, colon));
    return op.row != nullptr &&
           ParseArguments(*op.row, colon == std::string::npos ? "" : op.text.substr(colon + 1), op.values).empty();
}

// Puts the n bytes at p out of every cache.
void Evict(const std::uint8_t* p, std::size_t n) {
#if defined(__x86_64__)
    for (std::size_t i = 0; i < n; i += 64) _mm_clflush(p + i);
    _mm_mfence();
#else
    // Elsewhere, bytes enough to fill the caches over, read and written.
    static std::vector<std::uint8_t> other(std::size_t{256} << 20);
    for (std::size_t i = 0; i < other.size(); i += 64) other[i] = static_cast<std::uint8_t>(other[i] + p[i % n]);
#endif
}

// The least time of `runs` runs at `count` threads.
double Least(const Operation& op, DibImage& image, const std::vector<std::uint8_t>& keep, int count, int runs,
             bool cold) {
    const int every = threads::Available();
    double least = 1e9;
    threads::Override(count, false);
    for (int r = 0; r < runs; ++r) {
        std::memcpy(image.Pixels.data(), keep.data(), keep.size());
        if (cold) {
            Evict(image.Pixels.data(), image.Pixels.size());
            // Before the one-thread runs too, so that both run beside the
            // same spinning workers.
            WakeEveryThread(every);
        }
        least = std::min(least, bench::Seconds([&] { op.row->run(image, op.values); }));
    }
    threads::Override(0, false);
    return least;
}

}  // namespace
}  // namespace tessoral

int main(int argc, char** argv) {
    using namespace tessoral;
    int largest = argc > 1 ? std::atoi(argv[1]) : 16384;
    if (largest < 256) largest = 16384;
    std::vector<Operation> ops;
    for (int a = 2; a < argc; ++a) ops.push_back(Operation{argv[a], nullptr, {}});
    if (ops.empty()) {
        for (const char* t : {"negate", "threshold:level=100", "lowpass", "lowpass:textbook", "highpass:textbook",
                              "log", "stretch", "equalize", "threshold:method=otsu", "clahe", "dct8x8"})
            ops.push_back(Operation{t, nullptr, {}});
    }
    const int all = threads::Available();
    std::printf("machine: %u CPUs, %d threads for the process; load may vary between rows\n",
                std::thread::hardware_concurrency(), all);
    HandOff();
    // Each size's image and the bytes it is restored from, made once for
    // both tables.
    struct Sample {
        int side;
        DibImage* image;
        std::vector<std::uint8_t> keep;
    };
    std::vector<Sample> samples;
    for (int side = 256; side <= largest; side *= 2) {
        DibImage* image = bench::NewGrayImage(side);
        samples.push_back({side, image, {image->Pixels.data(), image->Pixels.data() + image->Pixels.size()}});
    }
    for (Operation& op : ops) {
        if (!Prepare(op)) op.row = nullptr;
    }
    for (const bool cold : {false, true}) {
        std::printf("\nall-threads / one-thread time, %s (least of several runs; one-thread ms in brackets)\n%-22s",
                    cold ? "image out of the caches, workers awake" : "image just written by the calling thread", "");
        for (const Sample& sample : samples) std::printf(" %15d", sample.side);
        std::printf("\n");
        int slower = 0, short2x = 0;
        for (const Operation& op : ops) {
            if (op.row == nullptr) {
                std::printf("%-22s cannot be run\n", op.text.c_str());
                continue;
            }
            std::printf("%-22s", op.text.c_str());
            for (const Sample& sample : samples) {
                DibImage& image = *sample.image;
                // About a second per figure at most, at least three runs.
                const double once = Least(op, image, sample.keep, 1, 1, cold);
                const int runs = std::clamp(static_cast<int>(0.25 / std::max(once, 1e-7)), 3, 200);
                double one = 1e9, many = 1e9;
                for (int round = 0; round < 3; ++round) {
                    one = std::min(one, Least(op, image, sample.keep, 1, runs, cold));
                    many = std::min(many, Least(op, image, sample.keep, all, runs, cold));
                }
                const double ratio = many / one;
                if (ratio > 1.05) ++slower;
                if (sample.side >= 2048 && ratio > 0.5) ++short2x;
                std::printf(" %6.2f (%6.2f)", ratio, one * 1e3);
                std::fflush(stdout);
            }
            std::printf("\n");
        }
        std::printf("figures above 1.05: %d; from 2048 on, above 0.5: %d\n", slower, short2x);
    }
}
