// SPDX-License-Identifier: GPL-3.0-or-later
// Geometry: flipping, rotating by quarter turns and scaling, on every kind of
// image the program holds (1, 4 and 8 bits with a colour table, 24-bit
// colour). Coordinates count from the top-left pixel, as the readout does,
// whatever order the rows are stored in. Plain C++, no Qt.
//
// Flips, rotations and nearest scaling move pixels without changing them:
// a palette image keeps its bit depth and colour table. Bilinear and
// bicubic scaling compute new values, so they work on what the pixels show:
// the levels of an 8-bit identity-ramp gray image, each colour channel of a
// 24-bit image; a palette image (every other kind) is first expanded to its
// colours, and lands as an 8-bit gray image with the identity ramp when
// every colour of its table is a gray, else as 24-bit colour.
//
// Each function returns false, leaving the image as it was, when the image
// is not one it can work on (compressed, another bit depth, no pixels), and
// throws std::bad_alloc, leaving the image as it was, when memory runs out.
#pragma once

#include <cstdint>

#include "image/DibImage.h"

namespace tessoral {

enum class FlipAxis {
    Horizontal,  // left-right: column x goes to Width - 1 - x
    Vertical,    // top-bottom: row y goes to Height - 1 - y
};
bool Flip(DibImage& image, FlipAxis axis);

// `degrees` 90, 180 or 270, clockwise; 90 and 270 swap width and height.
bool Rotate(DibImage& image, int degrees);

enum class ScaleMethod {
    // Output pixel (x, y) takes source pixel floor((x + 1/2) W / w),
    // floor((y + 1/2) H / h): the source pixel under the output pixel's
    // centre, every pixel seen as a unit square.
    Nearest,
    // OpenCV resize's INTER_LINEAR and INTER_CUBIC (Keys' cubic with
    // a = -0.75) on the same pixel-centre convention: output pixel x samples
    // the source at (x + 1/2) W / w - 1/2, with the edge pixels repeated
    // beyond the image; coefficients in steps of 1/2048 and the sum rounded
    // half up from steps of 1/2048^2, bicubic results limited to 0 to 255.
    Bilinear,
    Bicubic,
};
// To `width` x `height` pixels (1 to 32767 each).
bool Scale(DibImage& image, int width, int height, ScaleMethod method);

}  // namespace tessoral
