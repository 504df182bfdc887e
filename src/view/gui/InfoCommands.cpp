// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/gui/InfoCommands.h"

#include <QWidget>

#include "ops/Crop.h"
#include "ops/Histogram.h"
#include "view/Selection.h"
#include "view/gui/HistogramWindow.h"
#include "view/gui/WindowPlacement.h"

namespace tessoral {

// Three menu commands act on what the CommandContext supplies: the document, the selection, the
// owner widget and the message boxes. Statistics are worked out on each call and shown as text,
// for the selection where it can be cropped and counted, else for the whole image. The histogram
// command stores no pointer itself: a null argument makes the window, and the caller gets it back
// for the next call.
void AboutCommand(CommandContext& context) { context.Dialogs().About(context.Owner()); }

void ImageStatisticsCommand(CommandContext& context) {
    const DibImage& image = context.Doc().DibImage;
    const std::optional<PixelRect> selection = context.Selection();
    DibImage part;
    ImageHistograms counts;
    // The order matters, as the selection is read only once it is known to exist. A crop or count
    // that fails gives the whole image's figures instead of an error.
    if (!selection || !CropCopy(image, {selection->x, selection->y, selection->width, selection->height}, part) ||
        !ComputeHistograms(part, counts)) {
        context.MessageBox(StatisticsText(image), "Image Statistics", MB_OK_INFORMATION);
        return;
    }
    // The selection's own figures: its size and depth, then its levels (the
    // pixel values with a colour table of 256, the luma otherwise, as the
    // histogram window first counts them).
    const char* channel = counts.DefaultChannel == HistogramChannel::Value ? "values" : "luma";
    const std::string text = SelectionText(*selection) + "\n" + StatisticsText(part) + "\n\nLevels (" + channel +
                             ") of the selection:\n" + FiguresText(Figures(counts.Of(counts.DefaultChannel)));
    context.MessageBox(text.substr(0, text.size() - 1), "Image Statistics", MB_OK_INFORMATION);
}

HistogramWindow* HistogramCommand(CommandContext& context, HistogramWindow* window) {
    if (window == nullptr) {
        QWidget* owner = context.Owner();
        window = new HistogramWindow(owner, context.Doc());
        window->resize(window->sizeHint());
        PlaceBeside(window, owner);
        context.ShareKeys(window);
    }
    // New and existing windows both pass here, so the command also brings an open window to the
    // front.
    window->Refresh();
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace tessoral
