// SPDX-License-Identifier: GPL-3.0-or-later
// The classic 3 x 3 filter: causal and in place, so results already written
// feed the pixels after them. The interior pixels of an image of at least
// 3 x 3 are rewritten; the outermost ring keeps its values. Plain C++, no Qt.
#pragma once

#include "image/DibImage.h"
#include "ops/Kernels.h"

namespace tessoral {

// Filters the interior pixels of `image` with the nine `weights` (Kernels.h).
void Convolve3x3(DibImage& image, const Kernel3x3& weights);

}  // namespace tessoral
