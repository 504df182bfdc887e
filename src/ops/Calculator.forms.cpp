// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator's vector form: the limited results (CalcMaps.h) in loops
// the compiler turns into whole vectors of the form's width.
#include "ops/CalcMaps.h"

namespace tessoral::calc::TESSORAL_FORM {

void Combine(const Rows& rows, int op) { LimitedRowsOf(rows, op); }
void Stretch(const Rows& rows, int op, int from, std::uint32_t scale) { StretchRowsOf(rows, op, from, scale); }
void Extremes(const Rows& rows, int op, int* range) { ExtremesRowsOf(rows, op, range); }
void Rescale(const Rows& rows, int op, const std::int32_t* level, int lo) { RescaleRowsOf(rows, op, level, lo); }

}  // namespace tessoral::calc::TESSORAL_FORM
