// SPDX-License-Identifier: GPL-3.0-or-later
// The intensity operations (each the run of its row: the image's histogram
// where the table needs one, the table, and the lookup over the pixels)
// against a one-thread memcpy of the same bytes, on a 16384 x 16384 8-bit
// image, at 1 thread and at every CPU of the process (argument 1: 1 or 0).
// The ratio is the counter "x_memcpy" (0.5 or less wanted at every CPU),
// and "x_memcpy_least" the least time of each over the other's;
// matching reads its reference's histogram once, as the program does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchImage.h"
#include "image/DibImage.h"
#include "operations/Operations.h"
#include "parallel/Threads.h"

namespace tessoral {
namespace {

constexpr int kSide = 16384;

DibImage& Image() {
    static DibImage* image = bench::NewGrayImage(kSide);
    return *image;
}

// A 512 x 512 reference image of random levels in a file of its own.
const std::string& ReferencePath() {
    static const std::string path = [] {
        DibImage* reference = bench::NewGrayImage(512);
        const std::string p = "/tmp/tessoral-bench-reference-" + std::to_string(::getpid()) + ".bmp";
        if (!reference->WriteToFile(p)) std::abort();
        std::atexit([] { std::remove(ReferencePath().c_str()); });
        return p;
    }();
    return path;
}

const char* const kOperations[] = {
    "stretch",          "stretch:saturate=1", "log",      "gamma:gamma=0.5",       "piecewise", "threshold:level=100",
    "threshold",        "threshold:method=li", "equalize", "equalize:form=stretch", "match",
};

void BM_Intensity(benchmark::State& state) {
    std::string text = kOperations[state.range(0)];
    if (text == "match") text += ":reference=" + ReferencePath();
    const std::size_t colon = text.find(':');
    const OperationRow* row = FindOperation(text.substr(0, colon));
    Params values;
    if (row == nullptr ||
        !ParseArguments(*row, colon == std::string::npos ? "" : text.substr(colon + 1), values).empty()) {
        state.SkipWithError("no such operation");
        return;
    }
    state.SetLabel(text.substr(0, text.find(":reference=")));
    threads::Override(static_cast<int>(state.range(1)), false);
    state.counters["threads"] = threads::Available();
    DibImage& image = Image();
    std::vector<std::uint8_t> keep(image.Pixels.data(), image.Pixels.data() + image.Pixels.size());
    static std::vector<std::uint8_t> copy(image.Pixels.size());
    row->run(image, values);  // reads the reference once
    double opTotal = 0, copyTotal = 0, opLeast = 1e9, copyLeast = 1e9;
    for (auto _ : state) {
        std::memcpy(image.Pixels.data(), keep.data(), keep.size());
        threads::Override(1, false);
        const double c = bench::Seconds([&] {
            std::memcpy(copy.data(), image.Pixels.data(), image.Pixels.size());
            benchmark::ClobberMemory();
        });
        copyTotal += c;
        copyLeast = std::min(copyLeast, c);
        threads::Override(static_cast<int>(state.range(1)), false);
        const double s = bench::Seconds([&] {
            row->run(image, values);
            benchmark::ClobberMemory();
        });
        state.SetIterationTime(s);
        opTotal += s;
        opLeast = std::min(opLeast, s);
    }
    std::memcpy(image.Pixels.data(), keep.data(), keep.size());
    state.counters["x_memcpy"] = opTotal / copyTotal;
    // The least time of each over the least of the other: steadier on a
    // machine that other work shares.
    state.counters["x_memcpy_least"] = opLeast / copyLeast;
}

void OperationsAndThreads(benchmark::internal::Benchmark* b) {
    for (long op = 0; op < static_cast<long>(sizeof kOperations / sizeof kOperations[0]); ++op)
        for (int threads : {1, 0}) b->Args({op, threads});
}

BENCHMARK(BM_Intensity)->Apply(OperationsAndThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
}  // namespace tessoral

BENCHMARK_MAIN();
