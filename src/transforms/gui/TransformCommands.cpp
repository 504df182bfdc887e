// SPDX-License-Identifier: GPL-3.0-or-later
// The three transform commands and the progress notice they put up while
// the transform runs.
#include "transforms/gui/TransformCommands.h"

#include <array>
#include <new>

#include "operations/CommandIds.h"

namespace tessoral {

namespace {

struct TransformQuestion {
    int id;
    const char* text;     // the confirmation, as the user reads it
    const char* caption;
};

constexpr std::array<TransformQuestion, 3> kQuestions{{
    {CM_DCT8X8, "Transformation may take some time.\nOK to Continue?.", "8x8 Discrete Cosine Transform"},
    {CM_DFT8X8, "Transformation take may some time.\nOK to Continue?.", "8x8 Discrete Fourier Transform"},
    {CM_DFT256, "Transformation may take a few minutes.\nOK to Continue?.", "256x256 Discrete Fourier Transform"},
}};

void TransformCommand(CommandContext& context, const OperationRow& row, const TransformQuestion& question) {
    if (context.MessageBox(question.text, question.caption, MB_YESNO_QUESTION) == ID_NO) return;

    context.ShowProgressNotice();
    const Params values = DefaultParams(row);
    try {
        context.Doc().Apply(row.stepName, [&](DibImage& image) {
            context.RunUnderNotice(row.command, [&] { row.run(image, values); });
            context.CloseProgressNotice();
            return true;
        }, StepCommand{ToolText(row, values)});
    } catch (const std::bad_alloc&) {
        // The transforms obtain all their working storage before they touch a
        // pixel, so the image is as it was: take the notice down and say why.
        context.CloseProgressNotice();
        context.MessageBox("There is not enough memory for this transformation.", "Problem", MB_OK_STOP);
        return;
    }
    context.InvalidateView();
}

}  // namespace

void AddTransformFlows(OperationFlows& flows) {
    for (const TransformQuestion& question : kQuestions) {
        flows[question.id] = [&question](CommandContext& context, const OperationRow& row) {
            TransformCommand(context, row, question);
        };
    }
}

}  // namespace tessoral
