// Dft8x8's vector form for the baseline instruction set: two blocks at a time.
#include "transforms/Dft8x8Blocks.h"

namespace tessoral::dft8 {

void TransformBaseline(std::uint8_t* pixels, double c, double s, const transforms::SpectrumThresholds& levels,
                   int first, int end) {
    typedef double Double2 __attribute__((vector_size(16)));
    typedef std::uint64_t Bits2 __attribute__((vector_size(16)));
    TransformBlocks<Double2, Bits2>(pixels, c, s, levels, first, end);
}

void SquaresBaseline(const std::uint8_t* origin, double c, double s, double (*squares)[2]) {
    typedef double Double2 __attribute__((vector_size(16)));
    typedef std::uint64_t Bits2 __attribute__((vector_size(16)));
    BlockSquares<Double2, Bits2>(origin, c, s, squares);
}

}  // namespace tessoral::dft8
