// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/KernelGrid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace tessoral {

namespace {

// The weights of each row of `text`.
std::vector<QStringList> Cells(const QString& text) {
    // Empty text gives no rows at all, and so does a lone ';': rows without a weight are dropped
    // from the end, while one in the middle stays as an empty list and keeps the rows below it in
    // place.
    std::vector<QStringList> rows;
    for (const QString& row : text.split(QLatin1Char(';'))) {
        // Runs of commas and spaces count as one separator, so "1,,2" is two weights, not three
        // with a gap.
        const QStringList cells = row.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
        rows.push_back(cells);
    }
    while (!rows.empty() && rows.back().isEmpty()) rows.pop_back();
    return rows;
}

// Rounds up to an odd side within the limits: 4 gives 5, 0 gives 1, and 16 gives 17, cut to 15.
int Odd(int n) { return std::clamp(n % 2 == 0 ? n + 1 : n, 1, KernelGrid::kMostSide); }

}  // namespace

KernelGrid::KernelGrid(QWidget* owner) : QWidget(owner) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* shape = new QHBoxLayout;
    const auto sideBox = [this](const QString& name, const QString& tip) {
        auto* box = new QSpinBox(this);
        box->setRange(1, kMostSide);
        box->setSingleStep(2);
        // Set before any slot is connected, since the slots use table_, which is still null here.
        box->setValue(3);
        box->setObjectName(name);
        box->setToolTip(tip);
        return box;
    };
    rows_ = sideBox(QStringLiteral("kernelRows"), QStringLiteral("The kernel's rows, odd, 1 to 15"));
    columns_ = sideBox(QStringLiteral("kernelColumns"), QStringLiteral("The kernel's columns, odd, 1 to 15"));
    auto* rowsLabel = new QLabel(QStringLiteral("R&ows"), this);
    rowsLabel->setBuddy(rows_);
    auto* columnsLabel = new QLabel(QStringLiteral("Col&umns"), this);
    columnsLabel->setBuddy(columns_);
    shape->addWidget(rowsLabel);
    shape->addWidget(rows_);
    shape->addWidget(columnsLabel);
    shape->addWidget(columns_);
    shape->addStretch(1);
    layout->addLayout(shape);

    table_ = new QTableWidget(3, 3, this);
    table_->setObjectName(QStringLiteral("kernelTable"));
    table_->horizontalHeader()->setVisible(false);
    table_->verticalHeader()->setVisible(false);
    table_->setToolTip(QStringLiteral("The weights, laid over the image as shown: the middle cell over the pixel"));
    layout->addWidget(table_, 0, Qt::AlignLeft);

    // An even side can still be typed. Typing 4 sets the box to 5, whose signal runs this again
    // and does the resizing, so the outer call returns without a second Resize or Changed.
    const auto side = [this](QSpinBox* box, int value) {
        const int odd = Odd(value);
        if (odd != value) {
            box->setValue(odd);  // comes back here with the odd value
            return;
        }
        Resize(rows_->value(), columns_->value());
        if (!quiet_) emit Changed();
    };
    setFocusProxy(table_);
    connect(rows_, &QSpinBox::valueChanged, this, [this, side](int v) { side(rows_, v); });
    connect(columns_, &QSpinBox::valueChanged, this, [this, side](int v) { side(columns_, v); });
    connect(table_, &QTableWidget::cellChanged, this, [this](int, int) {
        if (!quiet_) emit Changed();
    });
    Resize(3, 3);
}

void KernelGrid::Resize(int rows, int columns) {
    // The weights stay centred: the grid grows or shrinks by whole rings.
    const int oldRows = table_->rowCount(), oldColumns = table_->columnCount();
    // The texts are copied out first, because setItem deletes the item it replaces and shrinking
    // the table deletes those cut off.
    std::vector<QString> old(static_cast<std::size_t>(oldRows * oldColumns));
    for (int i = 0; i < oldRows; ++i)
        for (int j = 0; j < oldColumns; ++j) {
            const QTableWidgetItem* item = table_->item(i, j);
            old[static_cast<std::size_t>(i * oldColumns + j)] = item ? item->text() : QString();
        }
    // setItem emits cellChanged for each cell. The old state is put back afterwards, not false, so
    // that a call from within SetText stays quiet to its end.
    const bool wasQuiet = quiet_;
    quiet_ = true;
    table_->setRowCount(rows);
    table_->setColumnCount(columns);
    // Both sides are odd, so the differences are even and halve exactly. From 3 to 5 rows dy is 1,
    // and the old middle row 1 becomes row 2; from 5 to 3 dy is -1, and old row 1 becomes row 0.
    const int dy = (rows - oldRows) / 2, dx = (columns - oldColumns) / 2;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const int oi = i - dy, oj = j - dx;
            QString text = QStringLiteral("0");
            if (oi >= 0 && oi < oldRows && oj >= 0 && oj < oldColumns) {
                const QString& was = old[static_cast<std::size_t>(oi * oldColumns + oj)];
                if (!was.isEmpty()) text = was;
            }
            auto* item = new QTableWidgetItem(text);
            item->setTextAlignment(Qt::AlignCenter);
            table_->setItem(i, j, item);
        }
    quiet_ = wasQuiet;
    FitTable();
}

void KernelGrid::FitTable() {
    const int cell = fontMetrics().horizontalAdvance(QStringLiteral("-00.00")) + 8;
    for (int j = 0; j < table_->columnCount(); ++j) table_->setColumnWidth(j, cell);
    const int height = table_->verticalHeader()->defaultSectionSize();
    for (int i = 0; i < table_->rowCount(); ++i) table_->setRowHeight(i, height);
    // As large as the cells, up to 9 x 9 of them; more scroll.
    const int shownColumns = std::min(table_->columnCount(), 9), shownRows = std::min(table_->rowCount(), 9);
    const int frame = 2 * table_->frameWidth() + 4;
    // A scroll bar takes room from the other direction: more than 9 rows bring a vertical bar,
    // which needs width.
    const int scrollWidth = table_->rowCount() > 9 ? table_->verticalScrollBar()->sizeHint().width() : 0;
    const int scrollHeight = table_->columnCount() > 9 ? table_->horizontalScrollBar()->sizeHint().height() : 0;
    table_->setFixedSize(cell * shownColumns + frame + scrollWidth, height * shownRows + frame + scrollHeight);
}

QString KernelGrid::Text() const {
    QStringList rows;
    for (int i = 0; i < table_->rowCount(); ++i) {
        QStringList cells;
        for (int j = 0; j < table_->columnCount(); ++j) {
            const QTableWidgetItem* item = table_->item(i, j);
            QString text = item ? item->text().trimmed() : QString();
            // A blank cell is written out as 0, since Cells skips empty parts and the weights
            // after it would move one column to the left.
            if (text.isEmpty()) text = QStringLiteral("0");
            cells << text;
        }
        rows << cells.join(QLatin1Char(','));
    }
    return rows.join(QLatin1Char(';'));
}

void KernelGrid::SetText(const QString& text) {
    const std::vector<QStringList> cells = Cells(text);
    int columns = 1;
    for (const QStringList& row : cells) columns = std::max(columns, static_cast<int>(row.size()));
    // An even shape grows at the right and bottom: "1,2;3,4" becomes 3 x 3 with a last column and
    // row of zeros, as the cells are filled from the top-left.
    const int rows = Odd(std::max(1, static_cast<int>(cells.size())));
    columns = Odd(columns);
    const bool wasQuiet = quiet_;
    quiet_ = true;
    rows_->setValue(rows);
    columns_->setValue(columns);
    // Gives each cell an item whichever of the boxes changed, so that item(i, j) below is not
    // null.
    Resize(rows, columns);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            QString value = QStringLiteral("0");
            if (i < static_cast<int>(cells.size()) && j < cells[static_cast<std::size_t>(i)].size())
                value = cells[static_cast<std::size_t>(i)][j];
            table_->item(i, j)->setText(value);
        }
    quiet_ = wasQuiet;
    if (!quiet_) emit Changed();
}

}  // namespace tessoral
