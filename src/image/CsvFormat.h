// SPDX-License-Identifier: GPL-3.0-or-later
// Pixel values as text: one row of the image per line, the levels 0 to 255
// separated by commas. Internal to the readers and writers of src/image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/Raster.h"

namespace tessoral {

// Whether the bytes begin as such a file: a digit, after an optional UTF-8
// byte-order mark and spaces or tabs. No other format read begins so.
bool LooksLikeCsv(const std::uint8_t* data, std::size_t size);

// Reads whole numbers 0 to 255, the same count on every line, into an
// 8-bit gray raster with the identity ramp. Spaces and tabs around a value,
// "\r\n" line ends and blank lines at the end are allowed; anything else is
// refused with the line and the column: a value that is not such a number
// (or is missing), a line of another length, an empty line inside, no
// values at all, more than 32767 lines or values on a line.
bool DecodeCsv(const std::uint8_t* data, std::size_t size, Raster& out, std::string* reason);

// The gray levels of `image`, top row first: its values when it is 8-bit
// with the identity ramp, else the luma of each pixel's colour as Convert
// to Gray gives it.
bool EncodeCsv(const DibImage& image, std::vector<std::uint8_t>& out, std::string* reason);

}  // namespace tessoral
