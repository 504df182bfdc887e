// SPDX-License-Identifier: GPL-3.0-or-later
// The vector forms of the PNG writer's adaptive row filter
// (PngFilter.forms.cpp, compiled once for each form), called from
// PngCodec.cpp, which keeps the plain loops.
#pragma once

#include <cstddef>
#include <cstdint>

#include "parallel/Forms.h"

namespace tessoral::pngfilter {

// The filter byte and filtered bytes of one row of n bytes into out[0 .. n],
// `prev` the row above (zeros for the first), `bpp` bytes to the pixel on
// the left: the filter of the five whose bytes, read as signed, have the
// least sum of magnitudes, the first such in the order None, Sub, Up,
// Average, Paeth.
TESSORAL_FORMS_DECLARE(void FilterAdaptive(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
                                           std::size_t bpp, std::uint8_t* out);)

}  // namespace tessoral::pngfilter
