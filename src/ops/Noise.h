// SPDX-License-Identifier: GPL-3.0-or-later
// Noise added to an image, to study its removal. Plain C++, no Qt.
//
// The random numbers come from SplitMix64, counter-based: draw k of the
// pixel at column x of row y (counted from the top, index i = y Width + x)
// is output 2 i + k of SplitMix64 seeded with `seed`,
//   z = seed + (2 i + k + 1) 0x9E3779B97F4A7C15 (mod 2^64),
//   z = (z ^ (z >> 30)) 0xBF58476D1CE4E5B9, z = (z ^ (z >> 27)) 0x94D049BB133111EB,
//   z ^ (z >> 31),
// and u_k = (z >> 11) / 2^53, uniform in [0, 1). So the same seed gives the
// same bytes on every machine and at every thread count.
//
// - gaussian: v + sigma sqrt(-2 ln(1 - u_0)) cos(2 pi u_1) (Box and Muller),
//   rounded half up and limited to 0 to 255;
// - saltpepper: u_0 < density / 2 gives 0, u_0 < density gives 255, the
//   others keep their value;
// - uniform: v + range (2 u_0 - 1), rounded half up and limited.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/DibImage.h"

namespace tessoral {

enum class NoiseType { Gaussian, SaltPepper, Uniform };

// "gaussian", "saltpepper" or "uniform"; nullopt for another word.
std::optional<NoiseType> NoiseTypeNamed(const std::string& name);

// Output n (from 0) of SplitMix64 seeded with `seed`.
std::uint64_t SplitMix64At(std::uint64_t seed, std::uint64_t n);

// Adds noise of `type` to the Width x Height pixel values; `amount` is
// sigma, density (0 to 1) or range as the type says.
void AddNoise(DibImage& image, NoiseType type, double amount, std::uint64_t seed);

}  // namespace tessoral
