// SPDX-License-Identifier: GPL-3.0-or-later
// The histogram window: a modeless window beside the main one with the
// histogram of the image's 256 levels as bars (linear or logarithmic), the
// level and count under the pointer, and the figures of the image. It
// follows the image through every change. On request it draws the
// cumulative histogram over the bars; while a parameter dialog of an
// operation with a table of levels is open, that table as the transfer
// curve and the histogram the result would have as an outline.
#pragma once

#include <QWidget>

#include <optional>

#include "document/Document.h"
#include "ops/Histogram.h"
#include "view/ViewModel.h"
#include "ops/LevelMap.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace tessoral {

// The bars of one channel. Each level takes an equal share of the width.
// The curves over them are steps, one level per column: the cumulative
// share of the pixels, the transfer curve (output level 0 at the foot, 255
// at the top) and the outline of the result's bars, on a scale of its own
// (its tallest level as high as the tallest bar, linear or logarithmic as
// the bars are).
class HistogramPlot : public QWidget {
    Q_OBJECT
public:
    explicit HistogramPlot(QWidget* parent);

    void SetCounts(const LevelCounts& counts);
    void SetLogScale(bool log);
    void SetCumulative(bool on);
    // `table` (null: none) drawn as the transfer curve, `result` as the
    // outline of the bars it would give, and level `marked` (-1: none) as a
    // line at its right edge, where the levels above it begin.
    void SetTransfer(const LevelTable* table, const LevelCounts& result, int marked);

    static QColor CumulativeColour();
    static QColor TransferColour();
    static QColor ResultColour();
    static QColor MarkColour();
    // The level under x (in the widget's coordinates), or -1 beside the bars.
    int LevelAt(int x) const;
    // The level under the pointer, or -1.
    int Hovered() const { return hovered_; }
    QSize sizeHint() const override { return {528, 220}; }
    QSize minimumSizeHint() const override { return {272, 120}; }

signals:
    void HoveredChanged(int level);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRect Bars() const;
    void Hover(int level);

    LevelCounts counts_{};
    bool log_ = false;
    int hovered_ = -1;
    bool cumulative_ = false;
    std::optional<LevelTable> table_;
    LevelCounts result_{};
    int marked_ = -1;
};

class HistogramWindow : public QWidget {
    Q_OBJECT
public:
    // A window of `owner`'s that follows `document` through every change.
    HistogramWindow(QWidget* owner, Document& document);
    ~HistogramWindow() override;

    // Counts the image anew, now if the window is shown, else when it is.
    void Refresh();

    HistogramChannel Channel() const;
    // Shows `channel` if the image offers it; false when it does not.
    bool SelectChannel(HistogramChannel channel);
    void SetLogScale(bool log);
    bool LogScale() const;
    // The cumulative histogram over the bars; off to begin with.
    void SetCumulative(bool on);
    bool Cumulative() const;

    // While a parameter dialog is open: `table` maps each pixel value to
    // the level the values shown give it; the window draws it as the
    // transfer curve and the histogram of the result as an outline (with the
    // pixel values shown), and marks level `marked` (-1: none). Null: back
    // to the image's histogram alone.
    void ShowTransfer(const LevelTable* table, int marked);
    // Counts the pixels of `region` of the image alone (a selection), or of
    // the whole image when there is none; the title says which.
    void SetRegion(const std::optional<PixelRect>& region);
    const std::optional<PixelRect>& Region() const { return region_; }
    bool TransferShown() const { return transfer_.has_value(); }
    // The counts of the result drawn as the outline; empty while none is.
    std::optional<LevelCounts> ResultCounts() const;

    const ImageHistograms& Histograms() const { return histograms_; }
    HistogramFigures Figures() const;
    HistogramPlot* Plot() const { return plot_; }
    // The texts as the user reads them.
    QString FiguresText() const;
    QString PointerText() const;
    // What the curves drawn are, as the line above the plot says it; empty
    // when only the bars are drawn.
    QString LegendText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Recount();
    void ShowChannel();
    void ShowPointer(int level);
    // The curves over the bars, for the channel shown.
    void ShowCurves();

    Document& document_;
    std::optional<PixelRect> region_;
    int listening_ = 0;
    ImageHistograms histograms_;
    bool counted_ = false;
    bool stale_ = true;
    QComboBox* channel_ = nullptr;
    QCheckBox* log_ = nullptr;
    QCheckBox* cumulative_ = nullptr;
    QLabel* legend_ = nullptr;
    std::optional<LevelTable> transfer_;
    int marked_ = -1;
    HistogramPlot* plot_ = nullptr;
    QLabel* pointer_ = nullptr;
    QLabel* figures_ = nullptr;
};

}  // namespace tessoral
