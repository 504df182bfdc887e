// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/gui/InfoCommands.h"

#include <QWidget>

#include "view/gui/HistogramWindow.h"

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
        // Beside the main window, where the screen leaves room.
        const QRect frame = owner->frameGeometry();
        window->move(frame.right() + 8, frame.top());
    }
    window->Refresh();
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace tessoral
