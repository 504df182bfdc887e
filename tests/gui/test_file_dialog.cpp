// SPDX-License-Identifier: GPL-3.0-or-later
// The real open and save dialogs: Qt's own widget dialog with the "Read only"
// box, the bitmap filter, the default extension, the last path offered again
// and the confirmations, driven as a user would.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QTest>

#include <QFile>
#include <QFileSystemModel>
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_shell_support.h"

namespace tessoral::testing {
namespace {

QFileDialog* AsFileDialog(QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    return dialog != nullptr && dialog->isVisible() ? dialog : nullptr;
}

QLineEdit* NameEdit(QFileDialog* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }
QCheckBox* ReadOnlyBox(QFileDialog* dialog) { return dialog->findChild<QCheckBox*>(QStringLiteral("readOnlyBox")); }

// Types `name` into the file-name field and presses Return.
void TypeAndReturn(QFileDialog* dialog, const QString& name) {
    QLineEdit* edit = NameEdit(dialog);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, name);
    QTest::keyClick(edit, Qt::Key_Return);
}

struct Seen {
    bool nonNative = false;
    bool hasReadOnlyBox = false;
    bool readOnlyChecked = false;
    QString title, readOnlyText, initialName, directory;
    QStringList filters;
    QString defaultSuffix;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    bool confirmsOverwrite = false;
    QWidget* parent = nullptr;
};

void Record(QFileDialog* d, Seen& seen) {
    seen.nonNative = d->testOption(QFileDialog::DontUseNativeDialog);
    QCheckBox* box = ReadOnlyBox(d);
    seen.hasReadOnlyBox = box != nullptr && box->isVisible();
    seen.readOnlyChecked = box != nullptr && box->isChecked();
    seen.readOnlyText = box != nullptr ? box->text() : QString();
    seen.title = d->windowTitle();
    seen.initialName = NameEdit(d) != nullptr ? NameEdit(d)->text() : QString();
    seen.directory = d->directory().absolutePath();
    seen.filters = d->nameFilters();
    seen.defaultSuffix = d->defaultSuffix();
    seen.mode = d->acceptMode();
    seen.fileMode = d->fileMode();
    seen.confirmsOverwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
    seen.parent = d->parentWidget();
}

class RealFileDialog : public ::testing::Test {
protected:
    void SetUp() override { owner_.show(); }

    // Runs the open (or save) dialog; `act` deals with it once it is up.
    bool Run(bool save, const std::function<void(QFileDialog*)>& act, std::vector<ModalDriver::Step> more = {}) {
        ModalDriver driver;
        driver.Then([&](QWidget* modal) {
            QFileDialog* d = AsFileDialog(modal);
            if (d == nullptr) return false;
            Record(d, seen_);
            ModalDriver::Later(d, [d, act] { act(d); });
            return true;
        });
        for (auto& step : more) driver.Then(std::move(step));
        driver.Start();
        const bool ok = save ? service_.SaveFile(&owner_, data_) : service_.OpenFile(&owner_, data_);
        EXPECT_TRUE(driver.Done());
        return ok;
    }

    QWidget owner_;
    QtDialogService service_;
    FileData data_;
    Seen seen_;
    TempDir dir_;
};

TEST_F(RealFileDialog, OpenReturnsATypedPath) {
    const std::string path = WriteImage(dir_ / "scene.bmp", 8, 8);
    const bool ok = Run(false, [&](QFileDialog* d) { TypeAndReturn(d, QString::fromStdString(path)); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(data_.FileName, path);
    EXPECT_EQ(data_.Error, 0);
    EXPECT_FALSE(data_.ReadOnlyTicked());
    EXPECT_TRUE(seen_.nonNative);
    EXPECT_EQ(seen_.mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(seen_.fileMode, QFileDialog::ExistingFile);
    // Every readable format first; BMP alone stays an entry.
    ASSERT_GE(seen_.filters.size(), 2);
    EXPECT_EQ(seen_.filters.front(),
              QStringLiteral("Image Files (*.bmp *.png *.tif *.tiff *.jpg *.jpeg *.gif *.pbm *.pgm *.ppm *.pnm)"));
    EXPECT_TRUE(seen_.filters.contains(QStringLiteral("Bitmap Files (*.bmp)")));
    EXPECT_EQ(seen_.defaultSuffix, QStringLiteral("BMP"));
    EXPECT_TRUE(seen_.hasReadOnlyBox);
    EXPECT_EQ(seen_.readOnlyText, QStringLiteral("Read only"));
    EXPECT_EQ(seen_.parent, &owner_);
}

TEST_F(RealFileDialog, TheReadOnlyBoxIsStoredOnOkAndStartsTheNextDialogAsLeft) {
    const std::string path = WriteImage(dir_ / "a.bmp", 8, 8);
    ASSERT_TRUE(Run(false, [&](QFileDialog* d) {
        ReadOnlyBox(d)->setChecked(true);
        TypeAndReturn(d, QString::fromStdString(path));
    }));
    EXPECT_FALSE(seen_.readOnlyChecked);
    EXPECT_TRUE(data_.ReadOnlyTicked());

    // The save dialog starts ticked, and offers the last path.
    const std::string target = dir_ / "b.bmp";
    ASSERT_TRUE(Run(true, [&](QFileDialog* d) { TypeAndReturn(d, QString::fromStdString(target)); }));
    EXPECT_TRUE(seen_.readOnlyChecked);
    EXPECT_EQ(seen_.initialName, QStringLiteral("a.bmp"));
    EXPECT_EQ(seen_.directory, QString::fromStdString(dir_.path()));
    EXPECT_EQ(data_.FileName, target);
    EXPECT_TRUE(data_.ReadOnlyTicked());
}

TEST_F(RealFileDialog, ACancelLeavesPathAndReadOnlyStateAlone) {
    const std::string path = WriteImage(dir_ / "a.bmp", 8, 8);
    data_.FileName = path;
    const bool ok = Run(false, [&](QFileDialog* d) {
        ReadOnlyBox(d)->setChecked(true);
        d->reject();
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(data_.Error, 0);
    EXPECT_EQ(data_.FileName, path);
    EXPECT_FALSE(data_.ReadOnlyTicked());
    EXPECT_EQ(seen_.initialName, QStringLiteral("a.bmp"));
}

TEST_F(RealFileDialog, SaveAppendsTheDefaultExtensionToANameWithoutOne) {
    const std::string folder = dir_.path();
    data_.FileName = folder + "/old.bmp";
    ASSERT_TRUE(Run(true, [&](QFileDialog* d) { TypeAndReturn(d, QStringLiteral("picture")); }));
    EXPECT_EQ(data_.FileName, folder + "/picture.bmp");
    EXPECT_EQ(seen_.mode, QFileDialog::AcceptSave);
    EXPECT_EQ(seen_.title, QStringLiteral("Save As"));
    EXPECT_TRUE(seen_.confirmsOverwrite);
    EXPECT_TRUE(seen_.hasReadOnlyBox);
}

// A name typed without an extension finds the file that is there whatever
// the case of its extension, in the folder shown or in one typed with it.
TEST_F(RealFileDialog, OpenFindsANameWithoutExtensionWhateverTheCaseOfTheFiles) {
    struct Case {
        const char* onDisk;
        const char* typed;
    };
    const Case cases[] = {
        {"gradient.bmp", "gradient"}, {"gradient.Bmp", "gradient"}, {"gradient.BMP", "gradient"},
        {"sub/gradient.bmp", "sub/gradient"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.onDisk);
        TempDir folder;
        ::mkdir((folder / "sub").c_str(), 0755);
        const std::string path = WriteImage(folder / c.onDisk, 4, 4);
        data_ = FileData{};
        data_.FileName = folder / "last.bmp";
        const bool ok = Run(false, [&](QFileDialog* d) {
            // A name not found leaves the dialog up under Qt's warning: close
            // both rather than wait for ever.
            QTimer::singleShot(3000, d, [d] {
                ADD_FAILURE() << "the dialog did not take the name";
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
                d->reject();
            });
            TypeAndReturn(d, QString::fromUtf8(c.typed));
        });
        ASSERT_TRUE(ok);
        EXPECT_EQ(data_.FileName, path);
    }
}

// Save As of a name without extension asks before it replaces a file of that
// name with the extension in any case, and then writes that file.
TEST_F(RealFileDialog, SaveAsksBeforeReplacingANameWithoutExtensionInAnyCase) {
    for (const char* onDisk : {"out.bmp", "out.BMP", "out.bMp"}) {
        SCOPED_TRACE(onDisk);
        TempDir folder;
        const std::string path = WriteImage(folder / onDisk, 4, 4);
        data_ = FileData{};
        data_.FileName = folder / "last.bmp";
        QString question;
        const bool ok = Run(
            true, [&](QFileDialog* d) { TypeAndReturn(d, QStringLiteral("out")); },
            {[&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (box == nullptr) return false;
                question = box->text();
                ModalDriver::Later(box, [box] { box->button(QMessageBox::Yes)->click(); });
                return true;
            }});
        ASSERT_TRUE(ok);
        EXPECT_TRUE(question.contains(QString::fromUtf8(onDisk))) << question.toStdString();
        EXPECT_EQ(data_.FileName, path);
    }
}

TEST_F(RealFileDialog, SaveKeepsAnExtensionTheUserTyped) {
    data_.FileName = dir_ / "old.bmp";
    ASSERT_TRUE(Run(true, [&](QFileDialog* d) { TypeAndReturn(d, QStringLiteral("picture.Bmp")); }));
    EXPECT_EQ(data_.FileName, dir_ / "picture.Bmp");
}

TEST_F(RealFileDialog, SavingOverAnExistingFileAsksFirst) {
    const std::string path = WriteImage(dir_ / "there.bmp", 8, 8);
    data_.FileName = path;
    QString question;
    const bool ok = Run(
        true, [&](QFileDialog* d) { TypeAndReturn(d, QStringLiteral("there.bmp")); },
        {[&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr) return false;
            question = box->text();
            ModalDriver::Later(box, [box] { box->button(QMessageBox::Yes)->click(); });
            return true;
        }});
    ASSERT_TRUE(ok);
    EXPECT_FALSE(question.isEmpty());
    EXPECT_EQ(data_.FileName, path);
}

TEST_F(RealFileDialog, OpenRefusesAFileThatDoesNotExist) {
    const std::string real = WriteImage(dir_ / "real.bmp", 8, 8);
    data_.FileName = real;
    QFileDialog* dialog = nullptr;
    bool refused = false;
    const bool ok = Run(
        false,
        [&](QFileDialog* d) {
            dialog = d;
            TypeAndReturn(d, QStringLiteral("imagined.bmp"));
        },
        {[&](QWidget* modal) {
             // Qt's own "File not found" warning, over the dialog.
             auto* box = qobject_cast<QMessageBox*>(modal);
             if (box == nullptr) return false;
             refused = true;
             ModalDriver::Later(box, [box] { box->accept(); });
             return true;
         },
         [&](QWidget* modal) {
             // The dialog is still up: choose the file that is there.
             if (modal != dialog) return false;
             ModalDriver::Later(modal, [&] { TypeAndReturn(dialog, QStringLiteral("real.bmp")); });
             return true;
         }});
    EXPECT_TRUE(refused);
    ASSERT_TRUE(ok);
    EXPECT_EQ(data_.FileName, real);
}

TEST_F(RealFileDialog, SaveRefusesAFolderThatDoesNotExist) {
    data_.FileName = dir_ / "old.bmp";
    QFileDialog* dialog = nullptr;
    bool refused = false;
    const bool ok = Run(
        true,
        [&](QFileDialog* d) {
            dialog = d;
            TypeAndReturn(d, QString::fromStdString(dir_ / "no-folder/x.bmp"));
        },
        {[&](QWidget* modal) {
             auto* box = qobject_cast<QMessageBox*>(modal);
             if (box == nullptr) return false;
             refused = true;
             ModalDriver::Later(box, [box] { box->accept(); });
             return true;
         },
         [&](QWidget* modal) {
             if (modal != dialog) return false;
             ModalDriver::Later(modal, [&] { dialog->reject(); });
             return true;
         }});
    EXPECT_TRUE(refused);
    EXPECT_FALSE(ok);
    EXPECT_EQ(data_.FileName, dir_ / "old.bmp");
}

TEST_F(RealFileDialog, TheFilterListsBitmapsWhateverTheCaseOfTheExtension) {
    for (const char* name : {"lower.bmp", "UPPER.BMP", "Mixed.Bmp"}) WriteImage(dir_ / name, 4, 4);
    WriteBytes(dir_ / "notes.txt", Bytes{'x'});
    WriteBytes(dir_ / "bmp", Bytes{'x'});
    data_.FileName = dir_ / "lower.bmp";
    std::set<std::string> listed;
    const bool ok = Run(false, [&](QFileDialog* d) {
        auto* view = d->findChild<QListView*>(QStringLiteral("listView"));
        QAbstractItemModel* model = view != nullptr ? view->model() : nullptr;
        // The folder is read in the background: wait for the three bitmaps.
        QElapsedTimer clock;
        clock.start();
        while (model != nullptr && clock.elapsed() < 60000) {
            listed.clear();
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < model->rowCount(root); ++r) {
                const QModelIndex i = model->index(r, 0, root);
                if (model->flags(i) & Qt::ItemIsEnabled) listed.insert(model->data(i).toString().toStdString());
            }
            if (listed.size() >= 3) break;
            QTest::qWait(20);
        }
        d->reject();
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(listed, (std::set<std::string>{"lower.bmp", "UPPER.BMP", "Mixed.Bmp"}));
}

// What a file holds; empty when it is not there.
std::string Contents(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The dialogs keep their history (the last folder, the sidebar) in Qt's
// QtProject.conf: the tests run with a home of their own (TestHome.h), so
// that history lands there, and the user's own file never names the test's
// folder. (Only this test's unique folder is looked for: other programs
// may write the user's file meanwhile.)
TEST_F(RealFileDialog, KeepsItsHistoryOutOfTheUsersConfiguration) {
    const char* realConfig = std::getenv("TESSORAL_REAL_CONFIG_HOME");
    ASSERT_NE(realConfig, nullptr) << "the test main sets the test home";
    const std::string userFile = std::string(realConfig) + "/QtProject.conf";

    const std::string path = WriteImage(dir_ / "scene.bmp", 8, 8);
    data_.FileName = path;  // the dialog starts in this test's own folder
    ASSERT_TRUE(Run(false, [&](QFileDialog* d) { TypeAndReturn(d, QString::fromStdString(path)); }));

    const std::string used = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().toStdString();
    const std::string home = std::getenv("HOME");
    EXPECT_EQ(used.rfind(home + "/", 0), 0u) << used << " is not in the test home " << home;
    EXPECT_NE(used, userFile);
    EXPECT_NE(Contents(used).find(dir_.path()), std::string::npos)
        << "the history in the test home does not name the folder just used";
    EXPECT_EQ(Contents(userFile).find(dir_.path()), std::string::npos) << userFile << " names the test's folder";
}

// Files opened in one folder (not the folder itself), as inotify reports.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    std::set<std::string> Opened() {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0 && !(e->mask & IN_ISDIR)) opened_.insert(e->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return opened_;
    }

private:
    int fd_;
    std::set<std::string> opened_;
};

// Bounds a wait on FIFOs: unless disarmed within `seconds`, opens each FIFO
// for writing and closes it again, so that a reader blocked in open() or
// read() on one returns (and the test fails instead of hanging).
class FifoUnblocker {
public:
    FifoUnblocker(std::vector<std::string> fifos, int seconds) : fifos_(std::move(fifos)) {
        thread_ = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return disarmed_; })) return;
            fired_ = true;
            while (!disarmed_) {
                for (const std::string& f : fifos_) {
                    const int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) ::close(fd);
                }
                wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return disarmed_; });
            }
        });
    }
    ~FifoUnblocker() { Disarm(); }
    // True when the deadline passed before the disarm.
    bool Disarm() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            disarmed_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

private:
    std::vector<std::string> fifos_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool disarmed_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// The dialogs describe a file by its name only and never open one to find
// its type: a file of /proc such as /proc/kmsg blocks a read for ever, and
// a FIFO without a writer blocks its open. The folder holds a bitmap, BMP
// bytes under a name without extension and under a text name, and two
// FIFOs with no writer; the dialog lists it and every entry's type and icon
// are fetched, as the views show them, within a bounded wait.
TEST_F(RealFileDialog, DescribesFilesByNameWithoutOpeningAny) {
    WriteImage(dir_ / "scene.bmp", 8, 8);
    WriteImage(dir_ / "noext", 8, 8);
    WriteImage(dir_ / "picture.txt", 8, 8);
    const std::vector<std::string> fifos{dir_ / "pipe.bmp", dir_ / "pipe"};
    for (const std::string& f : fifos) ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
    data_.FileName = dir_ / "scene.bmp";

    OpenWatch watch(dir_.path());
    ASSERT_TRUE(watch.Ok());
    FifoUnblocker unblocker(fifos, 60);
    std::map<std::string, std::string> types;
    std::set<std::string> withIcon;
    const bool ok = Run(false, [&](QFileDialog* d) {
        auto* model = d->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        // The model reads and describes every entry of the folder, whatever
        // the filter shows; show them all (FIFOs are "system" entries) to see
        // how each was described.
        model->setFilter(model->filter() | QDir::System | QDir::Hidden);
        model->setNameFilters({QStringLiteral("*")});
        const QModelIndex root = model->index(QString::fromStdString(dir_.path()));
        // The folder is read, and each entry described, in the background:
        // wait until all five have a type.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            types.clear();
            withIcon.clear();
            for (int r = 0; r < model->rowCount(root); ++r) {
                const std::string name = model->fileName(model->index(r, 0, root)).toStdString();
                types[name] = model->type(model->index(r, 0, root)).toStdString();
                if (!model->fileIcon(model->index(r, 0, root)).isNull()) withIcon.insert(name);
                (void)model->data(model->index(r, 2, root));  // the type column, as the detail view asks
            }
            if (types.size() == 5 && std::all_of(types.begin(), types.end(), [](const auto& t) { return !t.second.empty(); }))
                break;
            QTest::qWait(20);
        }
        QTest::qWait(200);  // whatever else the views ask for
        d->reject();
    });
    EXPECT_FALSE(unblocker.Disarm()) << "a FIFO was opened and blocked the dialog";
    EXPECT_FALSE(ok);
    EXPECT_EQ(types.size(), 5u);
    EXPECT_EQ(withIcon.size(), 5u);
    // By name: the BMP bytes named as text are text, those under a name
    // without extension are not known as a bitmap.
    const QMimeDatabase mime;
    EXPECT_EQ(types["scene.bmp"], mime.mimeTypeForName(QStringLiteral("image/bmp")).comment().toStdString());
    EXPECT_EQ(types["picture.txt"], mime.mimeTypeForName(QStringLiteral("text/plain")).comment().toStdString());
    EXPECT_NE(types["noext"], types["scene.bmp"]);
    EXPECT_EQ(watch.Opened(), std::set<std::string>{}) << "the dialog opened files to describe them";
}

}  // namespace
}  // namespace tessoral::testing
