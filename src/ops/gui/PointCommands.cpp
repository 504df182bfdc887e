// SPDX-License-Identifier: GPL-3.0-or-later
// The point-operation commands of the Process menu whose flow is their own:
// Bitplane Slicing and Gray Level Slicing with their template dialogs, and
// Convert to Gray.
#include <new>

#include "image/ImageFormats.h"
#include "ops/PointOps.h"
#include "ops/SliceFields.h"
#include "ops/gui/OperationCommands.h"
#include "operations/CommandIds.h"

namespace tessoral {

const char* const kBitplaneFileChangedText =
    "The file on disk no longer holds an 8-bit, 256-colour image of this size, so its bit planes cannot be shown. "
    "The image is left as it is.";

namespace {

void BitplaneSlicingCommand(CommandContext& context, const OperationRow& row) {
    Document& doc = context.Doc();
    if (context.Dialogs().Bitplane(context.Owner(), doc.BitplaneChoice) == ID_OK) {
        // The plane is always taken from the image as the file holds it: every
        // change since it was opened or saved is dropped. A file that cannot be
        // read leaves the pixels as they are, and those are masked instead.
        DibImage file;
        const bool read = LoadImageFile(file, doc.FileName);
        if (read && (!Classify(file).GrayImage || file.Width != doc.DibImage.Width ||
                     file.Height != doc.DibImage.Height)) {
            // The file now holds an image whose planes cannot stand for the
            // pixels held (after Convert to Gray of a colour file, say).
            context.MessageBox(kBitplaneFileChangedText, "Problem", MB_OK_STOP);
            context.InvalidateView();
            return;
        }
        std::uint16_t mask = 0;
        for (std::size_t k = 0; k < doc.BitplaneChoice.size(); ++k) {
            mask = static_cast<std::uint16_t>(mask + (128u >> k) * doc.BitplaneChoice[k]);
        }
        doc.PlaneMask = mask;
        Params values = DefaultParams(row);
        values.Set("mask", mask);
        doc.Apply(row.stepName, [&](DibImage& image) {
            if (read) {
                // The file's image takes the place of the pixels held; no copy.
                ImageState state;
                SwapImage(file, state);
                SwapImage(image, state);
            }
            // All eight planes selected: the file's pixels are the answer.
            row.run(image, values);
            return true;
        }, StepCommand{ToolText(row, values), read});
    }
    context.InvalidateView();
}

void GrayLevelSlicingCommand(CommandContext& context, const OperationRow& row) {
    Document& doc = context.Doc();
    for (;;) {
        if (context.Dialogs().GraySlice(context.Owner(), doc.SliceFields) != ID_OK) {
            context.InvalidateView();
            return;
        }
        const SliceTransfer& fields = doc.SliceFields;
        const SliceSettings settings = CheckSliceFields(fields[0], fields[1], fields[2], fields[3]);
        if (settings.check != SliceCheck::Ok) {
            // The message, then the dialog again, showing what was typed.
            context.MessageBox(SliceCheckText(settings.check), SliceCheckCaption(settings.check), MB_OK_STOP);
            continue;
        }
        Params values = DefaultParams(row);
        values.Set("start", settings.start);
        values.Set("end", settings.end);
        values.Set("inside", settings.inside);
        if (settings.outside == NoChangeLevel) {
            values.Unset("outside");
        } else {
            values.Set("outside", settings.outside);
        }
        doc.Apply(
            row.stepName,
            [&](DibImage& image) {
                row.run(image, values);
                return true;
            },
            StepCommand{ToolText(row, values)});
        context.InvalidateView();
        return;
    }
}

void ConvertToGrayCommand(CommandContext& context, const OperationRow& row) {
    const Params values = DefaultParams(row);
    try {
        context.Doc().Apply(
            row.stepName,
            [&](DibImage& image) {
                row.run(image, values);
                return true;
            },
            StepCommand{ToolText(row, values)});
    } catch (const std::bad_alloc&) {
        context.MessageBox("There is not enough memory to convert the image.", "Problem", MB_OK_STOP);
        return;
    }
    context.InvalidateView();
}

}  // namespace

void AddPointFlows(OperationFlows& flows) {
    flows[CM_BITPLANE] = BitplaneSlicingCommand;
    flows[CM_GRAYSLICE] = GrayLevelSlicingCommand;
    flows[CM_CONVERTGRAY] = ConvertToGrayCommand;
}

}  // namespace tessoral
