// SPDX-License-Identifier: GPL-3.0-or-later
// The title screen: what the image view paints while it has no image.
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include <algorithm>

#include "platform/Fonts.h"
#include "view/gui/ImageView.h"
#include "view/ViewModel.h"

namespace tessoral {

QFont TitleFont() {
    // The Part's "Times New Roman" as its metric-compatible Liberation Serif,
    // the same family on every machine (platform/Fonts.h).
    QFont font = NamedFont(kSerifFamily);
    font.setItalic(true);
    font.setWeight(QFont::Normal);
    font.setStyleStrategy(QFont::NoAntialias);
    // The character cell (ascent plus descent) is 20 pixels high.
    int size = 20;
    for (; size > 1; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= 20) break;
    }
    // The average character width is 10 pixels.
    const int average = QFontMetrics(font).averageCharWidth();
    if (average > 0) font.setStretch(std::clamp((1000 + average / 2) / average, 1, 4000));
    return font;
}

void ImageView::PaintTitle(QPainter& painter) {
    UpdateScrollRanges();
    const QSize client = viewport()->size();
    const TitleGeometry g = ComputeTitleGeometry(client.width(), client.height());
    // 220 pixels wide or narrower: no wave, only the blue background.
    if (!g.hasFinal) return;

    painter.save();
    const QFont font = TitleFont();
    painter.setFont(font);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setBackgroundMode(Qt::TransparentMode);
    const int ascent = QFontMetrics(font, painter.device()).ascent();
    const QString text = QString::fromLatin1(kTitleText);
    const QPen outline(QColor(0, 0, 0), 1);
    const QPen yellow(QColor(255, 255, 15));
    painter.setBrush(QColor(255, 255, 255));
    for (const TitlePass& pass : g.passes) {
        const int i = pass.i;
        const int y = pass.y;
        const int j = 210 + i;
        // Ellipses inscribed in (left, top)-(right, bottom), right and bottom
        // excluded: 30 x 15 pixels, outline included.
        painter.setPen(outline);
        painter.drawEllipse(QRect(i - 15, y, 29, 14));
        painter.drawEllipse(QRect(j - 35, y, 29, 14));
        // The text's top-left corner at (i, y).
        painter.setPen(yellow);
        painter.drawText(QPoint(i, y + ascent), text);
    }
    painter.fillRect(QRect(g.strip.x, g.strip.y, g.strip.width, g.strip.height), Background());
    painter.setPen(QPen(QColor(255, 0, 0)));
    painter.drawText(QPoint(g.finalX, g.finalY + ascent), text);
    painter.restore();
}

}  // namespace tessoral
