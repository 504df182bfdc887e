// SPDX-License-Identifier: GPL-3.0-or-later
// Dft8x8's vector form (Dft8x8Blocks.h): one block in each lane, two blocks
// at a time in 128-bit vectors, four in 256-bit ones.
#include "transforms/Dft8x8Blocks.h"

namespace tessoral::dft8::TESSORAL_FORM {

namespace {
typedef double Doubles __attribute__((vector_size(forms::kVectorBytes)));
typedef std::uint64_t Bits __attribute__((vector_size(forms::kVectorBytes)));
constexpr int kLanes = forms::kVectorBytes / 8;
}  // namespace

int Lanes() { return kLanes; }

void Transform(std::uint8_t* pixels, double c, double s, const transforms::SpectrumThresholds& levels, int first,
               int end) {
    TransformBlocks<Doubles, Bits>(pixels, c, s, levels, first, end);
}

void Squares(const std::uint8_t* origin, double c, double s, double* squares) {
    BlockSquares<Doubles, Bits>(origin, c, s, reinterpret_cast<double (*)[kLanes]>(squares));
}

}  // namespace tessoral::dft8::TESSORAL_FORM
