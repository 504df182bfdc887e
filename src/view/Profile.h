// SPDX-License-Identifier: GPL-3.0-or-later
// The line profile: the values of the image along a straight line between
// two pixels, one sample per pixel step (the longer of the line's two
// extents, plus one), taken at the nearest pixel or interpolated between
// the four around the point. Coordinates count from the top-left pixel, as
// the readout does. Plain C++, no Qt.
#pragma once

#include <string>
#include <vector>

#include "image/DibImage.h"

namespace tessoral {

enum class ProfileSampling { Nearest, Bilinear };

struct ProfilePoint {
    int x = 0;
    int y = 0;
    bool operator==(const ProfilePoint&) const = default;
};

struct ProfileSample {
    double distance = 0;  // from the first point, in pixels
    double value = 0;
};

// The value a profile reads at a pixel: the stored value of an image with a
// colour table (1, 4 and 8 bits, as the histogram's value channel), the luma
// of the colour for 24 bits.
int ProfileValueAt(const DibImage& image, int x, int yFromTop);

// The samples from `from` to `to`, both inside the image: max(|dx|, |dy|) + 1
// of them, evenly spaced, the first at `from` and the last at `to`. Nearest
// rounds each point to its pixel; bilinear weighs the four pixels around it
// (the edge pixels repeated beyond the image).
std::vector<ProfileSample> SampleProfile(const DibImage& image, ProfilePoint from, ProfilePoint to,
                                         ProfileSampling sampling);

// One "distance value" line per sample, each ending in a newline: numbers
// with at most three decimals, no trailing zeros ("0 12", "1.414 12.5").
std::string ProfileText(const std::vector<ProfileSample>& samples);
// A number as ProfileText writes it.
std::string ProfileNumber(double value);

}  // namespace tessoral
