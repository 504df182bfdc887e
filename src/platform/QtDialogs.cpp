// The real message box and the open and save dialogs, made of Qt widgets.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "platform/DialogService.h"
#include "platform/Fonts.h"

namespace tessoral {

// ------------------------------------------------------------ Message box

namespace {

QMessageBox::Icon IconOf(int type) {
    switch (type & 0xF0) {
    case 0x10:
        return QMessageBox::Critical;
    case 0x20:
        return QMessageBox::Question;
    case 0x30:
        return QMessageBox::Warning;
    case 0x40:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The buttons in the order the box shows them; the first is the default.
QList<QMessageBox::StandardButton> ButtonsOf(int type) {
    switch (type & 0x0F) {
    case 0x1:
        return {QMessageBox::Ok, QMessageBox::Cancel};
    case 0x3:
        return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case 0x4:
        return {QMessageBox::Yes, QMessageBox::No};
    default:
        return {QMessageBox::Ok};
    }
}

int AnswerOf(QAbstractButton* clicked, const QMessageBox& box) {
    switch (box.standardButton(clicked)) {
    case QMessageBox::Ok:
        return ID_OK;
    case QMessageBox::Cancel:
        return ID_CANCEL;
    case QMessageBox::Yes:
        return ID_YES;
    case QMessageBox::No:
        return ID_NO;
    default:
        return 0;
    }
}

}  // namespace

int QtDialogService::MessageBox(QWidget* owner, const std::string& text, const std::string& caption, int type) {
    QMessageBox box(owner);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowTitle(QString::fromStdString(caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    box.setIcon(IconOf(type));
    // Information boxes carry figures laid out in columns of fixed width
    // (the image statistics): show them in a fixed-pitch font so they line up.
    if (type == MB_OK_INFORMATION) {
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            label->setFont(FixedPitchFont());
    }
    const QList<QMessageBox::StandardButton> buttons = ButtonsOf(type);
    QMessageBox::StandardButtons all;
    for (const auto b : buttons) all |= b;
    box.setStandardButtons(all);
    box.setDefaultButton(buttons.front());
    // Escape answers Cancel where there is one; a box with only OK answers OK.
    if (buttons.contains(QMessageBox::Cancel)) {
        box.setEscapeButton(QMessageBox::Cancel);
    } else if (buttons.size() == 1) {
        box.setEscapeButton(buttons.front());
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (clicked == nullptr) return buttons.contains(QMessageBox::Cancel) ? ID_CANCEL : 0;
    return AnswerOf(clicked, box);
}

// ------------------------------------------------------------ File dialogs

namespace {

// "Text|pattern|Text|pattern||" as the data block holds it, in the form of
// Qt's name filters: "Text (pattern)".
QStringList NameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& text = parts[i];
        const QString pattern = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        if (text.isEmpty()) continue;
        out << (text.contains(QLatin1Char('(')) ? text : text + QStringLiteral(" (") + pattern + QLatin1Char(')'));
    }
    return out;
}

class BitmapFileDialog : public QFileDialog {
public:
    BitmapFileDialog(QWidget* owner, bool save, const FileData& data) : QFileDialog(owner), data_(data) {
        setObjectName(save ? QStringLiteral("saveFileDialog") : QStringLiteral("openFileDialog"));
        setWindowTitle(save ? QStringLiteral("Save As") : QStringLiteral("Open"));
        setOption(QFileDialog::DontUseNativeDialog, true);
        setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        setFileMode(!save && (data.Flags & FileData::FileMustExist) ? QFileDialog::ExistingFile
                                                                      : QFileDialog::AnyFile);
        if (save && !(data.Flags & FileData::OverwritePrompt)) setOption(QFileDialog::DontConfirmOverwrite, true);
        // The extension matches in any case: scene.bmp, SCENE.BMP, Scene.Bmp.
        setFilter(filter() & ~QDir::CaseSensitive);
        const QStringList filters = NameFilters(data.Filter);
        if (!filters.isEmpty()) {
            setNameFilters(filters);
            if (data.FilterIndex > 0 && data.FilterIndex <= filters.size()) {
                selectNameFilter(filters[data.FilterIndex - 1]);
            }
        }
        if (!data.DefExt.empty()) setDefaultSuffix(QString::fromStdString(data.DefExt));
        if (!data.InitialDir.empty()) setDirectory(QString::fromStdString(data.InitialDir));
        if (!data.FileName.empty()) {
            const QFileInfo last(QFile::decodeName(data.FileName.c_str()));
            if (last.absoluteDir().exists()) setDirectory(last.absolutePath());
            selectFile(last.fileName());
        }
        if (data.Flags & FileData::ShowReadOnly) {
            readOnly_ = new QCheckBox(QStringLiteral("Read only"), this);
            readOnly_->setObjectName(QStringLiteral("readOnlyBox"));
            readOnly_->setChecked(data.ReadOnlyTicked());
            if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
                grid->addWidget(readOnly_, grid->rowCount(), 0, 1, grid->columnCount());
            } else if (layout() != nullptr) {
                layout()->addWidget(readOnly_);
            }
        }
    }

    bool ReadOnlyTicked() const { return readOnly_ != nullptr && readOnly_->isChecked(); }

    void accept() override {
        // The chosen path must exist: a name in a folder that is not there is
        // refused here, before the dialog closes.
        if (data_.Flags & FileData::PathMustExist) {
            const QStringList files = selectedFiles();
            if (!files.isEmpty()) {
                const QFileInfo chosen(files.first());
                if (!chosen.isDir() && !chosen.absoluteDir().exists()) {
                    QMessageBox::warning(this, windowTitle(),
                                         chosen.absolutePath() +
                                             QStringLiteral("\nPath not found.\nPlease verify the correct path was given."));
                    return;
                }
            }
        }
        QFileDialog::accept();
    }

private:
    const FileData& data_;
    QCheckBox* readOnly_ = nullptr;
};

bool RunFileDialog(QWidget* owner, FileData& data, bool save) {
    BitmapFileDialog dialog(owner, save, data);
    data.Error = 0;
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return false;
    data.FileName = QFile::encodeName(QDir::toNativeSeparators(files.first())).toStdString();
    if (dialog.ReadOnlyTicked()) {
        data.Flags |= FileData::ReadOnly;
    } else {
        data.Flags &= ~static_cast<unsigned>(FileData::ReadOnly);
    }
    const QStringList filters = dialog.nameFilters();
    const qsizetype index = filters.indexOf(dialog.selectedNameFilter());
    if (index >= 0) data.FilterIndex = static_cast<int>(index) + 1;
    return true;
}

}  // namespace

bool QtDialogService::OpenFile(QWidget* owner, FileData& data) { return RunFileDialog(owner, data, false); }

bool QtDialogService::SaveFile(QWidget* owner, FileData& data) { return RunFileDialog(owner, data, true); }

}  // namespace tessoral
