// SPDX-License-Identifier: GPL-3.0-or-later
// Crop: keeps a rectangle of the image, counted from its top-left pixel as
// the readout counts, on every kind of image held (1, 4, 8 and 24 bits per
// pixel). The header keeps its kind and fields (resolution, colours used),
// the colour table stays as it is; only the size and the pixels change.
#pragma once

#include <string>

#include "image/DibImage.h"

namespace tessoral {

struct CropRect {
    int x = 0;  // the left column kept
    int y = 0;  // the top row kept
    int w = 0;
    int h = 0;
    bool operator==(const CropRect&) const = default;
};

// Why `rect` cannot be cut from an image of `width` x `height` pixels, or
// empty when it can: it must have pixels and lie wholly inside.
std::string CropProblem(const CropRect& rect, int width, int height);

// Keeps the pixels of `rect`. Returns false, leaving the image as it was,
// when the rectangle does not lie inside the image (CropProblem), the image
// is not an uncompressed bitmap of 1, 4, 8 or 24 bits, or memory runs out.
bool CropImage(DibImage& image, const CropRect& rect);
// The same crop into `to`, `from` left alone; only the rectangle's pixels
// are read. False, with `to` as it was, where CropImage would be.
bool CropCopy(const DibImage& from, const CropRect& rect, DibImage& to);

}  // namespace tessoral
