// SPDX-License-Identifier: GPL-3.0-or-later
// Files that come from outside the Open dialog: the command line, a drop on
// the window, the list of recently opened files.
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

#include "app/FileCommands.h"
#include "app/Settings.h"
#include "app/TSLWindow.h"
#include "image/ImageFormats.h"
#include "resources/Commands.h"

namespace tessoral {

namespace {

// Takes a file path from a drop or a recent-files entry and hands it to the same opening routine
// the command line uses, so the changed-image question comes first. Each image that opens is put
// at the head of a list that is written to the settings and shown as a submenu of File. The list
// holds absolute paths as encoded bytes, newest first; the settings and the menu are derived from
// it, so a change to the list has to be followed by storing and rebuilding. The submenu must exist
// before the list is loaded, or the loaded entries are not shown.
constexpr int kMaxRecentFiles = 8;
const char* const kRecentKey = "RecentFiles";
const char* const kRecentCaption = "Recent Files";

// The one local file a drag carries, or an empty string.
QString DraggedFile(const QMimeData* mime) {
    // A drag of two or more files is refused whole; none of them is picked.
    if (mime == nullptr || !mime->hasUrls()) return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    return urls.front().toLocalFile();
}

}  // namespace

void TSLWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers the drop only if the drag was accepted here.
    if (!DraggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TSLWindow::dropEvent(QDropEvent* event) {
    const QString file = DraggedFile(event->mimeData());
    if (file.isEmpty()) return;
    event->acceptProposedAction();
    // The drag's source waits until the drop returns: open once it has.
    const std::string path = QFile::encodeName(QFileInfo(file).absoluteFilePath()).toStdString();
    QMetaObject::invokeMethod(this, [this, path] { OpenFromOutside(path); }, Qt::QueuedConnection);
}

void TSLWindow::AddRecentFilesMenu() {
    // Between Revert to saved and the separator above Exit.
    QMenu* file = menus_[kFileMenu];
    recentMenu_ = new QMenu(QStringLiteral("Recent &Files"), file);
    recentMenu_->setObjectName(QStringLiteral("recentFilesMenu"));
    QAction* before = nullptr;
    const QList<QAction*> items = file->actions();
    // The last separator wins; with none, the null `before` makes insertMenu append.
    for (QAction* a : items) {
        if (a->isSeparator()) before = a;
    }
    file->insertMenu(before, recentMenu_);
}

void TSLWindow::LoadRecentFiles() {
    recentFiles_.clear();
    const QStringList stored = settings::Value(QString::fromLatin1(kRecentKey)).toStringList();
    for (const QString& f : stored) {
        if (static_cast<int>(recentFiles_.size()) == kMaxRecentFiles) break;
        if (!f.isEmpty()) recentFiles_.push_back(QFile::encodeName(f).toStdString());
    }
    RebuildRecentMenu();
}

void TSLWindow::AddRecentFile(const std::string& path) {
    const std::string full = QFile::encodeName(QFileInfo(QFile::decodeName(path.c_str())).absoluteFilePath()).toStdString();
    // Erasing before inserting moves a reopened file to the front instead of listing it twice.
    // With eight entries, a new file makes nine and the resize drops the oldest.
    recentFiles_.erase(std::remove(recentFiles_.begin(), recentFiles_.end(), full), recentFiles_.end());
    recentFiles_.insert(recentFiles_.begin(), full);
    if (recentFiles_.size() > static_cast<std::size_t>(kMaxRecentFiles)) recentFiles_.resize(kMaxRecentFiles);
    StoreRecentFiles();
    RebuildRecentMenu();
}

void TSLWindow::OpenRecentFile(const std::string& path) {
    // True also when the user cancelled at the changed-image question, so the removal question
    // follows only a refused file.
    const bool opened = OpenFileFromOutside(*this, *FileData, path);
    UpdateActions();
    if (opened) return;
    // A file that no longer opens (gone, moved, or no longer an image) may
    // leave the list.
    const QString name = QFileInfo(QFile::decodeName(path.c_str())).fileName();
    const std::string question = "Remove \"" + QFile::encodeName(name).toStdString() +
                                 "\" from the list of recent files?";
    if (MessageBox(question, kRecentCaption, MB_YESNO_QUESTION) != ID_YES) return;
    RemoveRecentFile(path);
}

void TSLWindow::RemoveRecentFile(const std::string& path) {
    // The comparison is exact, so `path` must be spelled as stored; menu entries pass the stored
    // string.
    recentFiles_.erase(std::remove(recentFiles_.begin(), recentFiles_.end(), path), recentFiles_.end());
    StoreRecentFiles();
    RebuildRecentMenu();
}

void TSLWindow::StoreRecentFiles() {
    QStringList stored;
    for (const std::string& f : recentFiles_) stored << QFile::decodeName(f.c_str());
    settings::SetValue(QString::fromLatin1(kRecentKey), stored);
}

void TSLWindow::RebuildRecentMenu() {
    if (recentMenu_ == nullptr) return;
    recentMenu_->clear();
    int n = 0;
    for (const std::string& f : recentFiles_) {
        ++n;
        const QString full = QFile::decodeName(f.c_str());
        QString name = QFileInfo(full).fileName();
        // A single ampersand would mark a shortcut letter: "R&D.png" becomes "R&&D.png".
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The first entry reads "&1 scan.tif", so its digit picks it. The name is filled in last,
        // so a "%1" inside it stays as it is.
        const QString text = n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(name) : name;
        QAction* action = recentMenu_->addAction(text);
        action->setToolTip(full);
        action->setStatusTip(full);
        // The path is captured by value, because the list's strings move or vanish when it
        // changes.
        connect(action, &QAction::triggered, this, [this, f] { OpenRecentFile(f); });
    }
    recentMenu_->setEnabled(!recentFiles_.empty());
}

}  // namespace tessoral
