// The handlers of the Process, Filter and Edge Detection commands. Each
// works on the document through the command context, as one undo step.
#pragma once

#include <array>
#include <cstdint>

#include "platform/CommandContext.h"

namespace tessoral {

void NegateCommand(CommandContext& context);
// Reads the planes from the file on disk: the dialog, then the file read
// again and masked, as one step.
void BitplaneSlicingCommand(CommandContext& context);
// The dialog until its entries pass the checks, then the slicing.
void GrayLevelSlicingCommand(CommandContext& context);
void ConvertToGrayCommand(CommandContext& context);
// One of the seven 3 x 3 filters, in its classic causal form or, with
// Textbook Filters on, in the textbook form.
void FilterCommand(CommandContext& context, const std::array<std::int8_t, 9>& weights, const char* stepName);

// Said when the file no longer holds an image whose planes can replace the
// pixels held.
extern const char* const kBitplaneFileChangedText;

}  // namespace tessoral
