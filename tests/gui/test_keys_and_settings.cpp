// SPDX-License-Identifier: GPL-3.0-or-later
// The Standard Shortcuts setting, the main window's keys in the histogram
// window, where that window opens, the settings kept between runs (also
// when something other than a file is in the settings file's place), and
// a recent file that no longer opens.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "app/Settings.h"
#include "app/TSLWindow.h"
#include "test_shell_support.h"
#include "view/gui/HistogramWindow.h"
#include "view/gui/WindowPlacement.h"

namespace tessoral::testing {
namespace {

// Each test starts, and leaves, with no settings file.
class Settings : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() { std::filesystem::remove(QFile::encodeName(settings::FileName()).toStdString()); }
    static void Activate(QWidget* window) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    TempDir dir_;
};

// What every command shows and answers to.
std::map<int, std::pair<QString, QList<QKeySequence>>> Keys(const TSLWindow& w) {
    std::map<int, std::pair<QString, QList<QKeySequence>>> out;
    for (const QMenu* menu : w.findChildren<QMenu*>()) {
        for (QAction* a : menu->actions()) {
            for (int id = 1100; id < 2000; ++id) {
                if (w.Action(id) == a) out[id] = {a->text(), a->shortcuts()};
            }
        }
    }
    return out;
}

constexpr int kQuitter = 1903;

// A row of another menu whose key the standard set hands to Exit.
OperationRow QuitterRow() {
    OperationRow row;
    row.name = "quitter";
    row.summary = "nothing";
    row.command = kQuitter;
    row.menu = "&Process";
    row.itemText = "&Quitter\tCtrl-Q";
    row.keys = "Ctrl+Q; Ctrl+Shift+Q";
    row.stepName = "Quitter";
    row.offer = Offer::Any;
    row.run = [](DibImage&, const Params&) {};
    return row;
}

TEST_F(Settings, StandardShortcutsOnGiveTheStandardKeysAndOffGivesTheOwnOnesBack) {
    auto d = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs* dialogs = d.get();
    TSLWindow w(std::move(d), {QuitterRow()});
    w.show();
    QAction* item = w.Action(CM_STANDARDKEYS);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(w.StandardShortcuts());
    const auto own = Keys(w);
    EXPECT_EQ(own.at(CM_ZOOM).first, QStringLiteral("Toggle &Zoom\tCtrl-Z"));
    EXPECT_EQ(own.at(CM_ZOOM).second, QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Z"))});

    ASSERT_TRUE(w.RunCommand(CM_STANDARDKEYS));
    EXPECT_TRUE(item->isChecked());
    const auto standard = Keys(w);
    const struct {
        int id;
        const char* text;
        const char* keys;
    } expected[] = {
        {CM_UNDO, "&Undo\tCtrl-Z", "Ctrl+Z; Alt+Backspace"},
        {CM_REDO, "&Redo\tCtrl-Shift-Z", "Ctrl+Shift+Z; Ctrl+Y; Alt+Shift+Backspace"},
        {CM_SAVEAS, "Save &As...\tCtrl-Shift-S", "Ctrl+Shift+S"},
        {CM_EXIT, "E&xit\tCtrl-Q", "Ctrl+Q"},
        {CM_ZOOM, "Toggle &Zoom\tCtrl-0", "Ctrl+0"},
        {CM_HIGHPASS, "&Highpass\tCtrl-H", "Ctrl+H"},
        {kQuitter, "&Quitter\tCtrl-Shift-Q", "Ctrl+Shift+Q"},  // gave up Ctrl+Q to Exit
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.text);
        EXPECT_EQ(standard.at(e.id).first, QString::fromUtf8(e.text));
        EXPECT_EQ(standard.at(e.id).second, QKeySequence::listFromString(QString::fromLatin1(e.keys)));
    }
    // Every other command as it was; no key names two commands.
    std::map<QKeySequence, int> owner;
    for (const auto& [id, shown] : standard) {
        bool listed = false;
        for (const auto& e : expected) listed = listed || e.id == id;
        if (!listed) {
            EXPECT_EQ(shown, own.at(id)) << id;
        }
        for (const QKeySequence& k : shown.second) {
            if (k.isEmpty()) continue;
            const auto [at, fresh] = owner.emplace(k, id);
            EXPECT_TRUE(fresh) << k.toString().toStdString() << " names " << at->second << " and " << id;
        }
    }

    // Ctrl+Z undoes, the redo keys redo, Toggle Zoom has its key; Backspace,
    // Ctrl+A and Ctrl+X do nothing.
    Activate(&w);
    w.Doc().FormatWarningShown = true;
    dialogs->Expect(Answer::OpenFile(WriteImage(dir_ / "g.bmp", 40, 30)));
    ASSERT_TRUE(w.RunCommand(CM_OPEN));
    const std::vector<std::uint8_t> opened(w.Doc().DibImage.Pixels.data(),
                                           w.Doc().DibImage.Pixels.data() + w.Doc().DibImage.Pixels.size());
    const auto pixels = [&] {
        return std::vector<std::uint8_t>(w.Doc().DibImage.Pixels.data(),
                                         w.Doc().DibImage.Pixels.data() + w.Doc().DibImage.Pixels.size());
    };
    ASSERT_TRUE(w.RunCommand(CM_NEGATE));
    EXPECT_EQ(w.Action(CM_UNDO)->text(), QStringLiteral("&Undo Negate\tCtrl-Z"));
    QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pixels(), opened) << "Ctrl+Z did not undo";
    EXPECT_FALSE(w.Zoomed());
    QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(pixels(), opened) << "Ctrl+Shift+Z did not redo";
    QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&w, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_NE(pixels(), opened) << "Ctrl+Y did not redo";
    QTest::keyClick(&w, Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(w.Zoomed());
    const auto before = pixels();
    QTest::keyClick(&w, Qt::Key_Backspace);
    QTest::keyClick(&w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&w, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(pixels(), before) << "Backspace ran Highpass";
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(dialogs->calls.size() == 1) << "Ctrl+A opened a dialog";
    dialogs->Expect(Answer::CancelSave());
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dialogs->Count(Answer::Save), 1u);

    // Off: every text and key as they were.
    ASSERT_TRUE(w.RunCommand(CM_STANDARDKEYS));
    EXPECT_FALSE(item->isChecked());
    auto back = Keys(w);
    back[CM_UNDO].first = own.at(CM_UNDO).first;  // names its step now
    back[CM_REDO].first = own.at(CM_REDO).first;
    EXPECT_EQ(back, own);
    EXPECT_EQ(w.Action(CM_UNDO)->text(), QStringLiteral("&Undo Negate\tAlt-Backspace"));
}

TEST_F(Settings, StandardShortcutsAndTextbookFiltersAreKeptBetweenRuns) {
    {
        ScriptedWindow w;
        EXPECT_FALSE(w->StandardShortcuts());
        EXPECT_FALSE(w->TextbookFilters);
        ASSERT_TRUE(w->RunCommand(CM_STANDARDKEYS));
        ASSERT_TRUE(w->RunCommand(CM_TEXTBOOK));
    }
    {
        ScriptedWindow w;
        EXPECT_TRUE(w->StandardShortcuts());
        EXPECT_TRUE(w->Action(CM_STANDARDKEYS)->isChecked());
        EXPECT_EQ(w->Action(CM_UNDO)->text(), QStringLiteral("&Undo\tCtrl-Z"));
        EXPECT_TRUE(w->TextbookFilters);
        EXPECT_TRUE(w->Action(CM_TEXTBOOK)->isChecked());
        ASSERT_TRUE(w->RunCommand(CM_TEXTBOOK));
    }
    ScriptedWindow w;
    EXPECT_TRUE(w->StandardShortcuts());
    EXPECT_FALSE(w->TextbookFilters);
}

// The main window's keys work while the histogram window has focus.
TEST_F(Settings, TheMainWindowsKeysWorkInTheHistogramWindow) {
    ScriptedWindow w;
    OpenThroughDialog(w, WriteImage(dir_ / "g.bmp", 40, 30));
    ASSERT_TRUE(w->RunCommand(CM_HISTOGRAM));
    HistogramWindow* h = w->Histogram();
    ASSERT_NE(h, nullptr);
    Activate(h);
    QSignalSpy negate(w->Action(CM_NEGATE), &QAction::triggered);
    QTest::keyClick(h, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(negate.count(), 1);
    EXPECT_TRUE(w->Doc().ImageModified);
    // Undo, by the keys in force, and Ctrl+Z under Standard Shortcuts.
    QTest::keyClick(h, Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_FALSE(w->Doc().ImageModified);
    ASSERT_TRUE(w->RunCommand(CM_STANDARDKEYS));
    ASSERT_TRUE(w->RunCommand(CM_NEGATE));
    Activate(h);
    QTest::keyClick(h, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(w->Doc().ImageModified);
}

TEST(WindowPlacement, BesideTheOwnerWhollyOnTheScreen) {
    const QRect screen(0, 0, 1600, 1000);
    const QSize size(560, 420);
    const struct {
        QRect owner;
        QPoint at;
    } cases[] = {
        {{50, 50, 540, 370}, {598, 50}},     // room on the right
        {{1000, 50, 540, 370}, {432, 50}},   // none there: on the left
        {{603, 40, 550, 400}, {35, 40}},     // as the main window was found: 1161 would leave the screen
        {{100, 50, 1400, 900}, {1040, 50}},  // neither side: at the right edge
        {{50, 900, 540, 370}, {598, 580}},   // up from the foot
        {{-300, -50, 540, 370}, {248, 0}},   // an owner partly off the screen
    };
    for (const auto& c : cases) {
        const QPoint at = BesidePosition(c.owner, size, screen);
        EXPECT_EQ(at, c.at) << c.owner.x() << "," << c.owner.y();
        EXPECT_TRUE(screen.contains(QRect(at, size))) << c.owner.x() << "," << c.owner.y();
    }
    // A frame larger than the screen keeps its corner on it.
    EXPECT_EQ(BesidePosition({50, 50, 540, 370}, {2000, 1200}, screen), QPoint(0, 0));
}

TEST_F(Settings, TheHistogramWindowOpensWhollyOnTheScreen) {
    ScriptedWindow w;
    OpenThroughDialog(w, WriteImage(dir_ / "g.bmp", 40, 30));
    ASSERT_TRUE(w->RunCommand(CM_HISTOGRAM));
    HistogramWindow* h = w->Histogram();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h));
    const QRect screen = w->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(h->frameGeometry())) << h->frameGeometry().x() << " " << h->frameGeometry().width();
}

// A recent file that no longer opens is offered for removal: Yes takes it
// off the list, in this run and the next.
TEST_F(Settings, ARecentFileThatNoLongerOpensMayBeRemoved) {
    const std::string gone = WriteImage(dir_ / "gone.bmp", 20, 10);
    const std::string stays = WriteImage(dir_ / "stays.bmp", 20, 10);
    {
        ScriptedWindow w;
        w->Doc().FormatWarningShown = true;
        w->OpenFromOutside(gone);
        w->OpenFromOutside(stays);
        ASSERT_EQ(w->RecentFiles(), (std::vector<std::string>{stays, gone}));
        std::filesystem::remove(gone);
        w.dialogs->Expect(Answer::Button(ID_OK));   // it cannot be read
        w.dialogs->Expect(Answer::Button(ID_YES));  // take it off the list
        w->OpenRecentFile(gone);
        ASSERT_EQ(w.dialogs->Boxes().size(), 2u);
        EXPECT_EQ(w.dialogs->Boxes()[1].text, "Remove \"gone.bmp\" from the list of recent files?");
        EXPECT_EQ(w.dialogs->Boxes()[1].caption, "Recent Files");
        EXPECT_EQ(w.dialogs->Boxes()[1].type, MB_YESNO_QUESTION);
        EXPECT_EQ(w->RecentFiles(), std::vector<std::string>{stays});
        EXPECT_EQ(w->RecentMenu()->actions().size(), 1);
        EXPECT_EQ(w->Doc().FileName, stays) << "the image open stays";
        // A file that opens is not asked about.
        w.dialogs->calls.clear();
        w->OpenRecentFile(stays);
        EXPECT_TRUE(w.dialogs->Boxes().empty());
        w.ExpectAllAnswered();
    }
    ScriptedWindow next;
    EXPECT_EQ(next->RecentFiles(), std::vector<std::string>{stays});
}

// A FIFO in the settings file's place is never opened (a read would wait
// for a writer for ever): the program starts, and the settings hold for the
// run.
TEST_F(Settings, AFifoInPlaceOfTheSettingsFileDoesNotBlockStartUp) {
    const std::string file = QFile::encodeName(settings::FileName()).toStdString();
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // Watches for a reader: a writer's non-blocking open succeeds only while
    // someone has the FIFO open to read, and lets that reader go on.
    std::atomic<bool> stop{false}, read{false};
    std::thread watch([&] {
        while (!stop) {
            const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                read = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    {
        ScriptedWindow w;
        ASSERT_TRUE(w->RunCommand(CM_TEXTBOOK));
        EXPECT_TRUE(w->TextbookFilters);
        w->Doc().FormatWarningShown = true;
        w->OpenFromOutside(WriteImage(dir_ / "g.bmp", 20, 10));
        EXPECT_EQ(w->RecentFiles().size(), 1u);
    }
    ScriptedWindow again;
    EXPECT_TRUE(again->TextbookFilters) << "kept for the run";
    stop = true;
    watch.join();
    EXPECT_FALSE(read) << "the FIFO was opened to be read";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

}  // namespace
}  // namespace tessoral::testing
