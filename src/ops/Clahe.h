// SPDX-License-Identifier: GPL-3.0-or-later
// Contrast-limited adaptive histogram equalization: each of the tiles x
// tiles tiles of the image gets its own equalizing table of levels from its
// clipped histogram, and every pixel is mapped through the tables of the
// four tiles around it, weighted bilinearly by its distance to their
// centres. Plain C++, no Qt.
//
// The arithmetic is that of OpenCV's CLAHE for 8-bit images
// (createCLAHE(clip, (tiles, tiles)).apply), so that the bytes are the same:
//
// - Rows count from the top of the image. When the width or the height is
//   not a multiple of `tiles`, both are extended by tiles - (size % tiles)
//   pixels (`tiles` pixels, one more per tile, where the size divides) at
//   the right and the bottom, mirroring the image about its last column and
//   row without repeating them (a b c d | c b a), again and again where the
//   image is narrower than the extension (a b | a b a b); the tiles cut that
//   extended image into equal tiles of w x h pixels, and only the tables
//   read it.
// - The clip limit in pixels is max(floor(clip * w * h / 256), 1) for a clip
//   above 0, and none for 0. The counts above it are cut off; their sum E is
//   spread as floor(E / 256) on every level and one more on levels 0, s, 2s,
//   ... for the remaining E mod 256 = R counts, s = max(floor(256 / R), 1).
// - A tile's table is its cumulative count c(v) times the single-precision
//   factor 255 / (w * h), rounded to the nearest level (halves to even).
// - A pixel at column x lies at tx = x / w - 0.5 tiles (single precision,
//   with 1 / w rounded first); its left tile is floor(tx), its weight
//   a = tx - floor(tx), and tiles beyond the grid are the nearest ones; the
//   same for rows. Its value is ((L11 (1 - a) + L12 a) (1 - b) +
//   (L21 (1 - a) + L22 a) b) in single precision, rounded to the nearest
//   level (halves to even).
#pragma once

#include "image/DibImage.h"

namespace tessoral {

inline constexpr int kClaheMostTiles = 64;

// Equalizes the Width x Height pixels of `image` on a grid of `tiles` x
// `tiles` tiles (1 to kClaheMostTiles) with clip limit `clip` (0 or more; 0
// for no limit); the bytes that fill a row stay. Large images are worked on
// by bands of rows on several threads, and the mapping runs in the vector
// form in use (ClaheForms.h), with the same bytes as the plain loop. Throws
// std::bad_alloc, leaving the image as it was, when memory cannot be had.
void Clahe(DibImage& image, int tiles, double clip);

}  // namespace tessoral
