// The File menu: Open, Save, Save As, Revert to saved and Exit, the
// changed-image question they share, the document title and the
// classification of a newly read image.
#include <QFile>

#include "app/TSLWindow.h"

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

bool SameClass(const ImageClass& a, const ImageClass& b) {
    return a.ImageWidth == b.ImageWidth && a.ImageHeight == b.ImageHeight && a.MaxLevel == b.MaxLevel &&
           a.PixelCount == b.PixelCount && a.GrayImage == b.GrayImage && a.Square256 == b.Square256;
}

}  // namespace

std::string TSLWindow::TitlePrefix() const {
    const std::size_t slash = FileName.find_last_of('/');
    const std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    return "Tessoral - " + name;
}

void TSLWindow::ClassifyImage() {
    const ImageClass c = Classify(DibImage);
    ImageWidth = c.ImageWidth;
    ImageHeight = c.ImageHeight;
    DibImage.MaxLevel = c.MaxLevel;
    DibImage.PixelCount = c.PixelCount;
    GrayImage = c.GrayImage;
    Square256 = c.Square256;
}

void TSLWindow::ResetBitplaneChoice() { BitplaneChoice.fill(1); }

bool TSLWindow::ReloadFromFile() {
    if (!DibImage.LoadFromFile(FileName)) return false;
    // The file may have been replaced by an image of another size or format;
    // the operations rely on the figures describing the pixels now held.
    ImageClass held;
    held.ImageWidth = ImageWidth;
    held.ImageHeight = ImageHeight;
    held.MaxLevel = DibImage.MaxLevel;
    held.PixelCount = DibImage.PixelCount;
    held.GrayImage = GrayImage;
    held.Square256 = Square256;
    if (!SameClass(held, Classify(DibImage))) {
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

void TSLWindow::CmOpen() {
    if (GrayImage && ImageModified && AskSaveChanges() == Abandon) {
        RepaintInvalid();
        return;
    }
    if (!dialogs_->OpenFile(this, *FileData)) {
        if (FileData->Error != 0) MessageBox(kOpenError, kProblem, MB_OK_STOP);
    } else if (!DibImage.LoadFromFile(FileData->FileName)) {
        MessageBox(kUnusableFile, kProblem, MB_OK_STOP);
    } else {
        FileName = FileData->FileName;
        ImageModified = false;
        ImageLoaded = true;
        Zoomed = false;
        Zoom = ViewZoom{};
        ReadOnly = FileData->ReadOnlyTicked();
        ResetBitplaneChoice();
        ClassifyImage();
        if (!FormatWarningShown && !(GrayImage && Square256)) {
            MessageBox(kFormatWarning, kFormatCaption, MB_OK_EXCLAMATION);
            FormatWarningShown = true;
        }
        setWindowTitle(QFile::decodeName(TitlePrefix().c_str()));
        UpdateScrollRanges();
    }
    UpdateActions();
    InvalidateClient(true);
}

void TSLWindow::CmSave() {
    // A failed write is reported and the image stays marked as changed.
    if (DibImage.WriteToFile(FileName)) {
        ImageModified = false;
    } else {
        MessageBox(kWriteError, kProblem, MB_OK_STOP);
    }
}

void TSLWindow::CmSaveAs() {
    if (!dialogs_->SaveFile(this, *FileData)) {
        SaveResult = 2;
    } else if (DibImage.WriteToFile(FileData->FileName)) {
        SaveResult = 1;
        FileName = FileData->FileName;
        ImageModified = false;
        ReadOnly = FileData->ReadOnlyTicked();
        setWindowTitle(QFile::decodeName(TitlePrefix().c_str()));
    } else {
        SaveResult = 2;
        MessageBox(kWriteError, kProblem, MB_OK_STOP);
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
    if (GrayImage && ImageModified && AskSaveChanges() == Abandon) return;
    LeaveMessageLoop(0);
}

}  // namespace tessoral
