// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/gui/InfoCommands.h"

#include <QWidget>

#include "view/gui/HistogramWindow.h"
#include "view/gui/WindowPlacement.h"

namespace tessoral {

void AboutCommand(CommandContext& context) { context.Dialogs().About(context.Owner()); }

void ImageStatisticsCommand(CommandContext& context) {
    context.MessageBox(StatisticsText(context.Doc().DibImage), "Image Statistics", MB_OK_INFORMATION);
}

HistogramWindow* HistogramCommand(CommandContext& context, HistogramWindow* window) {
    if (window == nullptr) {
        QWidget* owner = context.Owner();
        window = new HistogramWindow(owner, context.Doc());
        window->resize(window->sizeHint());
        PlaceBeside(window, owner);
        context.ShareKeys(window);
    }
    window->Refresh();
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace tessoral
