// Dft8x8's vector form for AVX2, four blocks at a time. The build compiles
// this file alone for AVX2 (and at -O3); it is called only on processors
// that have AVX2.
#include "parallel/Cpu.h"

#if TESSORAL_X86
#include "transforms/Dft8x8Blocks.h"

namespace tessoral::dft8 {

void TransformAvx2(std::uint8_t* pixels, double c, double s, const transforms::SpectrumThresholds& levels,
                   int first, int end) {
    typedef double Double4 __attribute__((vector_size(32)));
    typedef std::uint64_t Bits4 __attribute__((vector_size(32)));
    TransformBlocks<Double4, Bits4>(pixels, c, s, levels, first, end);
}

void SquaresAvx2(const std::uint8_t* origin, double c, double s, double (*squares)[4]) {
    typedef double Double4 __attribute__((vector_size(32)));
    typedef std::uint64_t Bits4 __attribute__((vector_size(32)));
    BlockSquares<Double4, Bits4>(origin, c, s, squares);
}

}  // namespace tessoral::dft8
#endif
