// The gray value that shows a spectral magnitude, shared by the two DFTs.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "image/DibImage.h"

namespace tessoral::transforms {

// Maps the natural logarithm of a magnitude to a gray value.
inline constexpr double SpectrumScale = 39.844;

// trunc(SpectrumScale * ln(m + 1)) for a magnitude m >= 0, each step rounded
// to a double.
inline int SpectrumLevelExact(double magnitude) {
    // m + 1 rounded, then its logarithm: log1p would round differently.
    // cppcheck-suppress unpreciseMathCall
    return static_cast<int>(SpectrumScale * std::log(magnitude + 1.0));
}

// The magnitude taken directly: sqrt(re*re + im*im).
inline double Magnitude(const Complex& c) { return std::sqrt(c.re * c.re + c.im * c.im); }

// The level of m steps from n - 1 to n where s = m + 1 passes
// exp(n / SpectrumScale). The table cuts s from 1 to 2^17 (beyond every
// magnitude the transforms meet, at most 65,280) into buckets by
// exponent and the top six bits of the mantissa; each spans a ratio of at
// most 65/64, less than the ratio exp(1/39.844) = 1.0254 between steps, so
// it holds at most one step, and the level of any s in a bucket is `base`,
// or base + 1 from `next` on. Around every step lies a window of relative
// width 1e-9; `dangerLow` to `dangerHigh` covers the windows that reach into
// the bucket, and there the logarithm is taken. The logarithm and the
// product are correct to a few units in the last place (about 1e-13 here),
// so outside the windows the table gives the value SpectrumLevelExact gives.
struct SpectrumSteps {
    // Step 470 lies at exp(470 / 39.844) = 132,800, past the table's end.
    static constexpr int kLevels = 470;
    static constexpr int kMantissaBits = 6;
    static constexpr int kBuckets = 17 << kMantissaBits;
    static constexpr double kLimit = 131072.0;
    static constexpr double kWindow = 1e-9;

    double next[kBuckets];
    double dangerLow[kBuckets];
    double dangerHigh[kBuckets];
    std::int32_t base[kBuckets];

    SpectrumSteps();
};
extern const SpectrumSteps kSpectrumSteps;

inline int SpectrumLevel(double magnitude) {
    const SpectrumSteps& t = kSpectrumSteps;
    const double s = magnitude + 1.0;
    if (!(s >= 1.0 && s < SpectrumSteps::kLimit)) return SpectrumLevelExact(magnitude);
    std::uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    const int b = static_cast<int>((bits >> (52 - SpectrumSteps::kMantissaBits)) -
                                   (std::uint64_t{1023} << SpectrumSteps::kMantissaBits));
    if (s > t.dangerLow[b] && s < t.dangerHigh[b]) [[unlikely]]
        return SpectrumLevelExact(magnitude);
    return t.base[b] + (s >= t.next[b] ? 1 : 0);
}

// levels[i] = SpectrumLevelExact(sqrt(squared[i])) for i < count, in the
// vector form in use (the scalar form takes every logarithm).
void SpectrumLevels(const double* squared, int count, int* levels);

}  // namespace tessoral::transforms
