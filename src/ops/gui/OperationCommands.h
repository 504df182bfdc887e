// SPDX-License-Identifier: GPL-3.0-or-later
// The handlers of the operations' commands (Process, Filter, Edge
// Detection): the generic flow that every row of the operations table runs
// through, and the commands whose flow is their own.
#pragma once

#include "platform/CommandContext.h"

namespace tessoral {

// The generic flow: a row with parameters first asks for them in the
// parameter dialog, starting from the values last confirmed, with a live
// preview of the row on a copy of the image (a row with overlayAbove: the
// image with the pixels above its level overlaid) and, for a row with a
// table of levels, its transfer curve on the histogram window; Cancel drops
// the preview and changes nothing. Then the row runs on the image as one
// undo step.
void RunOperationCommand(CommandContext& context, const OperationRow& row);

// Runs `row` with `values` on the image as one undo step that Copy as
// Command writes as the row's tool text, and repaints; false, having said
// why (no memory, no result for this image), when the image is unchanged.
bool ApplyAsStep(CommandContext& context, const OperationRow& row, const Params& values);

// Bitplane Slicing (the planes read from the file on disk), Gray Level
// Slicing (its template dialog until the entries pass) and Convert to Gray
// (ops/gui/PointCommands.cpp).
void AddPointFlows(OperationFlows& flows);
// The seven 3 x 3 filters, in the form the Textbook Filters setting asks
// (ops/gui/FilterCommands.cpp).
void AddFilterFlows(OperationFlows& flows);
// Crop, from the selection when there is one (ops/gui/RegionCommands.cpp).
void AddRegionFlows(OperationFlows& flows);

// Said when the file no longer holds an image whose planes can replace the
// pixels held.
extern const char* const kBitplaneFileChangedText;

}  // namespace tessoral
