// The three transform commands: the Yes/No question, the progress notice
// while the transform runs, and the transform as one undo step.
#pragma once

#include "platform/CommandContext.h"

namespace tessoral {

// Runs the transform of command `id` (CM_DCT8X8, CM_DFT8X8 or CM_DFT256).
void TransformCommand(CommandContext& context, int id);

}  // namespace tessoral
