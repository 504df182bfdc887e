// SPDX-License-Identifier: GPL-3.0-or-later
// Save As offers a filter for each written format, the current file's
// first, and a bare name gets the chosen filter's extension; Save of an
// image whose file is of a format that is only read goes through Save As.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include "image/SaveFormats.h"
#include "test_shell_support.h"

namespace tessoral::testing {
namespace {

// A gray BMP under a JPEG name: read by its signature, and its name asks
// for a format that is only read, as a JPEG's does.
std::string ReadOnlyNamed(const TempDir& dir) { return WriteImage(dir / "photo.jpg", 16, 8); }

TEST(SaveAsFormats, SaveOfAReadOnlyFormatOpensSaveAs) {
    TempDir dir;
    ScriptedWindow w;
    const std::string jpeg = ReadOnlyNamed(dir);
    const Bytes before = ReadBytes(jpeg);
    OpenThroughDialog(w, jpeg);
    ASSERT_TRUE(w->RunCommand(CM_NEGATE));
    w.dialogs->calls.clear();
    // Cancelled: nothing written, still changed, no message.
    w.dialogs->Expect(Answer::CancelSave());
    ASSERT_TRUE(w->RunCommand(CM_SAVE));
    ASSERT_EQ(w.dialogs->calls.size(), 1u);
    EXPECT_EQ(w.dialogs->calls[0].kind, Answer::Save);
    EXPECT_TRUE(w.dialogs->Boxes().empty());
    EXPECT_TRUE(w->Doc().ImageModified);
    EXPECT_EQ(w->FileData->FileName, jpeg) << "a cancelled dialog leaves the last name";
    // Ctrl+S, answered: written as BMP under the name offered.
    w.dialogs->calls.clear();
    w.dialogs->Expect(Answer::SaveFile(dir / "photo.bmp"));
    w->activateWindow();
    QApplication::setActiveWindow(w.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    QTest::keyClick(w.window.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(w.dialogs->calls.size(), 1u);
    const FileData& asked = w.dialogs->calls[0].fileData;
    EXPECT_EQ(asked.FileName, dir / "photo.bmp") << "offered under a name that is written";
    EXPECT_EQ(asked.Filter.rfind("Bitmap Files (*.bmp)|*.bmp|", 0), 0u) << asked.Filter;
    EXPECT_EQ(asked.DefExt, "bmp");
    EXPECT_TRUE(w.dialogs->Boxes().empty());
    EXPECT_FALSE(w->Doc().ImageModified);
    EXPECT_EQ(w->Doc().FileName, dir / "photo.bmp");
    EXPECT_EQ(ReadBytes(jpeg), before);
    EXPECT_EQ(ReadBytes(dir / "photo.bmp").at(0), 'B');
    w.ExpectAllAnswered();
}

TEST(SaveAsFormats, TheCurrentFilesFormatComesFirst) {
    TempDir dir;
    ScriptedWindow w;
    const std::string bmp = WriteImage(dir / "scene.bmp", 16, 8);
    DibImage image;
    ASSERT_TRUE(image.LoadFromFile(bmp));
    const std::string png = dir / "scene.png";
    ASSERT_TRUE(WriteImageFile(image, png));
    OpenThroughDialog(w, png);
    w.dialogs->calls.clear();
    w.dialogs->Expect(Answer::CancelSave());
    ASSERT_TRUE(w->RunCommand(CM_SAVEAS));
    const FileData& asked = w.dialogs->calls.at(0).fileData;
    EXPECT_EQ(asked.Filter, SaveFilterText(SaveFilters(png, true)));
    EXPECT_EQ(asked.Filter.rfind("PNG Files (*.png)|*.png|", 0), 0u) << asked.Filter;
    EXPECT_EQ(asked.FilterIndex, 1);
    EXPECT_EQ(asked.DefExt, "png");
    // The open dialog keeps its own default extension.
    EXPECT_EQ(w->FileData->DefExt, "BMP");
}

// The real dialog: every filter is there, and choosing one gives a bare
// name its extension.
TEST(SaveAsFormats, TheRealDialogGivesABareNameTheChosenFiltersExtension) {
    TempDir dir;
    QWidget owner;
    owner.show();
    QtDialogService service;
    FileData data;
    data.Filter = SaveFilterText(SaveFilters(dir / "scene.bmp", true));
    data.DefExt = "bmp";
    data.FileName = dir / "scene.bmp";
    QStringList filters;
    ModalDriver driver;
    driver.Then([&](QWidget* modal) {
        auto* d = qobject_cast<QFileDialog*>(modal);
        if (d == nullptr || !d->isVisible()) return false;
        ModalDriver::Later(d, [d, &filters] {
            filters = d->nameFilters();
            auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (types == nullptr || edit == nullptr) {
                d->reject();
                return;
            }
            types->setFocus();
            QTest::keyClick(types, Qt::Key_Down);  // the second filter: PNG
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("bare"));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        return true;
    });
    driver.Start();
    const bool ok = service.SaveFile(&owner, data);
    EXPECT_TRUE(driver.Done());
    ASSERT_TRUE(ok);
    EXPECT_EQ(filters.mid(0, 4), (QStringList{QStringLiteral("Bitmap Files (*.bmp)"), QStringLiteral("PNG Files (*.png)"),
                                    QStringLiteral("TIFF Files (*.tif *.tiff)"),
                                    QStringLiteral("Netpbm Files (*.pgm *.ppm *.pnm)")}));
    EXPECT_EQ(data.FileName, dir / "bare.png");
    EXPECT_EQ(data.FilterIndex, 2);
}

}  // namespace
}  // namespace tessoral::testing
