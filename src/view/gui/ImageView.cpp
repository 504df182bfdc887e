#include "view/gui/ImageView.h"

#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QWidget>

#include <algorithm>

#include "app/TSLWindow.h"
#include "view/ViewModel.h"

namespace tessoral {

namespace {

int RealDisplayDepth(const QWidget* client) { return client != nullptr ? client->depth() : 32; }

DisplayDepthQuery& DepthQuery() {
    static DisplayDepthQuery query = &RealDisplayDepth;
    return query;
}

}  // namespace

void SetDisplayDepthQuery(DisplayDepthQuery query) { DepthQuery() = query != nullptr ? query : &RealDisplayDepth; }

int DisplayDepth(const QWidget* client) { return DepthQuery()(client); }

void DrawImageRegion(QPainter& painter, const DibImage& image, const QRect& update, int scale, int width, int height) {
    // Only what the held pixels cover is drawn.
    const int w = std::min<int>(width, image.Width);
    const int h = std::min<int>(height, image.Height);
    if (w <= 0 || h <= 0 || image.Pixels.size() < image.RowLength() * static_cast<std::size_t>(h)) return;
    const PixelRect source = VisibleSource({update.x(), update.y(), update.width(), update.height()}, scale, w, h);
    if (source.Empty()) return;
    QImage block(source.width, source.height, QImage::Format_RGB32);
    if (block.isNull()) return;
    ConvertToRgb32(image, source, reinterpret_cast<std::uint32_t*>(block.bits()),
                   static_cast<std::size_t>(block.bytesPerLine()) / 4);
    painter.save();
    // Each source pixel covers whole device pixels, whatever the device
    // pixel ratio: nearest neighbour, no smoothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawImage(QRect(source.x * scale, source.y * scale, source.width * scale, source.height * scale), block);
    painter.restore();
}

void TSLWindow::PaintClient(QPainter& painter, const QRect& update) {
    if (!ImageLoaded) {
        PaintTitle(painter);
        return;
    }
    if (!DisplayChecked) {
        // Set first, so that a paint while the box is open does not warn again.
        DisplayChecked = true;
        if (DisplayDepth(client_->viewport()) < 8) {
            // The box runs its own event loop; it opens once this paint has
            // ended, so that the loop never paints into a painter still open.
            QMetaObject::invokeMethod(
                this, [this] { MessageBox(kDisplayWarning, kDisplayWarningCaption, MB_OK_EXCLAMATION); },
                Qt::QueuedConnection);
        }
    }
    DrawImageRegion(painter, DibImage, update, Zoomed ? 2 : 1, ImageWidth, ImageHeight);
}

}  // namespace tessoral
