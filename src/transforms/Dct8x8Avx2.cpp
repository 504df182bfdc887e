// Dct8x8's vector form for AVX2. The build compiles this file alone for
// AVX2 (and at -O3), so that the sums stay in registers; it is called only
// on processors that have AVX2.
#include "parallel/Cpu.h"

#if TESSORAL_X86
#include "transforms/Dct8x8Blocks.h"

namespace tessoral::dct {

void TransformAvx2(std::uint8_t* pixels, const Basis& basis, int first, int end) {
    typedef float Float8 __attribute__((vector_size(32)));
    typedef std::int32_t Int8 __attribute__((vector_size(32)));
    TransformBlocks<Float8, Int8, 2, 4>(pixels, basis, first, end);
}

}  // namespace tessoral::dct
#endif
