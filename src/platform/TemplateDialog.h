// SPDX-License-Identifier: GPL-3.0-or-later
// A modal dialog built from a dialog template (resources/DialogTemplates.h):
// the template's font, its positions and sizes converted from dialog units
// with that font, the custom-control library's light gray face, OK and
// Cancel buttons and shade line, and the group and tab behaviour of the
// template's control order.
#pragma once

#include <QDialog>
#include <QFont>

#include <vector>

#include "resources/DialogTemplates.h"

class QRadioButton;

class QPushButton;

namespace tessoral {

// Dialog units to pixels: a horizontal unit is a quarter of the font's
// average character width, a vertical one an eighth of its character
// height; the product is rounded to the nearest pixel, halves away from 0.
int DialogUnitsToPixels(int units, int base, int divisor);

// The font a template names, as the same family on every machine: its
// metric-compatible Liberation family ("Times New Roman" -> Liberation
// Serif, "MS Sans Serif" -> Liberation Sans; platform/Fonts.h).
QFont TemplateFont(const char* face, int pointSize);

// The width a push button's text, and its icon when `withIcon`, take with
// the style's margins.
int ButtonContentWidth(const QPushButton& button, bool withIcon);

// The light gray face of the custom-control library's dialogs.
QColor DialogFaceColour();

class TemplateDialog : public QDialog {
    Q_OBJECT
public:
    explicit TemplateDialog(const DialogTemplate& dialogTemplate, QWidget* owner = nullptr);
    ~TemplateDialog() override;

    const DialogTemplate& Template() const { return template_; }
    // The first control with this id, or null.
    QWidget* Control(int id) const;
    // Every control, in template order (one widget per template entry).
    const std::vector<QWidget*>& Controls() const { return controls_; }
    // The rectangle in pixels, relative to the client area's top-left corner,
    // of a rectangle given in dialog units: position and size each mapped on
    // their own.
    QRect MapDialogRect(int x, int y, int cx, int cy) const;
    // Where the client area goes on the screen.
    QPoint ClientOrigin() const;

    // Runs the dialog modally; returns the id of the button that ended it,
    // 1 (OK) or 2 (Cancel, also the Escape key and closing the window).
    int Execute();

    // Ends the dialog with 2, as the platform's cancel does.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* MakeControl(const ControlTemplate& control);
    // Selects an auto radio button and clears the others of its group.
    void SelectRadio(QRadioButton* button);
    std::vector<QRadioButton*> RadioGroupOf(const QRadioButton* button) const;

    const DialogTemplate& template_;
    std::vector<QWidget*> controls_;
    std::vector<int> groups_;  // group number of each control, in template order
    int border_ = 0;
    int baseX_ = 1;
    int baseY_ = 1;
    QPoint origin_;
};

}  // namespace tessoral
