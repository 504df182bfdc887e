// SPDX-License-Identifier: GPL-3.0-or-later
// The three transform commands: the Yes/No question, the progress notice
// while the transform runs, and the transform's row as one undo step.
#pragma once

#include "platform/CommandContext.h"

namespace tessoral {

void AddTransformFlows(OperationFlows& flows);

}  // namespace tessoral
