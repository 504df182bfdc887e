// SPDX-License-Identifier: GPL-3.0-or-later
// Point operations given as a table of 256 levels: the new value of every
// pixel is the table's entry at its old value. Most intensity transforms
// (quantization, thresholds, stretches, log and power laws) are such a
// table, computed once from their parameters. Plain C++, no Qt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "image/DibImage.h"
#include "ops/Histogram.h"

namespace tessoral {

using LevelTable = std::array<std::uint8_t, 256>;

// Every value v of the Width x Height pixels becomes table[v]; the bytes
// that fill a row stay. An image without pixels is left alone.
void MapLevels(DibImage& image, const LevelTable& table);

// The same as MapLevels(image, levels(counts)) with `counts` the counts of
// the image's pixel values (CountBytes over the Width x Height pixels), in
// one go: each thread maps the rows it counted, the last counted first, so
// that those still in its caches are read from there. `levels` is called
// once, on one of the threads, between the counting and the mapping; when
// it throws, no pixel has changed and the exception reaches the caller. An
// image without pixels is left alone, after `levels` of counts all 0.
void CountAndMapLevels(DibImage& image, const std::function<LevelTable(const LevelCounts&)>& levels);

// Gray-level quantization to `bits` bits (1 to 7): q = v >> (8 - bits), shown
// as q * 255 / (2^bits - 1) rounded half up, so that the 2^bits levels
// spread from 0 to 255.
LevelTable QuantizeLevels(int bits);

}  // namespace tessoral
