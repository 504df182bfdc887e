// Dct8x8's vector form for the baseline instruction set (128-bit vectors).
#include "transforms/Dct8x8Blocks.h"

namespace tessoral::dct {

void TransformBaseline(std::uint8_t* pixels, const Basis& basis, int first, int end) {
    typedef float Float4 __attribute__((vector_size(16)));
    typedef std::int32_t Int4 __attribute__((vector_size(16)));
    TransformBlocks<Float4, Int4, 2, 2>(pixels, basis, first, end);
}

}  // namespace tessoral::dct
