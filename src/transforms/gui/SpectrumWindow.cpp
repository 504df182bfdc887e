// SPDX-License-Identifier: GPL-3.0-or-later
#include "transforms/gui/SpectrumWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace tessoral {

// ------------------------------------------------------------ SpectrumView

SpectrumView::SpectrumView(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events only while a button is down, and Hovered would not
    // follow a free pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(160, 160);
}

void SpectrumView::SetLevels(const std::vector<std::uint8_t>& levels, std::size_t rows, std::size_t cols) {
    rows_ = rows;
    cols_ = cols;
    // With no samples or too few levels the image becomes null, and paintEvent then draws only the
    // background.
    if (rows == 0 || cols == 0 || levels.size() < rows * cols) {
        image_ = QImage();
    } else {
        image_ = QImage(static_cast<int>(cols), static_cast<int>(rows), QImage::Format_Grayscale8);
        // Copied row by row because QImage pads each scan line to a multiple of four bytes: 257
        // columns take 260 bytes.
        for (std::size_t r = 0; r < rows; ++r)
            std::copy_n(levels.data() + r * cols, cols, image_.scanLine(static_cast<int>(r)));
    }
    update();
}

// Keeps a copy, so the caller's set may change or go afterwards; null removes the marks.
void SpectrumView::SetNotches(const NotchSet* notches) {
    if (notches != nullptr) {
        notches_ = *notches;
    } else {
        notches_.reset();
    }
    update();
}

// The largest centred rectangle that keeps the spectrum's proportions. For 256 x 256 samples in a
// 600 x 400 widget the scale is min(2.34, 1.5625), which gives 400 x 400 at (100, 0). Each side is
// at least one pixel, so a very thin spectrum does not vanish.
QRect SpectrumView::Shown() const {
    if (rows_ == 0 || cols_ == 0) return {};
    const double scale = std::min(static_cast<double>(width()) / static_cast<double>(cols_),
                                  static_cast<double>(height()) / static_cast<double>(rows_));
    const int w = std::max(1, static_cast<int>(std::lround(static_cast<double>(cols_) * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(static_cast<double>(rows_) * scale)));
    return {(width() - w) / 2, (height() - h) / 2, w, h};
}

// Turns a widget position into an offset from the spectrum's centre, u down and v across. With 256
// rows shown 512 pixels high, 300 pixels below the top is row 150, so u = 22. Outside the picture
// it returns false and leaves u and v as they were.
bool SpectrumView::OffsetAt(const QPoint& at, long& u, long& v) const {
    const QRect shown = Shown();
    if (shown.isEmpty() || !shown.contains(at)) return false;
    const auto row = static_cast<long>((at.y() - shown.top()) * static_cast<double>(rows_) / shown.height());
    const auto col = static_cast<long>((at.x() - shown.left()) * static_cast<double>(cols_) / shown.width());
    // The index is clamped before the centre is subtracted, so for 256 rows u stays within -128 to
    // 127.
    u = std::clamp(row, 0L, static_cast<long>(rows_) - 1) - static_cast<long>(rows_ / 2);
    v = std::clamp(col, 0L, static_cast<long>(cols_) - 1) - static_cast<long>(cols_ / 2);
    return true;
}

// The reverse of OffsetAt, giving the middle of a sample's cell through the added 0.5: with 256
// rows at two pixels each, u = 22 lies (22 + 128 + 0.5) * 2 = 301 pixels below the top. The lower
// bound of 1 avoids a division by zero when there are no samples.
QPointF SpectrumView::PointOf(double u, double v) const {
    const QRect shown = Shown();
    const double sy = shown.height() / static_cast<double>(std::max<std::size_t>(rows_, 1));
    const double sx = shown.width() / static_cast<double>(std::max<std::size_t>(cols_, 1));
    return {shown.left() + (v + static_cast<double>(cols_ / 2) + 0.5) * sx,
            shown.top() + (u + static_cast<double>(rows_ / 2) + 0.5) * sy};
}

void SpectrumView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (image_.isNull()) return;
    const QRect shown = Shown();
    // Smoothing is used only when the picture is shrunk; enlarged, the samples stay sharp blocks.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, shown.width() < image_.width());
    painter.drawImage(shown, image_);
    if (!notches_) return;
    const double sx = shown.width() / static_cast<double>(cols_);
    const double sy = shown.height() / static_cast<double>(rows_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 60, 40), 1.5));
    painter.setBrush(QColor(255, 60, 40, 70));
    // The radius is drawn as at least half a sample, and each half axis below as at least two
    // pixels, so a notch of radius 0 can still be seen.
    const double r = std::max(notches_->radius, 0.5);
    for (const auto& [u, v] : notches_->points) {
        // The spectrum of a real image is symmetric about its centre, so each notch is drawn
        // together with its partner at (-u, -v).
        for (int sign : {1, -1}) {
            const QPointF c = PointOf(sign * u, sign * v);
            painter.drawEllipse(c, std::max(2.0, r * sx), std::max(2.0, r * sy));
        }
    }
}

void SpectrumView::mousePressEvent(QMouseEvent* event) {
    long u = 0, v = 0;
    // A press outside the picture, or with another button, leaves pressed_ unset, so no drag can
    // start from it.
    if (event->button() != Qt::LeftButton || !OffsetAt(event->position().toPoint(), u, v)) return;
    pressed_ = true;
    emit Pressed(u, v);
}

void SpectrumView::mouseMoveEvent(QMouseEvent* event) {
    long u = 0, v = 0;
    const bool inside = OffsetAt(event->position().toPoint(), u, v);
    // Sent outside the picture too, with inside false, so that a receiver can clear its readout.
    emit Hovered(u, v, inside);
    // The flag stays set while the pointer is outside, so a drag that leaves the picture and comes
    // back goes on.
    if (pressed_ && inside && (event->buttons() & Qt::LeftButton)) emit Dragged(u, v);
}

void SpectrumView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    emit Released();
}

// ------------------------------------------------------------ TransferPlot

TransferPlot::TransferPlot(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(120);
}

void TransferPlot::SetFilter(const FrequencyFilter* filter, double largest) {
    if (filter != nullptr) {
        filter_ = *filter;
    } else {
        filter_.reset();
    }
    // paintEvent divides by this value, and it is 0 for an empty spectrum.
    largest_ = std::max(largest, 1.0);
    update();
}

void TransferPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRect area = rect().adjusted(36, 8, -10, -20);
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(area);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, area.top() - 6, 32, 14), Qt::AlignRight, QStringLiteral("1"));
    painter.drawText(QRect(0, area.bottom() - 7, 32, 14), Qt::AlignRight, QStringLiteral("0"));
    painter.drawText(QRect(area.left(), area.bottom() + 2, area.width(), 16), Qt::AlignLeft, QStringLiteral("D = 0"));
    painter.drawText(QRect(area.left(), area.bottom() + 2, area.width(), 16), Qt::AlignRight,
                     QStringLiteral("%1").arg(largest_, 0, 'f', 0));
    if (!filter_) return;
    // D0 as a dashed line.
    const double x0 = area.left() + filter_->cutoff / largest_ * area.width();
    painter.setPen(QPen(QColor(220, 0, 0), 1, Qt::DashLine));
    // A cutoff beyond the largest distance would put the line to the right of the plot, so it is
    // left out. With a largest distance of 181 and an area 362 pixels wide, a cutoff of 32 lies 64
    // pixels from the left edge.
    if (x0 <= area.right()) painter.drawLine(QPointF(x0, area.top()), QPointF(x0, area.bottom()));
    painter.drawText(QRect(static_cast<int>(x0) + 3, area.top(), 80, 14), Qt::AlignLeft, QStringLiteral("D0"));
    QPainterPath curve;
    for (int x = 0; x <= area.width(); ++x) {
        // One point for each pixel column, with D running from 0 at the left edge to largest_ at
        // the right; the divisor is kept above 0 for a widget too narrow to have an area.
        const double d = largest_ * x / std::max(1, area.width());
        // The axis covers 0 to 1, so a gain above 1 is drawn along the top edge.
        const double h = std::clamp(TransferAt(*filter_, d), 0.0, 1.0);
        const QPointF at(area.left() + x, area.bottom() - h * area.height());
        if (x == 0) {
            curve.moveTo(at);
        } else {
            curve.lineTo(at);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 110, 230), 2));
    painter.drawPath(curve);
}

// ---------------------------------------------------------- SpectrumWindow

SpectrumWindow::SpectrumWindow(QWidget* owner, Document& document)
    : QWidget(owner, Qt::Window), document_(document) {
    setWindowTitle(QStringLiteral("Spectrum"));
    // SpectrumWindowOf finds the window by this name; with another one, each command would create
    // a new window.
    setObjectName(QStringLiteral("SpectrumWindow"));

    pad_ = new QComboBox(this);
    pad_->setObjectName(QStringLiteral("spectrumPad"));
    // The order of the entries must match the FrequencyPad values, because Pad() and SetPad() cast
    // between index and enumerator.
    pad_->addItems({QStringLiteral("none"), QStringLiteral("zero"), QStringLiteral("mirror")});
    pad_->setToolTip(QStringLiteral("none: the image's own size; zero, mirror: twice its size, padded"));
    brush_ = new QCheckBox(QStringLiteral("Notch &brush"), this);
    brush_->setObjectName(QStringLiteral("notchBrush"));
    brush_->setToolTip(QStringLiteral("Press and drag over the spectrum to mark frequencies to remove"));
    radius_ = new QDoubleSpinBox(this);
    radius_->setObjectName(QStringLiteral("notchRadius"));
    radius_->setRange(0, 4096);
    radius_->setDecimals(1);
    // Set before valueChanged is connected: that handler ends in Painted(), which needs
    // notchTimer_, and the timer is created further down.
    radius_->setValue(5);
    radius_->setToolTip(QStringLiteral("The radius of each notch, in frequency samples"));
    apply_ = new QPushButton(QStringLiteral("&Apply Notches"), this);
    apply_->setObjectName(QStringLiteral("applyNotches"));
    clear_ = new QPushButton(QStringLiteral("C&lear"), this);
    clear_->setObjectName(QStringLiteral("clearNotches"));
    asImage_ = new QPushButton(QStringLiteral("As &Image"), this);
    asImage_->setObjectName(QStringLiteral("spectrumAsImage"));
    asImage_->setToolTip(QStringLiteral("Make the spectrum shown the image, as one step that Undo takes back"));
    view_ = new SpectrumView(this);
    plot_ = new TransferPlot(this);
    plot_->hide();
    caption_ = new QLabel(this);
    pointer_ = new QLabel(this);
    pointer_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* controls = new QHBoxLayout;
    auto* padLabel = new QLabel(QStringLiteral("&Padding:"), this);
    padLabel->setBuddy(pad_);
    controls->addWidget(padLabel);
    controls->addWidget(pad_);
    controls->addSpacing(12);
    controls->addWidget(brush_);
    auto* radiusLabel = new QLabel(QStringLiteral("&Radius:"), this);
    radiusLabel->setBuddy(radius_);
    controls->addWidget(radiusLabel);
    controls->addWidget(radius_);
    controls->addWidget(apply_);
    controls->addWidget(clear_);
    controls->addStretch(1);
    controls->addWidget(asImage_);

    auto* below = new QHBoxLayout;
    below->addWidget(caption_);
    below->addStretch(1);
    below->addWidget(pointer_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(view_, 1);
    layout->addWidget(plot_);
    layout->addLayout(below);

    connect(pad_, &QComboBox::currentIndexChanged, this, [this] {
        // Marks are offsets on one grid and mean other frequencies on another: an offset of 10 is
        // 10/256 cycles per pixel on 256 samples but 10/512 on 512. They are therefore dropped
        // before the new grid is computed.
        ClearNotches();
        Refresh();
    });
    connect(radius_, &QDoubleSpinBox::valueChanged, this, [this](double r) {
        // The set has a single radius, so a change also resizes the notches already painted.
        notches_.radius = r;
        Painted();
    });
    connect(brush_, &QCheckBox::toggled, this, [this](bool on) {
        view_->setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
    });
    connect(apply_, &QPushButton::clicked, this, [this] {
        if (notches_.points.empty() || !ApplyNotches) return;
        notchTimer_->stop();
        // A copy is needed because ClearNotches() empties the set before the step is applied.
        // Clearing first means the refresh that follows the change of the image shows no old
        // marks.
        const NotchSet applied = notches_;
        ClearNotches();
        ApplyNotches(applied, Pad());
    });
    connect(clear_, &QPushButton::clicked, this, &SpectrumWindow::ClearNotches);
    connect(asImage_, &QPushButton::clicked, this, [this] {
        if (spectrum_.magnitude.empty() || !ApplySpectrum) return;
        ClearNotches();
        ApplySpectrum(Pad());
    });
    connect(view_, &SpectrumView::Pressed, this, [this](long u, long v) {
        if (BrushOn()) AddNotch(u, v);
    });
    connect(view_, &SpectrumView::Dragged, this, [this](long u, long v) {
        // A drag only extends marks that exist; lu and lv below read the last point, which an
        // empty set does not have.
        if (!BrushOn() || notches_.points.empty()) return;
        // Along a drag, a notch wherever the last one is half a radius away.
        const auto& [lu, lv] = notches_.points.back();
        const double gap = std::hypot(static_cast<double>(u - lu), static_cast<double>(v - lv));
        // With radius 5 the gap must reach 2.5: after (10, 10), the point (12, 11) at 2.24 is
        // skipped and (12, 12) at 2.83 is added. The lower bound of 1 keeps a small radius from
        // marking the same sample again and again.
        if (gap >= std::max(1.0, notches_.radius / 2)) AddNotch(u, v);
    });
    connect(view_, &SpectrumView::Hovered, this, &SpectrumWindow::ShowPointer);
    notchTimer_ = new QTimer(this);
    // Calling start() on a running timer begins the wait anew, so a quick run of marks ends in one
    // callback after the last of them.
    notchTimer_->setSingleShot(true);
    notchTimer_->setInterval(kNotchPreviewDelayMs);
    connect(notchTimer_, &QTimer::timeout, this, [this] {
        if (NotchesChanged) NotchesChanged(notches_, Pad());
    });
    // The spin box got its value before its signal was connected, so the radius is copied here
    // once by hand.
    notches_.radius = radius_->value();
    apply_->setEnabled(false);
    // Every change of the image, however it came; the notches painted
    // belong to the image they were painted on, not to one newly opened.
    listening_ = document_.Listen([this](DocumentEvent event) {
        if (event == DocumentEvent::Opened) ClearNotches();
        // Saving does not alter the pixels, so the spectrum computed before it still holds.
        if (event != DocumentEvent::Saved) Refresh();
    });
    ShowPointer(0, 0, false);
}

// The listener captures this window, so it must be removed before the window goes, and the
// document must still exist at that point.
SpectrumWindow::~SpectrumWindow() { document_.StopListening(listening_); }

FrequencyPad SpectrumWindow::Pad() const { return static_cast<FrequencyPad>(pad_->currentIndex()); }

void SpectrumWindow::SetPad(FrequencyPad pad) { pad_->setCurrentIndex(static_cast<int>(pad)); }

bool SpectrumWindow::BrushOn() const { return brush_->isChecked(); }
void SpectrumWindow::SetBrush(bool on) { brush_->setChecked(on); }
double SpectrumWindow::BrushRadius() const { return radius_->value(); }
void SpectrumWindow::SetBrushRadius(double radius) { radius_->setValue(radius); }

// Puts off the transform while the window is hidden; showEvent makes up for it through stale_.
void SpectrumWindow::Refresh() {
    stale_ = true;
    if (isVisible()) Recompute();
}

void SpectrumWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_) Recompute();
}

void SpectrumWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // When marks were present, clearing them starts the timer, and its callback with an empty set
    // takes the preview off the image.
    ClearNotches();
}

void SpectrumWindow::Recompute() {
    stale_ = false;
    // Emptied first, so that each way out below without a result leaves no spectrum of an earlier
    // image behind.
    spectrum_ = Spectrum{};
    const DibImage& image = document_.DibImage;
    tooLarge_ = false;
    if (document_.ImageLoaded && document_.GrayImage) {
        const auto [p, q] = TransformGrid(static_cast<std::size_t>(image.Height), static_cast<std::size_t>(image.Width), Pad());
        // The limit is tested on the padded grid and before any transform, so an image refused
        // with padding may still be shown without it.
        if (p * q > kLargestShown) {
            tooLarge_ = true;
            // Still needed here: it blanks the old picture, updates the buttons and sets the
            // caption that gives the reason.
            ShowLevels();
            return;
        }
        try {
            spectrum_ = ComputeSpectrum(image, Pad());
        } catch (const std::bad_alloc&) {
            spectrum_ = Spectrum{};
        } catch (const std::invalid_argument&) {
            spectrum_ = Spectrum{};
        }
    }
    ShowLevels();
}

// Brings view, plot, buttons and caption into line with the current state. It works from the
// stored spectrum without a new transform, so it can run for each mark and each change in a
// dialog.
void SpectrumWindow::ShowLevels() {
    const bool painted = !notches_.points.empty();
    // Painted notches take precedence over those of an open dialog; the two sets are never merged.
    const NotchSet* marked = painted ? &notches_ : dialogNotches_ ? &*dialogNotches_ : nullptr;
    if (spectrum_.magnitude.empty()) {
        shown_.clear();
    } else if (filter_ || marked != nullptr) {
        shown_ = FilteredSpectrumLevels(spectrum_, filter_ ? &*filter_ : nullptr, marked);
    } else {
        shown_ = SpectrumLevels(spectrum_);
    }
    view_->SetLevels(shown_, spectrum_.rows, spectrum_.cols);
    view_->SetNotches(marked);
    // The distance from the centre to the farthest corner, which becomes the right end of the
    // plot: 181.02 for 256 x 256.
    const double largest = std::hypot(static_cast<double>(spectrum_.rows / 2), static_cast<double>(spectrum_.cols / 2));
    plot_->SetFilter(filter_ ? &*filter_ : nullptr, largest);
    plot_->setVisible(filter_.has_value());
    apply_->setEnabled(painted);
    // Padding can make the spectrum larger than an image may be; it is then still shown, but
    // cannot be turned into an image.
    asImage_->setEnabled(!spectrum_.magnitude.empty() && spectrum_.rows <= static_cast<std::size_t>(kMaxDimension) &&
                         spectrum_.cols <= static_cast<std::size_t>(kMaxDimension));
    caption_->setText(CaptionText());
    // The pointer has not moved, but the level under it may have changed, so the readout is
    // written again for the remembered position.
    ShowPointer(hoveredU_, hoveredV_, hoveredInside_);
}

QString SpectrumWindow::CaptionText() const {
    // Tested first, because the spectrum is empty in this case too and the next test would give
    // another reason.
    if (tooLarge_) return QStringLiteral("Not shown: more than %1 frequencies (Padding none shows fewer)").arg(kLargestShown);
    if (spectrum_.magnitude.empty())
        return document_.ImageLoaded ? QStringLiteral("No spectrum: the image is not gray") : QStringLiteral("No image");
    QString text = QStringLiteral("%1 x %2, centre at row %3, column %4")
                       .arg(spectrum_.cols)
                       .arg(spectrum_.rows)
                       .arg(spectrum_.rows / 2)
                       .arg(spectrum_.cols / 2);
    if (filter_) text += QStringLiteral("; filtered, as the dialog's values give it");
    // Counts painted notches only; those of an open dialog are not mentioned.
    const std::size_t marks = notches_.points.size();
    if (marks == 1) text += QStringLiteral("; 1 notch");
    if (marks > 1) text += QStringLiteral("; %1 notches").arg(marks);
    return text;
}

void SpectrumWindow::ShowFilter(const FrequencyFilter* filter, FrequencyPad pad) {
    if (filter != nullptr) {
        filter_ = *filter;
        // Changing the padding runs the combo box's handler at once, which clears the painted
        // notches and refreshes. filter_ is set before that, so the refresh already uses the new
        // filter.
        if (pad != Pad()) SetPad(pad);
    } else {
        filter_.reset();
    }
    // A refresh that was put off is made up for here if the window is visible; otherwise the
    // stored spectrum only needs to be drawn with the new filter.
    if (stale_ && isVisible()) {
        Recompute();
    } else {
        ShowLevels();
    }
}

void SpectrumWindow::ShowDialogNotches(const NotchSet* notches, FrequencyPad pad) {
    if (notches != nullptr) {
        // Stored before the padding changes, for the same reason as in ShowFilter: the refresh
        // this sets off already reads it.
        dialogNotches_ = *notches;
        if (pad != Pad()) SetPad(pad);
    } else {
        dialogNotches_.reset();
    }
    if (stale_ && isVisible()) {
        Recompute();
    } else {
        ShowLevels();
    }
}

void SpectrumWindow::AddNotch(long u, long v) {
    notches_.points.emplace_back(static_cast<int>(u), static_cast<int>(v));
    Painted();
}

void SpectrumWindow::ClearNotches() {
    const bool had = !notches_.points.empty();
    notches_.points.clear();
    // Only a real removal redraws and starts the timer, so clearing an empty set causes no
    // needless preview.
    if (had) Painted();
}

void SpectrumWindow::Painted() {
    ShowLevels();
    // The image's preview waits for a drag to pause: the inverse transform
    // of a large image takes longer than the marks come.
    notchTimer_->start();
}

void SpectrumWindow::ShowPointer(long u, long v, bool inside) {
    // Remembered before any test, so ShowLevels can repeat the call after the spectrum has
    // changed.
    hoveredU_ = u;
    hoveredV_ = v;
    hoveredInside_ = inside;
    const long rows = static_cast<long>(spectrum_.rows), cols = static_cast<long>(spectrum_.cols);
    // A remembered offset may come from a larger grid: u = 200 fits 512 rows, but with 256 rows
    // 200 + 128 = 328 lies past the end. Without this test the lookup below would read outside
    // shown_.
    if (inside && (u + rows / 2 < 0 || u + rows / 2 >= rows || v + cols / 2 < 0 || v + cols / 2 >= cols)) inside = false;
    if (!inside || shown_.empty()) {
        pointer_->setText(QStringLiteral("u, v: -"));
        return;
    }
    const std::size_t row = static_cast<std::size_t>(u + static_cast<long>(spectrum_.rows / 2));
    const std::size_t col = static_cast<std::size_t>(v + static_cast<long>(spectrum_.cols / 2));
    // The levels are stored row by row: on a 256 x 256 spectrum u = 2, v = -3 is row 130, column
    // 125, and so index 130 * 256 + 125 = 33405.
    const int level = shown_[row * spectrum_.cols + col];
    pointer_->setText(QStringLiteral("u %1, v %2, D %3: level %4")
                          .arg(u)
                          .arg(v)
                          .arg(std::hypot(static_cast<double>(u), static_cast<double>(v)), 0, 'f', 1)
                          .arg(level));
}

QString SpectrumWindow::PointerText() const { return pointer_->text(); }

}  // namespace tessoral
