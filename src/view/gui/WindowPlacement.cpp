// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/gui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace tessoral {

// Opens a window beside its owner: PlaceBeside gathers the frames and the screen's free area, and
// BesidePosition does the arithmetic on plain rectangles. QRect's right and bottom are the last
// pixels inside, hence the ones added and taken away.
QPoint BesidePosition(const QRect& owner, const QSize& size, const QRect& screen, int gap) {
    int x = owner.right() + 1 + gap;
    if (x + size.width() - 1 > screen.right()) {
        const int left = owner.left() - gap - size.width();
        x = left >= screen.left() ? left : screen.right() + 1 - size.width();
    }
    // Applied last, so that a frame wider than the screen loses its right side, not its left.
    x = std::max(x, screen.left());
    int y = std::min(owner.top(), screen.bottom() + 1 - size.height());
    y = std::max(y, screen.top());
    return {x, y};
}

void PlaceBeside(QWidget* window, QWidget* owner) {
    const QRect frame = owner->frameGeometry();
    const QSize border = frame.size() - owner->geometry().size();
    QScreen* screen = owner->screen() != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        window->move(frame.right() + 9, frame.top());
        return;
    }
    window->move(BesidePosition(frame, window->size() + border, screen->availableGeometry()));
}

}  // namespace tessoral
