// SPDX-License-Identifier: GPL-3.0-or-later
// The notice shown while a transform runs: a frameless window with a thin
// border at screen position 200, 240, 280 x 20, owned by the main window and
// kept above it, with blue text on green character cells at the top-left of
// its client area.
#pragma once

#include <QRect>
#include <QWidget>

namespace tessoral {

class SubWindow : public QWidget {
    Q_OBJECT
public:
    explicit SubWindow(QWidget* parent);
    ~SubWindow() override;

    static const char* const kText;  // " Transformation under way.  Please Wait... "
    // Screen geometry of the whole notice, border included.
    static constexpr QRect kGeometry{200, 240, 280, 20};
    static constexpr int kBorder = 1;

    // The client area inside the border, in the notice's own coordinates.
    QRect ClientRect() const;
    // The character cells the text covers, in the notice's own coordinates.
    QRect TextCells() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tessoral
