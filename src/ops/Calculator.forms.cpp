// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator's vector form: the limited results (CalcMaps.h) in loops
// the compiler turns into whole vectors of the form's width.
#include "ops/CalcMaps.h"

namespace tessoral::calc::TESSORAL_FORM {

void Combine(const Rows& rows, int op) { LimitedRowsOf(rows, op); }

}  // namespace tessoral::calc::TESSORAL_FORM
