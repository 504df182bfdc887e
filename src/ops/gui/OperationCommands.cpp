// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/gui/OperationCommands.h"

#include <new>

namespace tessoral {

namespace {

const char* const kNoMemory = "There is not enough memory for this operation.";

}  // namespace

void RunOperationCommand(CommandContext& context, const OperationRow& row) {
    Document& doc = context.Doc();
    const auto known = doc.OperationSettings.find(row.name);
    Params values = known != doc.OperationSettings.end() ? known->second : DefaultParams(row);
    if (!row.params.empty()) {
        // A row that splits the levels shows the image with the pixels above
        // its level overlaid. A row with a table of levels has the image
        // painted through the table (only what is visible, the image itself
        // unchanged) and the table drawn on the histogram with the histogram
        // it would give. Any other row is run on a copy of the image, painted
        // in its place.
        DibImage preview;
        const auto show = [&](const Params& shown) {
            if (row.check && !row.check(shown).empty()) return;
            try {
                int marked = -1;
                if (row.overlayAbove) {
                    marked = row.overlayAbove(doc.DibImage, shown);
                    context.ShowOverlay(marked);
                }
                if (row.levels) {
                    const LevelTable table = row.levels(doc.DibImage, shown);
                    if (!row.overlayAbove) context.ShowLevels(&table);
                    context.ShowTransfer(&table, marked);
                } else if (!row.overlayAbove && CopyImage(doc.DibImage, preview)) {
                    row.run(preview, shown);
                    context.ShowPreview(&preview);
                }
            } catch (const std::bad_alloc&) {
                return;
            } catch (const OperationRefused&) {
                // No result for these values: the image is shown as it is.
                context.ShowPreview(nullptr);
                context.ShowLevels(nullptr);
                context.ClearOverlay();
                context.ShowTransfer(nullptr, -1);
                return;
            }
        };
        const int answer = context.Dialogs().Parameters(context.Owner(), row, values, show);
        context.ShowPreview(nullptr);
        context.ShowLevels(nullptr);
        context.ClearOverlay();
        context.ShowTransfer(nullptr, -1);
        if (answer != ID_OK) return;
        if (row.check) {
            const std::string problem = row.check(values);
            if (!problem.empty()) {
                context.MessageBox(problem, "Problem", MB_OK_STOP);
                return;
            }
        }
        doc.OperationSettings[row.name] = values;
    }
    if (row.changesPixels) {
        ApplyAsStep(context, row, values);
        return;
    }
    try {
        row.run(doc.DibImage, values);
    } catch (const std::bad_alloc&) {
        context.MessageBox(kNoMemory, "Problem", MB_OK_STOP);
        return;
    } catch (const OperationRefused& refused) {
        context.MessageBox(refused.what(), "Problem", MB_OK_STOP);
        return;
    }
    context.InvalidateView();
}

bool ApplyAsStep(CommandContext& context, const OperationRow& row, const Params& values) {
    try {
        context.Doc().Apply(
            row.stepName,
            [&](DibImage& image) {
                row.run(image, values);
                return true;
            },
            StepCommand{ToolText(row, values)});
    } catch (const std::bad_alloc&) {
        context.MessageBox(kNoMemory, "Problem", MB_OK_STOP);
        return false;
    } catch (const OperationRefused& refused) {
        context.MessageBox(refused.what(), "Problem", MB_OK_STOP);
        return false;
    }
    context.InvalidateView();
    return true;
}

}  // namespace tessoral
