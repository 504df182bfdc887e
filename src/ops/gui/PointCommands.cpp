// The point-operation commands of the Process menu: Negate, Bitplane Slicing
// and Gray Level Slicing; and Convert to Gray.
#include "image/ImageFormats.h"
#include "ops/ConvertToGray.h"
#include "ops/SliceFields.h"
#include "ops/gui/OperationCommands.h"

namespace tessoral {

const char* const kBitplaneFileChangedText =
    "The file on disk no longer holds an 8-bit, 256-colour image of this size, so its bit planes cannot be shown. "
    "The image is left as it is.";

void NegateCommand(CommandContext& context) {
    context.Doc().Apply("Negate", [](DibImage& image) {
        image.Negate();
        return true;
    });
    context.InvalidateView();
}

void BitplaneSlicingCommand(CommandContext& context) {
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
        doc.Apply("Bitplane Slicing", [&](DibImage& image) {
            if (read) {
                ImageState state;
                if (!CaptureImage(file, state)) return false;
                SwapImage(image, state);
            }
            image.PlaneMask = mask;
            // All eight planes selected: the reloaded image is the answer.
            if (mask != 255) image.MaskBitplane();
            return true;
        });
    }
    context.InvalidateView();
}

void GrayLevelSlicingCommand(CommandContext& context) {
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
        doc.Apply("Gray Level Slicing", [&](DibImage& image) {
            image.SliceGrayLevels(settings.start, settings.end, settings.inside, settings.outside);
            return true;
        });
        context.InvalidateView();
        return;
    }
}

void ConvertToGrayCommand(CommandContext& context) {
    if (!context.Doc().Apply("Convert to Gray", [](DibImage& image) { return ConvertToGray(image); })) {
        context.MessageBox("There is not enough memory to convert the image.", "Problem", MB_OK_STOP);
        return;
    }
    context.InvalidateView();
}

}  // namespace tessoral
