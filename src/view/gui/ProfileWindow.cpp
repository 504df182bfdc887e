// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/gui/ProfileWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessoral {

// ---------------------------------------------------------------- ProfilePlot

ProfilePlot::ProfilePlot(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events only while a button is held, and hovering would show
    // nothing.
    setMouseTracking(true);
    // Tells Qt that paintEvent covers the whole widget, which its opening white fill does. Without
    // that fill, old pixels could stay on the screen.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Keeps the pointer, not a copy: the vector must outlive its use here, and a change to it needs
// another call. The hover is reset without emitting HoveredChanged, so the caller clears its own
// readout, as Resample does.
void ProfilePlot::SetSamples(const std::vector<ProfileSample>* samples) {
    samples_ = samples;
    hovered_ = -1;
    update();
}

QRect ProfilePlot::Area() const { return rect().adjusted(8, 8, -8, -8); }

// Turns the mapping of paintEvent's xOf round. In an area 101 pixels wide with samples up to
// distance 50, an x 20 pixels from the left edge lies at distance 10.
int ProfilePlot::SampleAt(int x) const {
    if (samples_ == nullptr || samples_->empty()) return -1;
    const QRect area = Area();
    if (x < area.left() || x > area.right()) return -1;
    const double length = samples_->back().distance;
    // With no length there is nothing to divide by, and every x in the area stands for the first
    // sample.
    if (length <= 0) return 0;
    const double along = (x - area.left()) * length / std::max(1, area.width() - 1);
    // The sample nearest the distance under x.
    const auto it = std::lower_bound(samples_->begin(), samples_->end(), along,
                                     [](const ProfileSample& s, double d) { return s.distance < d; });
    std::size_t i = static_cast<std::size_t>(it - samples_->begin());
    // The search gives the first sample at or beyond the distance. It steps back if that is the
    // end, tested first so that the end is not read, or if the sample before is nearer. With
    // samples at 0, 1 and 2, distance 1.3 gives sample 1, while the tie at 1.5 stays with 2.
    if (i == samples_->size() || (i > 0 && along - (*samples_)[i - 1].distance < (*samples_)[i].distance - along)) --i;
    return static_cast<int>(i);
}

void ProfilePlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRect area = Area();
    painter.setPen(QColor(200, 200, 200));
    for (const int level : {0, 64, 128, 192, 255}) {
        // QRect's bottom is its last row, so level 0 lies on it and level 255 exactly on the top
        // row.
        const int y = area.bottom() - level * (area.height() - 1) / 255;
        painter.drawLine(area.left(), y, area.right(), y);
    }
    // The level lines are already drawn, so a plot without samples still shows its grid.
    if (samples_ == nullptr || samples_->empty()) return;
    const double length = samples_->back().distance;
    const auto xOf = [&](double d) {
        // Samples that all lie at distance 0 are drawn in the middle, which also avoids a division
        // by zero.
        return length <= 0 ? area.left() + area.width() / 2.0 : area.left() + d * (area.width() - 1) / length;
    };
    const auto yOf = [&](double v) { return area.bottom() - v * (area.height() - 1) / 255.0; };
    painter.setPen(QPen(QColor(0, 0, 160), 1));
    if (samples_->size() > 2 * static_cast<std::size_t>(std::max(1, area.width()))) {
        // More samples than columns: each column draws the range of the
        // samples that fall in it, joined to the next.
        const int columns = area.width();
        // Both starting values lie outside 0 to 255, so the first sample in a column replaces
        // them, and a high still at -1 marks an empty column.
        std::vector<double> low(static_cast<std::size_t>(columns), 256), high(static_cast<std::size_t>(columns), -1);
        for (const ProfileSample& s : *samples_) {
            const auto c = static_cast<std::size_t>(
                std::clamp(static_cast<int>(xOf(s.distance)) - area.left(), 0, columns - 1));
            low[c] = std::min(low[c], s.value);
            high[c] = std::max(high[c], s.value);
        }
        double lastLow = -1, lastHigh = -1;
        for (int c = 0; c < columns; ++c) {
            const auto i = static_cast<std::size_t>(c);
            // The last filled column is remembered across empty ones, so the next stroke still
            // joins on to it.
            if (high[i] < 0) continue;
            double from = low[i], to = high[i];
            // Stretches the stroke to meet the last range, so steep curves have no gaps. After a
            // column of 10 to 20, one of 50 to 60 is drawn from 20 to 60; ranges that overlap stay
            // as they are.
            if (lastHigh >= 0) {
                from = std::min(from, lastHigh);
                to = std::max(to, lastLow);
            }
            painter.drawLine(QPointF(area.left() + c, yOf(from)), QPointF(area.left() + c, yOf(to)));
            lastLow = low[i];
            lastHigh = high[i];
        }
    } else {
        QPainterPath path;
        path.moveTo(xOf(samples_->front().distance), yOf(samples_->front().value));
        for (const ProfileSample& s : *samples_) path.lineTo(xOf(s.distance), yOf(s.value));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawPath(path);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    if (hovered_ >= 0 && hovered_ < static_cast<int>(samples_->size())) {
        const ProfileSample& s = (*samples_)[static_cast<std::size_t>(hovered_)];
        painter.setPen(QPen(QColor(220, 0, 0), 1));
        painter.drawLine(QPointF(xOf(s.distance), area.top()), QPointF(xOf(s.distance), area.bottom()));
        painter.drawEllipse(QPointF(xOf(s.distance), yOf(s.value)), 3, 3);
    }
}

void ProfilePlot::mouseMoveEvent(QMouseEvent* event) { Hover(SampleAt(event->position().toPoint().x())); }

void ProfilePlot::leaveEvent(QEvent*) { Hover(-1); }

// Repaints and signals only when the sample changes, so pointer moves within one sample cost no
// redraw.
void ProfilePlot::Hover(int sample) {
    if (sample == hovered_) return;
    hovered_ = sample;
    update();
    emit HoveredChanged(sample);
}

// -------------------------------------------------------------- ProfileWindow

ProfileWindow::ProfileWindow(QWidget* owner, Document& document)
    : QWidget(owner, Qt::Window), document_(document) {
    setWindowTitle(QStringLiteral("Line Profile"));
    setObjectName(QStringLiteral("ProfileWindow"));
    sampling_ = new QComboBox(this);
    sampling_->addItem(QStringLiteral("Nearest pixel"), static_cast<int>(ProfileSampling::Nearest));
    sampling_->addItem(QStringLiteral("Bilinear"), static_cast<int>(ProfileSampling::Bilinear));
    copy_ = new QPushButton(QStringLiteral("&Copy"), this);
    copy_->setToolTip(QStringLiteral("Copy the samples as 'distance value' lines"));
    line_label_ = new QLabel(this);
    plot_ = new ProfilePlot(this);
    pointer_ = new QLabel(this);
    pointer_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* controls = new QHBoxLayout;
    auto* samplingLabel = new QLabel(QStringLiteral("&Sampling:"), this);
    samplingLabel->setBuddy(sampling_);
    controls->addWidget(samplingLabel);
    controls->addWidget(sampling_);
    controls->addSpacing(16);
    controls->addWidget(line_label_, 1);
    controls->addWidget(copy_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(plot_, 1);
    layout->addWidget(pointer_);

    // Connected after the items are added, since the first item added to an empty box changes its
    // index, and Resample needs the plot and labels to exist.
    connect(sampling_, &QComboBox::currentIndexChanged, this, [this] { Resample(); });
    connect(copy_, &QPushButton::clicked, this, &ProfileWindow::CopySamples);
    connect(plot_, &ProfilePlot::HoveredChanged, this, &ProfileWindow::ShowPointer);
    // Saving is the one event that brings no new samples. The callback holds `this`, so the
    // destructor has to end the listening, and the document must outlive the window.
    listening_ = document_.Listen([this](DocumentEvent event) {
        if (event != DocumentEvent::Saved) Resample();
    });
    // Puts the window in its state without a line: the hint in the label, and Copy disabled.
    Resample();
}

ProfileWindow::~ProfileWindow() { document_.StopListening(listening_); }

void ProfileWindow::SetLine(const std::optional<Ends>& line) {
    line_ = line;
    Resample();
}

// Only moves the box; its change signal then runs Resample. Choosing the current entry again does
// nothing.
void ProfileWindow::SetSampling(ProfileSampling sampling) {
    sampling_->setCurrentIndex(sampling_->findData(static_cast<int>(sampling)));
}

ProfileSampling ProfileWindow::Sampling() const {
    return static_cast<ProfileSampling>(sampling_->currentData().toInt());
}

// Brings everything that depends on the samples up to date after a change of line, sampling or
// document. The plot is given the vector again because its hovered index belongs to the old
// samples.
void ProfileWindow::Resample() {
    samples_.clear();
    const DibImage& image = document_.DibImage;
    if (line_ && document_.ImageLoaded) {
        // A line drawn on an image of another size is kept inside this one.
        const auto inside = [&image](ProfilePoint p) {
            // The inner maximum keeps the upper bound from falling below 0 for an empty image,
            // which std::clamp does not allow.
            return ProfilePoint{std::clamp(p.x, 0, std::max(0, image.Width - 1)),
                                std::clamp(p.y, 0, std::max(0, image.Height - 1))};
        };
        samples_ = SampleProfile(image, inside(line_->first), inside(line_->second), Sampling());
    }
    plot_->SetSamples(&samples_);
    line_label_->setText(LineText());
    copy_->setEnabled(!samples_.empty());
    // SetSamples drops the hover without a signal, so the old readout is cleared here.
    ShowPointer(-1);
}

// Shows the ends as they were set, not as clamped to the image; the count is that of the samples
// really taken, 0 while no image is loaded.
QString ProfileWindow::LineText() const {
    if (!line_) return QStringLiteral("Alt+drag on the image draws a line");
    const auto& [a, b] = *line_;
    return QString::fromStdString(std::to_string(a.x) + "," + std::to_string(a.y) + " to " + std::to_string(b.x) +
                                  "," + std::to_string(b.y) + ": " + std::to_string(samples_.size()) + " samples");
}

QString ProfileWindow::SamplesText() const { return QString::fromStdString(ProfileText(samples_)); }

void ProfileWindow::CopySamples() { QApplication::clipboard()->setText(SamplesText()); }

void ProfileWindow::ShowPointer(int sample) {
    QString text;
    // An index of -1 leaves the text empty, which clears the label.
    if (sample >= 0 && sample < static_cast<int>(samples_.size())) {
        const ProfileSample& s = samples_[static_cast<std::size_t>(sample)];
        text = QString::fromStdString("distance " + ProfileNumber(s.distance) + "  value " + ProfileNumber(s.value));
    }
    pointer_->setText(text);
}

QString ProfileWindow::PointerText() const { return pointer_->text(); }

void ProfileWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    emit Closed();
}

}  // namespace tessoral
