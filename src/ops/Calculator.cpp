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
#include "ops/LevelMap.h"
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

// Whether the exact results are levels 0 to 255 already.
bool ByteValued(int op) {
    return op == calc::kAbsDiff || op == calc::kMin || op == calc::kMax || op == calc::kAnd || op == calc::kOr ||
           op == calc::kXor;
}

// `image` holds `rows`: a byte-valued result is computed as when limited,
// then stretched through a table of levels.
void Rescaled(DibImage& image, const Rows& rows, int op) {
    // The lowest and highest exact results, band by band.
    const auto extremes = TESSORAL_FORM_PICK(calc, Extremes);
    const auto rescale = TESSORAL_FORM_PICK(calc, Rescale);
    const int bands = BandsFor(rows);
    // Allocated before any pixel changes: room for every exact result.
    std::vector<std::int32_t> table(std::size_t{255} * 255 + 1);
    std::vector<std::array<int, 2>> ranges(static_cast<std::size_t>(bands), {INT32_MAX, INT32_MIN});
    ForBands(rows, [&](int band, const Rows& part) {
        int* range = ranges[static_cast<std::size_t>(band)].data();
        if (extremes == nullptr) {
            calc::ExtremesRowsOf(part, op, range);
        } else {
            extremes(part, op, range);
        }
    });
    int lo = INT32_MAX, hi = INT32_MIN;
    for (const auto& range : ranges) {
        lo = std::min(lo, range[0]);
        hi = std::max(hi, range[1]);
    }
    if (lo >= hi) return Limited(rows, op);  // one value all over
    // The level of each exact result from lo to hi: (v - from) / span of 0
    // to 255, rounded half up; difference spans -M to M, M the largest
    // |a - b|.
    int from = lo, span = hi - lo;
    if (op == calc::kDifference) {
        const int most = std::max(-lo, hi);
        from = -most;
        span = 2 * most;
    }
    for (int v = lo; v <= hi; ++v) {
        const std::int64_t n = v - from;
        table[static_cast<std::size_t>(v - lo)] =
            static_cast<std::int32_t>((2 * n * 255 + span) / (2 * std::int64_t{span}));
    }
    if (ByteValued(op)) {
        LevelTable levels{};
        for (int v = 0; v < 256; ++v)
            levels[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v >= lo && v <= hi ? table[static_cast<std::size_t>(v - lo)] : v);
        Limited(rows, op);
        MapLevels(image, levels);
        return;
    }
    // A short span is stretched in fixed point where that gives every level
    // of the table.
    const std::uint32_t scale =
        static_cast<std::uint32_t>((std::uint64_t{255} << calc::kScaleBits) / static_cast<std::uint64_t>(span) + 1);
    bool exact = span <= 1448;
    for (int v = lo; exact && v <= hi; ++v) {
        const auto n = static_cast<std::uint32_t>(v - from);
        exact = static_cast<std::int32_t>((n * scale + (1u << (calc::kScaleBits - 1))) >> calc::kScaleBits) ==
                table[static_cast<std::size_t>(v - lo)];
    }
    // Narrower still: m and bias in 16 bits, for the largest shift that
    // gives every level of the table.
    const auto narrow = TESSORAL_FORM_PICK(calc, StretchNarrow);
    calc::Narrow fit;
    for (int shift = 15; narrow != nullptr && span <= 1448 && fit.m == 0 && shift >= 8; --shift) {
        const int m = (255 << shift) / span + 1;
        const int bias = 1 << (shift - 1);
        if (m >= 1 << 15) continue;
        bool all = true;
        for (int v = lo; all && v <= hi; ++v)
            all = ((v - from) * m + bias) >> shift == table[static_cast<std::size_t>(v - lo)];
        if (all) fit = calc::Narrow{from, m, bias, shift};
    }
    // No rows: whether the form has the loop for op.
    if (fit.m != 0 && narrow(Rows{}, op, fit)) {
        ForBands(rows, [&](int, const Rows& part) { narrow(part, op, fit); });
        return;
    }
    if (exact) {
        const auto stretch = TESSORAL_FORM_PICK(calc, Stretch);
        ForBands(rows, [&](int, const Rows& part) {
            if (stretch == nullptr) {
                calc::StretchRowsOf(part, op, from, scale);
            } else {
                stretch(part, op, from, scale);
            }
        });
        return;
    }
    const std::int32_t* level = table.data();
    ForBands(rows, [&](int, const Rows& part) {
        if (rescale == nullptr) {
            calc::RescaleRowsOf(part, op, level, lo);
        } else {
            rescale(part, op, level, lo);
        }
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
        Rescaled(image, rows, static_cast<int>(op));
    } else {
        Limited(rows, static_cast<int>(op));
    }
    return true;
}

}  // namespace tessoral
