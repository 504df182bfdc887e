// SPDX-License-Identifier: GPL-3.0-or-later
// The gray level of a colour, as Convert to Gray and the histogram of a colour
// image compute it: round((299 R + 587 G + 114 B) / 1000), exact in integers.
#pragma once

#include <cstdint>

namespace tessoral {

constexpr std::uint8_t Luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>((299u * r + 587u * g + 114u * b + 500u) / 1000u);
}

static_assert(Luma(0, 0, 0) == 0 && Luma(255, 255, 255) == 255);
static_assert(Luma(255, 0, 0) == 76 && Luma(0, 255, 0) == 150 && Luma(0, 0, 255) == 29);

}  // namespace tessoral
