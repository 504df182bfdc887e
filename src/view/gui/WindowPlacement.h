// SPDX-License-Identifier: GPL-3.0-or-later
// Where a modeless window of the program's own (the histogram) opens: beside
// the main window and wholly on the screen.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace tessoral {

// The top-left corner of a frame of `size` beside `owner` (a frame too) on a
// screen whose free area is `screen`: to the owner's right, `gap` away,
// where that leaves it wholly on the screen; else to its left; else as far
// right as the screen allows. Its top is the owner's, moved up as far as
// the screen's foot asks. A frame larger than the screen keeps its top-left
// corner on it.
QPoint BesidePosition(const QRect& owner, const QSize& size, const QRect& screen, int gap = 8);

// Moves `window`, a top-level window not shown yet at its first size, to
// BesidePosition of `owner` on `owner`'s screen; its frame is taken to be
// as thick as the owner's.
void PlaceBeside(QWidget* window, QWidget* owner);

}  // namespace tessoral
