// SPDX-License-Identifier: GPL-3.0-or-later
// The gray level of a squared spectral magnitude by comparison with a table
// of thresholds. Plain declarations only, so that the transforms' vector
// forms, compiled for their own instruction sets, can use it.
#pragma once

#include <cstdint>
#include <cstring>

namespace tessoral::transforms {

// The level of a squared magnitude S, SpectrumLevelExact(sqrt(S)), by
// comparison alone. The level rises with S, one step at a time, at the
// thresholds T_1 < T_2 < ...: T_n is the least double S whose exact level is
// n or more, found once by bisection over the doubles with the exact mapping
// itself, so the levels agree with it by construction where the mapping rises
// with S. Its square root, sum, product and truncation are monotonic, and its
// logarithm is within an ulp, so a step out of line could only lie within
// some thousand doubles of a threshold; the tests compare every double there.
// Consecutive thresholds lie at least a ratio exp(2 / SpectrumScale) = 1.0515
// apart, more than the ratio 33/32 that a bucket of the table spans (the
// exponent and the top five bits of the mantissa of S), so a bucket holds at
// most one threshold: the level of S is the level at the start of its bucket,
// plus 1 from the bucket's next threshold on. Squares below 2^-11 (below T_1)
// fall into the first bucket, whose level is 0; the table ends at 2^32,
// beyond the largest square the transforms meet (65,280^2).
struct SpectrumThresholds {
    static constexpr int kMantissaBits = 5;
    static constexpr int kLowExponent = -11;
    static constexpr int kHighExponent = 32;
    static constexpr int kBuckets = (kHighExponent - kLowExponent) << kMantissaBits;
    // Levels 1 to kLevels start below 2^32.
    static constexpr int kLevels = 441;
    static constexpr double kLimit = 4294967296.0;  // 2^32

    // The bit patterns of the thresholds, T_0 = 0 and T_{kLevels + 1} = 2^32;
    // positive doubles compare as their bit patterns do.
    std::uint64_t threshold[kLevels + 2];
    // For each bucket: the bit pattern of the first threshold above its
    // start, and the level at its start.
    std::uint64_t next[kBuckets];
    std::uint16_t base[kBuckets];

    SpectrumThresholds();

    // The bit pattern of the least double of bucket b.
    static constexpr std::uint64_t BucketStart(int b) {
        return (static_cast<std::uint64_t>(1023 + kLowExponent + (b >> kMantissaBits)) << 52) |
               (static_cast<std::uint64_t>(b & ((1 << kMantissaBits) - 1)) << (52 - kMantissaBits));
    }
};

// The table, built on first use (no heap memory; safe from several threads).
const SpectrumThresholds& Thresholds();

// The level of `squared`, for 0 <= squared < 2^32: SpectrumLevelExact(
// std::sqrt(squared)), without a logarithm or a branch. (Any other value
// stays inside the table and gives some level.)
__attribute__((always_inline)) inline int LevelOfSquare(const SpectrumThresholds& t, double squared) {
    std::uint64_t bits;
    std::memcpy(&bits, &squared, sizeof bits);
    std::int64_t b = static_cast<std::int64_t>(bits >> (52 - SpectrumThresholds::kMantissaBits)) -
                     (std::int64_t{1023 + SpectrumThresholds::kLowExponent} << SpectrumThresholds::kMantissaBits);
    b = b < 0 ? 0 : b;
    b = b < SpectrumThresholds::kBuckets ? b : SpectrumThresholds::kBuckets - 1;
    return t.base[b] + (bits >= t.next[b] ? 1 : 0);
}

}  // namespace tessoral::transforms
