// SPDX-License-Identifier: GPL-3.0-or-later
// Convolve3x3: the causal, in-place 3 x 3 filter. The plain form runs the
// loop as written down; the vector forms (ConvolveRows.h) run a wavefront of
// rows, and on large images bands of rows go to several threads, each band
// trailing the one before it.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>

#include "ops/Convolve3x3.h"
#include "ops/ConvolveForms.h"
#include "parallel/Bands.h"

namespace tessoral {
namespace {

using convolve::Band;
using convolve::Frame;
using convolve::Progress;

// The new value for a 16-bit sum: 0 for 0 or less, 255 from 2295 (9 x 255)
// up, otherwise the sum divided by 9, truncated.
constexpr std::uint8_t Level(std::int16_t sum) {
    if (sum <= 0) return 0;
    if (sum >= 2295) return 255;
    return static_cast<std::uint8_t>(sum / 9);
}

// Level for every 16-bit sum, indexed by the sum's bits as unsigned.
const std::uint8_t* LevelTable() {
    static const std::array<std::uint8_t, 65536> table = [] {
        std::array<std::uint8_t, 65536> t{};
        for (std::size_t u = 0; u < t.size(); ++u) t[u] = Level(static_cast<std::int16_t>(u));
        return t;
    }();
    return table.data();
}

// One pixel after another, each sum of nine signed 16-bit products.
void FilterScalar(const Frame& f) {
    for (int i = 1; i <= f.height - 2; ++i) {
        for (int j = 1; j <= f.width - 2; ++j) {
            std::uint16_t sum = 0;
            for (int a = 0; a < 3; ++a) {
                const std::uint8_t* p = f.pixels + static_cast<std::size_t>(i + a - 1) * f.rowLength + (j - 1);
                for (int b = 0; b < 3; ++b) sum = static_cast<std::uint16_t>(sum + f.weights[3 * a + b] * p[b]);
            }
            f.pixels[static_cast<std::size_t>(i) * f.rowLength + j] = f.level[sum];
        }
    }
}

// From this many pixels on, and on rows at least this wide, bands go to
// several threads. A thread's band trails the band before it by some twenty
// blocks, whose pixels the other thread has just written: on narrower rows
// the waits and the moves of those pixels between the cores' caches cost
// more than the threads give.
constexpr std::size_t kThreadedPixels = std::size_t{1} << 18;
constexpr std::size_t kThreadedWidth = 3000;
// On rows of fewer blocks than this, bands overlap too little for threads
// to pay.
constexpr int kThreadedBlocks = 48;
// Blocks of a row per thread that bands keep busy.
constexpr int kBlocksPerThread = 16;
// The narrowest block: one vector of 16-bit sums in the widest form.
constexpr int kMinBlock = 16;

// Pixels per block on one thread: enough blocks across the row for all
// its rows to be in flight, as wide as they can be within that.
int BlockWidth(int width) {
    const int interior = width - 2;
    constexpr int trail = convolve::kLag * convolve::kRowsInFlight;
    int block = (interior + trail - 1) / trail;
    block = (block + 15) / 16 * 16;
    return std::clamp(block, kMinBlock, convolve::kMaxBlock);
}

// The threads and block width for a frame. Several threads keep
// kBlocksPerThread blocks of a row each, so rows too narrow for every
// thread in blocks of kMaxBlock pixels are cut into narrower blocks, down
// to kMinBlock: each block then costs a little more, and more bands run at
// once.
int PlanThreads(Frame& f, int bands) {
    f.block = BlockWidth(f.width);
    if (bands < 2) return 1;
    const std::size_t pixels = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
    const int available = std::min(threads::For(pixels, kThreadedPixels),
                                   threads::For(static_cast<std::size_t>(f.width), kThreadedWidth));
    if (available <= 1) return 1;
    int block = convolve::kMaxBlock;
    const int wanted = std::max(available * kBlocksPerThread, kThreadedBlocks);
    while (block > kMinBlock && convolve::BlocksOf(f, block) < wanted) block /= 2;
    const int rowBlocks = convolve::BlocksOf(f, block);
    // Rows of few blocks take threads only where they are forced at every
    // size, in the blocks of one thread.
    if (rowBlocks < kThreadedBlocks) return threads::For(pixels, kThreadedPixels, 1);
    f.block = block;
    return std::min(available, rowBlocks / kBlocksPerThread);
}

void FilterRows(Frame& f, void (*form)(const Frame&, const Band&)) {
    const int lastRow = f.height - 2;
    const int rows = lastRow;  // rows 1 to lastRow
    const int bands = threads::BlockCount(static_cast<std::size_t>(rows), convolve::kRowsInFlight);
    const int threads = PlanThreads(f, bands);
    // Plain aligned storage of the counters, one cache line each; without it
    // (or with one thread) the bands run in order on this thread.
    struct Free {
        void operator()(Progress* p) const { std::free(p); }
    };
    std::unique_ptr<Progress[], Free> progress;
    if (threads > 1) {
        progress.reset(static_cast<Progress*>(
            std::aligned_alloc(alignof(Progress), sizeof(Progress) * static_cast<std::size_t>(bands))));
    }
    if (!progress) return form(f, Band{1, lastRow, nullptr, nullptr});
    for (int b = 0; b < bands; ++b) progress[b].blocks = 0;
    // Rows 1 to lastRow as items 0 to rows - 1.
    threads::RunBlocks(static_cast<std::size_t>(rows), convolve::kRowsInFlight, threads, [&](int b, threads::Span band) {
        form(f, Band{1 + static_cast<int>(band.begin), static_cast<int>(band.end), b > 0 ? &progress[b - 1] : nullptr,
                     &progress[b]});
    });
}

}  // namespace

void Convolve3x3(DibImage& image, const Kernel3x3& weights) {
    if (image.Width < 3 || image.Height < 3) return;
    const std::size_t rowLength = image.RowLength();
    const auto width = static_cast<std::size_t>(image.Width);
    const auto height = static_cast<std::size_t>(image.Height);
    if (rowLength < width || image.Pixels.size() / rowLength < height) return;
    Frame f{image.Pixels.data(), rowLength, image.Width, image.Height, {}, LevelTable(), 0};
    for (int e = 0; e < 9; ++e) f.weights[e] = static_cast<std::uint16_t>(static_cast<std::int16_t>(weights[e]));
    const auto form = TESSORAL_FORM_PICK(convolve, FilterBand);
    if (form == nullptr) return FilterScalar(f);
    FilterRows(f, form);
}

}  // namespace tessoral
