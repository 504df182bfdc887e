// SPDX-License-Identifier: GPL-3.0-or-later
#include "transforms/gui/SubWindow.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include "platform/Fonts.h"

namespace tessoral {

const char* const SubWindow::kText = " Transformation under way.  Please Wait... ";

namespace {

// Liberation Mono (the same on every machine, platform/Fonts.h) at the
// largest pixel size, up to 13, at which the whole text fits the client
// area, drawn without antialiasing so that every text pixel is exactly the
// text colour or the cell colour.
QFont NoticeFont(const QSize& client) {
    QFont font = NamedFont(kFixedFamily);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setStyleHint(QFont::TypeWriter, QFont::NoAntialias);
    const QString text = QString::fromLatin1(SubWindow::kText);
    for (int size = 13; size >= 6; --size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        if (metrics.horizontalAdvance(text) <= client.width() && metrics.height() <= client.height()) break;
    }
    return font;
}

}  // namespace

SubWindow::SubWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    // A top-level window with a parent places itself in screen coordinates,
    // wherever the parent is, and stays above the parent.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kGeometry.size());
    move(kGeometry.topLeft());
    setFont(NoticeFont(ClientRect().size()));
}

SubWindow::~SubWindow() = default;

QRect SubWindow::ClientRect() const {
    return QRect(QPoint(0, 0), kGeometry.size()).adjusted(kBorder, kBorder, -kBorder, -kBorder);
}

QRect SubWindow::TextCells() const {
    const QFontMetrics metrics(font());
    const QRect cells(ClientRect().topLeft(),
                      QSize(metrics.horizontalAdvance(QString::fromLatin1(kText)), metrics.height()));
    return cells.intersected(ClientRect());
}

void SubWindow::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // The thin border.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    // The text with its top-left at the client's origin, on opaque green
    // cells; the rest of the client keeps the window background. Whatever
    // does not fit is clipped.
    const QRect client = ClientRect();
    painter.setClipRect(client);
    painter.fillRect(TextCells(), QColor(0, 255, 0));
    painter.setPen(QColor(0, 0, 255));
    const QFontMetrics metrics(font());
    painter.drawText(client.topLeft() + QPoint(0, metrics.ascent()), QString::fromLatin1(kText));
}

}  // namespace tessoral
