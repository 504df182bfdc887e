// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/gui/HistogramWindow.h"

#include "ops/Crop.h"
#include "view/Selection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>


namespace tessoral {

namespace {

// Counts the document's image into histograms per channel and shows one channel as bars with
// figures, curves and a readout of the level under the pointer. The window holds the histograms,
// the transfer table and the controls; the plot keeps copies of what it draws and reports the
// hovered level back by a signal. A document event or a new region marks the counts stale, and
// Recount then runs at once in a visible window or else at the next show. Recount fills the
// channel list first, because ShowChannel reads the channel from it to pass on the counts, texts
// and curves.
struct ChannelName {
    HistogramChannel channel;
    const char* text;
};
// The order here is the order of the entries in the channel list. Recount may leave the first one
// out, so an entry is looked up by its stored channel and not by its position.
constexpr ChannelName kChannelNames[] = {
    {HistogramChannel::Value, "Pixel values"}, {HistogramChannel::Luma, "Luma"},   {HistogramChannel::Red, "Red"},
    {HistogramChannel::Green, "Green"},        {HistogramChannel::Blue, "Blue"},
};

QColor BarColour(HistogramChannel channel) {
    switch (channel) {
    case HistogramChannel::Red: return QColor(200, 30, 30);
    case HistogramChannel::Green: return QColor(20, 150, 40);
    case HistogramChannel::Blue: return QColor(30, 60, 210);
    // Value and Luma share this dark gray, having no colour of their own.
    default: return QColor(40, 40, 40);
    }
}

// The x of the left edge of level v's column.
int ColumnLeft(const QRect& bars, int v) { return bars.left() + v * bars.width() / 256; }

// A curve of one step per level: a line two pixels thick whose lower row
// is ys[v] across level v's column, joined by upright lines.
void DrawSteps(QPainter& painter, const QRect& bars, const std::array<int, 256>& ys, const QColor& colour) {
    for (int v = 0; v < 256; ++v) {
        const int y = ys[static_cast<std::size_t>(v)];
        const int x0 = ColumnLeft(bars, v);
        // The right edge is the next column's left edge, so rounding leaves neither gap nor
        // overlap: with bars 300 pixels wide, level 5 would cover 5 and 6, and level 6 would start
        // at 7.
        const int x1 = ColumnLeft(bars, v + 1);
        painter.fillRect(QRect(x0, y - 1, x1 - x0, 2), colour);
        if (v == 0) continue;
        const int before = ys[static_cast<std::size_t>(v - 1)];
        if (before == y) continue;
        const int high = std::min(before, y);
        const int low = std::max(before, y);
        // The upright spans the full thickness of both steps, so the corners close: between rows
        // 40 and 50 it starts at 39 and is 12 high.
        painter.fillRect(QRect(x0 - 1, high - 1, 2, low - high + 2), colour);
    }
}

QString Swatch(const QColor& colour, const char* text) {
    // The text goes into rich text as it stands, so callers must pass words without markup
    // characters.
    return QStringLiteral("<span style=\"color:%1\"><b>&mdash;&mdash;</b></span>&nbsp;%2")
        .arg(colour.name(), QString::fromLatin1(text));
}

}  // namespace

// ------------------------------------------------------------ HistogramPlot

QColor HistogramPlot::CumulativeColour() { return QColor(128, 0, 160); }
QColor HistogramPlot::TransferColour() { return QColor(0, 110, 230); }
QColor HistogramPlot::ResultColour() { return QColor(235, 110, 0); }
QColor HistogramPlot::MarkColour() { return QColor(220, 0, 0); }

HistogramPlot::HistogramPlot(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends moves only while a button is down, and the hovered level would
    // not follow the pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Tells Qt not to erase the widget first. paintEvent must therefore go on filling the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void HistogramPlot::SetCounts(const LevelCounts& counts) {
    counts_ = counts;
    update();
}

void HistogramPlot::SetLogScale(bool log) {
    log_ = log;
    update();
}

void HistogramPlot::SetCumulative(bool on) {
    // ShowCurves calls this on every refresh, so an unchanged value must not ask for another
    // repaint.
    if (on == cumulative_) return;
    cumulative_ = on;
    update();
}

// The plot copies the table and the result, so the caller's need not outlive the call. A null
// table drops all three values together, and paintEvent then leaves out outline, curve and mark.
void HistogramPlot::SetTransfer(const LevelTable* table, const LevelCounts& result, int marked) {
    if (table != nullptr) {
        table_ = *table;
        result_ = result;
        marked_ = marked;
    } else {
        table_.reset();
        result_ = {};
        marked_ = -1;
    }
    update();
}

QRect HistogramPlot::Bars() const {
    // A margin of 8 pixels; the width a whole number of pixels per level
    // where it fits, so that every bar is as wide as the others.
    const int inner = std::max(256, width() - 16);
    // The division drops the remainder and the bars are centred: a widget 900 wide has inner 884,
    // perLevel 3, w 768 and a left edge at 66. A widget narrower than 256 still gets 256 columns,
    // and the outer ones fall outside it.
    const int perLevel = std::max(1, inner / 256);
    const int w = perLevel * 256;
    return {(width() - w) / 2, 8, w, std::max(1, height() - 16)};
}

int HistogramPlot::LevelAt(int x) const {
    const QRect bars = Bars();
    // Tested before the division, which rounds toward zero and would take the pixel just left of
    // the bars for level 0. With a left edge at 66 and a width of 768, x 100 gives 34 * 256 / 768
    // = 11.
    if (x < bars.left() || x >= bars.left() + bars.width()) return -1;
    return (x - bars.left()) * 256 / bars.width();
}

void HistogramPlot::Hover(int level) {
    // Moves within one column end here, without a repaint or a signal. Below, hovered_ is set
    // before the signal, so a slot that asks Hovered() gets the new level.
    if (level == hovered_) return;
    hovered_ = level;
    update();
    emit HoveredChanged(level);
}

void HistogramPlot::mouseMoveEvent(QMouseEvent* event) { Hover(LevelAt(static_cast<int>(event->position().x()))); }

void HistogramPlot::leaveEvent(QEvent* /*event*/) { Hover(-1); }

void HistogramPlot::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255));
    const QRect bars = Bars();
    // A gray band under the bars shows the levels from 0 to 255.
    for (int v = 0; v < 256; ++v) {
        const int x0 = bars.left() + v * bars.width() / 256;
        const int x1 = bars.left() + (v + 1) * bars.width() / 256;
        painter.fillRect(QRect(x0, bars.bottom() + 3, x1 - x0, 4), QColor(v, v, v));
    }
    const std::uint64_t most = *std::max_element(counts_.begin(), counts_.end());
    // With nothing counted, the background and the gray band are all that is drawn. From here on
    // most is at least 1, so neither top nor the cumulative total is a zero divisor.
    if (most == 0) return;
    // The bar colour follows the window's channel at paint time. Inside any other top-level window
    // the plot uses the dark gray.
    const HistogramWindow* window = qobject_cast<const HistogramWindow*>(this->window());
    const QColor colour = BarColour(window != nullptr ? window->Channel() : HistogramChannel::Value);
    const auto scaled = [this](std::uint64_t n) {
        // log1p is ln(1 + n), so 0 stays 0 and a count of 1 still has height. Against a tallest
        // count of 999, a count of 9 reaches a third of the height, where the linear scale gives
        // less than one percent.
        return log_ ? std::log1p(static_cast<double>(n)) : static_cast<double>(n);
    };
    const double top = scaled(most);
    // Two rows stay free above the tallest bar, so a curve two pixels thick still fits inside at
    // full height.
    const int h = bars.height() - 2;
    for (int v = 0; v < 256; ++v) {
        const std::uint64_t n = counts_[static_cast<std::size_t>(v)];
        const int x0 = bars.left() + v * bars.width() / 256;
        const int x1 = bars.left() + (v + 1) * bars.width() / 256;
        // Painted before the bar and before the test for zero, so that an empty level under the
        // pointer is highlighted too.
        if (v == hovered_) painter.fillRect(QRect(x0, bars.top(), x1 - x0, bars.height()), QColor(255, 236, 150));
        if (n == 0) continue;
        const double share = scaled(n) / top;
        // Every level with a pixel shows at least one pixel of bar.
        const int barHeight = std::max(1, static_cast<int>(std::lround(share * h)));
        painter.fillRect(QRect(x0, bars.bottom() - barHeight + 1, x1 - x0, barHeight),
                         v == hovered_ ? QColor(220, 120, 0) : colour);
    }
    painter.setPen(QColor(160, 160, 160));
    painter.drawLine(bars.left(), bars.bottom() + 1, bars.right(), bars.bottom() + 1);

    // A share of the height as the row a curve runs along: 0 on the line
    // under the bars, 1 on the top of the tallest bar.
    const auto rowOf = [&](double share) { return bars.bottom() + 1 - static_cast<int>(std::lround(share * h)); };
    std::array<int, 256> ys{};
    if (table_) {
        // The result's outline on its own scale, its tallest level as high
        // as the tallest bar.
        const double resultTop = scaled(std::max<std::uint64_t>(1, *std::max_element(result_.begin(), result_.end())));
        for (std::size_t v = 0; v < 256; ++v) {
            const std::uint64_t n = result_[v];
            // An empty level lies on the line under the bars, while one with pixels rises at least
            // one row, so the outline keeps them apart even next to a very tall level.
            ys[v] = n == 0 ? bars.bottom() + 1
                           : bars.bottom() + 1 - std::max(1, static_cast<int>(std::lround(scaled(n) / resultTop * h)));
        }
        DrawSteps(painter, bars, ys, ResultColour());
        // ys is shared by the curves, so the outline has to be drawn before this loop overwrites
        // it. The later curve also covers the earlier one where they cross.
        for (std::size_t v = 0; v < 256; ++v) ys[v] = rowOf((*table_)[v] / 255.0);
        DrawSteps(painter, bars, ys, TransferColour());
    }
    if (cumulative_) {
        const double total = static_cast<double>(std::accumulate(counts_.begin(), counts_.end(), std::uint64_t{0}));
        std::uint64_t below = 0;
        for (std::size_t v = 0; v < 256; ++v) {
            // The sum takes in level v itself, so the curve ends at a share of 1 in the last
            // column.
            below += counts_[v];
            ys[v] = rowOf(static_cast<double>(below) / total);
        }
        DrawSteps(painter, bars, ys, CumulativeColour());
    }
    if (table_ && marked_ >= 0 && marked_ <= 255) {
        // For level 255 this asks for column 256, which is the right end of the bars.
        const int x = ColumnLeft(bars, marked_ + 1);
        painter.fillRect(QRect(x - 1, bars.top(), 2, bars.height()), MarkColour());
    }
}

// ---------------------------------------------------------- HistogramWindow

HistogramWindow::HistogramWindow(QWidget* owner, Document& document)
    : QWidget(owner, Qt::Window), document_(document) {
    setWindowTitle(QStringLiteral("Histogram"));
    setObjectName(QStringLiteral("HistogramWindow"));

    channel_ = new QComboBox(this);
    log_ = new QCheckBox(QStringLiteral("&Logarithmic scale"), this);
    cumulative_ = new QCheckBox(QStringLiteral("C&umulative"), this);
    cumulative_->setToolTip(QStringLiteral("Draw the cumulative histogram over the bars"));
    legend_ = new QLabel(this);
    legend_->setTextFormat(Qt::RichText);
    legend_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    plot_ = new HistogramPlot(this);
    pointer_ = new QLabel(this);
    figures_ = new QLabel(this);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    pointer_->setFont(fixed);
    figures_->setFont(fixed);
    figures_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    figures_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* controls = new QHBoxLayout;
    auto* channelLabel = new QLabel(QStringLiteral("&Channel:"), this);
    channelLabel->setBuddy(channel_);
    controls->addWidget(channelLabel);
    controls->addWidget(channel_);
    controls->addSpacing(16);
    controls->addWidget(log_);
    controls->addSpacing(16);
    controls->addWidget(cumulative_);
    controls->addStretch(1);

    auto* below = new QHBoxLayout;
    below->addWidget(figures_);
    below->addStretch(1);
    below->addWidget(legend_, 0, Qt::AlignTop);
    below->addStretch(1);
    below->addWidget(pointer_, 0, Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(plot_, 1);
    layout->addLayout(below);

    connect(channel_, &QComboBox::currentIndexChanged, this, [this] { ShowChannel(); });
    // The plot alone needs to know the scale, as it applies it while painting. The cumulative box
    // goes through ShowCurves instead because the legend changes with it.
    connect(log_, &QCheckBox::toggled, plot_, &HistogramPlot::SetLogScale);
    connect(cumulative_, &QCheckBox::toggled, this, [this] { ShowCurves(); });
    connect(plot_, &HistogramPlot::HoveredChanged, this, &HistogramWindow::ShowPointer);
    // Every change of the image, however it came: a step, Undo, Redo, Revert,
    // or a newly opened file from wherever it was chosen.
    listening_ = document_.Listen([this](DocumentEvent event) {
        if (event != DocumentEvent::Saved) Refresh();
    });
    ShowPointer(-1);
}

// The listener holds this window's address, so it has to be removed before the window is gone.
// document_ is a reference, so the document must outlive the window.
HistogramWindow::~HistogramWindow() { document_.StopListening(listening_); }

void HistogramWindow::SetRegion(const std::optional<PixelRect>& region) {
    if (region == region_) return;
    region_ = region;
    setWindowTitle(region_ ? QString::fromStdString("Histogram - " + SelectionText(*region_))
                           : QStringLiteral("Histogram"));
    Refresh();
}

void HistogramWindow::Refresh() {
    // Set even when Recount follows at once and clears it again. Any number of changes to a hidden
    // window thus cost a single count when it is next shown.
    stale_ = true;
    if (isVisible()) Recount();
}

void HistogramWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_) Recount();
}

void HistogramWindow::Recount() {
    stale_ = false;
    // Both are read before ComputeHistograms overwrites them, as they describe the image that the
    // present channel list was made for.
    const bool hadValues = histograms_.HasValues;
    const bool wasCounted = counted_;
    DibImage part;
    const DibImage* counted = &document_.DibImage;
    if (region_ && CropCopy(document_.DibImage, {region_->x, region_->y, region_->width, region_->height}, part))
        counted = &part;
    counted_ = ComputeHistograms(*counted, histograms_);
    // The channels the image offers; the one shown stays unless the image
    // now offers other channels than before.
    const HistogramChannel shown = Channel();
    // The user's choice is kept between two successful counts that agree on whether there are
    // pixel values. Otherwise, as at the first count, the image's default channel is taken.
    const bool sameChoices = wasCounted && counted_ && hadValues == histograms_.HasValues;
    {
        // clear, addItem and setCurrentIndex would otherwise run ShowChannel on a half-filled
        // list. It is called once, after the blocker has ended.
        const QSignalBlocker block(channel_);
        channel_->clear();
        for (const ChannelName& n : kChannelNames) {
            if (n.channel == HistogramChannel::Value && !histograms_.HasValues) continue;
            channel_->addItem(QString::fromLatin1(n.text), static_cast<int>(n.channel));
        }
        const HistogramChannel want = sameChoices ? shown : histograms_.DefaultChannel;
        const int index = channel_->findData(static_cast<int>(want));
        channel_->setCurrentIndex(index >= 0 ? index : 0);
    }
    ShowChannel();
}

HistogramChannel HistogramWindow::Channel() const {
    const QVariant data = channel_->currentData();
    // Before the first Recount the list has no entries and so no current data; the default channel
    // stands in.
    return data.isValid() ? static_cast<HistogramChannel>(data.toInt()) : histograms_.DefaultChannel;
}

bool HistogramWindow::SelectChannel(HistogramChannel channel) {
    const int index = channel_->findData(static_cast<int>(channel));
    if (index < 0) return false;
    // A changed index emits the signal that runs ShowChannel, so nothing more is needed here.
    channel_->setCurrentIndex(index);
    return true;
}

// The check box holds the state. A changed value emits toggled, which carries it to the plot.
void HistogramWindow::SetLogScale(bool log) { log_->setChecked(log); }
bool HistogramWindow::LogScale() const { return log_->isChecked(); }

void HistogramWindow::SetCumulative(bool on) { cumulative_->setChecked(on); }
bool HistogramWindow::Cumulative() const { return cumulative_->isChecked(); }

void HistogramWindow::ShowTransfer(const LevelTable* table, int marked) {
    if (table != nullptr) {
        // A copy is kept because the curves are worked out again whenever the channel or the image
        // changes.
        transfer_ = *table;
        marked_ = marked;
    } else {
        transfer_.reset();
        marked_ = -1;
    }
    ShowCurves();
}

std::optional<LevelCounts> HistogramWindow::ResultCounts() const {
    // The table maps pixel values; drawn over their histogram alone.
    if (!transfer_ || !histograms_.HasValues || Channel() != HistogramChannel::Value) return std::nullopt;
    LevelCounts result{};
    // Levels that share an output add up, so no pixel is lost: if 10 and 11 hold 5 and 7 pixels
    // and both map to 20, result[20] becomes 12.
    for (std::size_t v = 0; v < 256; ++v) result[(*transfer_)[v]] += histograms_.Value[v];
    return result;
}

void HistogramWindow::ShowCurves() {
    plot_->SetCumulative(cumulative_->isChecked());
    const std::optional<LevelCounts> result = ResultCounts();
    if (result) {
        plot_->SetTransfer(&*transfer_, *result, marked_);
    } else {
        plot_->SetTransfer(nullptr, {}, -1);
    }
    QStringList parts;
    // The same result decides what the plot draws and what the legend names, which keeps the two
    // in step.
    if (result) {
        parts << Swatch(HistogramPlot::TransferColour(), "transfer curve")
              << Swatch(HistogramPlot::ResultColour(), "histogram of the result");
        if (marked_ >= 0 && marked_ <= 255) {
            parts << Swatch(HistogramPlot::MarkColour(), "level ") + QString::number(marked_);
        }
    }
    if (cumulative_->isChecked()) parts << Swatch(HistogramPlot::CumulativeColour(), "cumulative");
    legend_->setText(parts.join(QStringLiteral("<br>")));
}

HistogramFigures HistogramWindow::Figures() const { return tessoral::Figures(histograms_.Of(Channel())); }

void HistogramWindow::ShowChannel() {
    plot_->SetCounts(histograms_.Of(Channel()));
    const HistogramFigures f = Figures();
    char text[512];
    std::snprintf(text, sizeof text,
                  "Pixels:    %12llu\nMinimum:   %12d\nMaximum:   %12d\nMean:      %12.3f\nStd. dev.: %12.3f\n"
                  "Median:    %12s\nDistinct:  %12d",
                  static_cast<unsigned long long>(f.PixelCount), f.Minimum, f.Maximum, f.Mean, f.StandardDeviation,
                  MedianText(f.Median).c_str(), f.DistinctLevels);
    figures_->setText(QString::fromLatin1(text));
    // The pointer may be resting on a level while the counts under it change, so its text is made
    // anew.
    ShowPointer(plot_->Hovered());
    ShowCurves();
}

void HistogramWindow::ShowPointer(int level) {
    // Must come before the lookup below, which uses the level as an index; levels from the plot
    // are -1 or 0 to 255.
    if (level < 0) {
        pointer_->setText(QStringLiteral("Level:\nCount:"));
        return;
    }
    const std::uint64_t n = histograms_.Of(Channel())[static_cast<std::size_t>(level)];
    char text[96];
    std::snprintf(text, sizeof text, "Level: %3d\nCount: %llu", level, static_cast<unsigned long long>(n));
    pointer_->setText(QString::fromLatin1(text));
}

QString HistogramWindow::FiguresText() const { return figures_->text(); }
QString HistogramWindow::PointerText() const { return pointer_->text(); }
QString HistogramWindow::LegendText() const { return legend_->text(); }

}  // namespace tessoral
