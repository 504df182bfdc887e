// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting work into bands for the thread pool. A band is a run of items
// (rows, block rows, bytes) [begin, end); the bands of one cut cover the
// items in order, each item once, whatever the number of bands, so work
// whose every item depends on itself alone gives the same bytes however it
// is cut.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "parallel/Threads.h"

namespace tessoral::threads {

// Items [begin, end) of one band.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t Size() const { return end - begin; }
    bool operator==(const Span&) const = default;
};

// Where band `band` (0 to bands) of `bands` bands over `count` items
// begins: count * band / bands rounded down, without overflow. Band 0 begins
// at 0, band `bands` (the end of the last) at count; bands differ in size by
// one item at most.
constexpr std::size_t BandStart(std::size_t count, int band, int bands) {
    if (band <= 0 || bands <= 0) return 0;
    if (band >= bands) return count;
    const auto b = static_cast<std::size_t>(bands);
    const auto k = static_cast<std::size_t>(band);
    return count / b * k + count % b * k / b;
}

constexpr Span BandOf(std::size_t count, int band, int bands) {
    return {BandStart(count, band, bands), BandStart(count, band + 1, bands)};
}

// The bands for `threads` threads, `perThread` each so that a slow thread
// holds up little, and at most one per item: 1 when one thread runs.
constexpr int BandCount(std::size_t count, int threads, int perThread) {
    if (threads <= 1 || count <= 1) return 1;
    const std::size_t wanted = static_cast<std::size_t>(threads) * static_cast<std::size_t>(std::max(perThread, 1));
    return static_cast<int>(std::min(count, wanted));
}

// Runs task(band, span) for each of `bands` bands over `count` items on up
// to `threads` threads, as Run runs its tasks: in increasing order of band.
template <class Task>
void RunBands(std::size_t count, int bands, int threads, Task&& task) {
    Run(bands, threads, [&](int b) { task(b, BandOf(count, b, bands)); });
}

// Fixed bands of `size` items (the last one may be shorter): how many
// there are over `count` items, and band b.
constexpr int BlockCount(std::size_t count, std::size_t size) {
    return static_cast<int>((count + size - 1) / size);
}

constexpr Span BlockOf(std::size_t count, std::size_t size, int block) {
    const std::size_t begin = static_cast<std::size_t>(block) * size;
    return {begin, std::min(begin + size, count)};
}

template <class Task>
void RunBlocks(std::size_t count, std::size_t size, int threads, Task&& task) {
    Run(BlockCount(count, size), threads, [&](int b) { task(b, BlockOf(count, size, b)); });
}

// Parts of a block of memory for several threads: the bands over its n
// bytes, each moved down to a huge-page boundary of the block's addresses
// where the parts are that large, so that no two threads fault in the same
// page.
inline constexpr std::size_t kPartAlign = std::size_t{2} << 20;

// Where part k (0 to parts) of `parts` parts of the n bytes at `block`
// begins: part 0 at 0, part `parts` at n, the others at or just below
// BandStart(n, k, parts).
inline std::size_t PartStart(const std::uint8_t* block, std::size_t n, int k, int parts) {
    std::size_t at = BandStart(n, k, parts);
    if (k > 0 && k < parts && n / static_cast<std::size_t>(parts) >= kPartAlign) {
        const auto address = reinterpret_cast<std::uintptr_t>(block) + at;
        at -= address % kPartAlign;
    }
    return at;
}

// Runs task(part, span) for each of `parts` parts of the n bytes at `block`,
// one thread each.
template <class Task>
void RunParts(const std::uint8_t* block, std::size_t n, int parts, Task&& task) {
    Run(parts, parts, [&](int k) { task(k, Span{PartStart(block, n, k, parts), PartStart(block, n, k + 1, parts)}); });
}

}  // namespace tessoral::threads
