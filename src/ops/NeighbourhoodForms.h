// SPDX-License-Identifier: GPL-3.0-or-later
// The band loops of the neighbourhood operations, shared by their entry
// points (Neighbourhood.cpp, which runs them as written for the scalar form)
// and their vector forms (Neighbourhood.forms.cpp, the same loops compiled
// once for each form).
#pragma once

#include <cstddef>
#include <cstdint>

#include "parallel/Forms.h"

namespace tessoral::hood {

// The unfiltered image as a window reads it, border rule applied: row y
// (from the top, -pad to height + pad - 1) and the column that column x
// reads.
struct Source {
    const std::uint8_t* const* rows = nullptr;  // rows[y + pad]
    const int* columns = nullptr;               // columns[x + pad]
    int width = 0;
    int height = 0;
    int pad = 0;
    const std::uint8_t* Row(int y) const { return rows[y + pad]; }
    int Column(int x) const { return columns[x + pad]; }
};

// What one band of output rows [y0, y1) needs: the source, the output rows
// (from the top) and its own scratch memory, as each loop says.
struct Band {
    Source source;
    std::uint8_t* const* out = nullptr;
    int y0 = 0;
    int y1 = 0;
    void* scratch = nullptr;
};

// The scratch bytes a band of `width` columns needs for a window of `size`.
std::size_t MeanScratch(int width, int size);
std::size_t GaussianScratch(int width, int size);
std::size_t ExtremeScratch(int width, int size);
std::size_t MedianScratch(int width, int size);
std::size_t GradientScratch(int width);

// What a Gaussian band in single precision does with each row of
// real-valued results: the width values, the unfiltered row and the output
// row.
using GaussianFinish = void (*)(void* context, const float* values, const std::uint8_t* unfiltered,
                                std::uint8_t* out);

enum class Gradient : int { SobelMagnitude, SobelX, SobelY, PrewittMagnitude, PrewittX, PrewittY };

TESSORAL_FORMS_DECLARE(
    void MeanBand(const Band& band, int size);
    void GaussianBand(const Band& band, const float* weights, int size, GaussianFinish finish, void* context);
    void GaussianFixedBand(const Band& band, const std::int16_t* weights, int size, int bits);
    void ExtremeBand(const Band& band, int size, bool maximum);
    void MedianBand(const Band& band, int size);
    void GradientBand(const Band& band, Gradient gradient);)

}  // namespace tessoral::hood
