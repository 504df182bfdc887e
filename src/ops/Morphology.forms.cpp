// SPDX-License-Identifier: GPL-3.0-or-later
// The vector form of morphology's row fold (MorphKernels.h).
#include "ops/MorphKernels.h"

namespace tessoral::morph::TESSORAL_FORM {

void FoldRow(std::uint8_t* acc, const std::uint8_t* row, std::size_t n, bool lowest) {
    FoldRowPlain(acc, row, n, lowest);
}

}  // namespace tessoral::morph::TESSORAL_FORM
