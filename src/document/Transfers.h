// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer data of the two slicing dialogs, kept by the document from
// one use to the next.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tessoral {

// The bitplane dialog's transfer data: one word per radio button, "128"
// first; 1 selected, 0 not.
using BitplaneTransfer = std::array<std::uint16_t, 8>;
// The gray-level slicing dialog's four texts: range start, range end, level
// inside, level outside.
using SliceTransfer = std::array<std::string, 4>;

}  // namespace tessoral
