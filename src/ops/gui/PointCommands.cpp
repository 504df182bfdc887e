// The point-operation commands of the Process menu: Negate, Bitplane Slicing
// and Gray Level Slicing.
#include "app/TSLWindow.h"
#include "ops/PointOps.h"
#include "ops/SliceFields.h"

namespace tessoral {

void TSLWindow::CmNegate() {
    Negate(DibImage);
    ImageModified = true;
    InvalidateClient();
}

void TSLWindow::CmBitplane() {
    if (Dialogs().Bitplane(this, BitplaneChoice) == ID_OK) {
        // The plane is always taken from the image as the file holds it: every
        // change since it was opened or saved is dropped. A file that cannot be
        // read leaves the pixels as they are, and those are masked instead.
        ReloadFromFile();
        if (!GrayImage) {
            // The file now holds an image the command is not offered for; the
            // pixels are the file's, so there is nothing to mask or to save.
            ImageModified = false;
            InvalidateClient();
            return;
        }
        std::uint16_t mask = 0;
        for (std::size_t k = 0; k < BitplaneChoice.size(); ++k) {
            mask = static_cast<std::uint16_t>(mask + (128u >> k) * BitplaneChoice[k]);
        }
        PlaneMask = mask;
        // All eight planes selected: the reloaded image is the answer.
        if (mask != 255) MaskBitplane(DibImage, mask);
        ImageModified = true;
    }
    InvalidateClient();
}

void TSLWindow::CmGraySlice() {
    for (;;) {
        if (Dialogs().GraySlice(this, SliceFields) != ID_OK) {
            InvalidateClient();
            return;
        }
        const SliceSettings settings =
            CheckSliceFields(SliceFields[0], SliceFields[1], SliceFields[2], SliceFields[3]);
        if (settings.check != SliceCheck::Ok) {
            // The message, then the dialog again, showing what was typed.
            MessageBox(SliceCheckText(settings.check), SliceCheckCaption(settings.check), MB_OK_STOP);
            continue;
        }
        SliceGrayLevels(DibImage, settings.start, settings.end, settings.inside, settings.outside);
        ImageModified = true;
        InvalidateClient();
        return;
    }
}

}  // namespace tessoral
