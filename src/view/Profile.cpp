// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/Profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ops/Luma.h"
#include "view/ViewModel.h"

namespace tessoral {

// Reads the pixel values along a straight line and turns them into text. SampleProfile walks the
// line's longer extent and reads through ProfileValueAt, once per point for Nearest and four times
// when interpolating. ProfileText then writes the samples out through ProfileNumber. No state is
// kept between calls.
int ProfileValueAt(const DibImage& image, int x, int yFromTop) {
    if (image.BitsPerPixel() == 24) {
        const std::uint32_t c = DisplayedColour(image, x, yFromTop);
        return Luma(static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                    static_cast<std::uint8_t>(c));
    }
    return PixelIndex(image, x, yFromTop);
}

std::vector<ProfileSample> SampleProfile(const DibImage& image, ProfilePoint from, ProfilePoint to,
                                         ProfileSampling sampling) {
    std::vector<ProfileSample> samples;
    const int width = image.Width;
    const int height = image.Height;
    // An empty image yields no samples; past here the upper clamp bounds below cannot fall under
    // 0.
    if (width <= 0 || height <= 0) return samples;
    const long dx = static_cast<long>(to.x) - from.x;
    const long dy = static_cast<long>(to.y) - from.y;
    // From (0, 0) to (3, 4) this gives 4 steps and a length of 5, so five samples 1.25 apart.
    const long steps = std::max(std::labs(dx), std::labs(dy));
    const double length = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    samples.reserve(static_cast<std::size_t>(steps) + 1);
    // Clamping matters even with both ends inside: on the last column or row, the bilinear case
    // asks for x + 1 or y + 1.
    const auto at = [&](long x, long y) {
        return ProfileValueAt(image, static_cast<int>(std::clamp<long>(x, 0, width - 1)),
                              static_cast<int>(std::clamp<long>(y, 0, height - 1)));
    };
    for (long i = 0; i <= steps; ++i) {
        ProfileSample s;
        // A single point would divide by zero below; its distance stays 0.
        if (steps == 0) {
            s.value = at(from.x, from.y);
            samples.push_back(s);
            break;
        }
        // Each point from whole numbers, divided once: exact at whole pixels.
        const double px = static_cast<double>(static_cast<long>(from.x) * steps + dx * i) / static_cast<double>(steps);
        const double py = static_cast<double>(static_cast<long>(from.y) * steps + dy * i) / static_cast<double>(steps);
        s.distance = length * static_cast<double>(i) / static_cast<double>(steps);
        if (sampling == ProfileSampling::Nearest) {
            // Halves go to the larger coordinate whichever way the line runs: 2.5 reads pixel 3.
            s.value = at(static_cast<long>(std::floor(px + 0.5)), static_cast<long>(std::floor(py + 0.5)));
        } else {
            const double fx = std::floor(px);
            const double fy = std::floor(py);
            const long x = static_cast<long>(fx);
            const long y = static_cast<long>(fy);
            // The fractions weigh the right and lower neighbours: px = 2.25 takes 0.75 of column 2
            // and 0.25 of column 3.
            const double ax = px - fx;
            const double ay = py - fy;
            const double top = at(x, y) * (1 - ax) + at(x + 1, y) * ax;
            const double bottom = at(x, y + 1) * (1 - ax) + at(x + 1, y + 1) * ax;
            s.value = top * (1 - ay) + bottom * ay;
        }
        samples.push_back(s);
    }
    return samples;
}

std::string ProfileNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    // The point ended the loop above, so zeros before it survive: 10.000 becomes 10, not 1.
    if (s.back() == '.') s.pop_back();
    // A tiny negative such as -0.0001 is printed as -0.000 and stripped to -0.
    if (s == "-0") s = "0";
    return s;
}

std::string ProfileText(const std::vector<ProfileSample>& samples) {
    std::string text;
    // Twelve characters a line is only an estimate; longer lines make the string grow.
    text.reserve(samples.size() * 12);
    for (const ProfileSample& s : samples) text += ProfileNumber(s.distance) + " " + ProfileNumber(s.value) + "\n";
    return text;
}

}  // namespace tessoral
