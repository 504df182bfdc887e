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
        // Each setting the dialog shows is run on a copy of the image and
        // painted in its place; the image itself is left alone. A row that
        // splits the levels shows the image with the pixels above its level
        // overlaid instead. A row with a table of levels has it drawn on the
        // histogram with the histogram it would give.
        DibImage preview;
        const auto show = [&](const Params& shown) {
            if (row.check && !row.check(shown).empty()) return;
            try {
                int marked = -1;
                if (row.overlayAbove) {
                    marked = row.overlayAbove(doc.DibImage, shown);
                    context.ShowOverlay(marked);
                } else if (CopyImage(doc.DibImage, preview)) {
                    row.run(preview, shown);
                    context.ShowPreview(&preview);
                }
                if (row.levels) {
                    const LevelTable table = row.levels(doc.DibImage, shown);
                    context.ShowTransfer(&table, marked);
                }
            } catch (const std::bad_alloc&) {
                return;
            } catch (const OperationRefused&) {
                // No result for these values: the image is shown as it is.
                context.ShowPreview(nullptr);
                context.ClearOverlay();
                context.ShowTransfer(nullptr, -1);
                return;
            }
        };
        const int answer = context.Dialogs().Parameters(context.Owner(), row, values, show);
        context.ShowPreview(nullptr);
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
    try {
        if (row.changesPixels) {
            doc.Apply(row.stepName, [&](DibImage& image) {
                row.run(image, values);
                return true;
            });
        } else {
            row.run(doc.DibImage, values);
        }
    } catch (const std::bad_alloc&) {
        context.MessageBox(kNoMemory, "Problem", MB_OK_STOP);
        return;
    } catch (const OperationRefused& refused) {
        context.MessageBox(refused.what(), "Problem", MB_OK_STOP);
        return;
    }
    context.InvalidateView();
}

}  // namespace tessoral
