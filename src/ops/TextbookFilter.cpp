// SPDX-License-Identifier: GPL-3.0-or-later
// ConvolveTextbook: every output row depends on three old rows only, so the
// rows are cut into bands for the threads of the pool. A band rewrites its
// rows in place from a copy of the old row before the one it rewrites; the
// old rows on either side of each cut are copied before any band starts,
// since the neighbouring band rewrites them meanwhile. The plain form runs
// each row as written down, the vector forms (TextbookFilter.forms.cpp) a
// vector of pixels at a time.
#include "ops/TextbookFilter.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "ops/Kernels.h"
#include "ops/TextbookForms.h"
#include "parallel/Bands.h"

namespace tessoral {
namespace {

using textbook::RowJob;
using textbook::Weights;

// From this many pixels on, bands of rows go to several threads.
constexpr std::size_t kThreadedPixels = std::size_t{1} << 18;
constexpr int kBandsPerThread = 2;

void PlainRow(const RowJob& r, const Weights& weights) {
    const std::int16_t* w = weights.w;
    const std::uint8_t* a = r.above;
    const std::uint8_t* b = r.own;
    const std::uint8_t* c = r.below;
    for (int j = 1; j + 1 < r.width; ++j) {
        const std::int32_t sum = w[0] * a[j - 1] + w[1] * a[j] + w[2] * a[j + 1] +  //
                                 w[3] * b[j - 1] + w[4] * b[j] + w[5] * b[j + 1] +  //
                                 w[6] * c[j - 1] + w[7] * c[j] + w[8] * c[j + 1];
        r.out[j] = TextbookLevel(sum);
    }
}

// Whether every partial sum of products of the weights and levels 0 to 255
// fits in 16 signed bits.
bool FitsSixteenBits(const Kernel3x3& k) {
    int magnitude = 0;
    for (const std::int8_t w : k) magnitude += w < 0 ? -w : w;
    return magnitude * 255 <= 32767;
}

}  // namespace

void ConvolveTextbook(DibImage& image, const Kernel3x3& weights) {
    if (image.Width < 3 || image.Height < 3 || image.BitsPerPixel() != 8) return;
    const std::size_t width = static_cast<std::size_t>(image.Width);
    const std::size_t height = static_cast<std::size_t>(image.Height);
    const std::size_t rl = image.RowLength();
    if (image.Pixels.size() / rl < height) return;
    std::uint8_t* px = image.Pixels.data();
    Weights w{};
    for (int i = 0; i < 9; ++i) w.w[i] = weights[static_cast<std::size_t>(i)];
    w.sixteen = FitsSixteenBits(weights);
    const auto vector = TESSORAL_FORM_PICK(textbook, FilterRow);
    const auto filterRow = vector != nullptr ? vector : &PlainRow;

    // Rows 1 to height - 2 as items 0 to rows - 1.
    const std::size_t rows = height - 2;
    const int threads = threads::For(width * height, kThreadedPixels);
    const int bands = threads::BandCount(rows, threads, kBandsPerThread);
    // Per band: the old row before its first, the old row after its last
    // (for the last band the bottom row, which no band rewrites, is read in
    // place), and room for a copy of the old row it rewrites.
    std::vector<std::uint8_t> store(width * static_cast<std::size_t>(bands) * 3);
    const auto bandRow = [&](int band, int which) {
        return store.data() + (static_cast<std::size_t>(band) * 3 + static_cast<std::size_t>(which)) * width;
    };
    std::memcpy(bandRow(0, 0), px, width);
    for (int b = 1; b < bands; ++b) {
        const std::size_t first = 1 + threads::BandStart(rows, b, bands);  // image row
        std::memcpy(bandRow(b, 0), px + (first - 1) * rl, width);
        std::memcpy(bandRow(b - 1, 1), px + first * rl, width);
    }
    threads::RunBands(rows, bands, threads, [&](int b, threads::Span span) {
        const std::size_t first = 1 + span.begin;
        const std::size_t end = 1 + span.end;  // one past the band's last image row
        std::uint8_t* before = bandRow(b, 0);
        const std::uint8_t* after = b + 1 == bands ? px + end * rl : bandRow(b, 1);
        // Two buffers in turn: the old row i and the old row i - 1.
        std::uint8_t* current = bandRow(b, 2);
        for (std::size_t i = first; i < end; ++i) {
            std::uint8_t* row = px + i * rl;
            std::memcpy(current, row, width);
            const std::uint8_t* below = i + 1 == end ? after : row + rl;
            filterRow(RowJob{before, current, below, row, image.Width}, w);
            std::swap(before, current);
        }
    });
}

}  // namespace tessoral
