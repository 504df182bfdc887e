#include "view/gui/HistogramWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>


namespace tessoral {

namespace {

struct ChannelName {
    HistogramChannel channel;
    const char* text;
};
constexpr ChannelName kChannelNames[] = {
    {HistogramChannel::Value, "Pixel values"}, {HistogramChannel::Luma, "Luma"},   {HistogramChannel::Red, "Red"},
    {HistogramChannel::Green, "Green"},        {HistogramChannel::Blue, "Blue"},
};

QColor BarColour(HistogramChannel channel) {
    switch (channel) {
    case HistogramChannel::Red: return QColor(200, 30, 30);
    case HistogramChannel::Green: return QColor(20, 150, 40);
    case HistogramChannel::Blue: return QColor(30, 60, 210);
    default: return QColor(40, 40, 40);
    }
}

}  // namespace

// ------------------------------------------------------------ HistogramPlot

HistogramPlot::HistogramPlot(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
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

QRect HistogramPlot::Bars() const {
    // A margin of 8 pixels; the width a whole number of pixels per level
    // where it fits, so that every bar is as wide as the others.
    const int inner = std::max(256, width() - 16);
    const int perLevel = std::max(1, inner / 256);
    const int w = perLevel * 256;
    return {(width() - w) / 2, 8, w, std::max(1, height() - 16)};
}

int HistogramPlot::LevelAt(int x) const {
    const QRect bars = Bars();
    if (x < bars.left() || x >= bars.left() + bars.width()) return -1;
    return (x - bars.left()) * 256 / bars.width();
}

void HistogramPlot::Hover(int level) {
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
    if (most == 0) return;
    const HistogramWindow* window = qobject_cast<const HistogramWindow*>(this->window());
    const QColor colour = BarColour(window != nullptr ? window->Channel() : HistogramChannel::Value);
    const double top = log_ ? std::log1p(static_cast<double>(most)) : static_cast<double>(most);
    const int h = bars.height() - 2;
    for (int v = 0; v < 256; ++v) {
        const std::uint64_t n = counts_[static_cast<std::size_t>(v)];
        const int x0 = bars.left() + v * bars.width() / 256;
        const int x1 = bars.left() + (v + 1) * bars.width() / 256;
        if (v == hovered_) painter.fillRect(QRect(x0, bars.top(), x1 - x0, bars.height()), QColor(255, 236, 150));
        if (n == 0) continue;
        const double share = (log_ ? std::log1p(static_cast<double>(n)) : static_cast<double>(n)) / top;
        // Every level with a pixel shows at least one pixel of bar.
        const int barHeight = std::max(1, static_cast<int>(std::lround(share * h)));
        painter.fillRect(QRect(x0, bars.bottom() - barHeight + 1, x1 - x0, barHeight),
                         v == hovered_ ? QColor(220, 120, 0) : colour);
    }
    painter.setPen(QColor(160, 160, 160));
    painter.drawLine(bars.left(), bars.bottom() + 1, bars.right(), bars.bottom() + 1);
}

// ---------------------------------------------------------- HistogramWindow

HistogramWindow::HistogramWindow(QWidget* owner, Document& document)
    : QWidget(owner, Qt::Window), document_(document) {
    setWindowTitle(QStringLiteral("Histogram"));
    setObjectName(QStringLiteral("HistogramWindow"));

    channel_ = new QComboBox(this);
    log_ = new QCheckBox(QStringLiteral("&Logarithmic scale"), this);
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
    controls->addStretch(1);

    auto* below = new QHBoxLayout;
    below->addWidget(figures_);
    below->addStretch(1);
    below->addWidget(pointer_, 0, Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(plot_, 1);
    layout->addLayout(below);

    connect(channel_, &QComboBox::currentIndexChanged, this, [this] { ShowChannel(); });
    connect(log_, &QCheckBox::toggled, plot_, &HistogramPlot::SetLogScale);
    connect(plot_, &HistogramPlot::HoveredChanged, this, &HistogramWindow::ShowPointer);
    // Every change of the image, however it came: a step, Undo, Redo, Revert,
    // or a newly opened file from wherever it was chosen.
    listening_ = document_.Listen([this](DocumentEvent event) {
        if (event != DocumentEvent::Saved) Refresh();
    });
    ShowPointer(-1);
}

HistogramWindow::~HistogramWindow() { document_.StopListening(listening_); }

void HistogramWindow::Refresh() {
    stale_ = true;
    if (isVisible()) Recount();
}

void HistogramWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_) Recount();
}

void HistogramWindow::Recount() {
    stale_ = false;
    const bool hadValues = histograms_.HasValues;
    const bool wasCounted = counted_;
    counted_ = ComputeHistograms(document_.DibImage, histograms_);
    // The channels the image offers; the one shown stays unless the image
    // now offers other channels than before.
    const HistogramChannel shown = Channel();
    const bool sameChoices = wasCounted && counted_ && hadValues == histograms_.HasValues;
    {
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
    return data.isValid() ? static_cast<HistogramChannel>(data.toInt()) : histograms_.DefaultChannel;
}

bool HistogramWindow::SelectChannel(HistogramChannel channel) {
    const int index = channel_->findData(static_cast<int>(channel));
    if (index < 0) return false;
    channel_->setCurrentIndex(index);
    return true;
}

void HistogramWindow::SetLogScale(bool log) { log_->setChecked(log); }
bool HistogramWindow::LogScale() const { return log_->isChecked(); }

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
    ShowPointer(plot_->Hovered());
}

void HistogramWindow::ShowPointer(int level) {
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

}  // namespace tessoral
