// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ParameterDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/DialogService.h"
#include "platform/KernelGrid.h"

namespace tessoral {

namespace {

// An integer range this short (maximum - minimum) gets a slider beside its
// spin box; a longer one would move by more than one value per pixel.
constexpr double kLongestSlidRange = 256;
// The positions of a real parameter's slider over its range.
constexpr int kRealSliderSteps = 1000;

// Limits first and rounds after, because converting a double outside the int range is undefined.
// The comparisons are negated so that a NaN, which fails both, ends as INT_MIN. Halves round away
// from zero: 2.5 gives 3.
int ToInt(double v) {
    if (!(v > INT_MIN)) return INT_MIN;
    if (!(v < INT_MAX)) return INT_MAX;
    return static_cast<int>(std::lround(v));
}

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// One parameter with its widgets. Of the typed pointers the one for the parameter's kind is set,
// and editor points to the same widget; slider, automatic, browse and label stay null where the
// field has none. The widgets belong to the dialog through Qt's parent links, so an Entry may be
// copied freely. param points into the caller's operation row, which must therefore outlive the
// dialog.
struct ParameterDialog::Entry {
    const ParamSpec* param = nullptr;
    QWidget* editor = nullptr;  // the one widget that holds the value
    QSpinBox* integer = nullptr;
    QDoubleSpinBox* real = nullptr;
    QComboBox* choice = nullptr;
    QCheckBox* flag = nullptr;
    QLineEdit* text = nullptr;  // Text and File
    KernelGrid* kernel = nullptr;
    QSlider* slider = nullptr;
    QCheckBox* automatic = nullptr;
    QPushButton* browse = nullptr;
    QLabel* label = nullptr;

    // A parameter that is not optional has no box and so counts as given.
    bool Automatic() const { return automatic != nullptr && automatic->isChecked(); }
    // The field is greyed while its value is left to the operation.
    void ApplyAutomatic() const {
        const bool on = !Automatic();
        editor->setEnabled(on);
        if (slider != nullptr) slider->setEnabled(on);
        if (browse != nullptr) browse->setEnabled(on);
    }
};

// Turns a menu item's text into a window title: "&Gamma...\tCtrl+G" loses the shortcut from the
// tab on, then the "&", then the dots, and gives "Gamma".
QString ParameterDialog::TitleOf(const std::string& itemText) {
    const QString item = FromUtf8(itemText).section(QLatin1Char('\t'), 0, 0);
    QString out;
    out.reserve(item.size());
    // A "&" at the very end marks nothing and is kept.
    for (qsizetype i = 0; i < item.size(); ++i) {
        // "&" marks the next character as the mnemonic; "&&" is one "&".
        if (item[i] == QLatin1Char('&') && i + 1 < item.size()) ++i;
        out += item[i];
    }
    out = out.trimmed();
    if (out.endsWith(QStringLiteral("..."))) out.chop(3);
    if (out.endsWith(QChar(0x2026))) out.chop(1);
    // Trimmed again, as a space may have stood before the dots.
    return out.trimmed();
}

// Builds the fields first, then the message line and the buttons, and fills in the values last.
// Setting a field emits its change signal, and Changed needs the message line and the OK button;
// building_ holds it back until everything exists and is filled.
ParameterDialog::ParameterDialog(const OperationRow& row, const Params& values, Preview preview, Browse browse,
                                 QWidget* owner)
    : QDialog(owner), row_(row), base_(values), preview_(std::move(preview)), browse_(std::move(browse)) {
    setObjectName(QStringLiteral("parameterDialog"));
    setModal(true);
    const QString title = TitleOf(row.itemText);
    setWindowTitle(title.isEmpty() ? FromUtf8(row.name) : title);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->addLayout(form);
    entries_.reserve(row.params.size());
    for (const ParamSpec& param : row.params) AddField(form, param);
    // The spin boxes are as wide as the widest needs, so that their sliders
    // start and end in one column.
    int spinWidth = 0;
    // An editor's size hint depends on its range and decimals, so this runs after all fields have
    // been made.
    for (const Entry& e : entries_) {
        if (e.integer != nullptr || e.real != nullptr) spinWidth = std::max(spinWidth, e.editor->sizeHint().width());
    }
    for (const Entry& e : entries_) {
        if (e.integer != nullptr || e.real != nullptr) e.editor->setFixedWidth(spinWidth);
    }

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("parameterMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    QPalette red = message_->palette();
    red.setColor(QPalette::WindowText, QColor(192, 0, 0));
    message_->setPalette(red);
    // The line is kept while the values are fine, so that a message coming
    // and going does not make the dialog jump.
    message_->setMinimumHeight(message_->fontMetrics().height());
    // A row without a check can have no problem to report, so its dialog gives the line no room.
    message_->setVisible(static_cast<bool>(row.check));
    layout->addWidget(message_);

    auto* bottom = new QHBoxLayout;
    previewBox_ = new QCheckBox(QStringLiteral("&Preview"), this);
    previewBox_->setObjectName(QStringLiteral("previewBox"));
    previewBox_->setChecked(true);
    previewBox_->setToolTip(QStringLiteral("Show the result on the image while the values change"));
    bottom->addWidget(previewBox_);
    bottom->addStretch(1);
    buttons_ = new QDialogButtonBox(this);
    resetButton_ = buttons_->addButton(QStringLiteral("&Reset"), QDialogButtonBox::ResetRole);
    resetButton_->setObjectName(QStringLiteral("resetButton"));
    resetButton_->setToolTip(QStringLiteral("Set every value to its default"));
    buttons_->addButton(QDialogButtonBox::Ok);
    buttons_->addButton(QDialogButtonBox::Cancel);
    // Return anywhere in the form is OK, never Reset.
    resetButton_->setAutoDefault(false);
    OkButton()->setDefault(true);
    bottom->addWidget(buttons_);
    layout->addLayout(bottom);

    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(resetButton_, &QPushButton::clicked, this, &ParameterDialog::Reset);
    previewTimer_ = new QTimer(this);
    previewTimer_->setSingleShot(true);
    previewTimer_->setInterval(kPreviewDelayMs);
    connect(previewTimer_, &QTimer::timeout, this, &ParameterDialog::RunPreview);
    // Switching the preview on starts the wait even though no value has changed, so that the image
    // catches up with changes made while it was off. Switching it off drops a run still waiting.
    connect(previewBox_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            previewTimer_->start();
        } else {
            previewTimer_->stop();
        }
    });

    // Tab order: the fields from the top, then Preview and the buttons.
    QWidget* previous = nullptr;
    // setTabOrder links two widgets at a time, so each call needs the widget before it. A null
    // one, such as the slider of a text field, is passed over and the chain closes around it.
    auto chain = [&previous, this](QWidget* w) {
        if (w == nullptr) return;
        if (previous != nullptr) setTabOrder(previous, w);
        previous = w;
    };
    for (const Entry& e : entries_) {
        chain(e.editor);
        chain(e.slider);
        chain(e.browse);
        chain(e.automatic);
    }
    chain(previewBox_);
    for (QAbstractButton* b : buttons_->buttons()) chain(b);

    // The signals this sets off are ignored while building_ is set; the one ShowProblem below then
    // judges the complete set of values.
    for (const Entry& e : entries_) Show(e, values);
    building_ = false;
    ShowProblem();
    if (!entries_.empty()) entries_.front().editor->setFocus(Qt::OtherFocusReason);
}

ParameterDialog::~ParameterDialog() = default;

void ParameterDialog::AddField(QFormLayout* form, const ParamSpec& param) {
    // This is a local that ends with the call, so the connections below capture the widget
    // pointers or the entry's index, never e itself.
    Entry e;
    e.param = &param;
    const QString help = FromUtf8(param.help);
    const QString key = FromUtf8(param.key);
    auto* row = new QHBoxLayout;
    switch (param.kind) {
    case ParamKind::Integer: {
        e.integer = new QSpinBox(this);
        e.integer->setRange(ToInt(param.minimum), ToInt(param.maximum));
        e.editor = e.integer;
        row->addWidget(e.integer);
        // A range of 0 to 256 still gets a slider, one of 0 to 257 does not.
        if (param.maximum - param.minimum <= kLongestSlidRange) {
            e.slider = new QSlider(Qt::Horizontal, this);
            e.slider->setRange(e.integer->minimum(), e.integer->maximum());
            // A sixteenth of the range, but at least 1: 0 to 255 gives a step of 15, while 0 to 10
            // would give 0 and a page click that moves nothing.
            e.slider->setPageStep(std::max(1, (e.integer->maximum() - e.integer->minimum()) / 16));
            QSpinBox* spin = e.integer;
            QSlider* slider = e.slider;
            // The two follow each other without looping, since setValue with the value already
            // held emits nothing.
            connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
            connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
        } else {
            row->addStretch(1);
        }
        // The slider needs no connection to Changed of its own: its moves set the spin box, whose
        // signal arrives here.
        connect(e.integer, &QSpinBox::valueChanged, this, &ParameterDialog::Changed);
        break;
    }
    case ParamKind::Real: {
        e.real = new QDoubleSpinBox(this);
        e.real->setDecimals(std::max(0, param.decimals));
        e.real->setRange(param.minimum, param.maximum);
        // One unit of the last decimal shown: 0.01 with 2 decimals, 1 with none.
        e.real->setSingleStep(std::pow(10.0, -std::max(0, param.decimals)));
        e.editor = e.real;
        row->addWidget(e.real);
        // The conversions between value and position divide by the span, so a range of a single
        // value gets no slider.
        if (param.maximum > param.minimum) {
            e.slider = new QSlider(Qt::Horizontal, this);
            e.slider->setRange(0, kRealSliderSteps);
            e.slider->setPageStep(kRealSliderSteps / 16);
            QDoubleSpinBox* spin = e.real;
            QSlider* slider = e.slider;
            const double minimum = param.minimum, span = param.maximum - param.minimum;
            // Over a range of -1 to 1, position 250 gives -1 + 2 * 250 / 1000 = -0.5.
            connect(slider, &QSlider::valueChanged, spin,
                    [spin, minimum, span](int at) { spin->setValue(minimum + span * at / kRealSliderSteps); });
            // The slider follows the spin box without moving it back to the
            // nearest of its own positions.
            connect(spin, &QDoubleSpinBox::valueChanged, slider, [slider, minimum, span](double v) {
                // Without the blocker a typed value would be lost: over 0 to 100, 33.33 lands on
                // position 333, and the slider's signal would set the spin box to 33.3.
                const QSignalBlocker quiet(slider);
                slider->setValue(std::clamp(static_cast<int>(std::lround((v - minimum) / span * kRealSliderSteps)),
                                            0, kRealSliderSteps));
            });
        }
        connect(e.real, &QDoubleSpinBox::valueChanged, this, &ParameterDialog::Changed);
        break;
    }
    case ParamKind::Choice: {
        e.choice = new QComboBox(this);
        for (const std::string& c : param.choices) e.choice->addItem(FromUtf8(c));
        e.editor = e.choice;
        row->addWidget(e.choice);
        row->addStretch(1);
        connect(e.choice, &QComboBox::currentIndexChanged, this, &ParameterDialog::Changed);
        break;
    }
    case ParamKind::Flag: {
        e.flag = new QCheckBox(FromUtf8(param.label), this);
        e.editor = e.flag;
        // The check box carries the label as its own text, so the form row below is added with an
        // empty label.
        row->addWidget(e.flag);
        connect(e.flag, &QCheckBox::toggled, this, &ParameterDialog::Changed);
        break;
    }
    case ParamKind::Text:
    case ParamKind::File: {
        e.text = new QLineEdit(this);
        e.editor = e.text;
        row->addWidget(e.text, 1);
        if (param.kind == ParamKind::File) {
            e.text->setMinimumWidth(e.text->fontMetrics().averageCharWidth() * 32);
            e.browse = new QPushButton(QStringLiteral("Browse..."), this);
            e.browse->setObjectName(QStringLiteral("browse_") + key);
            // Push buttons in a dialog are auto-default unless told otherwise, and Return could
            // then press Browse in place of OK.
            e.browse->setAutoDefault(false);
            // Without a browse function the button stays hidden, so a user cannot click it and
            // call an empty function.
            e.browse->setVisible(static_cast<bool>(browse_));
            QLineEdit* edit = e.text;
            connect(e.browse, &QPushButton::clicked, this, [this, edit] {
                // Paths travel as the bytes of the system's file name encoding, not as UTF-8 like
                // the other texts. An empty answer leaves the field as it was.
                const std::string chosen = browse_(this, QFile::encodeName(edit->text()).toStdString());
                if (!chosen.empty()) edit->setText(QFile::decodeName(chosen.c_str()));
            });
            row->addWidget(e.browse);
        }
        connect(e.text, &QLineEdit::textChanged, this, &ParameterDialog::Changed);
        break;
    }
    case ParamKind::Kernel: {
        e.kernel = new KernelGrid(this);
        e.editor = e.kernel;
        row->addWidget(e.kernel, 1);
        connect(e.kernel, &KernelGrid::Changed, this, &ParameterDialog::Changed);
        break;
    }
    }
    e.editor->setObjectName(QStringLiteral("field_") + key);
    e.editor->setToolTip(help);
    if (e.slider != nullptr) {
        e.slider->setObjectName(QStringLiteral("slider_") + key);
        e.slider->setToolTip(help);
        e.slider->setMinimumWidth(e.slider->fontMetrics().averageCharWidth() * 24);
        row->addWidget(e.slider, 1);
    }
    if (param.optional) {
        e.automatic = new QCheckBox(QStringLiteral("Automatic"), this);
        e.automatic->setObjectName(QStringLiteral("automatic_") + key);
        e.automatic->setToolTip(QStringLiteral("Leave the value to the operation, which picks it from the image"));
        row->addWidget(e.automatic);
        // entries_.size() is the index this entry gets when it is pushed at the end of the
        // function. The greying comes before Changed, so the field already looks right when the
        // message is updated.
        connect(e.automatic, &QCheckBox::toggled, this, [this, index = entries_.size()] {
            entries_[index].ApplyAutomatic();
            Changed();
        });
    }
    if (param.kind == ParamKind::Flag) {
        form->addRow(QString(), row);
    } else {
        e.label = new QLabel(FromUtf8(param.label), this);
        e.label->setBuddy(e.editor);
        e.label->setToolTip(help);
        form->addRow(e.label, row);
    }
    entries_.push_back(e);
}

// Returns null for a key no field has; the accessors at the end of the file pass that null on to
// their callers.
const ParameterDialog::Entry* ParameterDialog::Find(const std::string& key) const {
    for (const Entry& e : entries_) {
        if (e.param->key == key) return &e;
    }
    return nullptr;
}

// Puts a parameter's value into its widgets. One missing from `values` shows its fallback, and its
// Automatic box, where there is one, is ticked, so a greyed field still holds a usable number or
// text for when the box is unticked. Signals are not blocked as a whole: outside the constructor,
// a field that changes reaches Changed.
void ParameterDialog::Show(const Entry& e, const Params& values) {
    const ParamSpec& param = *e.param;
    const bool given = values.Given(param.key);
    if (e.automatic != nullptr) e.automatic->setChecked(!given);
    switch (param.kind) {
    case ParamKind::Integer:
        e.integer->setValue(ToInt(given ? values.Number(param.key) : param.fallback));
        break;
    case ParamKind::Real:
        e.real->setValue(given ? values.Number(param.key) : param.fallback);
        if (e.slider != nullptr) {
            // The slider follows the value also where the spin box already
            // held it and so said nothing (0 of a range from below 0).
            const QSignalBlocker quiet(e.slider);
            // Greater than zero here, since a slider exists just for ranges whose maximum is above
            // the minimum.
            const double span = param.maximum - param.minimum;
            e.slider->setValue(std::clamp(
                static_cast<int>(std::lround((e.real->value() - param.minimum) / span * kRealSliderSteps)), 0,
                kRealSliderSteps));
        }
        break;
    case ParamKind::Choice: {
        // A text that is not among the choices is treated like a missing one and gives way to the
        // fallback; if that is not listed either, at is still -1 and becomes 0, the first choice.
        int at = given ? e.choice->findText(FromUtf8(values.Text(param.key))) : -1;
        if (at < 0) at = e.choice->findText(FromUtf8(param.fallbackText));
        e.choice->setCurrentIndex(std::max(at, 0));
        break;
    }
    case ParamKind::Flag:
        e.flag->setChecked(given ? values.Flag(param.key) : param.fallback != 0);
        break;
    case ParamKind::Text:
        e.text->setText(FromUtf8(given ? values.Text(param.key) : param.fallbackText));
        break;
    case ParamKind::File:
        // The inverse of the encoding in Values, so a path comes back with the same bytes where
        // the encoding can express it.
        e.text->setText(QFile::decodeName((given ? values.Text(param.key) : param.fallbackText).c_str()));
        break;
    case ParamKind::Kernel:
        e.kernel->SetText(FromUtf8(given ? values.Text(param.key) : param.fallbackText));
        break;
    }
    e.ApplyAutomatic();
}

void ParameterDialog::Reset() {
    // The defaults: each parameter's fallback, every optional one automatic.
    const Params none;
    // Each field that changes runs the check again, also on half-reset values, but the last change
    // sees them all; the previews share one wait.
    for (const Entry& e : entries_) Show(e, none);
}

// Starts from the values the dialog was opened with, so anything in them that no field shows is
// passed through unchanged. Then each field overwrites its own key: numbers and flags as doubles,
// the other kinds as text.
Params ParameterDialog::Values() const {
    Params out = base_;
    for (const Entry& e : entries_) {
        const std::string& key = e.param->key;
        if (e.Automatic()) {
            // The opening values may hold this key, so leaving it alone would hand the operation
            // an old number instead of the choice to pick its own.
            out.Unset(key);
            continue;
        }
        switch (e.param->kind) {
        case ParamKind::Integer: out.Set(key, static_cast<double>(e.integer->value())); break;
        case ParamKind::Real: out.Set(key, e.real->value()); break;
        case ParamKind::Choice: out.Set(key, e.choice->currentText().toStdString()); break;
        case ParamKind::Flag: out.Set(key, e.flag->isChecked() ? 1.0 : 0.0); break;
        case ParamKind::Text: out.Set(key, e.text->text().toStdString()); break;
        case ParamKind::File: out.Set(key, QFile::encodeName(e.text->text()).toStdString()); break;
        case ParamKind::Kernel: out.Set(key, e.kernel->Text().toStdString()); break;
        }
    }
    return out;
}

// Runs the row's own check on the values now shown; an empty string means they are accepted, also
// where the row has no check.
std::string ParameterDialog::Problem() const { return row_.check ? row_.check(Values()) : std::string(); }

void ParameterDialog::ShowProblem() {
    const std::string problem = Problem();
    message_->setText(FromUtf8(problem));
    // With OK greyed, neither a click nor Return can close the dialog with values the row refuses.
    OkButton()->setEnabled(problem.empty());
}

// The message and the OK button follow at once, the preview after a wait. As a running wait is not
// restarted, a slider kept in motion gives previews along the way rather than a single one when it
// comes to rest.
void ParameterDialog::Changed() {
    if (building_) return;
    ShowProblem();
    // The first change starts the wait; those that come during it run with
    // it, since the preview reads the fields when the wait is over.
    if (previewBox_->isChecked() && !previewTimer_->isActive()) previewTimer_->start();
}

void ParameterDialog::RunPreview() {
    // An empty preview_ is allowed and means no preview. The visibility test covers a timer that
    // fires while the dialog is not on screen.
    if (!preview_ || !previewBox_->isChecked() || !isVisible()) return;
    // Values the row refuses are not run: the message says what is wrong.
    if (!Problem().empty()) return;
    preview_(Values());
}

// Shows the dialog and reports how it ended. The new values are not written anywhere here: after
// ID_OK they are read through Values.
int ParameterDialog::Execute() {
    // The values the dialog opens with are shown on the image as soon as
    // it is up.
    if (previewBox_->isChecked()) previewTimer_->start();
    // Returns when the dialog is closed, so the timer has to be started before it; the timeout is
    // then delivered by the event loop that exec runs.
    const int result = exec();
    previewTimer_->stop();
    return result == QDialog::Accepted ? ID_OK : ID_CANCEL;
}

// Accept and reject both end here, so a preview still waiting is dropped before the dialog hides
// and cannot paint over what the caller does next.
void ParameterDialog::done(int result) {
    previewTimer_->stop();
    QDialog::done(result);
}

QWidget* ParameterDialog::Field(const std::string& key) const {
    const Entry* e = Find(key);
    return e != nullptr ? e->editor : nullptr;
}
// Null also for a field without a slider, such as an integer over a long range.
QSlider* ParameterDialog::Slider(const std::string& key) const {
    const Entry* e = Find(key);
    return e != nullptr ? e->slider : nullptr;
}
QCheckBox* ParameterDialog::AutomaticBox(const std::string& key) const {
    const Entry* e = Find(key);
    return e != nullptr ? e->automatic : nullptr;
}
// Set for each File field, even where the button is hidden for want of a browse function.
QPushButton* ParameterDialog::BrowseButton(const std::string& key) const {
    const Entry* e = Find(key);
    return e != nullptr ? e->browse : nullptr;
}
QLabel* ParameterDialog::Label(const std::string& key) const {
    const Entry* e = Find(key);
    return e != nullptr ? e->label : nullptr;
}
QPushButton* ParameterDialog::OkButton() const { return buttons_->button(QDialogButtonBox::Ok); }
QPushButton* ParameterDialog::CancelButton() const { return buttons_->button(QDialogButtonBox::Cancel); }

}  // namespace tessoral
