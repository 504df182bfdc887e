// SPDX-License-Identifier: GPL-3.0-or-later
// Crop: with a selection, the selection is what is kept, at once; without
// one, the generic flow asks for the rectangle.
#include <new>

#include "ops/gui/OperationCommands.h"

namespace tessoral {

namespace {

void CropCommand(CommandContext& context, const OperationRow& row) {
    const std::optional<PixelRect> selection = context.Selection();
    if (!selection) {
        RunOperationCommand(context, row);
        return;
    }
    Params values = DefaultParams(row);
    values.Set("x", selection->x);
    values.Set("y", selection->y);
    values.Set("w", selection->width);
    values.Set("h", selection->height);
    ApplyAsStep(context, row, values);
}

}  // namespace

void AddRegionFlows(OperationFlows& flows) {
    if (const OperationRow* crop = FindOperation("crop")) flows[crop->command] = CropCommand;
}

}  // namespace tessoral
