// SPDX-License-Identifier: GPL-3.0-or-later
// The spectrum window: a modeless window beside the main one with the
// centred log-magnitude spectrum of the image at its own size (or padded),
// the frequency and level under the pointer, and a notch brush: with the
// brush on, pressing and dragging over the spectrum marks notches (each
// with its symmetric partner), which Apply Notches removes from the image
// as one step; As Image makes the spectrum shown the image, as one step.
// While the frequency filter's dialog is open it shows the filter's
// transfer function H(D) and the filtered spectrum; while the notch filter's
// is, its notches.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "document/Document.h"
#include "transforms/Frequency.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTimer;

namespace tessoral {

// The spectrum drawn to fit, with the notches marked over it.
class SpectrumView : public QWidget {
    Q_OBJECT
public:
    explicit SpectrumView(QWidget* parent);
    void SetLevels(const std::vector<std::uint8_t>& levels, std::size_t rows, std::size_t cols);
    void SetNotches(const NotchSet* notches);
    // Where the spectrum is drawn in the widget.
    QRect Shown() const;
    // The offset (u, v) from the centre under widget point `at`; false
    // beside the spectrum.
    bool OffsetAt(const QPoint& at, long& u, long& v) const;
    // The widget point of offset (u, v).
    QPointF PointOf(double u, double v) const;
    QSize sizeHint() const override { return {420, 420}; }

signals:
    void Pressed(long u, long v);
    void Dragged(long u, long v);
    void Released();
    void Hovered(long u, long v, bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage image_;
    std::size_t rows_ = 0, cols_ = 0;
    std::optional<NotchSet> notches_;
    bool pressed_ = false;
};

// H(D) from D = 0 to the corner of the grid, with D0 marked.
class TransferPlot : public QWidget {
    Q_OBJECT
public:
    explicit TransferPlot(QWidget* parent);
    void SetFilter(const FrequencyFilter* filter, double largest);
    bool HasFilter() const { return filter_.has_value(); }
    // H at each column of the plot, for tests.
    QSize sizeHint() const override { return {420, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<FrequencyFilter> filter_;
    std::optional<NotchSet> dialogNotches_;
    double largest_ = 1;
};

class SpectrumWindow : public QWidget {
    Q_OBJECT
public:
    SpectrumWindow(QWidget* owner, Document& document);
    ~SpectrumWindow() override;

    // Computes the spectrum anew, now if the window is shown, else when it is.
    void Refresh();
    FrequencyPad Pad() const;
    void SetPad(FrequencyPad pad);

    // While the frequency filter's dialog is open: the filter (null: none)
    // drawn as its transfer function, and the spectrum shown filtered.
    void ShowFilter(const FrequencyFilter* filter, FrequencyPad pad);
    // While the notch filter's dialog is open: its notches (null: none)
    // marked over the spectrum, and the spectrum shown without them.
    void ShowDialogNotches(const NotchSet* notches, FrequencyPad pad);

    // The notch brush and the notches painted.
    void SetBrush(bool on);
    bool BrushOn() const;
    const NotchSet& Notches() const { return notches_; }
    void AddNotch(long u, long v);
    void ClearNotches();
    double BrushRadius() const;
    void SetBrushRadius(double radius);

    // The grid shown (P x Q) and its levels, rows top first.
    std::size_t Rows() const { return spectrum_.rows; }
    std::size_t Cols() const { return spectrum_.cols; }
    const std::vector<std::uint8_t>& ShownLevels() const { return shown_; }
    SpectrumView* View() const { return view_; }
    TransferPlot* Plot() const { return plot_; }
    QPushButton* ApplyButton() const { return apply_; }
    QString PointerText() const;
    QString CaptionText() const;

    // Called when the notches painted change (empty: none), once the marks
    // pause for kNotchPreviewDelayMs, and when Apply Notches is pressed,
    // with the notches and the padding shown.
    std::function<void(const NotchSet&, FrequencyPad)> NotchesChanged;
    std::function<void(const NotchSet&, FrequencyPad)> ApplyNotches;
    // Called when As Image is pressed: the spectrum, at the padding shown,
    // to become the image.
    std::function<void(FrequencyPad)> ApplySpectrum;
    QPushButton* ImageButton() const { return asImage_; }

protected:
    void showEvent(QShowEvent* event) override;
    // Closing the window drops the notches painted (and their preview).
    void hideEvent(QHideEvent* event) override;

private:
    void Recompute();
    void ShowLevels();
    void ShowPointer(long u, long v, bool inside);
    void Painted();

    // The most frequencies the window shows (8192 x 8192): a larger grid
    // would hold gigabytes for one picture.
    static constexpr std::size_t kLargestShown = std::size_t{1} << 26;
public:
    // How long the image's preview of painted notches waits for more marks.
    static constexpr int kNotchPreviewDelayMs = 60;
private:

    Document& document_;
    int listening_ = 0;
    bool stale_ = true;
    bool tooLarge_ = false;
    long hoveredU_ = 0, hoveredV_ = 0;
    bool hoveredInside_ = false;
    Spectrum spectrum_;
    std::vector<std::uint8_t> shown_;
    std::optional<FrequencyFilter> filter_;
    std::optional<NotchSet> dialogNotches_;
    NotchSet notches_;
    QComboBox* pad_ = nullptr;
    QCheckBox* brush_ = nullptr;
    QDoubleSpinBox* radius_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* asImage_ = nullptr;
    QTimer* notchTimer_ = nullptr;
    SpectrumView* view_ = nullptr;
    TransferPlot* plot_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* pointer_ = nullptr;
};

}  // namespace tessoral
