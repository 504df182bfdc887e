// The notice shown while a transform runs: a frameless window at screen
// position 200, 240, 280 x 20, with blue text on green cells.
#pragma once

#include <QWidget>

namespace tessoral {

class SubWindow : public QWidget {
    Q_OBJECT
public:
    explicit SubWindow(QWidget* parent);
    ~SubWindow() override;

    static const char* const kText;  // " Transformation under way.  Please Wait... "

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tessoral
