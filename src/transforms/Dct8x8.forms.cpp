// SPDX-License-Identifier: GPL-3.0-or-later
// Dct8x8's vector form (Dct8x8Blocks.h): two neighbouring blocks in each
// pass, and as many frequencies u as keep the sums in registers (two with
// 128-bit vectors, four with 256-bit ones).
#include "transforms/Dct8x8Blocks.h"

namespace tessoral::dct::TESSORAL_FORM {

void Transform(std::uint8_t* pixels, const Basis& basis, int first, int end) {
    typedef float Floats __attribute__((vector_size(forms::kVectorBytes)));
    typedef std::int32_t Ints __attribute__((vector_size(forms::kVectorBytes)));
    TransformBlocks<Floats, Ints, 2, forms::kVectorBytes / 8>(pixels, basis, first, end);
}

}  // namespace tessoral::dct::TESSORAL_FORM
