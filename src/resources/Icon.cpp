// SPDX-License-Identifier: GPL-3.0-or-later
#include "resources/Icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tessoral {

// Paints the icon with QPainter at whatever size is asked for, and bundles seven such drawings
// into one QIcon. Shapes are fractions of the side, painted back to front.
QImage TessoralIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // A blue tile holding a gray ramp cut by a white wave: the program's
    // blue client area, a gray image and its title wave.
    const QRectF tile(s * 0.03, s * 0.03, s * 0.94, s * 0.94);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 255));
    p.drawRoundedRect(tile, s * 0.12, s * 0.12);
    const QRectF ramp(s * 0.16, s * 0.16, s * 0.68, s * 0.68);
    QLinearGradient gradient(ramp.topLeft(), ramp.bottomRight());
    gradient.setColorAt(0, QColor(16, 16, 16));
    gradient.setColorAt(1, QColor(240, 240, 240));
    p.setBrush(gradient);
    p.drawRect(ramp);
    QPainterPath wave;
    for (int i = 0; i <= 32; ++i) {
        const qreal x = ramp.left() + ramp.width() * i / 32.0;
        // One full cosine period over 33 points; y grows downwards, hence the minus. At size 100
        // the wave starts at 29.6, dips to 70.4 halfway and returns.
        const qreal y = ramp.center().y() - std::cos(i / 32.0 * 2 * M_PI) * ramp.height() * 0.3;
        if (i == 0) {
            wave.moveTo(x, y);
        } else {
            wave.lineTo(x, y);
        }
    }
    // Without this the path would be filled with the gradient brush still set.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 15), std::max<qreal>(1.0, s / 16)));
    p.drawPath(wave);
    return image;
}

QIcon TessoralIcon() {
    QIcon icon;
    // Each size is drawn afresh, not scaled, so the wave keeps its one-pixel minimum width.
    // QPixmap needs a running QGuiApplication.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(TessoralIconImage(size)));
    return icon;
}

}  // namespace tessoral
