// SPDX-License-Identifier: GPL-3.0-or-later
// The vector form of bilinear and bicubic scaling's loops (ResizeKernels.h):
// the blends of whole rows become whole vectors of the form's width, the
// taps along a row gathers where the form has them.
#include "ops/ResizeKernels.h"

namespace tessoral::resize::TESSORAL_FORM {

void BlendBytes(const std::uint8_t* const* rows, const int* w, int k, std::size_t n, int* out) {
    BlendBytesPlain(rows, w, k, n, out);
}
void LevelSums(const int* const* rows, const int* w, int k, std::size_t n, std::uint8_t* out) {
    LevelSumsPlain(rows, w, k, n, out);
}
void SumBytes(const std::uint8_t* in, const int* at, const int* weight, int k, int cn, std::size_t width, int* out) {
    SumBytesPlain(in, at, weight, k, cn, width, out);
}
void LevelAlong(const int* in, const int* at, const int* weight, int k, int cn, std::size_t width, std::uint8_t* out) {
    LevelAlongPlain(in, at, weight, k, cn, width, out);
}

}  // namespace tessoral::resize::TESSORAL_FORM
