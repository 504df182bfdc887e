// SPDX-License-Identifier: GPL-3.0-or-later
#include "transforms/Spectrum.h"

#include "parallel/Forms.h"

namespace tessoral::transforms {

namespace {

// For doubles that are not negative, the bit patterns sort as the values do, so thresholds can be
// searched and compared as integers.
std::uint64_t Bits(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Takes the same rounded square root as LevelsExact, so the thresholds found with it include that
// rounding.
int ExactLevelOfBits(std::uint64_t bits) {
    double squared;
    std::memcpy(&squared, &bits, sizeof squared);
    return SpectrumLevelExact(std::sqrt(squared));
}

}  // namespace

SpectrumThresholds::SpectrumThresholds() {
    const std::uint64_t limit = Bits(kLimit);
    threshold[0] = 0;
    for (int n = 1; n <= kLevels; ++n) {
        // Bisection over the bit patterns, keeping level(lo) < n <= level(hi);
        // the step's place by the formula narrows the start.
        std::uint64_t lo = threshold[n - 1], hi = limit;
        const double around = std::expm1(n / SpectrumScale);
        const std::uint64_t guess = Bits(around * around), width = std::uint64_t{1} << 20;
        // The guess is only a shortcut: a bound moves only if it stays inside the interval and its
        // exact level keeps the invariant. When both move, 2^21 patterns remain, or 21 halvings.
        if (guess - width > lo && guess - width < hi && ExactLevelOfBits(guess - width) < n) lo = guess - width;
        if (guess + width > lo && guess + width < hi && ExactLevelOfBits(guess + width) >= n) hi = guess + width;
        // cppcheck-suppress knownConditionTrueFalse
        while (hi - lo > 1) {
            const std::uint64_t mid = lo + (hi - lo) / 2;
            if (ExactLevelOfBits(mid) >= n) {
                hi = mid;
            } else {
                lo = mid;
            }
        }
        // Here hi is lo + 1, the first pattern to reach level n.
        threshold[n] = hi;
    }
    // Sentinel, so that threshold[level + 1] can be read when level is kLevels.
    threshold[kLevels + 1] = limit;
    int level = 0;  // thresholds at or below the bucket's start
    for (int b = 0; b < kBuckets; ++b) {
        // The level carries over from bucket to bucket, which relies on ascending starts. A start
        // between threshold[5] and threshold[6] gives base 5 and next threshold[6].
        const std::uint64_t start = BucketStart(b);
        while (level < kLevels && threshold[level + 1] <= start) ++level;
        base[b] = static_cast<std::uint16_t>(level);
        next[b] = threshold[level + 1];
    }
}

// Built on the first call; the language makes concurrent first callers wait for it.
const SpectrumThresholds& Thresholds() {
    static const SpectrumThresholds table;
    return table;
}

namespace {

void LevelsExact(const double* squared, int count, int* levels) {
    for (int i = 0; i < count; ++i) levels[i] = SpectrumLevelExact(std::sqrt(squared[i]));
}

// Squares beyond the table, which no transform meets, take the logarithm.
void LevelsByThresholds(const double* squared, int count, int* levels) {
    const SpectrumThresholds& t = Thresholds();
    for (int i = 0; i < count; ++i) {
        const double s = squared[i];
        // A NaN fails the comparison too and goes to the exact formula.
        levels[i] = s < SpectrumThresholds::kLimit ? LevelOfSquare(t, s) : SpectrumLevelExact(std::sqrt(s));
    }
}

}  // namespace

void SpectrumLevels(const double* squared, int count, int* levels) {
    if (forms::Scalar()) {
        LevelsExact(squared, count, levels);
    } else {
        LevelsByThresholds(squared, count, levels);
    }
}

}  // namespace tessoral::transforms
