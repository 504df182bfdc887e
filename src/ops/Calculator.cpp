// SPDX-License-Identifier: GPL-3.0-or-later
// The image calculator. Limited results run through the vector form in use
// (CalcMaps.h), in bands of rows over threads for large images; rescaled
// ones take two passes: the lowest and highest exact result, then each
// pixel through a table from exact result to level.
#include "ops/Calculator.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "ops/CalcMaps.h"
#include "parallel/Bands.h"

namespace tessoral {
namespace {

using calc::Rows;

// From this many pixels on, the bands of rows go to several threads.
constexpr std::size_t kThreadedPixels = std::size_t{1} << 18;
constexpr int kBandsPerThread = 4;

Rows BandOf(const Rows& rows, threads::Span span) {
    Rows band = rows;
    band.a = rows.a + span.begin * rows.strideA;
    band.b = rows.b + span.begin * rows.strideB;
    band.height = span.Size();
    return band;
}

template <class Band>
void ForBands(const Rows& rows, Band&& band) {
    const int threads = threads::For(rows.width * rows.height, kThreadedPixels);
    if (threads <= 1 || rows.height < 2) return band(0, rows);
    const int bands = threads::BandCount(rows.height, threads, kBandsPerThread);
    threads::RunBands(rows.height, bands, threads, [&](int b, threads::Span span) { band(b, BandOf(rows, span)); });
}

int BandsFor(const Rows& rows) {
    const int threads = threads::For(rows.width * rows.height, kThreadedPixels);
    if (threads <= 1 || rows.height < 2) return 1;
    return threads::BandCount(rows.height, threads, kBandsPerThread);
}

void Limited(const Rows& rows, int op) {
    const auto vector = TESSORAL_FORM_PICK(calc, Combine);
    ForBands(rows, [&](int, const Rows& band) {
        if (vector == nullptr) {
            calc::LimitedRowsOf(band, op);
        } else {
            vector(band, op);
        }
    });
}

// The exact result before it is limited: a + b for the average (twice the
// mean), a b for multiply (255 times the product), a - b for difference.
inline int Exact(int op, int a, int b) {
    switch (op) {
    case calc::kAdd:
    case calc::kAverage: return a + b;
    case calc::kSubtract:
    case calc::kDifference: return a - b;
    case calc::kAbsDiff: return a > b ? a - b : b - a;
    case calc::kMultiply: return a * b;
    case calc::kMin: return std::min(a, b);
    case calc::kMax: return std::max(a, b);
    case calc::kAnd: return a & b;
    case calc::kOr: return a | b;
    default: return a ^ b;
    }
}

template <class Visit>
void EachPair(const Rows& rows, Visit&& visit) {
    for (std::size_t r = 0; r < rows.height; ++r) {
        std::uint8_t* a = rows.a + r * rows.strideA;
        const std::uint8_t* b = rows.b + r * rows.strideB;
        for (std::size_t j = 0; j < rows.width; ++j) visit(a[j], b[j]);
    }
}

void Rescaled(const Rows& rows, int op) {
    // The lowest and highest exact results, band by band.
    const int bands = BandsFor(rows);
    std::vector<std::array<int, 2>> ranges(static_cast<std::size_t>(bands), {INT32_MAX, INT32_MIN});
    ForBands(rows, [&](int band, const Rows& part) {
        int lo = INT32_MAX, hi = INT32_MIN;
        EachPair(part, [&](std::uint8_t a, std::uint8_t b) {
            const int v = Exact(op, a, b);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        });
        ranges[static_cast<std::size_t>(band)] = {lo, hi};
    });
    int lo = INT32_MAX, hi = INT32_MIN;
    for (const auto& range : ranges) {
        lo = std::min(lo, range[0]);
        hi = std::max(hi, range[1]);
    }
    if (lo >= hi) return Limited(rows, op);  // one value all over
    // Level of each exact result from lo to hi: (v - from) / span of 0 to
    // 255, rounded half up; difference spans -M to M, M the largest |a - b|.
    int from = lo, span = hi - lo;
    if (op == calc::kDifference) {
        const int most = std::max(-lo, hi);
        from = -most;
        span = 2 * most;
    }
    std::vector<std::uint8_t> table(static_cast<std::size_t>(hi - lo + 1));
    for (int v = lo; v <= hi; ++v) {
        const std::int64_t n = v - from;
        table[static_cast<std::size_t>(v - lo)] = static_cast<std::uint8_t>((2 * n * 255 + span) / (2 * std::int64_t{span}));
    }
    const std::uint8_t* level = table.data();
    ForBands(rows, [&](int, const Rows& part) {
        EachPair(part, [&](std::uint8_t& a, std::uint8_t b) { a = level[Exact(op, a, b) - lo]; });
    });
}

bool Plain8(const DibImage& image) {
    return image.HasBitmap() && image.BitsPerPixel() == 8 && image.Compression() == 0 && image.Width > 0 &&
           image.Height > 0 && image.Pixels.size() / image.RowLength() >= static_cast<std::size_t>(image.Height);
}

}  // namespace

std::optional<CalcOp> CalcOpNamed(const std::string& name) {
    static const char* const kNames[] = {"add", "subtract", "difference", "absdiff", "average", "multiply",
                                         "min", "max",      "and",        "or",      "xor"};
    for (int i = 0; i < calc::kOps; ++i) {
        if (name == kNames[i]) return static_cast<CalcOp>(i);
    }
    return std::nullopt;
}

bool Calculate(DibImage& image, const DibImage& other, CalcOp op, CalcRange range) {
    if (!Plain8(image) || !Plain8(other) || image.Width != other.Width || image.Height != other.Height) return false;
    Rows rows;
    rows.a = image.Pixels.data();
    rows.b = other.Pixels.data();
    rows.width = static_cast<std::size_t>(image.Width);
    rows.height = static_cast<std::size_t>(image.Height);
    rows.strideA = image.RowLength();
    rows.strideB = other.RowLength();
    if (range == CalcRange::Rescale) {
        Rescaled(rows, static_cast<int>(op));
    } else {
        Limited(rows, static_cast<int>(op));
    }
    return true;
}

}  // namespace tessoral
