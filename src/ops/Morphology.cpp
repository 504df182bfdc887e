// SPDX-License-Identifier: GPL-3.0-or-later
// Erosion and dilation row by row: every row of the element is a run of
// columns [lo, hi] about the centre, so the result at a pixel is the
// extreme, over the element's rows, of the running extreme of one source
// row over that run. Rows of the element with the same run (all of a
// square's, the two halves of a disk's) are folded pixel by pixel first and
// run over once. The running extreme takes three passes whatever the
// run's length (van Herk's and Gil and Werman's prefix and suffix extremes
// in blocks of the run's length), so a large element costs its height, not
// its area. Bands of output rows go to threads, each with scratch rows of
// its own made before the bands run.
#include "ops/Morphology.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "ops/MorphKernels.h"
#include "parallel/Bands.h"

namespace tessoral {
namespace {

struct Run {
    std::vector<int> dy;  // the offsets from the centre row of the element rows with this run
    int lo = 0;           // their first and last column, from the centre column
    int hi = 0;
};

std::vector<Run> RunsOf(MorphElement element, int size) {
    const std::vector<std::uint8_t> cells = StructuringElement(element, size);
    const int centre = size / 2;
    std::vector<Run> runs;
    for (int i = 0; i < size; ++i) {
        int first = -1, last = -1;
        for (int j = 0; j < size; ++j) {
            if (cells[static_cast<std::size_t>(i * size + j)] == 0) continue;
            if (first < 0) first = j;
            last = j;
        }
        if (first < 0) continue;
        bool joined = false;
        for (Run& run : runs) {
            if (run.lo == first - centre && run.hi == last - centre) {
                run.dy.push_back(i - centre);
                joined = true;
            }
        }
        if (!joined) runs.push_back({{i - centre}, first - centre, last - centre});
    }
    return runs;
}

struct Plane {
    const std::uint8_t* in = nullptr;
    std::uint8_t* out = nullptr;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t stride = 0;
};

struct Scratch {
    std::vector<std::uint8_t> ext, prefix, suffix, acc, fold;
};

struct Lowest {
    static constexpr std::uint8_t kNothing = 255;
    static std::uint8_t Of(std::uint8_t a, std::uint8_t b) { return a < b ? a : b; }
};
struct Highest {
    static constexpr std::uint8_t kNothing = 0;
    static std::uint8_t Of(std::uint8_t a, std::uint8_t b) { return a > b ? a : b; }
};

// acc[x] = Ext(acc[x], extreme of row[x + lo .. x + hi] inside the row).
template <class Ext>
void RunExtreme(const std::uint8_t* row, std::size_t width, int lo, int hi, Scratch& s) {
    std::uint8_t* acc = s.acc.data();
    const auto length = static_cast<std::size_t>(hi - lo + 1);
    if (length == 1) {
        // A run of one column: the pixel at lo (0 for every element here).
        for (std::size_t x = 0; x < width; ++x) {
            const std::ptrdiff_t t = static_cast<std::ptrdiff_t>(x) + lo;
            const std::uint8_t v = t >= 0 && t < static_cast<std::ptrdiff_t>(width) ? row[t] : Ext::kNothing;
            acc[x] = Ext::Of(acc[x], v);
        }
        return;
    }
    // ext[t] is row[t + lo], nothing beyond the row; the window of x is
    // ext[x .. x + length - 1].
    const std::size_t n = width + length - 1;
    std::uint8_t* ext = s.ext.data();
    std::uint8_t* prefix = s.prefix.data();
    std::uint8_t* suffix = s.suffix.data();
    for (std::size_t t = 0; t < n; ++t) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(t) + lo;
        ext[t] = at >= 0 && at < static_cast<std::ptrdiff_t>(width) ? row[at] : Ext::kNothing;
    }
    for (std::size_t t = 0; t < n; ++t) prefix[t] = t % length == 0 ? ext[t] : Ext::Of(prefix[t - 1], ext[t]);
    for (std::size_t t = n; t-- > 0;)
        suffix[t] = (t % length == length - 1 || t == n - 1) ? ext[t] : Ext::Of(suffix[t + 1], ext[t]);
    for (std::size_t x = 0; x < width; ++x) acc[x] = Ext::Of(acc[x], Ext::Of(suffix[x], prefix[x + length - 1]));
}

using Fold = decltype(&morph::Baseline::FoldRow);

template <class Ext>
void ExtremeRows(const Plane& p, const std::vector<Run>& runs, Scratch& s, threads::Span rows, Fold fold) {
    constexpr bool kLowest = Ext::kNothing == 255;
    for (std::size_t m = rows.begin; m < rows.end; ++m) {
        std::memset(s.acc.data(), Ext::kNothing, p.width);
        for (const Run& run : runs) {
            // The rows of this run inside the image, folded into one.
            const std::uint8_t* single = nullptr;
            int count = 0;
            for (int dy : run.dy) {
                const std::ptrdiff_t source = static_cast<std::ptrdiff_t>(m) + dy;
                if (source < 0 || source >= static_cast<std::ptrdiff_t>(p.height)) continue;
                const std::uint8_t* row = p.in + static_cast<std::size_t>(source) * p.stride;
                if (count == 0) {
                    single = row;
                } else {
                    if (count == 1) std::memcpy(s.fold.data(), single, p.width);
                    if (fold != nullptr) {
                        fold(s.fold.data(), row, p.width, kLowest);
                    } else {
                        morph::FoldRowPlain(s.fold.data(), row, p.width, kLowest);
                    }
                }
                ++count;
            }
            if (count == 0) continue;
            RunExtreme<Ext>(count == 1 ? single : s.fold.data(), p.width, run.lo, run.hi, s);
        }
        std::memcpy(p.out + m * p.stride, s.acc.data(), p.width);
    }
}

constexpr std::size_t kThreadedPixels = std::size_t{1} << 16;

// One erosion (lowest) or dilation of p.in into p.out.
void Pass(const Plane& p, const std::vector<Run>& runs, bool lowest, std::vector<Scratch>& scratch, int threads) {
    const int bands = static_cast<int>(scratch.size());
    const Fold fold = TESSORAL_FORM_PICK(morph, FoldRow);
    threads::RunBands(p.height, bands, threads, [&](int band, threads::Span rows) {
        Scratch& s = scratch[static_cast<std::size_t>(band)];
        if (lowest) {
            ExtremeRows<Lowest>(p, runs, s, rows, fold);
        } else {
            ExtremeRows<Highest>(p, runs, s, rows, fold);
        }
    });
}

}  // namespace

std::vector<std::uint8_t> StructuringElement(MorphElement element, int size) {
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0);
    const int centre = size / 2;
    const int r = size / 2;
    const double inverse = r != 0 ? 1.0 / (static_cast<double>(r) * r) : 0;
    for (int i = 0; i < size; ++i) {
        int j1 = 0, j2 = 0;
        if (size == 1 || element == MorphElement::Square || (element == MorphElement::Cross && i == centre)) {
            j2 = size;
        } else if (element == MorphElement::Cross) {
            j1 = centre;
            j2 = centre + 1;
        } else {
            const int dy = i - r;
            const int dx = static_cast<int>(std::lrint(r * std::sqrt((r * r - dy * dy) * inverse)));
            j1 = std::max(centre - dx, 0);
            j2 = std::min(centre + dx + 1, size);
        }
        for (int j = j1; j < j2; ++j) cells[static_cast<std::size_t>(i * size + j)] = 1;
    }
    return cells;
}

bool Morphology(DibImage& image, MorphOp op, MorphElement element, int size) {
    if (size < 1 || size > kMorphLargest || size % 2 == 0) return false;
    if (!image.HasBitmap() || image.BitsPerPixel() != 8 || image.Compression() != 0 || image.Width <= 0 ||
        image.Height <= 0 || image.Pixels.size() / image.RowLength() < static_cast<std::size_t>(image.Height))
        return false;
    const std::vector<Run> runs = RunsOf(element, size);
    Plane p;
    p.width = static_cast<std::size_t>(image.Width);
    p.height = static_cast<std::size_t>(image.Height);
    p.stride = image.RowLength();
    const std::size_t bytes = image.Pixels.size();
    // The result, fill bytes and all, starts as a copy; open and close pass
    // through a second plane.
    ByteBuffer result, between;
    if (!result.AllocateCopy(image.Pixels.data(), bytes)) throw std::bad_alloc();
    const bool twice = op == MorphOp::Open || op == MorphOp::Close;
    if (twice && !between.AllocateCopy(image.Pixels.data(), bytes)) throw std::bad_alloc();

    const int threads = threads::For(p.width * p.height * static_cast<std::size_t>(size), kThreadedPixels);
    const int bands = threads <= 1 || p.height < 2 ? 1 : threads::BandCount(p.height, threads, 4);
    std::vector<Scratch> scratch(static_cast<std::size_t>(bands));
    for (Scratch& s : scratch) {
        const std::size_t n = p.width + static_cast<std::size_t>(size);
        s.ext.resize(n);
        s.prefix.resize(n);
        s.suffix.resize(n);
        s.acc.resize(n);
        s.fold.resize(n);
    }
    const std::uint8_t* source = image.Pixels.data();
    switch (op) {
    case MorphOp::Erode:
    case MorphOp::Dilate:
    case MorphOp::Boundary:
        p.in = source;
        p.out = result.data();
        Pass(p, runs, op != MorphOp::Dilate, scratch, threads);
        break;
    case MorphOp::Open:
    case MorphOp::Close:
        p.in = source;
        p.out = between.data();
        Pass(p, runs, op == MorphOp::Open, scratch, threads);
        p.in = between.data();
        p.out = result.data();
        Pass(p, runs, op != MorphOp::Open, scratch, threads);
        break;
    }
    if (op == MorphOp::Boundary) {
        // The image minus its erosion, never below 0 (the erosion is never
        // above the image: the element covers its centre).
        for (std::size_t m = 0; m < p.height; ++m) {
            const std::uint8_t* in = source + m * p.stride;
            std::uint8_t* out = result.data() + m * p.stride;
            for (std::size_t x = 0; x < p.width; ++x) out[x] = static_cast<std::uint8_t>(in[x] - out[x]);
        }
    }
    image.Pixels = std::move(result);
    return true;
}

}  // namespace tessoral
