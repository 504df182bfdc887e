#include "view/gui/ImageView.h"

#include <QImage>
#include <QMetaObject>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "app/TSLWindow.h"
#include "view/Render.h"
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

namespace {

void Draw(const DibImage& image, int w, int h, const PixelRect& area, const RenderStyle& style, std::uint32_t* out,
          std::size_t stride, ReducedCache* cache) {
    if (style.scale.den > 1 && cache != nullptr && cache->Render(image, w, h, area, style.scale.den, out, stride)) return;
    RenderImage(image, w, h, area, style, out, stride);
}

// Converts the update straight into the image the painter draws on, when
// it draws on one of 32-bit pixels in whole device pixels per logical
// pixel, with nothing between (no clip of its own, no opacity, no
// rotation). Returns false, having drawn nothing, otherwise.
bool DrawIntoTarget(QPainter& painter, const DibImage& image, const QRect& logical, Scale zoom, int w, int h,
                    ReducedCache* cache) {
    QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster) return false;
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) return false;
    auto* target = static_cast<QImage*>(device);
    const QImage::Format format = target->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Writing into a shared image would detach it from the painter.
    if (!target->isDetached() || painter.hasClipping() || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || t.m11() < 1.0) return false;
    const int ratio = static_cast<int>(t.m11());
    if (ratio != t.m11() || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy())) return false;
    RenderStyle style;
    if (!DeviceStyle(zoom, ratio, &style)) return false;
    const QPoint origin(static_cast<int>(t.dx()), static_cast<int>(t.dy()));  // the image's top-left corner
    const QRect drawn(origin, QSize(static_cast<int>(DrawnExtent(w, style.scale)),
                                    static_cast<int>(DrawnExtent(h, style.scale))));
    const QRect wanted = QRect(origin + logical.topLeft() * ratio, logical.size() * ratio) & drawn & target->rect();
    if (wanted.isEmpty()) return true;
    // The system clip, where there is one, is what this paint may change.
    const QRegion system = engine->systemClip();
    const QRegion region = system.isEmpty() ? QRegion(wanted) : system.intersected(wanted);
    const std::size_t stride = static_cast<std::size_t>(target->bytesPerLine()) / 4;
    auto* bits = reinterpret_cast<std::uint32_t*>(target->bits());
    for (const QRect& part : region) {
        std::uint32_t* out = bits + static_cast<std::size_t>(part.y()) * stride + static_cast<std::size_t>(part.x());
        Draw(image, w, h, {part.x() - origin.x(), part.y() - origin.y(), part.width(), part.height()}, style, out,
             stride, cache);
    }
    return true;
}

}  // namespace

void DrawImageRegion(QPainter& painter, const DibImage& image, const QRect& update, Scale zoom, int width, int height,
                     ReducedCache* cache) {
    // Only what the held pixels cover is drawn.
    const int w = std::min<int>(width, image.Width);
    const int h = std::min<int>(height, image.Height);
    if (w <= 0 || h <= 0 || image.Pixels.size() < image.RowLength() * static_cast<std::size_t>(h)) return;
    const QRect drawn(0, 0, static_cast<int>(DrawnExtent(w, zoom)), static_cast<int>(DrawnExtent(h, zoom)));
    const QRect logical = update & drawn;
    if (logical.isEmpty()) return;
    if (DrawIntoTarget(painter, image, logical, zoom, w, h, cache)) return;
    // Any other device: the update in logical pixels, then drawn unblended,
    // each logical pixel covering whole device pixels.
    RenderStyle style;
    if (!DeviceStyle(zoom, 1, &style)) return;
    QImage block(logical.size(), QImage::Format_RGB32);
    if (block.isNull()) return;
    Draw(image, w, h, {logical.x(), logical.y(), logical.width(), logical.height()}, style,
         reinterpret_cast<std::uint32_t*>(block.bits()), static_cast<std::size_t>(block.bytesPerLine()) / 4, cache);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawImage(logical.topLeft(), block);
    painter.restore();
}

void TSLWindow::PaintClient(QPainter& painter, const QRect& update) {
    if (!doc_.ImageLoaded) {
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
    DrawImageRegion(painter, ShownImage(), update, Zoom.Current(), doc_.ImageWidth, doc_.ImageHeight,
                    preview_ != nullptr ? nullptr : &reduced_);
}

}  // namespace tessoral
