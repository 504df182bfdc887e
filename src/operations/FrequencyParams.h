// SPDX-License-Identifier: GPL-3.0-or-later
// The frequency filter an ffilter row's values describe, for the row and for
// the program's drawing of its transfer function. Plain C++, no Qt.
#pragma once

#include "operations/Operations.h"
#include "transforms/Frequency.h"

namespace tessoral {

FrequencyFilter FrequencyFilterOf(const Params& values);

}  // namespace tessoral
