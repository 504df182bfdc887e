// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing a 16384 x 16384 8-bit BMP file (256 MiB of pixels),
// against the same bytes moved with plain system calls (open, read or
// write, close). Reads come from the page cache. The writer makes its file
// durable before it replaces the old one (the file flushed, renamed, the
// folder flushed), so the plain write it is measured against is flushed the
// same way: written over the old file, then the file and the folder flushed.
// Each run of the reader or writer is timed next to a run of the plain form
// so that both see the same load on the machine; the counter "x_plain" is
// the ratio of their times (1.5 or less wanted; for the reader at most 0.4).
// The reader runs at 1 thread, 2 threads and every CPU (argument 0); the
// plain read is one read on one thread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/ByteOrder.h"
#include "BenchImage.h"
#include "image/DibImage.h"
#include "parallel/Threads.h"
#include "support/HeldImage.h"

namespace tessoral {
namespace {

constexpr int kSide = 16384;

using bench::Seconds;

// A folder for the files, removed at the end.
struct Folder {
    std::string path;
    Folder() {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/tessoral-bench-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        path = templ;
    }
    ~Folder() {
        for (const char* name : {"/in.bmp", "/plain.bmp", "/ours.bmp"}) ::unlink((path + name).c_str());
        ::rmdir(path.c_str());
    }
};

Folder& Files() {
    static Folder folder;
    return folder;
}

// The image, held once, and written once as the file the reads read.
DibImage& Image() {
    static DibImage* image = [] {
        auto* im = new DibImage;
        if (!testing::HoldImage(*im, kSide, kSide, 8)) std::abort();
        std::uint8_t* p = im->Pixels.data();
        for (std::size_t i = 0; i < im->Pixels.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
        if (!im->WriteToFile(Files().path + "/in.bmp")) std::abort();
        return im;
    }();
    return *image;
}

bool ReadAll(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The whole file into fresh memory, as any reader of a new file gets it.
bool PlainRead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    ::fstat(fd, &st);
    const auto size = static_cast<std::size_t>(st.st_size);
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(size));
    const bool ok = buffer != nullptr && ReadAll(fd, buffer, size);
    benchmark::DoNotOptimize(buffer);
    std::free(buffer);
    ::close(fd);
    return ok;
}

// The file's bytes (file header, header, colour table, pixels) written over
// an existing file, then the file and its folder flushed to the disk.
bool PlainWrite(const DibImage& image, const std::string& path) {
    std::uint8_t fileHeader[14] = {'B', 'M'};
    const std::size_t offset = 14 + image.Header.size() + image.ColourTable.size();
    PutU32(fileHeader + 2, static_cast<std::uint32_t>(offset + image.Pixels.size()));
    PutU32(fileHeader + 10, static_cast<std::uint32_t>(offset));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, fileHeader, sizeof fileHeader) && WriteAll(fd, image.Header.data(), image.Header.size()) &&
              WriteAll(fd, image.ColourTable.data(), image.ColourTable.size()) &&
              WriteAll(fd, image.Pixels.data(), image.Pixels.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    const int folder = ::open(Files().path.c_str(), O_RDONLY | O_DIRECTORY);
    ok = folder >= 0 && ::fsync(folder) == 0 && ok;
    if (folder >= 0) ::close(folder);
    return ok;
}

void BM_LoadFromFile(benchmark::State& state) {
    Image();
    const std::string path = Files().path + "/in.bmp";
    if (!PlainRead(path)) {  // into the page cache
        state.SkipWithError("cannot read the file");
        return;
    }
    threads::Override(static_cast<int>(state.range(0)), false);
    double ours = 0, plain = 0;
    for (auto _ : state) {
        plain += Seconds([&] {
            if (!PlainRead(path)) state.SkipWithError("plain read failed");
        });
        const double s = Seconds([&] {
            DibImage image;
            if (!image.LoadFromFile(path)) state.SkipWithError("LoadFromFile failed");
            benchmark::DoNotOptimize(image.Pixels.data());
        });
        state.SetIterationTime(s);
        ours += s;
    }
    state.counters["threads"] = threads::Available();
    threads::Override(0, false);
    state.counters["x_plain"] = ours / plain;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(Image().Pixels.size()));
}

void BM_WriteToFile(benchmark::State& state) {
    const DibImage& image = Image();
    const std::string plainPath = Files().path + "/plain.bmp", oursPath = Files().path + "/ours.bmp";
    // Both targets exist before the first timed run.
    if (!PlainWrite(image, plainPath) || !image.WriteToFile(oursPath)) {
        state.SkipWithError("cannot write the files");
        return;
    }
    double ours = 0, plain = 0;
    for (auto _ : state) {
        plain += Seconds([&] {
            if (!PlainWrite(image, plainPath)) state.SkipWithError("plain write failed");
        });
        const double s = Seconds([&] {
            if (!image.WriteToFile(oursPath)) state.SkipWithError("WriteToFile failed");
        });
        state.SetIterationTime(s);
        ours += s;
    }
    state.counters["x_plain"] = ours / plain;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(image.Pixels.size()));
}

BENCHMARK(BM_LoadFromFile)
    ->ArgName("threads")->Arg(1)->Arg(2)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WriteToFile)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace tessoral

BENCHMARK_MAIN();
