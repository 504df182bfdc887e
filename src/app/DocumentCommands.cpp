// The File menu: Open, Save, Save As, Revert to saved and Exit, the
// changed-image question they share, the document title and the
// classification of a newly read image.
#include <QFile>

#include "app/TSLWindow.h"
#include "image/ImageFormats.h"
#include "view/gui/ImageView.h"

namespace tessoral {

namespace {

const char* const kProblem = "Problem";
const char* const kOpenError = "An error occurred while opening the file.";
const char* const kUnusableFile = "The image file is not usable by this program.";
const char* const kFormatWarning =
    "Please note that most functions are available only for 256-color bitmaps, "
    "and that transforms operate only on 256-color\n256 x 256 images.";
const char* const kFormatCaption = "Bitmap Format";
const char* const kWriteError = "An error occured while writing the file to disk.";
const char* const kChangedImage = "The loaded image has changed. Do you wish to save the file first? ";
const char* const kChangedCaption = "Image Change";
// Said in the title, beside the file name, of an image whose operations
// work on colour indices that are not the gray levels shown.
const char* const kIndicesNotice = " (colour indices, not gray levels: Process > Convert to Gray)";

// Sets `title` as it is. Qt reads "[*]" in a window title as the place of
// the modified mark and drops it from the title shown; "[*][*]" shows one
// "[*]". Every "[*]" of a file name is doubled so that it is shown.
void SetLiteralTitle(QWidget* window, const QString& title) {
    QString escaped = title;
    escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    window->setWindowTitle(escaped);
}

}  // namespace

std::string TSLWindow::TitlePrefix() const {
    const std::size_t slash = FileName.find_last_of('/');
    const std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    return "Tessoral - " + name;
}

std::string TSLWindow::DocumentTitle() const {
    return TitlePrefix() + (IndicesAreNotLevels(DibImage) ? kIndicesNotice : "");
}

void TSLWindow::ShowDocumentTitle() { SetLiteralTitle(this, QFile::decodeName(DocumentTitle().c_str())); }

void TSLWindow::ClassifyImage() {
    const ImageClass c = Classify(DibImage);
    ImageWidth = c.ImageWidth;
    ImageHeight = c.ImageHeight;
    MaxLevel = c.MaxLevel;
    PixelCount = c.PixelCount;
    GrayImage = c.GrayImage;
    Square256 = c.Square256;
}

void TSLWindow::ResetBitplaneChoice() { BitplaneChoice.fill(1); }

bool TSLWindow::ReloadFromFile() {
    if (!LoadImageFile(DibImage, FileName)) return false;
    // The file may have been replaced by an image of another size or format;
    // the operations rely on the figures describing the pixels now held.
    const ImageClass held{ImageWidth, ImageHeight, MaxLevel, PixelCount, GrayImage, Square256};
    if (held != Classify(DibImage)) {
        ClassifyImage();
        UpdateScrollRanges();
        UpdateActions();
    }
    return true;
}

TSLWindow::AskResult TSLWindow::AskSaveChanges() {
    SaveResult = 2;
    const int answer = MessageBox(kChangedImage, kChangedCaption, MB_YESNOCANCEL_QUESTION);
    InvalidateClient(true);
    switch (answer) {
    case ID_NO:
        return Proceed;
    case ID_YES:
        CmSaveAs();
        return SaveResult == 1 ? Proceed : Abandon;
    default:  // Cancel, or the box closed without an answer
        return Abandon;
    }
}

TSLWindow::AskResult TSLWindow::AskSaveChangesIfChanged() {
    return GrayImage && ImageModified ? AskSaveChanges() : Proceed;
}

void TSLWindow::CmOpen() {
    if (AskSaveChangesIfChanged() == Abandon) {
        RepaintInvalid();
        return;
    }
    if (!dialogs_->OpenFile(this, *FileData)) {
        if (FileData->Error != 0) MessageBox(kOpenError, kProblem, MB_OK_STOP);
    } else {
        OpenPath(FileData->FileName, FileData->ReadOnlyTicked());
    }
    UpdateActions();
    InvalidateClient(true);
}

bool TSLWindow::OpenPath(const std::string& path, bool readOnly) {
    if (!LoadImageFile(DibImage, path)) {
        MessageBox(kUnusableFile, kProblem, MB_OK_STOP);
        return false;
    }
    FileName = path;
    ImageModified = false;
    ImageLoaded = true;
    View()->SetImage(&DibImage);
    View()->ResetZoom();
    ReadOnly = readOnly;
    ResetBitplaneChoice();
    ClassifyImage();
    History.Clear();
    if (!FormatWarningShown && !(GrayImage && Square256)) {
        MessageBox(kFormatWarning, kFormatCaption, MB_OK_EXCLAMATION);
        FormatWarningShown = true;
    }
    ShowDocumentTitle();
    View()->ImageOpened();
    AddRecentFile(path);
    return true;
}

void TSLWindow::OpenFromOutside(const std::string& path) {
    if (AskSaveChangesIfChanged() == Abandon) {
        RepaintInvalid();
        return;
    }
    // The next file dialog starts from this file, as after Open.
    if (OpenPath(path, false)) FileData->FileName = path;
    UpdateActions();
    InvalidateClient(true);
}

void TSLWindow::CmSave() {
    // A name of a format that is only read is never written over; a failed
    // write is reported; either way the image stays marked as changed.
    if (WriteFormatOfName(FileName) == WriteFormat::ReadOnly) {
        MessageBox(kReadOnlyFormatText, kProblem, MB_OK_STOP);
    } else if (WriteImageFile(DibImage, FileName)) {
        ImageModified = false;
    } else {
        MessageBox(kWriteError, kProblem, MB_OK_STOP);
    }
}

void TSLWindow::CmSaveAs() {
    if (!dialogs_->SaveFile(this, *FileData)) {
        SaveResult = 2;
    } else {
        // The format follows the name's extension; a name of no known
        // format is saved as BMP under the name with ".bmp" added.
        const std::string path = WithKnownExtension(FileData->FileName);
        if (WriteFormatOfName(path) == WriteFormat::ReadOnly) {
            SaveResult = 2;
            MessageBox(kReadOnlyFormatText, kProblem, MB_OK_STOP);
        } else if (WriteImageFile(DibImage, path)) {
            SaveResult = 1;
            FileName = path;
            FileData->FileName = path;
            ImageModified = false;
            ReadOnly = FileData->ReadOnlyTicked();
            ShowDocumentTitle();
        } else {
            SaveResult = 2;
            MessageBox(kWriteError, kProblem, MB_OK_STOP);
        }
    }
    UpdateActions();
    InvalidateClient(true);
}

void TSLWindow::CmRevert() {
    ResetBitplaneChoice();
    // A file that can no longer be read leaves the image, and whether it is
    // marked as changed, as they were.
    if (ReloadFromFile()) {
        ImageModified = false;
    } else {
        MessageBox(kUnusableFile, kProblem, MB_OK_STOP);
    }
    UpdateActions();
    InvalidateClient();
}

void TSLWindow::CmExitApp() {
    if (AskSaveChangesIfChanged() == Abandon) return;
    LeaveMessageLoop(0);
}

}  // namespace tessoral
