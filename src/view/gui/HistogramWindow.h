// The histogram window: a modeless window beside the main one with the
// histogram of the image's 256 levels as bars (linear or logarithmic), the
// level and count under the pointer, and the figures of the image. It
// follows the image through every change.
#pragma once

#include <QWidget>

#include "document/Document.h"
#include "ops/Histogram.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace tessoral {

// The bars of one channel. Each level takes an equal share of the width.
class HistogramPlot : public QWidget {
    Q_OBJECT
public:
    explicit HistogramPlot(QWidget* parent);

    void SetCounts(const LevelCounts& counts);
    void SetLogScale(bool log);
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

    const ImageHistograms& Histograms() const { return histograms_; }
    HistogramFigures Figures() const;
    HistogramPlot* Plot() const { return plot_; }
    // The texts as the user reads them.
    QString FiguresText() const;
    QString PointerText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Recount();
    void ShowChannel();
    void ShowPointer(int level);

    Document& document_;
    int listening_ = 0;
    ImageHistograms histograms_;
    bool counted_ = false;
    bool stale_ = true;
    QComboBox* channel_ = nullptr;
    QCheckBox* log_ = nullptr;
    HistogramPlot* plot_ = nullptr;
    QLabel* pointer_ = nullptr;
    QLabel* figures_ = nullptr;
};

}  // namespace tessoral
