// SPDX-License-Identifier: GPL-3.0-or-later
// The weights of the seven 3 x 3 filters, entries 0 to 8: the row before
// (i - 1), the pixel's own row, the row after (i + 1), each from the left
// neighbour to the right one.
#pragma once

#include <array>
#include <cstdint>

namespace tessoral {

using Kernel3x3 = std::array<std::int8_t, 9>;

inline constexpr Kernel3x3 kLowpass = {1, 1, 1, 1, 1, 1, 1, 1, 1};
inline constexpr Kernel3x3 kHighpass = {-3, -3, -3, -3, 24, -3, -3, -3, -3};
inline constexpr Kernel3x3 kHighBoost = {-2, -2, -2, -2, 16, -2, -2, -2, -2};
inline constexpr Kernel3x3 kVertical = {-3, 6, -3, -3, 6, -3, -3, 6, -3};
inline constexpr Kernel3x3 kHorizontal = {-3, -3, -3, 6, 6, 6, -3, -3, -3};
inline constexpr Kernel3x3 kSlopeUp = {6, -3, -3, -3, 6, -3, -3, -3, 6};
inline constexpr Kernel3x3 kSlopeDown = {-3, -3, 6, -3, 6, -3, 6, -3, -3};

}  // namespace tessoral
