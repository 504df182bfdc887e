// SPDX-License-Identifier: GPL-3.0-or-later
// The editor of a kernel parameter: the number of rows and of columns (odd,
// 1 to 15) and a grid of cells, one weight each. Its value is the kernel as
// text, rows separated by ';' and the weights of a row by ',' ("1,2,1;2,4,2;
// 1,2,1"); an empty cell is a 0, and a cell that holds no number is kept as
// typed for the operation's check to name.
#pragma once

#include <QString>
#include <QWidget>

class QSpinBox;
class QTableWidget;

namespace tessoral {

class KernelGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMostSide = 15;

    explicit KernelGrid(QWidget* owner = nullptr);

    // The kernel as text, and set from text (rows by ';', weights by ',' or
    // spaces); a shape of even sides is shown with zeros added to make them
    // odd, one larger than 15 x 15 cut to it.
    QString Text() const;
    void SetText(const QString& text);

    QSpinBox* RowsBox() const { return rows_; }
    QSpinBox* ColumnsBox() const { return columns_; }
    QTableWidget* Table() const { return table_; }

signals:
    void Changed();

private:
    void Resize(int rows, int columns);
    void FitTable();

    QSpinBox* rows_ = nullptr;
    QSpinBox* columns_ = nullptr;
    QTableWidget* table_ = nullptr;
    bool quiet_ = false;
};

}  // namespace tessoral
