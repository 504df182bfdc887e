// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/gui/ImageView.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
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

// Shows a bitmap in a scroll area with zoom, preview, a before and after divider, a selection, a
// profile line and a pixel readout. Three kinds of coordinates meet here: viewport positions,
// drawn positions (viewport plus scroll) and image pixels, with the zoom scale between the last
// two. viewportEvent turns mouse events into drags that change the marks; paintEvent shifts the
// painter by the scroll position, so the drawing code works in drawn positions. Pixels go straight
// into the target where possible, else through a temporary block. A changed zoom or image size
// needs new scroll ranges, and setting them returns the view to its origin.
int RealDisplayDepth(const QWidget* client) { return client != nullptr ? client->depth() : 32; }

DisplayDepthQuery& DepthQuery() {
    // Made on the first call and handed out by reference, so that SetDisplayDepthQuery can replace
    // what DisplayDepth calls.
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
    // The loops below read one byte per pixel and go through whole rows, so other depths and pixel
    // data shorter than the image are turned away here.
    if (image.BitsPerPixel() != 8 || w <= 0 || h <= 0 || image.Pixels.size() < rowLength * static_cast<std::size_t>(h))
        return;
    if (level >= 255) return;  // no pixel is above
    const QRect drawn(0, 0, static_cast<int>(DrawnExtent(w, zoom)), static_cast<int>(DrawnExtent(h, zoom)));
    // The mask covers just this overlap, so its pixel (0, 0) stands for logical.topLeft().
    const QRect logical = update & drawn;
    if (logical.isEmpty()) return;
    QImage mask(logical.size(), QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull()) return;
    const QColor colour = ImageView::OverlayColour();
    const auto tint = [&colour](std::int64_t above, std::int64_t of) {
        // Adding of / 2 rounds to the nearest: with the overlay's alpha of 128, 1 pixel above out
        // of 4 gives (128 + 2) / 4 = 32. The mask's format wants the colours already multiplied by
        // that alpha.
        const int alpha = static_cast<int>((colour.alpha() * above + of / 2) / of);
        return qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), alpha));
    };
    const QRgb full = tint(1, 1);
    const auto rowFromTop = [&](int y) {
        // Rows are stored from the bottom up: in an image 100 high, the top row is stored row 99.
        return image.Pixels.data() + static_cast<std::size_t>(h - 1 - y) * rowLength;
    };
    for (int y = 0; y < logical.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(mask.scanLine(y));
        const int drawnY = logical.top() + y;
        if (!zoom.Reduces()) {
            const std::uint8_t* row = rowFromTop(drawnY / zoom.num);
            for (int x = 0; x < logical.width(); ++x) {
                // Enlarged, num drawn pixels share one image pixel: at 3x the drawn columns 6, 7
                // and 8 read image column 2.
                out[x] = row[(logical.left() + x) / zoom.num] > level ? full : 0;
            }
            continue;
        }
        const int den = zoom.den;
        const int y0 = drawnY * den;
        // The last block may be cut off by the image's edge: 10 columns at den 4 make blocks of 4,
        // 4 and 2. The share is taken of the pixels really in the block, so a cut block is not
        // tinted too weakly.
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
    // Smoothing could blur the edges of the tint where a logical pixel covers several device
    // pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(logical.topLeft(), mask);
    painter.restore();
}

}  // namespace

// Null brings the real query back, so the stored pointer can be called without a test.
void SetDisplayDepthQuery(DisplayDepthQuery query) { DepthQuery() = query != nullptr ? query : &RealDisplayDepth; }

int DisplayDepth(const QWidget* client) { return DepthQuery()(client); }

namespace {

// Renders area, given in drawn pixels at style.scale, to out. stride counts 32-bit pixels, not
// bytes. When the cache's Render returns false, the image is rendered directly instead.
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
    // Of the paint engines, the raster one draws into memory; its device must also be a QImage
    // before the cast below is allowed.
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
    // Types up to TxScale hold moving and scaling, but no rotation or shear. Equal factors of at
    // least 1 rule out mirroring and shrinking as well.
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || t.m11() < 1.0) return false;
    const int ratio = static_cast<int>(t.m11());
    // A ratio such as 1.5, or an origin between two device pixels, cannot be met by copying whole
    // pixels; the caller then lets the painter do the scaling.
    if (ratio != t.m11() || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy())) return false;
    RenderStyle style;
    // Zoom and device ratio become one scale, so on a screen with a ratio of 2 the image is
    // rendered in device pixels and not enlarged afterwards.
    if (!DeviceStyle(zoom, ratio, &style)) return false;
    style.levels = levels;
    const QPoint origin(static_cast<int>(t.dx()), static_cast<int>(t.dy()));  // the image's top-left corner
    const QRect drawn(origin, QSize(static_cast<int>(DrawnExtent(w, style.scale)),
                                    static_cast<int>(DrawnExtent(h, style.scale))));
    // From here on everything is in device pixels. With a ratio of 2, a view scrolled by 100 and
    // its viewport at the target's left edge, origin.x() is -200, and an update from logical
    // column 100 starts at device column 0.
    const QRect wanted = QRect(origin + logical.topLeft() * ratio, logical.size() * ratio) & drawn & target->rect();
    // Nothing to paint counts as done; false would send the caller on to the slower way for no
    // pixels.
    if (wanted.isEmpty()) return true;
    // The system clip, where there is one, is what this paint may change.
    const QRegion system = engine->systemClip();
    const QRegion region = system.isEmpty() ? QRegion(wanted) : system.intersected(wanted);
    const std::size_t stride = static_cast<std::size_t>(target->bytesPerLine()) / 4;
    auto* bits = reinterpret_cast<std::uint32_t*>(target->bits());
    for (const QRect& part : region) {
        std::uint32_t* out = bits + static_cast<std::size_t>(part.y()) * stride + static_cast<std::size_t>(part.x());
        // Taking origin away leads back to the position in the drawn image: with an origin of
        // -200, device column 0 is drawn column 200.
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
    // Pixel data too short for the rows asked for draws nothing, so that no read goes past its
    // end.
    if (w <= 0 || h <= 0 || image.Pixels.size() < image.RowLength() * static_cast<std::size_t>(h)) return;
    const QRect drawn(0, 0, static_cast<int>(DrawnExtent(w, zoom)), static_cast<int>(DrawnExtent(h, zoom)));
    const QRect logical = update & drawn;
    if (logical.isEmpty()) return;
    if (DrawIntoTarget(painter, image, logical, zoom, w, h, cache, levels)) return;
    // Any other device: the update in logical pixels, then drawn unblended,
    // each logical pixel covering whole device pixels.
    RenderStyle style;
    // The style is made for a ratio of 1 here, because the painter's own transform enlarges the
    // finished block.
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
    // Like readout_, this label and the next have no parent until someone places them; the
    // destructor relies on that.
    selectionLabel_ = new QLabel;
    selectionLabel_->setTextFormat(Qt::PlainText);
    compareLabel_ = new QLabel;
    compareLabel_->setTextFormat(Qt::PlainText);
}

ImageView::~ImageView() {
    // A Qt parent deletes its children, so a label that has been placed is left to its parent, and
    // one that never was is deleted here.
    if (readout_ != nullptr && readout_->parent() == nullptr) delete readout_.data();
    if (selectionLabel_ != nullptr && selectionLabel_->parent() == nullptr) delete selectionLabel_.data();
    if (compareLabel_ != nullptr && compareLabel_->parent() == nullptr) delete compareLabel_.data();
}

// ---- Selection, profile line and the compare view

double ImageView::ScaleFactor() const {
    const Scale s = zoom_.Current();
    return static_cast<double>(s.num) / s.den;
}

// Takes a viewport position and gives the nearest pixel of the image, so a drag that leaves the
// image goes on along its edge. PointerPixel is the one that tells whether the pointer is over the
// image at all.
PixelPoint ImageView::PixelAt(QPoint pos) const {
    const QPoint drawn = pos + ScrollPosition();
    const Scale scale = zoom_.Current();
    const QSize shown = ShownSize();
    const auto coordinate = [&](int v) {
        // Positions left of or above the image are passed on as -1 for ClampToImage to bring
        // inside. The cap below keeps the 64-bit coordinate within an int.
        if (v < 0) return -1;
        return static_cast<int>(std::min<std::int64_t>(ImageCoordinateAt(v, scale), kMaxDimension));
    };
    return ClampToImage({coordinate(drawn.x()), coordinate(drawn.y())}, shown.width(), shown.height());
}

std::optional<PixelPoint> ImageView::PointerPixel() const {
    if (!pointer_ || Shown() == nullptr) return std::nullopt;
    const QPoint drawn = *pointer_ + ScrollPosition();
    const QSize shown = ShownSize();
    const Scale scale = zoom_.Current();
    // Beside the image there is no pixel to report, so this tests the drawn extent first and does
    // not rely on PixelAt, which would clamp to the edge.
    if (drawn.x() < 0 || drawn.y() < 0 || drawn.x() >= DrawnExtent(shown.width(), scale) ||
        drawn.y() >= DrawnExtent(shown.height(), scale))
        return std::nullopt;
    return PixelAt(*pointer_);
}

QRegion ImageView::OutlineRegion(const std::optional<PixelRect>& rect) const {
    if (!rect) return {};
    const double s = ScaleFactor();
    const QPoint scroll = ScrollPosition();
    // Rounding outwards, down for left and top and up for right and bottom, keeps the whole
    // outline inside: at a quarter of the size, x 10 and width 5 give 2 and 4 where the exact
    // edges are 2.5 and 3.75.
    const int left = static_cast<int>(std::floor(rect->x * s)) - scroll.x();
    const int top = static_cast<int>(std::floor(rect->y * s)) - scroll.y();
    const int right = static_cast<int>(std::ceil((rect->x + rect->width) * s)) - scroll.x();
    const int bottom = static_cast<int>(std::ceil((rect->y + rect->height) * s)) - scroll.y();
    // Each edge becomes a strip seven pixels thick, three on either side of the computed line,
    // which leaves room for rounding in the painter.
    constexpr int kMargin = 3;
    // The four edges alone: the pixels inside are not drawn again.
    QRegion region;
    region += QRect(QPoint(left - kMargin, top - kMargin), QPoint(right + kMargin, top + kMargin));
    region += QRect(QPoint(left - kMargin, bottom - kMargin), QPoint(right + kMargin, bottom + kMargin));
    region += QRect(QPoint(left - kMargin, top - kMargin), QPoint(left + kMargin, bottom + kMargin));
    region += QRect(QPoint(right - kMargin, top - kMargin), QPoint(right + kMargin, bottom + kMargin));
    return region;
}

QRect ImageView::LineBounds(const std::optional<ProfileEnds>& line) const {
    if (!line) return {};
    const double s = ScaleFactor();
    const QPoint scroll = ScrollPosition();
    const auto at = [&](const PixelPoint& p) {
        // Half a pixel is added as in PaintMarks, so that the bounds lie around the line as it is
        // drawn.
        return QPoint(static_cast<int>((p.x + 0.5) * s), static_cast<int>((p.y + 0.5) * s)) - scroll;
    };
    // The line may run left or up, so its corners are put in order first. The margin of 4 takes in
    // the end boxes, which reach 2 pixels from the ends.
    return QRect(at(line->first), at(line->second)).normalized().adjusted(-4, -4, 4, 4);
}

void ImageView::SetSelection(const std::optional<PixelRect>& rect) {
    std::optional<PixelRect> kept = rect;
    if (kept) {
        const QSize shown = ShownSize();
        const PixelPoint a = ClampToImage({kept->x, kept->y}, shown.width(), shown.height());
        // The far corner is the last pixel inside, hence the minus 1: x 90 with width 20 in an
        // image 100 wide gives the corners 90 and 99.
        const PixelPoint b = ClampToImage({kept->x + kept->width - 1, kept->y + kept->height - 1}, shown.width(),
                                          shown.height());
        kept = DragRect(a, b, false, shown.width(), shown.height());
        if (kept->Empty()) kept.reset();
    }
    // Compared after clamping, so a drag that merely goes further beyond the edge neither repaints
    // nor emits.
    if (kept == selection_) return;
    // Has to come before selection_ changes: the old outline must be erased and the new one drawn.
    viewport()->update(OutlineRegion(selection_) + OutlineRegion(kept));
    selection_ = kept;
    ShowSelectionText();
    // True means the selection is final. During a drag this sends false for each change, and
    // MouseReleased sends the closing true.
    emit SelectionChanged(drag_ == Drag::None);
}

void ImageView::ShowSelectionText() {
    if (selectionLabel_ == nullptr) return;
    const QString text = selection_ ? QString::fromStdString(SelectionText(*selection_)) : QString();
    if (selectionLabel_->text() != text) selectionLabel_->setText(text);
}

QLabel* ImageView::SelectionLabel() const { return selectionLabel_.data(); }

QString ImageView::SelectionShown() const { return selectionLabel_ != nullptr ? selectionLabel_->text() : QString(); }

void ImageView::SetProfileLine(const std::optional<ProfileEnds>& line) {
    if (line == profileLine_) return;
    // The union of both bounds is repainted, so the old line goes as the new one appears.
    viewport()->update(LineBounds(profileLine_) | LineBounds(line));
    profileLine_ = line;
    emit ProfileChanged(drag_ == Drag::None);
}

void ImageView::ShowCompare(const DibImage* before) {
    // The pointer is kept and read at each paint, so the image must stay alive until another call
    // replaces it. Null ends the comparison.
    before_ = before;
    // What the cache holds was reduced from the image compared until now.
    beforeReduced_.Clear();
    ShowCompareText();
    RepaintView();
}

void ImageView::SetCompareText(const QString& before) {
    compareText_ = before;
    ShowCompareText();
}

void ImageView::ShowCompareText() {
    if (compareLabel_ == nullptr) return;
    QString text;
    if (before_ != nullptr && !compareText_.isEmpty()) {
        // The sides from left to right.
        const QString now = QStringLiteral("Now");
        // PaintClient picks the sides by the same flag, so the names always stand in the order of
        // the pictures.
        text = flipped_ ? now + QStringLiteral(" | ") + compareText_ : compareText_ + QStringLiteral(" | ") + now;
    }
    if (compareLabel_->text() != text) compareLabel_->setText(text);
}

QLabel* ImageView::CompareLabel() const { return compareLabel_.data(); }

QString ImageView::CompareShown() const { return compareLabel_ != nullptr ? compareLabel_->text() : QString(); }

void ImageView::SetDivider(double share) {
    share = std::clamp(share, 0.0, 1.0);
    if (share == divider_) return;
    // DividerX reads divider_, so the old position must be taken before the new share is stored.
    const int from = DividerX();
    divider_ = share;
    const int to = DividerX();
    if (before_ == nullptr) return;
    // Only the band the divider crossed changes.
    const int x = ScrollPosition().x();
    // With 400 drawn pixels, going from 0.5 to 0.6 moves the divider from 200 to 240; scrolled by
    // 50, viewport columns 148 to 192 are repainted. The 2 extra on either side cover the line
    // itself.
    viewport()->update(QRect(QPoint(std::min(from, to) - x - 2, 0),
                             QPoint(std::max(from, to) - x + 2, viewport()->height())));
}

void ImageView::FlipCompare() {
    flipped_ = !flipped_;
    ShowCompareText();
    if (before_ != nullptr) RepaintView();
}

int ImageView::DividerX() const {
    const QSize shown = ShownSize();
    const DibImage* before = before_;
    // The wider of the two images sets the range, so the divider can cross both. The result is a
    // drawn position, from which callers take the scroll position where they need a viewport one.
    const int width = std::max(shown.width(), before != nullptr ? static_cast<int>(before->Width) : 0);
    return static_cast<int>(std::lround(divider_ * static_cast<double>(DrawnExtent(width, zoom_.Current()))));
}

// Expects the painter to be shifted by the scroll position already. Pens of width 0 stay one
// device pixel thick under any transform.
void ImageView::PaintMarks(QPainter& painter) {
    const double s = ScaleFactor();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (before_ != nullptr) {
        const int x = DividerX();
        const int bottom = static_cast<int>(DrawnExtent(std::max<int>(ShownSize().height(), before_->Height), zoom_.Current()));
        // A white line with a black one beside it can be seen over light and dark pixels alike.
        painter.setPen(QPen(Qt::white, 0));
        painter.drawLine(x, 0, x, bottom);
        painter.setPen(QPen(Qt::black, 0));
        painter.drawLine(x + 1, 0, x + 1, bottom);
    }
    if (selection_) {
        // An outline one pixel thick reaches one pixel beyond its width, hence the minus 1: 5
        // pixels from column 10 at 2x start at 20 and end at 29, inside the selection.
        const QRectF r(selection_->x * s, selection_->y * s, selection_->width * s - 1, selection_->height * s - 1);
        painter.setPen(QPen(Qt::white, 0));
        painter.drawRect(r);
        // The dashes lie on the solid white outline, so white shows in their gaps.
        QPen dashes(Qt::black, 0, Qt::DashLine);
        painter.setPen(dashes);
        painter.drawRect(r);
    }
    if (profileLine_) {
        // The ends lie in the middle of their pixels: pixel 3 at 4x gives 14, not the corner at
        // 12.
        const QPointF a((profileLine_->first.x + 0.5) * s, (profileLine_->first.y + 0.5) * s);
        const QPointF b((profileLine_->second.x + 0.5) * s, (profileLine_->second.y + 0.5) * s);
        painter.setPen(QPen(QColor(255, 255, 0), 0));
        painter.drawLine(a, b);
        painter.setPen(QPen(QColor(255, 0, 255), 0));
        painter.drawRect(QRectF(a - QPointF(2, 2), QSizeF(4, 4)));
        painter.drawRect(QRectF(b - QPointF(2, 2), QSizeF(4, 4)));
    }
    painter.restore();
}

// Decides what the coming drag does, in this order: divider, profile line, the selection's inside
// or edges, new selection. True tells viewportEvent that the press is used up; false passes it on
// to the scroll area.
bool ImageView::MousePressed(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || Shown() == nullptr) return false;
    const QPoint pos = event->position().toPoint();
    const PixelPoint pixel = PixelAt(pos);
    // Selecting, moving and drawing a profile line all measure from this pixel, so it is set
    // before the kind of drag is known.
    dragAnchor_ = pixel;
    dragMoved_ = false;
    const QPoint drawn = pos + ScrollPosition();
    // The divider is tested first and can be gripped within 4 drawn pixels, so it can be taken
    // hold of even where it crosses a selection.
    if (before_ != nullptr && std::abs(drawn.x() - DividerX()) <= 4) {
        drag_ = Drag::Divider;
        return true;
    }
    // A press beside the image only clears the selection.
    const QSize shown = ShownSize();
    const bool overImage = drawn.x() >= 0 && drawn.y() >= 0 && drawn.x() < DrawnExtent(shown.width(), zoom_.Current()) &&
                           drawn.y() < DrawnExtent(shown.height(), zoom_.Current());
    if ((event->modifiers() & Qt::AltModifier) != 0 || profileTool_) {
        if (!overImage) return false;
        drag_ = Drag::Profile;
        // With drag_ set first, this announces a line that is not final yet. A plain click leaves
        // a line whose two ends are the same pixel.
        SetProfileLine(ProfileEnds{pixel, pixel});
        return true;
    }
    const unsigned part = selection_ ? HitSelection(*selection_, ScaleFactor(), drawn.x(), drawn.y()) : kOutside;
    if (part == kInside) {
        drag_ = Drag::Move;
        // Later moves start from this copy and the whole distance, not from the last position. A
        // selection held back at the image's edge thus returns to its place when the pointer does.
        dragFrom_ = *selection_;
    } else if (part != kOutside) {
        drag_ = Drag::Resize;
        dragFrom_ = *selection_;
        dragPart_ = part;
    } else {
        // A click outside clears the selection; a drag from the image makes a new one.
        ClearSelection();
        if (!overImage) return false;
        drag_ = Drag::Select;
    }
    return true;
}

bool ImageView::MouseMoved(QMouseEvent* event) {
    if (drag_ == Drag::None) {
        // The pointer's shape tells what a press would do.
        if (selection_ && Shown() != nullptr) {
            const QPoint drawn = event->position().toPoint() + ScrollPosition();
            const unsigned part = HitSelection(*selection_, ScaleFactor(), drawn.x(), drawn.y());
            Qt::CursorShape shape = Qt::ArrowCursor;
            // Corners are tested before single edges: a corner has two bits set and would
            // otherwise be taken for its left or right edge.
            if (part == kInside) shape = Qt::SizeAllCursor;
            else if (part == (kLeftEdge | kTopEdge) || part == (kRightEdge | kBottomEdge)) shape = Qt::SizeFDiagCursor;
            else if (part == (kRightEdge | kTopEdge) || part == (kLeftEdge | kBottomEdge)) shape = Qt::SizeBDiagCursor;
            else if ((part & (kLeftEdge | kRightEdge)) != 0) shape = Qt::SizeHorCursor;
            else if ((part & (kTopEdge | kBottomEdge)) != 0) shape = Qt::SizeVerCursor;
            viewport()->setCursor(shape);
        }
        // False lets the scroll area have the move as well, since nothing is being dragged.
        return false;
    }
    const QPoint pos = event->position().toPoint();
    const PixelPoint pixel = PixelAt(pos);
    // Once set, this stays set until the next press. A click without movement therefore selects
    // nothing, while a drag that returns to its first pixel can still select that single pixel.
    if (pixel != dragAnchor_) dragMoved_ = true;
    const QSize shown = ShownSize();
    const bool square = (event->modifiers() & Qt::ShiftModifier) != 0;
    switch (drag_) {
    case Drag::Select:
        if (dragMoved_) SetSelection(DragRect(dragAnchor_, pixel, square, shown.width(), shown.height()));
        break;
    case Drag::Move:
        // Grabbed at column 10 with the pointer now at 14, the selection goes 4 columns right of
        // where the drag found it.
        SetSelection(MoveSelection(dragFrom_, pixel.x - dragAnchor_.x, pixel.y - dragAnchor_.y, shown.width(),
                                   shown.height()));
        break;
    case Drag::Resize:
        SetSelection(ResizeSelection(dragFrom_, dragPart_, pixel, square, shown.width(), shown.height()));
        break;
    case Drag::Profile:
        SetProfileLine(ProfileEnds{dragAnchor_, pixel});
        break;
    case Drag::Divider: {
        const int width = std::max(shown.width(), before_ != nullptr ? static_cast<int>(before_->Width) : 0);
        const auto extent = static_cast<double>(DrawnExtent(width, zoom_.Current()));
        // An extent of 0 has no share to compute. Pointer positions beyond the ends are clamped by
        // SetDivider.
        if (extent > 0) SetDivider((pos.x() + ScrollPosition().x()) / extent);
        break;
    }
    case Drag::None:
        break;
    }
    return true;
}

bool ImageView::MouseReleased(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || drag_ == Drag::None) return false;
    const Drag ended = drag_;
    // Cleared before the signals go out, so a slot that sets a selection or line in reply is
    // treated as being outside a drag.
    drag_ = Drag::None;
    if (ended == Drag::Profile) emit ProfileChanged(true);
    if (ended == Drag::Select || ended == Drag::Move || ended == Drag::Resize) emit SelectionChanged(true);
    return true;
}

void ImageView::keyPressEvent(QKeyEvent* event) {
    // Each press removes one mark. With neither present the key goes on to the base class, as does
    // Escape with a modifier.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && (selection_ || profileLine_)) {
        // The selection first, then the profile line.
        if (selection_) ClearSelection();
        else SetProfileLine(std::nullopt);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && before_ != nullptr) {
        FlipCompare();
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

QColor ImageView::Background() { return QColor(0, 0, 255); }

QColor ImageView::OverlayColour() { return QColor(255, 0, 0, 128); }

// ---- The image

void ImageView::SetImage(const DibImage* image) { image_ = image; }

const DibImage* ImageView::Shown() const {
    if (image_ == nullptr) return nullptr;
    // A preview takes the place of the image everywhere in the view, but without an image it is
    // not shown either.
    return preview_ != nullptr ? preview_ : image_;
}

QSize ImageView::ShownSize() const {
    const DibImage* shown = Shown();
    return shown != nullptr ? QSize(shown->Width, shown->Height) : QSize(0, 0);
}

void ImageView::ImageChanged(bool now) {
    // The reduced blocks come from the pixels before the change and would go on being drawn in a
    // reduced view.
    reduced_.Clear();
    UpdateReadout();
    if (now) {
        // repaint draws before it returns, whereas update waits for the event loop and merges
        // several requests into one paint.
        viewport()->repaint();
    } else {
        viewport()->update();
    }
}

void ImageView::ImageOpened() {
    // The pixel belonged to the image shown until now and means nothing in the new one.
    lastPixel_.reset();
    ClearSelection();
    SetProfileLine(std::nullopt);
    // Must come before UpdateScrollRanges, which works out the ranges from the current scale.
    ResetZoom();
    reduced_.Clear();
    UpdateScrollRanges();
    UpdateReadout();
}

void ImageView::ShowPreview(const DibImage* preview) {
    const QSize before = ShownSize();
    // Only the pointer is kept, so the preview must live until it is replaced or null is passed.
    preview_ = preview;
    previewReduced_.Clear();
    // A preview of the same size keeps the scroll position, so the user's place is not lost while
    // it changes; another size returns to the origin.
    if (ShownSize() != before) UpdateScrollRanges();
    RepaintView();
}

void ImageView::ShowLevels(const LevelTable* table) {
    if (table == nullptr) {
        if (!levels_) return;
        levels_.reset();
    } else {
        // The table is copied, so the caller may change or drop its own afterwards.
        levels_ = *table;
    }
    RepaintView();
}

void ImageView::ShowOverlay(int level) {
    // At -1 every pixel is above the level and gets the colour; at 255 none is. kNoOverlay, set by
    // ClearOverlay, turns the overlay off.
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

// Works out ranges and pages from the shown size, the zoom and the client area, and goes back to
// the origin. A caller that wants to keep its place must read the position before and set it
// after, as SetZoomStep does.
void ImageView::UpdateScrollRanges() {
    const QSize client = viewport()->size();
    const QSize shown = ShownSize();
    // Remembered so that FollowImageSize can tell whether the ranges still fit the image.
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
    // Does nothing while the size is unchanged, so an edit that keeps the size also keeps the
    // scroll position and the marks.
    if (ShownSize() == rangesFor_) return;
    // Marks made on an image of another size no longer mean anything.
    ClearSelection();
    SetProfileLine(std::nullopt);
    UpdateScrollRanges();
}

void ImageView::SizeChanged(int /*sizeType*/, int /*width*/, int /*height*/) {
    // A new client area changes the ranges and pages, and the view starts again at the top left.
    UpdateScrollRanges();
    RepaintView();
}

// ---- Zoom

void ImageView::ResetZoom() {
    const int before = zoom_.Step();
    // The scroll ranges still belong to the old scale after this; the caller has to renew them, as
    // ImageOpened does.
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
    // Read now, because UpdateScrollRanges below sets both bars to 0.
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
    // The maximum is read after the queued layout has run, so the limit fits the client area as it
    // is now.
    h->setValue(static_cast<int>(ScrollAfterZoom(scroll.x(), anchor.x(), from, to, h->maximum())));
    v->setValue(static_cast<int>(ScrollAfterZoom(scroll.y(), anchor.y(), from, to, v->maximum())));
    RepaintView();
    if (zoom_.Step() != before) emit ZoomChanged();
}

void ImageView::ZoomAbout(int steps, QPoint anchor) {
    // At either end of the steps the clamped value equals the current one, and nothing is scrolled
    // or repainted.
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
    // The step is chosen for the area without scroll bars; the ranges are then computed for the
    // new scale.
    zoom_.SetStep(FitStep(shown.width(), shown.height(), room.width(), room.height()));
    UpdateScrollRanges();
    RepaintView();
    if (zoom_.Step() != before) emit ZoomChanged();
}

// ---- Pixel readout

void ImageView::PointerMoved(QPoint pos) {
    pointer_ = pos;
    // Beside the image lastPixel_ keeps its value, so it names the last pixel the pointer was
    // really over.
    if (const auto pixel = PointerPixel()) lastPixel_ = pixel;
    UpdateReadout();
}

void ImageView::PointerLeft() {
    // lastPixel_ is left as it is; opening an image is what clears it.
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
        // A negative height is taken as 0, since it would turn into a huge number as an unsigned
        // size.
        const bool held = image.Pixels.size() >= image.RowLength() * static_cast<std::size_t>(std::max(h, 0));
        // Only the drawn pixels: a reduced view's last block may be partial.
        const bool over = drawn.x() >= 0 && drawn.y() >= 0 && drawn.x() < DrawnExtent(w, scale) &&
                          drawn.y() < DrawnExtent(h, scale);
        if (held && over) {
            text = ReadoutText(image, static_cast<int>(std::min<std::int64_t>(x, w - 1)),
                               static_cast<int>(std::min<std::int64_t>(y, h - 1)), scale, Levels());
        }
    }
    // With no pointer, a pointer beside the image or too little pixel data, the readout shows the
    // zoom alone.
    if (text.empty()) text = ReadoutText(scale);
    const QString shownText = QString::fromStdString(text);
    // Called on every move and scroll, so an unchanged text is not set again and the label has no
    // needless work.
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
    // Checked at the first paint with an image, and once for each view.
    if (!displayChecked_) {
        // Set first, so that a paint while the box is open does not warn again.
        displayChecked_ = true;
        if (DisplayDepth(viewport()) < 8) {
            // The box runs its own event loop; it opens once this paint has
            // ended, so that the loop never paints into a painter still open.
            QMetaObject::invokeMethod(this, [this] { emit FewColoursDisplay(); }, Qt::QueuedConnection);
        }
    }
    // Image and preview have a cache each, so the image's reduced pixels are still there when the
    // preview ends.
    ReducedCache* cache = shown == preview_ ? &previewReduced_ : &reduced_;
    if (before_ != nullptr) {
        // The image before on one side of the divider, the image now on the other.
        const int x = DividerX();
        // The divider's own column x belongs to the right side, and the left side ends at x - 1.
        const QRect left = update & QRect(QPoint(update.left(), update.top()), QPoint(x - 1, update.bottom()));
        const QRect right = update & QRect(QPoint(x, update.top()), QPoint(update.right(), update.bottom()));
        const QRect beforeSide = flipped_ ? right : left;
        const QRect nowSide = flipped_ ? left : right;
        if (!beforeSide.isEmpty()) {
            // The two images may differ in size, so whatever a side's image does not cover is
            // blue.
            painter.fillRect(beforeSide, Background());
            DrawImageRegion(painter, *before_, beforeSide, zoom_.Current(), before_->Width, before_->Height,
                            &beforeReduced_, Levels());
        }
        if (!nowSide.isEmpty()) {
            painter.fillRect(nowSide, Background());
            DrawImageRegion(painter, *shown, nowSide, zoom_.Current(), shown->Width, shown->Height, cache, Levels());
            // The overlay goes on the present image alone, after its pixels; the side showing the
            // image before stays untinted.
            if (overlay_ != kNoOverlay) DrawOverlay(painter, *shown, nowSide, zoom_.Current(), overlay_);
        }
    } else {
        DrawImageRegion(painter, *shown, update, zoom_.Current(), shown->Width, shown->Height, cache, Levels());
        if (overlay_ != kNoOverlay) DrawOverlay(painter, *shown, update, zoom_.Current(), overlay_);
    }
    // Drawn last, so that neither image nor overlay covers the marks.
    PaintMarks(painter);
}

// ---- Events

void ImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QPoint pos = ScrollPosition();
    // The painter moves up and left by the scroll position while the update rectangle moves the
    // other way, which puts both in drawn positions.
    painter.translate(-pos);
    PaintClient(painter, event->rect().translated(pos));
}

// Returning true ends an event here; the cases that break go on to QAbstractScrollArea, which
// still needs resizes, unused presses and plain wheel turns.
bool ImageView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize: {
        const auto* resize = static_cast<QResizeEvent*>(event);
        SizeChanged(window()->isMinimized() ? 1 : 0, resize->size().width(), resize->size().height());
        break;
    }
    case QEvent::MouseMove:
        // The readout is brought up to date before the drag handling, which may return early.
        PointerMoved(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (MouseMoved(static_cast<QMouseEvent*>(event))) return true;
        break;
    case QEvent::MouseButtonPress:
        if (MousePressed(static_cast<QMouseEvent*>(event))) return true;
        break;
    case QEvent::MouseButtonRelease:
        if (MouseReleased(static_cast<QMouseEvent*>(event))) return true;
        break;
    case QEvent::Leave:
        PointerLeft();
        break;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier)) {
            // A turn without Ctrl drops the part of a notch gathered so far, so that it does not
            // count toward a later zoom.
            wheelRemainder_ = 0;
            break;
        }
        // Ctrl+wheel zooms about the pointer, one step per notch (120
        // eighths of a degree), finer wheels adding up to a notch.
        wheelRemainder_ += wheel->angleDelta().y();
        // Three turns of 50 make 0, 0 and then 150 / 120 = 1 step, with 30 kept for the next.
        // Division rounds toward zero, so turning the other way gathers in the same manner.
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
    // The pointer stands still, but scrolling has brought another pixel under it.
    UpdateReadout();
}

}  // namespace tessoral
