// SPDX-License-Identifier: GPL-3.0-or-later
// What threads cost and what they give. First the hand-off: a call of the
// pool with one trivial task per thread at every CPU of the process, back
// to back (the workers still spinning) and after an idle pause (the workers
// asleep). Then, for each operation and each square size from 256 to
// 16384, the ratio of its time at every CPU to its time at one thread
// (below 1 where threads pay; never above 1 wanted, 0.5 or less from 2048
// on). Each figure is the least of several runs, 1 and all threads in
// turn, on the same random image restored before every run.
//
// Usage: bench_threads [LARGEST_SIDE] [OPERATION...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchImage.h"
#include "image/DibImage.h"
#include "operations/Operations.h"
#include "parallel/Threads.h"

namespace tessoral {
namespace {

double Micro(double seconds) { return seconds * 1e6; }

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
    std::sort(hot.begin(), hot.end());
    std::sort(cold.begin(), cold.end());
    std::printf("hand-off at %d threads: back to back min %.2f us, median %.2f us; after 2 ms idle min %.2f us, "
                "median %.2f us\n",
                all, Micro(hot.front()), Micro(hot[hot.size() / 2]), Micro(cold.front()), Micro(cold[cold.size() / 2]));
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

// The least time of `runs` runs at `count` threads.
double Least(const Operation& op, DibImage& image, const std::vector<std::uint8_t>& keep, int count, int runs) {
    double least = 1e9;
    threads::Override(count, false);
    for (int r = 0; r < runs; ++r) {
        std::memcpy(image.Pixels.data(), keep.data(), keep.size());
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
    std::printf("\nall-threads / one-thread time (least of several runs; one-thread ms in brackets)\n%-22s", "");
    std::vector<int> sides;
    for (int side = 256; side <= largest; side *= 2) sides.push_back(side);
    for (int side : sides) std::printf(" %15d", side);
    std::printf("\n");
    for (Operation& op : ops) {
        if (!Prepare(op)) {
            std::printf("%-22s cannot be run\n", op.text.c_str());
            continue;
        }
        std::printf("%-22s", op.text.c_str());
        for (int side : sides) {
            DibImage* image = bench::NewGrayImage(side);
            const std::vector<std::uint8_t> keep(image->Pixels.data(), image->Pixels.data() + image->Pixels.size());
            // About a second per figure at most, at least three runs.
            const double once = Least(op, *image, keep, 1, 1);
            const int runs = std::clamp(static_cast<int>(0.25 / std::max(once, 1e-7)), 3, 200);
            double one = 1e9, many = 1e9;
            for (int round = 0; round < 3; ++round) {
                one = std::min(one, Least(op, *image, keep, 1, runs));
                many = std::min(many, Least(op, *image, keep, all, runs));
            }
            std::printf(" %6.2f (%6.2f)", many / one, one * 1e3);
            std::fflush(stdout);
            delete image;
        }
        std::printf("\n");
    }
}
