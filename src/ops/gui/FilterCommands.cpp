// SPDX-License-Identifier: GPL-3.0-or-later
// The Filter and Edge Detection commands: each runs its row of the
// operations table, the 3 x 3 filter, in its classic causal form or, with
// Textbook Filters on, in the textbook form, and keeps its nine weights as
// the last filter's.
#include <array>
#include <utility>

#include "ops/Kernels.h"
#include "ops/gui/OperationCommands.h"
#include "operations/CommandIds.h"

namespace tessoral {

namespace {

constexpr std::array<std::pair<int, const Kernel3x3*>, 7> kWeights{{
    {CM_LOWPASS, &kLowpass},
    {CM_HIGHPASS, &kHighpass},
    {CM_HIGHBOOST, &kHighBoost},
    {CM_VERTICAL, &kVertical},
    {CM_HORIZONTAL, &kHorizontal},
    {CM_SLOPEUP, &kSlopeUp},
    {CM_SLOPEDOWN, &kSlopeDown},
}};

void FilterCommand(CommandContext& context, const OperationRow& row, const Kernel3x3& weights) {
    Document& doc = context.Doc();
    Params values = DefaultParams(row);
    values.Set("form", std::string(context.TextbookFiltersOn() ? "textbook" : "classic"));
    // All nine entries, so that nothing of an earlier filter's weights remains.
    doc.Kernel = weights;
    doc.Apply(
        row.stepName,
        [&](DibImage& image) {
            row.run(image, values);
            return true;
        },
        StepCommand{ToolText(row, values)});
    context.InvalidateView();
}

}  // namespace

void AddFilterFlows(OperationFlows& flows) {
    for (const auto& [command, weights] : kWeights) {
        flows[command] = [w = weights](CommandContext& context, const OperationRow& row) {
            FilterCommand(context, row, *w);
        };
    }
}

}  // namespace tessoral
