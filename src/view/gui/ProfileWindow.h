// SPDX-License-Identifier: GPL-3.0-or-later
// The line profile window: a modeless window beside the main one that plots
// the values of the image along the profile line (one sample per pixel
// step, nearest or bilinear), follows the line while it is dragged and the
// image through every change, shows the distance and value under the
// pointer, and copies the samples as "distance value" lines.
#pragma once

#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

#include "document/Document.h"
#include "view/Profile.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tessoral {

// The values as a line over the samples: distance along, value 0 to 255 up.
class ProfilePlot : public QWidget {
    Q_OBJECT
public:
    explicit ProfilePlot(QWidget* parent);
    void SetSamples(const std::vector<ProfileSample>* samples);
    // The sample under x (in the widget's coordinates), or -1.
    int SampleAt(int x) const;
    int Hovered() const { return hovered_; }
    QSize sizeHint() const override { return {480, 200}; }
    QSize minimumSizeHint() const override { return {200, 100}; }

signals:
    void HoveredChanged(int sample);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRect Area() const;
    void Hover(int sample);
    const std::vector<ProfileSample>* samples_ = nullptr;
    int hovered_ = -1;
};

class ProfileWindow : public QWidget {
    Q_OBJECT
public:
    ProfileWindow(QWidget* owner, Document& document);
    ~ProfileWindow() override;

    using Ends = std::pair<ProfilePoint, ProfilePoint>;
    // The line sampled; none: the window says how to draw one.
    void SetLine(const std::optional<Ends>& line);
    void SetSampling(ProfileSampling sampling);
    ProfileSampling Sampling() const;
    const std::vector<ProfileSample>& Samples() const { return samples_; }
    // The samples as the tool prints them, as Copy puts them on the clipboard.
    QString SamplesText() const;
    void CopySamples();
    QString PointerText() const;
    QString LineText() const;
    ProfilePlot* Plot() const { return plot_; }

signals:
    // The window was closed by its user.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Resample();
    void ShowPointer(int sample);

    Document& document_;
    int listening_ = 0;
    std::optional<Ends> line_;
    std::vector<ProfileSample> samples_;
    QComboBox* sampling_ = nullptr;
    QLabel* line_label_ = nullptr;
    QLabel* pointer_ = nullptr;
    QPushButton* copy_ = nullptr;
    ProfilePlot* plot_ = nullptr;
};

}  // namespace tessoral
