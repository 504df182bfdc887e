// SPDX-License-Identifier: GPL-3.0-or-later
// The three frequency transforms on a 256x256 image: each vector form, at 1
// thread, 2 threads and every CPU of the process, against the plain
// transcription it must equal byte for byte. Prints the ratios (targets at
// one thread: 8x for the 256x256 spectrum, 6x for the 8x8 DFT, 15x for the
// 8x8 DCT; the vector forms split their work across threads), the absolute times,
// and the process's memory before and after many runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "../tests/core/TransformReference.h"
#include "image/DibImage.h"
#include "parallel/Cpu.h"
#include "parallel/Threads.h"
#include "transforms/Fft.h"
#include "transforms/Transforms.h"

namespace {

using tessoral::DibImage;
using tessoral::cpu::VectorForm;
namespace reference = tessoral::reference;

// Built on the first call and then shared, so the shipped forms and the plain transcription start
// from the same bytes. It is const because the transforms overwrite their image: callers work on a
// copy.
const reference::Pixels& Input() {
    static const reference::Pixels image = reference::SceneImage();
    return image;
}

// A 256 x 256 work image of 65536 bytes. The result of Twiddles() is dropped: the call is made
// here so that whatever it does on first use happens before any timing starts.
struct Image {
    DibImage image;
    Image() {
        image.Pixels.Allocate(65536);
        image.Width = image.Height = 256;
        (void)tessoral::Twiddles();
    }
    // Needed before each compared run, since a transform leaves its output in the same pixels it
    // read.
    void Reset() { std::memcpy(image.Pixels.data(), Input().data(), 65536); }
};

enum class Transform { Dft256, Dft8, Dct8 };
// Indexed by the value of Transform, as are targets and rounds in Summary, so a new transform must
// take the same place in all of them and the loops up to 3 must grow.
const char* const kTransformName[] = {"Dft256x256", "Dft8x8", "Dct8x8"};

// The unqualified calls are found in namespace tessoral through the type of their argument.
void Run(DibImage& image, Transform t) {
    switch (t) {
    case Transform::Dft256: Dft256x256(image); break;
    case Transform::Dft8: Dft8x8(image); break;
    case Transform::Dct8: Dct8x8(image); break;
    }
}

// The vector form is set for the whole process, so it goes back to Automatic after the loop. No
// thread count is set here: the runs use the default, unlike those of Summary.
void Shipped(benchmark::State& state, Transform t, VectorForm form) {
    if (!tessoral::cpu::SetVectorForm(form)) {
        state.SkipWithError("the processor lacks this form");
        return;
    }
    Image img;
    for (auto _ : state) {
        // Keeps the copying of the input out of the measured time.
        state.PauseTiming();
        img.Reset();
        state.ResumeTiming();
        Run(img.image, t);
        benchmark::DoNotOptimize(img.image.Pixels.data()[0]);
    }
    tessoral::cpu::SetVectorForm(VectorForm::Automatic);
}

// The tables are built once, outside the loop, so their cost is not part of the plain time.
void Plain(benchmark::State& state, Transform t) {
    const reference::Tables tables = reference::BuildTables();
    reference::Row work{};
    reference::Pixels p;
    for (auto _ : state) {
        state.PauseTiming();
        p = Input();
        state.ResumeTiming();
        switch (t) {
        case Transform::Dft256: reference::Dft256x256(p, tables, work); break;
        case Transform::Dft8: reference::Dft8x8(p, tables, work); break;
        case Transform::Dct8: reference::Dct8x8(p); break;
        }
        benchmark::DoNotOptimize(p.data()[0]);
    }
}

double Milliseconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Other work on the machine slows single runs at random; the plain and the
// shipped forms are therefore timed in turn, round after round, and each
// keeps its fastest round.
void Summary() {
    constexpr int kSettings = 5;
    const struct {
        const char* name;
        VectorForm form;
        int threads;  // 0: every CPU
    } forms[kSettings] = {{"Scalar", VectorForm::Scalar, 1},
                          {"Baseline", VectorForm::Baseline, 1},
                          {"Avx2", VectorForm::Avx2, 1},
                          {"Avx2/2 threads", VectorForm::Avx2, 2},
                          {"Avx2/all", VectorForm::Avx2, 0}};
    const double targets[] = {8.0, 6.0, 15.0};
    const int rounds[] = {15, 60, 60};
    const reference::Tables tables = reference::BuildTables();
    reference::Row work{};
    Image img;
    std::printf("\nFastest of interleaved rounds, ms per 256x256 image, speed-up over the plain transcription:\n");
    for (int t = 0; t < 3; ++t) {
        const Transform tr = static_cast<Transform>(t);
        // 1e300 marks "not measured": a form the processor lacks keeps it in best and is left out
        // of the printed line.
        double plain = 1e300;
        double best[kSettings] = {1e300, 1e300, 1e300, 1e300, 1e300};
        for (int round = 0; round < rounds[t]; ++round) {
            // Copied outside the timed call. After it, p holds the plain output, which every
            // setting of this round is compared with below.
            reference::Pixels p = Input();
            plain = std::min(plain, Milliseconds([&] {
                switch (tr) {
                case Transform::Dft256: reference::Dft256x256(p, tables, work); break;
                case Transform::Dft8: reference::Dft8x8(p, tables, work); break;
                case Transform::Dct8: reference::Dct8x8(p); break;
                }
            }));
            for (int f = 0; f < kSettings; ++f) {
                if (!tessoral::cpu::SetVectorForm(forms[f].form)) continue;
                tessoral::threads::Override(forms[f].threads, false);
                img.Reset();
                best[f] = std::min(best[f], Milliseconds([&] { Run(img.image, tr); }));
                // Checked in every round and outside the time. A difference is only printed: the
                // rounds go on and the exit status stays 0.
                if (std::memcmp(img.image.Pixels.data(), p.data(), 65536) != 0) {
                    std::printf("  %s/%s: OUTPUT DIFFERS from the plain transcription\n", kTransformName[t],
                                forms[f].name);
                }
            }
            tessoral::cpu::SetVectorForm(VectorForm::Automatic);
            // Also lets Available() in the last printf report the default thread count rather than
            // that of the last setting.
            tessoral::threads::Override(0, false);
        }
        std::printf("  %-11s plain %7.3f", kTransformName[t], plain);
        for (int f = 0; f < kSettings; ++f) {
            // The speed-up is plain time over form time: 12 ms against 1.5 ms prints 8.00x.
            if (best[f] < 1e300) std::printf(" | %s %7.3f (%.2fx)", forms[f].name, best[f], plain / best[f]);
        }
        std::printf("   target %.0fx at one thread (all CPUs: %d threads)\n", targets[t],
                    tessoral::threads::Available());
    }
}

// The second field of statm is the resident size in pages; with pages of 4096 bytes, 1000 pages
// give 4000 KiB. If the file cannot be read the result is 0.
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Linux gives ru_maxrss in KiB. It is a high-water mark that never falls, so a rise between two
// readings means a new peak.
long MaxResidentKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void MemoryCheck() {
    Image img;
    img.Reset();
    // First-use allocations land before the first reading, so later growth comes from the repeated
    // runs. Each transform takes the output of the one before, which does no harm as only memory
    // is looked at.
    for (int t = 0; t < 3; ++t) Run(img.image, static_cast<Transform>(t));  // warm up
    const long before = ResidentKiB(), maxBefore = MaxResidentKiB();
    for (int i = 0; i < 100; ++i) {
        img.Reset();
        for (int t = 0; t < 3; ++t) Run(img.image, static_cast<Transform>(t));
    }
    const long after = ResidentKiB(), maxAfter = MaxResidentKiB();
    std::printf("\nMemory over 100 runs of each transform: resident %ld KiB before, %ld KiB after; "
                "peak %ld KiB before, %ld KiB after\n",
                before, after, maxBefore, maxAfter);
}

}  // namespace

// Registers a plain and three form benchmarks per transform, under names such as Dft8x8/Avx2 that
// a benchmark filter can pick. Registration has to come before RunSpecifiedBenchmarks. Summary and
// MemoryCheck follow whatever the filter chose.
int main(int argc, char** argv) {
    const struct {
        const char* name;
        VectorForm form;
    } forms[] = {{"Scalar", VectorForm::Scalar}, {"Baseline", VectorForm::Baseline}, {"Avx2", VectorForm::Avx2}};
    for (int t = 0; t < 3; ++t) {
        const Transform tr = static_cast<Transform>(t);
        const std::string name = kTransformName[t];
        benchmark::RegisterBenchmark((name + "/Plain").c_str(), Plain, tr)->Unit(benchmark::kMillisecond);
        for (const auto& f : forms)
            benchmark::RegisterBenchmark((name + "/" + f.name).c_str(), Shipped, tr, f.form)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Summary();
    MemoryCheck();
    benchmark::Shutdown();
    return 0;
}
