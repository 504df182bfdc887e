// SPDX-License-Identifier: GPL-3.0-or-later
// The histogram of an image's levels and the figures drawn from it: pixel
// count, minimum, maximum, mean, standard deviation, median and the number
// of distinct levels. Plain C++, no Qt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/DibImage.h"

namespace tessoral {

using LevelCounts = std::array<std::uint64_t, 256>;

// Which level of a pixel is counted.
enum class HistogramChannel {
    Value,  // the stored pixel value: the gray level the operations work on (palette images only)
    Luma,   // the gray level of the pixel's colour, as Convert to Gray computes it
    Red,
    Green,
    Blue,
};

// Every channel of one image, from a single pass over its pixels.
struct ImageHistograms {
    // Palette images (1, 4 and 8 bits per pixel) have pixel values; 24-bit
    // images have only colours.
    bool HasValues = false;
    LevelCounts Value{};
    LevelCounts Luma{};
    LevelCounts Red{};
    LevelCounts Green{};
    LevelCounts Blue{};

    const LevelCounts& Of(HistogramChannel channel) const;
    // The channel shown first: the pixel values of an 8-bit, 256-colour
    // image, whose values are the levels every operation reads; the luma of
    // the colours for every other image.
    HistogramChannel DefaultChannel = HistogramChannel::Luma;
};

// Counts the bytes of `rows` rows of `width` bytes, `rowLength` bytes apart.
LevelCounts CountBytes(const std::uint8_t* data, std::size_t width, std::size_t rows, std::size_t rowLength);

// The lowest and highest byte of `rows` rows of `width` bytes, `rowLength`
// bytes apart (the first and last levels with a count in CountBytes);
// false, leaving both alone, when there are no bytes.
bool ByteRange(const std::uint8_t* data, std::size_t width, std::size_t rows, std::size_t rowLength, int& low,
               int& high);

// All channels of `image`. False, with every count 0, when the image holds
// no pixels of 1, 4, 8 or 24 bits. A pixel value beyond the colour table
// counts as black in the colour channels, as the view shows it.
bool ComputeHistograms(const DibImage& image, ImageHistograms& out);

struct HistogramFigures {
    std::uint64_t PixelCount = 0;
    int Minimum = 0;             // the lowest level with a pixel
    int Maximum = 0;             // the highest level with a pixel
    double Mean = 0;
    double StandardDeviation = 0;  // of the whole population (divided by the pixel count)
    double Median = 0;           // the middle level; the mean of the two middle ones for an even count
    int DistinctLevels = 0;      // levels with at least one pixel
};

// All figures are 0 when the counts are.
HistogramFigures Figures(const LevelCounts& counts);

// "127.5" for a median halfway between two levels, "127" otherwise.
std::string MedianText(double median);

// The figures as `name value` lines, each ending in a newline:
// pixels, minimum, maximum, mean, deviation, median, distinct.
std::string FiguresText(const HistogramFigures& figures);

}  // namespace tessoral
