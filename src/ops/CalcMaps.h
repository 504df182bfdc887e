// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator's limited results, one pixel pair at a time, shared by its
// entry points (Calculator.cpp, with the scalar form) and its vector forms
// (Calculator.forms.cpp, compiled once for each form). Every function is
// always inlined: the kernel file compiled for AVX2 keeps no copy of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "parallel/Forms.h"
#include "parallel/Vectors.h"

namespace tessoral::calc {

// The operations by number, in the order of CalcOp.
enum : int { kAdd, kSubtract, kDifference, kAbsDiff, kAverage, kMultiply, kMin, kMax, kAnd, kOr, kXor, kOps };

// Two planes of `height` rows of `width` values: a is written in place.
struct Rows {
    std::uint8_t* a = nullptr;
    const std::uint8_t* b = nullptr;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t strideA = 0;
    std::size_t strideB = 0;
};

// The limited result of a and b, rounded half up.
template <int Op>
TESSORAL_OPS_INLINE unsigned Limited(unsigned a, unsigned b) {
    if constexpr (Op == kAdd) {
        const unsigned s = a + b;
        return s > 255 ? 255 : s;
    } else if constexpr (Op == kSubtract) {
        return a > b ? a - b : 0;
    } else if constexpr (Op == kDifference) {
        const int d = static_cast<int>(a) - static_cast<int>(b) + 128;
        return static_cast<unsigned>(d < 0 ? 0 : (d > 255 ? 255 : d));
    } else if constexpr (Op == kAbsDiff) {
        // The larger less the smaller: a byte maximum, minimum and subtraction.
        return (a > b ? a : b) - (a < b ? a : b);
    } else if constexpr (Op == kAverage) {
        return (a + b + 1) >> 1;
    } else if constexpr (Op == kMultiply) {
        // round(a b / 255): exact for every a b up to 255 x 255, and never
        // a tie, 255 being odd.
        const unsigned t = a * b + 128;
        return (t + (t >> 8)) >> 8;
    } else if constexpr (Op == kMin) {
        return a < b ? a : b;
    } else if constexpr (Op == kMax) {
        return a > b ? a : b;
    } else if constexpr (Op == kAnd) {
        return a & b;
    } else if constexpr (Op == kOr) {
        return a | b;
    } else {
        return a ^ b;
    }
}

template <int Op>
TESSORAL_OPS_INLINE void LimitedRun(std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) a[j] = static_cast<std::uint8_t>(Limited<Op>(a[j], b[j]));
}

// Every row of `rows` through LimitedRun<Op>; rows without fill bytes as one run.
template <int Op>
TESSORAL_OPS_INLINE void LimitedRows(const Rows& rows) {
    if (rows.strideA == rows.width && rows.strideB == rows.width) {
        LimitedRun<Op>(rows.a, rows.b, rows.width * rows.height);
        return;
    }
    for (std::size_t r = 0; r < rows.height; ++r)
        LimitedRun<Op>(rows.a + r * rows.strideA, rows.b + r * rows.strideB, rows.width);
}

// LimitedRows for operation `op` (one of kAdd to kXor).
TESSORAL_OPS_INLINE void LimitedRowsOf(const Rows& rows, int op) {
    switch (op) {
    case kAdd: return LimitedRows<kAdd>(rows);
    case kSubtract: return LimitedRows<kSubtract>(rows);
    case kDifference: return LimitedRows<kDifference>(rows);
    case kAbsDiff: return LimitedRows<kAbsDiff>(rows);
    case kAverage: return LimitedRows<kAverage>(rows);
    case kMultiply: return LimitedRows<kMultiply>(rows);
    case kMin: return LimitedRows<kMin>(rows);
    case kMax: return LimitedRows<kMax>(rows);
    case kAnd: return LimitedRows<kAnd>(rows);
    case kOr: return LimitedRows<kOr>(rows);
    default: return LimitedRows<kXor>(rows);
    }
}

// The exact result before it is limited: a + b for the average (twice the
// mean), a b for multiply (255 times the product), a - b for difference.
template <int Op>
TESSORAL_OPS_INLINE int Exact(int a, int b) {
    if constexpr (Op == kAdd || Op == kAverage) {
        return a + b;
    } else if constexpr (Op == kSubtract || Op == kDifference) {
        return a - b;
    } else if constexpr (Op == kMultiply) {
        return a * b;
    } else {
        return static_cast<int>(Limited<Op>(static_cast<unsigned>(a), static_cast<unsigned>(b)));
    }
}

// The lowest and the highest exact result any two levels can give.
template <int Op>
inline constexpr int kLowest = Op == kSubtract || Op == kDifference ? -255 : 0;
template <int Op>
inline constexpr int kHighest = Op == kAdd || Op == kAverage ? 510 : (Op == kMultiply ? 255 * 255 : 255);

// The lowest and highest exact result over `rows`, into range[0], range[1].
// Once both reach the most any levels can give, the rows left cannot change
// them: the scan stops there (on most pairs of noisy or high-contrast
// images, within the first rows).
template <int Op>
TESSORAL_OPS_INLINE void ExtremesOf(const Rows& rows, int* range) {
    // Sixteen bits hold every exact result but multiply's (up to 65025,
    // unsigned): twice the lanes of 32 bits.
    using T = std::conditional_t<Op == kMultiply, std::uint16_t, std::int16_t>;
    T lo = std::numeric_limits<T>::max(), hi = std::numeric_limits<T>::min();
    for (std::size_t r = 0; r < rows.height; ++r) {
        const std::uint8_t* __restrict a = rows.a + r * rows.strideA;
        const std::uint8_t* __restrict b = rows.b + r * rows.strideB;
        for (std::size_t j = 0; j < rows.width; ++j) {
            const auto v = static_cast<T>(Exact<Op>(a[j], b[j]));
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        if (lo == static_cast<T>(kLowest<Op>) && hi == static_cast<T>(kHighest<Op>)) break;
    }
    range[0] = range[0] < lo ? range[0] : lo;
    range[1] = range[1] > hi ? range[1] : hi;
}

// Each value of a replaced by level[exact result - lo].
template <int Op>
TESSORAL_OPS_INLINE void RescaleOf(const Rows& rows, const std::int32_t* __restrict level, int lo) {
    for (std::size_t r = 0; r < rows.height; ++r) {
        std::uint8_t* __restrict a = rows.a + r * rows.strideA;
        const std::uint8_t* __restrict b = rows.b + r * rows.strideB;
        for (std::size_t j = 0; j < rows.width; ++j) a[j] = static_cast<std::uint8_t>(level[Exact<Op>(a[j], b[j]) - lo]);
    }
}

// Each value of a replaced by ((exact result - from) scale + 2^21) >> 22:
// the linear stretch in fixed point, for a scale checked to give the
// rounded level of every result that occurs.
inline constexpr int kScaleBits = 22;
template <int Op>
TESSORAL_OPS_INLINE void StretchOf(const Rows& rows, int from, std::uint32_t scale) {
    for (std::size_t r = 0; r < rows.height; ++r) {
        std::uint8_t* __restrict a = rows.a + r * rows.strideA;
        const std::uint8_t* __restrict b = rows.b + r * rows.strideB;
        for (std::size_t j = 0; j < rows.width; ++j) {
            const auto n = static_cast<std::uint32_t>(Exact<Op>(a[j], b[j]) - from);
            a[j] = static_cast<std::uint8_t>((n * scale + (1u << (kScaleBits - 1))) >> kScaleBits);
        }
    }
}

// The same stretch where (n m + bias) >> shift gives the level of every
// result that occurs, m and bias below 2^15: n and 1 against m and bias as
// pairs of 16-bit lanes in one multiply-add. Only the results that need no
// more than 16 bits in the lanes (a + b, a - b, a b, taken modulo 2^16:
// n itself is small) come here.
struct Narrow {
    int from = 0;
    int m = 0;
    int bias = 0;
    int shift = 0;
};

template <int Op>
TESSORAL_OPS_INLINE void NarrowRun(std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::size_t n,
                                   const Narrow& s) {
    for (std::size_t j = 0; j < n; ++j)
        a[j] = static_cast<std::uint8_t>(((Exact<Op>(a[j], b[j]) - s.from) * s.m + s.bias) >> s.shift);
}

#define TESSORAL_CALC_DISPATCH(op, call) \
    switch (op) {                        \
    case kAdd: call(kAdd); break;        \
    case kSubtract: call(kSubtract); break; \
    case kDifference: call(kDifference); break; \
    case kAbsDiff: call(kAbsDiff); break; \
    case kAverage: call(kAverage); break; \
    case kMultiply: call(kMultiply); break; \
    case kMin: call(kMin); break;        \
    case kMax: call(kMax); break;        \
    case kAnd: call(kAnd); break;        \
    case kOr: call(kOr); break;          \
    default: call(kXor); break;          \
    }

TESSORAL_OPS_INLINE void ExtremesRowsOf(const Rows& rows, int op, int* range) {
#define TESSORAL_CALC_EXTREMES(O) ExtremesOf<O>(rows, range)
    TESSORAL_CALC_DISPATCH(op, TESSORAL_CALC_EXTREMES)
#undef TESSORAL_CALC_EXTREMES
}

TESSORAL_OPS_INLINE void RescaleRowsOf(const Rows& rows, int op, const std::int32_t* level, int lo) {
#define TESSORAL_CALC_RESCALE(O) RescaleOf<O>(rows, level, lo)
    TESSORAL_CALC_DISPATCH(op, TESSORAL_CALC_RESCALE)
#undef TESSORAL_CALC_RESCALE
}

TESSORAL_OPS_INLINE void StretchRowsOf(const Rows& rows, int op, int from, std::uint32_t scale) {
#define TESSORAL_CALC_STRETCH(O) StretchOf<O>(rows, from, scale)
    TESSORAL_CALC_DISPATCH(op, TESSORAL_CALC_STRETCH)
#undef TESSORAL_CALC_STRETCH
}

TESSORAL_FORMS_DECLARE(void Combine(const Rows& rows, int op);
                       void Stretch(const Rows& rows, int op, int from, std::uint32_t scale);
                       void Extremes(const Rows& rows, int op, int* range);
                       void Rescale(const Rows& rows, int op, const std::int32_t* level, int lo);
                       // False where the form or the operation has no such loop
                       // (nothing written).
                       bool StretchNarrow(const Rows& rows, int op, const Narrow& s);)

}  // namespace tessoral::calc
