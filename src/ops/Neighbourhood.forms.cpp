// SPDX-License-Identifier: GPL-3.0-or-later
// The neighbourhood operations' band loops (NeighbourhoodLoops.h) compiled
// for one vector form: the same loops, the inner ones over a row turned into
// the form's vectors by the compiler, with the same bytes as the scalar form.
#include "ops/NeighbourhoodLoops.h"

namespace tessoral::hood::TESSORAL_FORM {

void MeanBand(const Band& band, int size) { MeanLoop(band, size); }

void GaussianBand(const Band& band, const float* weights, int size, GaussianFinish finish, void* context) {
    GaussianLoop(band, weights, size, finish, context);
}

void GaussianFixedBand(const Band& band, const std::int16_t* weights, int size, int bits) {
    GaussianFixedLoop(band, weights, size, bits);
}

void ExtremeBand(const Band& band, int size, bool maximum) {
    if (size == 3) {
        if (maximum) {
            Extreme3VectorLoop<true>(band);
        } else {
            Extreme3VectorLoop<false>(band);
        }
    } else if (maximum) {
        ExtremeLoop<true>(band, size);
    } else {
        ExtremeLoop<false>(band, size);
    }
}

void MedianBand(const Band& band, int size) {
    if (size == 3) {
        Median3SortedLoop(band);
    } else if (size == 5) {
        MedianNetworkLoop<5>(band);
    } else {
#if defined(__SSE2__)
        MedianVectorLoop(band, size);
#else
        MedianLoop(band, size);
#endif
    }
}

void GradientBand(const Band& band, Gradient gradient) { GradientLoop(band, gradient); }

}  // namespace tessoral::hood::TESSORAL_FORM
