// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/gui/ImageView.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "view/Render.h"
#include "view/ViewModel.h"

namespace tessoral {

namespace {

int RealDisplayDepth(const QWidget* client) { return client != nullptr ? client->depth() : 32; }

DisplayDepthQuery& DepthQuery() {
    static DisplayDepthQuery query = &RealDisplayDepth;
    return query;
}

// Colours, over the update (in the same coordinates as DrawImageRegion's),
// the pixels of the 8-bit `image` whose value is above `level` in the
// overlay's colour; a reduced view colours each block by the share of its
// pixels above the level.
void DrawOverlay(QPainter& painter, const DibImage& image, const QRect& update, Scale zoom, int level) {
    const int w = image.Width;
    const int h = image.Height;
    const std::size_t rowLength = image.RowLength();
    if (image.BitsPerPixel() != 8 || w <= 0 || h <= 0 || image.Pixels.size() < rowLength * static_cast<std::size_t>(h))
        return;
    if (level >= 255) return;  // no pixel is above
    const QRect drawn(0, 0, static_cast<int>(DrawnExtent(w, zoom)), static_cast<int>(DrawnExtent(h, zoom)));
    const QRect logical = update & drawn;
    if (logical.isEmpty()) return;
    QImage mask(logical.size(), QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull()) return;
    const QColor colour = ImageView::OverlayColour();
    const auto tint = [&colour](std::int64_t above, std::int64_t of) {
        const int alpha = static_cast<int>((colour.alpha() * above + of / 2) / of);
        return qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), alpha));
    };
    const QRgb full = tint(1, 1);
    const auto rowFromTop = [&](int y) {
        return image.Pixels.data() + static_cast<std::size_t>(h - 1 - y) * rowLength;
    };
    for (int y = 0; y < logical.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(mask.scanLine(y));
        const int drawnY = logical.top() + y;
        if (!zoom.Reduces()) {
            const std::uint8_t* row = rowFromTop(drawnY / zoom.num);
            for (int x = 0; x < logical.width(); ++x) {
                out[x] = row[(logical.left() + x) / zoom.num] > level ? full : 0;
            }
            continue;
        }
        const int den = zoom.den;
        const int y0 = drawnY * den;
        const int y1 = std::min(y0 + den, h);
        for (int x = 0; x < logical.width(); ++x) {
            const int x0 = (logical.left() + x) * den;
            const int x1 = std::min(x0 + den, w);
            std::int64_t above = 0;
            for (int iy = y0; iy < y1; ++iy) {
                const std::uint8_t* row = rowFromTop(iy);
                for (int ix = x0; ix < x1; ++ix) above += row[ix] > level ? 1 : 0;
            }
            out[x] = above == 0 ? 0 : tint(above, static_cast<std::int64_t>(y1 - y0) * (x1 - x0));
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(logical.topLeft(), mask);
    painter.restore();
}

}  // namespace

void SetDisplayDepthQuery(DisplayDepthQuery query) { DepthQuery() = query != nullptr ? query : &RealDisplayDepth; }

int DisplayDepth(const QWidget* client) { return DepthQuery()(client); }

namespace {

void Draw(const DibImage& image, int w, int h, const PixelRect& area, const RenderStyle& style, std::uint32_t* out,
          std::size_t stride, ReducedCache* cache) {
    // The cache holds the plain levels: shown through a table, the image
    // is drawn straight.
    if (style.scale.den > 1 && style.levels == nullptr && cache != nullptr &&
        cache->Render(image, w, h, area, style.scale.den, out, stride))
        return;
    RenderImage(image, w, h, area, style, out, stride);
}

// Converts the update straight into the image the painter draws on, when
// it draws on one of 32-bit pixels in whole device pixels per logical
// pixel, with nothing between (no clip of its own, no opacity, no
// rotation). Returns false, having drawn nothing, otherwise.
bool DrawIntoTarget(QPainter& painter, const DibImage& image, const QRect& logical, Scale zoom, int w, int h,
                    ReducedCache* cache, const LevelTable* levels) {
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
    style.levels = levels;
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
                     ReducedCache* cache, const LevelTable* levels) {
    // Only what the held pixels cover is drawn.
    const int w = std::min<int>(width, image.Width);
    const int h = std::min<int>(height, image.Height);
    if (w <= 0 || h <= 0 || image.Pixels.size() < image.RowLength() * static_cast<std::size_t>(h)) return;
    const QRect drawn(0, 0, static_cast<int>(DrawnExtent(w, zoom)), static_cast<int>(DrawnExtent(h, zoom)));
    const QRect logical = update & drawn;
    if (logical.isEmpty()) return;
    if (DrawIntoTarget(painter, image, logical, zoom, w, h, cache, levels)) return;
    // Any other device: the update in logical pixels, then drawn unblended,
    // each logical pixel covering whole device pixels.
    RenderStyle style;
    if (!DeviceStyle(zoom, 1, &style)) return;
    style.levels = levels;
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


// ---------------------------------------------------------------- ImageView

ImageView::ImageView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, Background());
    pal.setColor(QPalette::Base, Background());
    viewport()->setPalette(pal);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);  // the erase in blue before each paint
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::StrongFocus);  // arrows and page keys scroll
    viewport()->setMouseTracking(true);  // the readout follows the pointer
    // The owner places the label; until then it has no parent.
    readout_ = new QLabel;
    readout_->setTextFormat(Qt::PlainText);
    // Whatever the text, the line that shows it keeps its size: a change of
    // the readout never resizes the window or the client area.
    readout_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    readout_->setText(QStringLiteral("zoom 1x"));
}

ImageView::~ImageView() {
    if (readout_ != nullptr && readout_->parent() == nullptr) delete readout_.data();
}

QColor ImageView::Background() { return QColor(0, 0, 255); }

QColor ImageView::OverlayColour() { return QColor(255, 0, 0, 128); }

// ---- The image

void ImageView::SetImage(const DibImage* image) { image_ = image; }

const DibImage* ImageView::Shown() const {
    if (image_ == nullptr) return nullptr;
    return preview_ != nullptr ? preview_ : image_;
}

QSize ImageView::ShownSize() const {
    const DibImage* shown = Shown();
    return shown != nullptr ? QSize(shown->Width, shown->Height) : QSize(0, 0);
}

void ImageView::ImageChanged(bool now) {
    reduced_.Clear();
    UpdateReadout();
    if (now) {
        viewport()->repaint();
    } else {
        viewport()->update();
    }
}

void ImageView::ImageOpened() {
    ResetZoom();
    reduced_.Clear();
    UpdateScrollRanges();
    UpdateReadout();
}

void ImageView::ShowPreview(const DibImage* preview) {
    const QSize before = ShownSize();
    preview_ = preview;
    previewReduced_.Clear();
    if (ShownSize() != before) UpdateScrollRanges();
    RepaintView();
}

void ImageView::ShowLevels(const LevelTable* table) {
    if (table == nullptr) {
        if (!levels_) return;
        levels_.reset();
    } else {
        levels_ = *table;
    }
    RepaintView();
}

void ImageView::ShowOverlay(int level) {
    overlay_ = std::clamp(level, -1, 255);
    RepaintView();
}

void ImageView::ClearOverlay() {
    if (overlay_ == kNoOverlay) return;
    overlay_ = kNoOverlay;
    RepaintView();
}

// ---- Scrolling

QPoint ImageView::ScrollPosition() const { return {horizontalScrollBar()->value(), verticalScrollBar()->value()}; }

void ImageView::UpdateScrollRanges() {
    const QSize client = viewport()->size();
    const QSize shown = ShownSize();
    rangesFor_ = shown;
    const ScrollGeometry g =
        ComputeScrollGeometry(shown.width(), shown.height(), zoom_.Current(), client.width(), client.height());
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    h->setRange(0, g.xRange);
    v->setRange(0, g.yRange);
    h->setSingleStep(1);
    v->setSingleStep(1);
    h->setPageStep(g.xPage);
    v->setPageStep(g.yPage);
    h->setValue(0);
    v->setValue(0);
}

void ImageView::FollowImageSize() {
    if (ShownSize() != rangesFor_) UpdateScrollRanges();
}

void ImageView::SizeChanged(int /*sizeType*/, int /*width*/, int /*height*/) {
    UpdateScrollRanges();
    RepaintView();
}

// ---- Zoom

void ImageView::ResetZoom() {
    const int before = zoom_.Step();
    zoom_ = ViewZoom{};
    if (zoom_.Step() != before) emit ZoomChanged();
}

void ImageView::ToggleZoom() {
    zoom_.Toggle();
    UpdateScrollRanges();
    RepaintView();
    emit ZoomChanged();
}

void ImageView::SetZoomStep(int step, QPoint anchor) {
    const int before = zoom_.Step();
    const Scale from = zoom_.Current();
    const QPoint scroll = ScrollPosition();
    zoom_.SetStep(step);
    const Scale to = zoom_.Current();
    // The new ranges first (the scroll bars they bring change the client
    // area), then the position that keeps the anchor's point in place.
    UpdateScrollRanges();
    // The scroll area shows or hides its bars for the new ranges in a
    // queued call; have it now, so the size event it brings (which returns
    // to the origin) comes before the position is set.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    h->setValue(static_cast<int>(ScrollAfterZoom(scroll.x(), anchor.x(), from, to, h->maximum())));
    v->setValue(static_cast<int>(ScrollAfterZoom(scroll.y(), anchor.y(), from, to, v->maximum())));
    RepaintView();
    if (zoom_.Step() != before) emit ZoomChanged();
}

void ImageView::ZoomAbout(int steps, QPoint anchor) {
    const int step = std::clamp(zoom_.Step() + steps, 0, kLastStep);
    if (step != zoom_.Step()) SetZoomStep(step, anchor);
}

void ImageView::ZoomIn() { ZoomAbout(1, viewport()->rect().center()); }

void ImageView::ZoomOut() { ZoomAbout(-1, viewport()->rect().center()); }

void ImageView::FitToWindow() {
    const int before = zoom_.Step();
    // The whole image fits, so no scroll bar takes room from the client area.
    const QSize room = maximumViewportSize();
    const QSize shown = ShownSize();
    zoom_.SetStep(FitStep(shown.width(), shown.height(), room.width(), room.height()));
    UpdateScrollRanges();
    RepaintView();
    if (zoom_.Step() != before) emit ZoomChanged();
}

// ---- Pixel readout

void ImageView::PointerMoved(QPoint pos) {
    pointer_ = pos;
    UpdateReadout();
}

void ImageView::PointerLeft() {
    pointer_.reset();
    UpdateReadout();
}

void ImageView::UpdateReadout() {
    const DibImage* shown = Shown();
    if (shown == nullptr || readout_ == nullptr) return;
    const DibImage& image = *shown;
    const Scale scale = zoom_.Current();
    std::string text;
    if (pointer_) {
        const QPoint drawn = *pointer_ + ScrollPosition();
        const std::int64_t x = ImageCoordinateAt(drawn.x(), scale);
        const std::int64_t y = ImageCoordinateAt(drawn.y(), scale);
        const int w = image.Width;
        const int h = image.Height;
        const bool held = image.Pixels.size() >= image.RowLength() * static_cast<std::size_t>(std::max(h, 0));
        // Only the drawn pixels: a reduced view's last block may be partial.
        const bool over = drawn.x() >= 0 && drawn.y() >= 0 && drawn.x() < DrawnExtent(w, scale) &&
                          drawn.y() < DrawnExtent(h, scale);
        if (held && over) {
            text = ReadoutText(image, static_cast<int>(std::min<std::int64_t>(x, w - 1)),
                               static_cast<int>(std::min<std::int64_t>(y, h - 1)), scale, Levels());
        }
    }
    if (text.empty()) text = ReadoutText(scale);
    const QString shownText = QString::fromStdString(text);
    if (readout_->text() != shownText) readout_->setText(shownText);
}

QLabel* ImageView::Readout() const { return readout_.data(); }

QString ImageView::ReadoutShown() const { return readout_ != nullptr ? readout_->text() : QString(); }

// ---- Painting

void ImageView::RepaintView() {
    UpdateReadout();
    viewport()->update();
}

void ImageView::RepaintInvalid() {
    // Widget updates are posted to the top-level window as one request.
    QCoreApplication::sendPostedEvents(window(), QEvent::UpdateRequest);
}

void ImageView::PaintClient(QPainter& painter, const QRect& update) {
    const DibImage* shown = Shown();
    if (shown == nullptr) {
        PaintTitle(painter);
        return;
    }
    if (!displayChecked_) {
        // Set first, so that a paint while the box is open does not warn again.
        displayChecked_ = true;
        if (DisplayDepth(viewport()) < 8) {
            // The box runs its own event loop; it opens once this paint has
            // ended, so that the loop never paints into a painter still open.
            QMetaObject::invokeMethod(this, [this] { emit FewColoursDisplay(); }, Qt::QueuedConnection);
        }
    }
    ReducedCache* cache = shown == preview_ ? &previewReduced_ : &reduced_;
    DrawImageRegion(painter, *shown, update, zoom_.Current(), shown->Width, shown->Height, cache, Levels());
    if (overlay_ != kNoOverlay) DrawOverlay(painter, *shown, update, zoom_.Current(), overlay_);
}

// ---- Events

void ImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QPoint pos = ScrollPosition();
    painter.translate(-pos);
    PaintClient(painter, event->rect().translated(pos));
}

bool ImageView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize: {
        const auto* resize = static_cast<QResizeEvent*>(event);
        SizeChanged(window()->isMinimized() ? 1 : 0, resize->size().width(), resize->size().height());
        break;
    }
    case QEvent::MouseMove:
        PointerMoved(static_cast<QMouseEvent*>(event)->position().toPoint());
        break;
    case QEvent::Leave:
        PointerLeft();
        break;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier)) {
            wheelRemainder_ = 0;
            break;
        }
        // Ctrl+wheel zooms about the pointer, one step per notch (120
        // eighths of a degree), finer wheels adding up to a notch.
        wheelRemainder_ += wheel->angleDelta().y();
        const int steps = wheelRemainder_ / 120;
        wheelRemainder_ -= steps * 120;
        if (steps != 0 && image_ != nullptr) ZoomAbout(steps, wheel->position().toPoint());
        wheel->accept();
        return true;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ImageView::scrollContentsBy(int dx, int dy) {
    // Move what is already drawn and repaint only the uncovered part.
    viewport()->scroll(dx, dy);
    UpdateReadout();
}

}  // namespace tessoral
