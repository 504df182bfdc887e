// SPDX-License-Identifier: GPL-3.0-or-later
// The real message box, the open and save dialogs and the parameter dialog,
// made of Qt widgets.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPushButton>
#include <QStringList>

#include "platform/DialogService.h"
#include "platform/Fonts.h"
#include "platform/ParameterDialog.h"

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

// Describes the entries of a folder by their names only, and never opens or
// reads a file to do so. Qt's own provider reads a file's first bytes when
// its name does not tell its type, and a read of some files never returns:
// /proc/kmsg blocks until the kernel logs something, a file on a stalled
// mount blocks for ever. Status (stat) is all that is asked of the file
// system: a folder is a folder, a regular file has the type its extension
// names, anything else (a FIFO, a device, a socket) is "Unknown", as Qt calls
// such entries. The icons are made once, on the GUI thread: the model asks
// for icons and types from its gatherer thread too.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    NameOnlyIconProvider()
        : folder_(QFileIconProvider::icon(Folder)), file_(QFileIconProvider::icon(File)),
          drive_(QFileIconProvider::icon(Drive)) {
        setOptions(DontUseCustomDirectoryIcons);
    }

    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override {
        if (info.isRoot()) return drive_;
        return info.isDir() ? folder_ : file_;
    }

    QString type(const QFileInfo& info) const override {
        if (info.isDir()) return QStringLiteral("Folder");
        if (!info.isFile()) return QStringLiteral("Unknown");
        const QMimeType mime = mimeTypes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        if (!mime.isDefault() && !mime.comment().isEmpty()) return mime.comment();
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
    }

private:
    QIcon folder_, file_, drive_;
    QMimeDatabase mimeTypes_;
};

// Holds the dialog's icon provider; a base class before QFileDialog, so that
// it outlives the dialog's model and the model's gatherer thread.
struct IconProviderHolder {
    NameOnlyIconProvider nameOnlyIcons;
};

class BitmapFileDialog : private IconProviderHolder, public QFileDialog {
public:
    BitmapFileDialog(QWidget* owner, bool save, const FileData& data)
        : QFileDialog(owner), data_(data), defExt_(QString::fromStdString(data.DefExt)) {
        setObjectName(save ? QStringLiteral("saveFileDialog") : QStringLiteral("openFileDialog"));
        // Before any folder is set: the model describes by name only.
        setIconProvider(&nameOnlyIcons);
        setWindowTitle(save ? QStringLiteral("Save As") : QStringLiteral("Open"));
        setOption(QFileDialog::DontUseNativeDialog, true);
        setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        setFileMode(!save && (data.Flags & FileData::FileMustExist) ? QFileDialog::ExistingFile
                                                                      : QFileDialog::AnyFile);
        if (save && !(data.Flags & FileData::OverwritePrompt)) setOption(QFileDialog::DontConfirmOverwrite, true);
        // The extension matches in any case: scene.bmp, SCENE.BMP, Scene.Bmp.
        setFilter(filter() & ~QDir::CaseSensitive);
        const QStringList filters = NameFilters(save ? data.Filter : data.OpenFilter);
        const int index = save ? data.FilterIndex : data.OpenFilterIndex;
        if (!filters.isEmpty()) {
            setNameFilters(filters);
            if (index > 0 && index <= filters.size()) selectNameFilter(filters[index - 1]);
        }
        if (!data.DefExt.empty()) setDefaultSuffix(QString::fromStdString(data.DefExt));
        // Saving, a bare name gets the extension of the filter chosen.
        if (save && !filters.isEmpty()) {
            const QStringList parts = QString::fromStdString(data.Filter).split(QLatin1Char('|'));
            connect(this, &QFileDialog::filterSelected, this, [this, filters, parts](const QString& chosen) {
                const qsizetype at = filters.indexOf(chosen);
                if (at < 0 || 2 * at + 1 >= parts.size()) return;
                const QString first = parts[2 * at + 1].section(QLatin1Char(';'), 0, 0);
                if (!first.startsWith(QStringLiteral("*.")) || first.size() < 3) return;
                defExt_ = first.mid(2);
                setDefaultSuffix(defExt_);
            });
        }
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
        ApplyDefaultExtension();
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
    // A name typed without an extension gets the default one before the
    // dialog looks at it, in the case of a file that is there, so that
    // "gradient" finds gradient.bmp as well as gradient.BMP where the file
    // system tells case apart (and Save As asks before replacing it); a new
    // file gets the extension in lower case.
    void ApplyDefaultExtension() {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (edit == nullptr || defExt_.isEmpty()) return;
        const QString typed = edit->text();
        if (typed.isEmpty() || typed.startsWith(QLatin1Char('"'))) return;
        const QFileInfo info(directory().filePath(typed));
        const QString name = info.fileName();
        if (name.isEmpty() || name.contains(QLatin1Char('.')) || info.isDir()) return;
        const QString wanted = name + QLatin1Char('.') + defExt_;
        const QDir folder = info.absoluteDir();
        QString chosen;
        if (QFileInfo::exists(folder.filePath(wanted))) {
            chosen = wanted;
        } else {
            const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
            for (const QString& entry : entries) {
                if (entry.compare(wanted, Qt::CaseInsensitive) == 0) {
                    chosen = entry;
                    break;
                }
            }
        }
        if (chosen.isEmpty() && acceptMode() == QFileDialog::AcceptSave) chosen = wanted.toLower();
        if (!chosen.isEmpty()) edit->setText(typed.left(typed.size() - name.size()) + chosen);
    }

    const FileData& data_;
    QString defExt_;  // the extension a bare name gets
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
    if (index >= 0) (save ? data.FilterIndex : data.OpenFilterIndex) = static_cast<int>(index) + 1;
    return true;
}

}  // namespace

bool QtDialogService::OpenFile(QWidget* owner, FileData& data) { return RunFileDialog(owner, data, false); }

bool QtDialogService::SaveFile(QWidget* owner, FileData& data) { return RunFileDialog(owner, data, true); }

}  // namespace tessoral

namespace tessoral {

// ------------------------------------------------------------ Parameters

int QtDialogService::Parameters(QWidget* owner, const OperationRow& row, Params& values,
                                const std::function<void(const Params&)>& preview) {
    // A file parameter is chosen with the program's own open dialog, which
    // lists every readable format; no read-only box, since nothing is
    // written to the file.
    auto browse = [this](QWidget* parent, const std::string& current) {
        FileData data;
        data.Flags = FileData::PathMustExist | FileData::FileMustExist;
        data.FileName = current;
        return OpenFile(parent, data) ? data.FileName : std::string();
    };
    ParameterDialog dialog(row, values, preview, browse, owner);
    const int answer = dialog.Execute();
    if (answer == ID_OK) values = dialog.Values();
    return answer;
}

}  // namespace tessoral
