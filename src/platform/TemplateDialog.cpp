// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TemplateDialog.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>

#include "platform/Fonts.h"

namespace tessoral {

int DialogUnitsToPixels(int units, int base, int divisor) {
    const long long product = static_cast<long long>(units) * base;
    const long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : -((-product + half) / divisor));
}

QFont TemplateFont(const char* face, int pointSize) {
    QFont font = NamedFont(FamilyForFace(face));
    font.setPointSize(pointSize);
    return font;
}

QColor DialogFaceColour() { return QColor(192, 192, 192); }

namespace {

// A static text's "&" marks the next character as a mnemonic and is not
// shown; "&&" shows one "&".
QString WithoutPrefix(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// The standard text of a dialog button, as the style gives it.
QString StandardButtonText(QDialogButtonBox::StandardButton which) {
    QDialogButtonBox box;
    return box.addButton(which)->text();
}

}  // namespace

TemplateDialog::TemplateDialog(const DialogTemplate& dialogTemplate, QWidget* owner)
    : QDialog(owner), template_(dialogTemplate) {
    const bool caption = (template_.style & WS_CAPTION) != 0;
    Qt::WindowFlags flags = Qt::Dialog;
    if (caption) {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (template_.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    } else {
        // No caption bar: the dialog draws its own thin border, if any.
        flags |= Qt::FramelessWindowHint;
        border_ = (template_.style & WS_BORDER) ? 1 : 0;
    }
    setWindowFlags(flags);
    setWindowTitle(QString::fromLatin1(template_.caption));

    setFont(TemplateFont(template_.fontFace, template_.pointSize));
    const QFontMetrics metrics(font());
    baseX_ = metrics.averageCharWidth() > 0 ? metrics.averageCharWidth() : 1;
    baseY_ = metrics.height() > 0 ? metrics.height() : 1;

    // The custom-control library's light gray face.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DialogFaceColour());
    pal.setColor(QPalette::Button, DialogFaceColour());
    setPalette(pal);
    setAutoFillBackground(true);

    int group = 0;
    for (std::size_t i = 0; i < template_.controls.size(); ++i) {
        const ControlTemplate& c = template_.controls[i];
        if (i > 0 && (c.style & CS_GROUP)) ++group;
        groups_.push_back(group);
        controls_.push_back(MakeControl(c));
    }
    // Tab order is template order.
    QWidget* previous = nullptr;
    QWidget* first = nullptr;
    for (QWidget* w : controls_) {
        if (!(w->focusPolicy() & Qt::TabFocus)) continue;
        if (previous != nullptr) setTabOrder(previous, w);
        if (first == nullptr) first = w;
        previous = w;
    }
    if (first != nullptr) first->setFocus(Qt::OtherFocusReason);

    const QRect client = MapDialogRect(0, 0, template_.cx, template_.cy);
    setFixedSize(client.width() + 2 * border_, client.height() + 2 * border_);
    QScreen* screen = owner != nullptr && owner->screen() != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    QPoint base = screen != nullptr ? screen->geometry().topLeft() : QPoint();
    if (!(template_.style & DS_ABSALIGN) && owner != nullptr) base = owner->mapToGlobal(QPoint(0, 0));
    const QRect at = MapDialogRect(template_.x, template_.y, 0, 0);
    origin_ = base + at.topLeft();
    // The client area goes to the template's position; a border lies around it.
    setGeometry(QRect(origin_ - QPoint(border_, border_), size()));
}

TemplateDialog::~TemplateDialog() = default;

QRect TemplateDialog::MapDialogRect(int x, int y, int cx, int cy) const {
    // The position and the size are each mapped on their own, as the
    // platform's dialog manager does: controls of equal size in dialog units
    // are of equal size in pixels wherever they stand (right edge minus left
    // edge would make them a pixel apart by rounding).
    return {DialogUnitsToPixels(x, baseX_, 4), DialogUnitsToPixels(y, baseY_, 8), DialogUnitsToPixels(cx, baseX_, 4),
            DialogUnitsToPixels(cy, baseY_, 8)};
}

QPoint TemplateDialog::ClientOrigin() const { return origin_; }

int ButtonContentWidth(const QPushButton& button, bool withIcon) {
    const QStyle* style = button.style();
    int width = button.fontMetrics().horizontalAdvance(button.text().remove(QLatin1Char('&')));
    if (withIcon) width += button.iconSize().width() + 4;
    return width + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button) +
           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
}

QWidget* TemplateDialog::MakeControl(const ControlTemplate& c) {
    const QString text = QString::fromLatin1(c.text);
    QRect rect = MapDialogRect(c.x, c.y, c.cx, c.cy).translated(border_, border_);
    const Qt::FocusPolicy tabFocus = (c.style & CS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;
    const Qt::Alignment horizontal = (c.style & CS_CENTRE) ? Qt::AlignHCenter : Qt::AlignLeft;
    QWidget* w = nullptr;
    switch (c.kind) {
    case ControlKind::Static:
    case ControlKind::BorStatic: {
        auto* label = new QLabel((c.style & CS_NOPREFIX) ? text : WithoutPrefix(text), this);
        label->setTextFormat(Qt::PlainText);
        // Lines too long for the control wrap at word boundaries; a label
        // whose lines all fit is laid out plainly, so its text sits exactly
        // at the top of the control with nothing added around it.
        const int room = rect.width() - ((c.style & CS_BORDER) ? 2 : 0);
        bool wrap = false;
        for (const QString& line : label->text().split(QLatin1Char('\n')))
            wrap = wrap || label->fontMetrics().horizontalAdvance(line) > room;
        label->setWordWrap(wrap);
        label->setAlignment(horizontal | Qt::AlignTop);
        if (c.style & CS_BORDER) {
            label->setFrameShape(QFrame::Box);
            label->setLineWidth(1);
            // A framed label would otherwise indent its text from the
            // aligned edges (the top here) by half an "x".
            label->setIndent(0);
        }
        label->setFocusPolicy(Qt::NoFocus);
        w = label;
        break;
    }
    case ControlKind::RadioButton: {
        auto* radio = new QRadioButton(text, this);
        // Several buttons of a group may show selected at once when the
        // dialog opens; the group clears the others when one is chosen.
        radio->setAutoExclusive(false);
        radio->setFocusPolicy(tabFocus);
        connect(radio, &QRadioButton::clicked, this, [this, radio] { SelectRadio(radio); });
        radio->installEventFilter(this);
        w = radio;
        break;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(this);
        edit->setFrame((c.style & CS_BORDER) != 0);
        edit->setAlignment(horizontal | Qt::AlignVCenter);
        edit->setFocusPolicy(tabFocus);
        w = edit;
        break;
    }
    case ControlKind::GroupBox: {
        auto* box = new QGroupBox(text, this);
        box->setFocusPolicy(Qt::NoFocus);
        w = box;
        break;
    }
    case ControlKind::BorButton: {
        auto* button = new QPushButton(this);
        if (c.id == 1) {
            button->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
            button->setText(StandardButtonText(QDialogButtonBox::Ok));
        } else if (c.id == 2) {
            button->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
            button->setText(StandardButtonText(QDialogButtonBox::Cancel));
        } else {
            button->setText(text);
        }
        // A button too narrow for the icon beside its text shows the text alone.
        if (!button->icon().isNull() && ButtonContentWidth(*button, true) > rect.width()) button->setIcon(QIcon());
        // Only the template's default button is the default: QDialog would
        // otherwise make the first auto-default button so when it shows.
        // Enter on a focused button still presses it (keyPressEvent).
        button->setAutoDefault(false);
        button->setDefault((c.style & CS_DEFAULT) != 0);
        button->setFocusPolicy(tabFocus);
        if (c.id == 1 || c.id == 2) {
            const int id = c.id;
            connect(button, &QPushButton::clicked, this, [this, id] { done(id); });
        }
        w = button;
        break;
    }
    case ControlKind::BorShade: {
        auto* line = new QFrame(this);
        line->setFrameShape((c.style & CS_VERTICAL_DIP) ? QFrame::VLine : QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        // A sunken line needs two pixels to show its dip.
        if (rect.width() < 2) rect.setWidth(2);
        line->setFocusPolicy(Qt::NoFocus);
        w = line;
        break;
    }
    }
    w->setGeometry(rect);
    if (c.kind == ControlKind::GroupBox) w->lower();  // the controls it frames stay clickable
    return w;
}

QWidget* TemplateDialog::Control(int id) const {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (template_.controls[i].id == id) return controls_[i];
    }
    return nullptr;
}

std::vector<QRadioButton*> TemplateDialog::RadioGroupOf(const QRadioButton* button) const {
    int group = -1;
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (controls_[i] == button) group = groups_[i];
    }
    std::vector<QRadioButton*> out;
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (groups_[i] == group && template_.controls[i].kind == ControlKind::RadioButton)
            out.push_back(static_cast<QRadioButton*>(controls_[i]));
    }
    return out;
}

void TemplateDialog::SelectRadio(QRadioButton* button) {
    for (QRadioButton* other : RadioGroupOf(button)) other->setChecked(other == button);
}

bool TemplateDialog::eventFilter(QObject* watched, QEvent* event) {
    auto* radio = qobject_cast<QRadioButton*>(watched);
    if (radio != nullptr && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool back = key == Qt::Key_Up || key == Qt::Key_Left;
        const bool forward = key == Qt::Key_Down || key == Qt::Key_Right;
        if (back || forward) {
            // The arrow keys move through the group and select as they go.
            const std::vector<QRadioButton*> group = RadioGroupOf(radio);
            std::size_t at = 0;
            while (at < group.size() && group[at] != radio) ++at;
            if (at < group.size()) {
                const std::size_t n = group.size();
                QRadioButton* next = group[back ? (at + n - 1) % n : (at + 1) % n];
                next->setFocus(Qt::TabFocusReason);
                SelectRadio(next);
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TemplateDialog::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter comes with the keypad modifier: it acts exactly as
    // Return, and never falls through to QDialog's own default-button rule.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        // A focused push button is pressed; otherwise the default button,
        // and without one the dialog's default command, OK.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        if (focused != nullptr) {
            focused->click();
            return;
        }
        for (QWidget* w : controls_) {
            auto* button = qobject_cast<QPushButton*>(w);
            if (button != nullptr && button->isDefault() && button->isEnabled()) {
                button->click();
                return;
            }
        }
        if (auto* ok = qobject_cast<QPushButton*>(Control(1)); ok != nullptr) {
            ok->click();
        } else {
            done(1);
        }
        return;
    }
    if (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        if (auto* cancel = qobject_cast<QPushButton*>(Control(2)); cancel != nullptr) {
            cancel->click();
        } else {
            done(2);
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

void TemplateDialog::reject() { done(2); }

int TemplateDialog::Execute() { return exec(); }

void TemplateDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (border_ > 0) {
        QPainter painter(this);
        painter.setPen(QPen(Qt::black, 0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

}  // namespace tessoral
