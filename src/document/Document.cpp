// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/Document.h"

#include <algorithm>
#include <utility>

#include "image/ImageFormats.h"

namespace tessoral {

const char* const kIndicesNotice = " (colour indices, not gray levels: Process > Convert to Gray)";

namespace {

const char* const kRevertStep = "Revert to saved";

}  // namespace

bool CopyImage(const DibImage& from, DibImage& to) {
    ImageState state;
    if (!CaptureImage(from, state)) return false;
    SwapImage(to, state);
    return true;
}

Document::Document(std::size_t historyBudget) : History(historyBudget) {}

int Document::Listen(Listener listener) {
    const int handle = nextHandle_++;
    listeners_.emplace_back(handle, std::move(listener));
    return handle;
}

void Document::StopListening(int handle) {
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [handle](const auto& entry) { return entry.first == handle; }),
                     listeners_.end());
}

void Document::Announce(DocumentEvent event) {
    // A listener may stop listening (or another start) while it is told.
    const auto listeners = listeners_;
    for (const auto& [handle, listener] : listeners) {
        const bool still = std::any_of(listeners_.begin(), listeners_.end(),
                                       [h = handle](const auto& entry) { return entry.first == h; });
        if (still) listener(event);
    }
}

std::string Document::TitlePrefix() const {
    const std::size_t slash = FileName.find_last_of('/');
    const std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    return "Tessoral - " + name;
}

std::string Document::DocumentTitle() const {
    return TitlePrefix() + (Details.note.empty() ? "" : " (" + Details.note + ")") +
           (IndicesAreNotLevels(DibImage) ? kIndicesNotice : "");
}

OfferFacts Document::Facts() const {
    OfferFacts f;
    f.loaded = ImageLoaded;
    f.gray = GrayImage;
    f.square256 = Square256;
    f.grayLevels = GrayImage && HasIdentityGrayRamp(DibImage);
    return f;
}

void Document::ClassifyImage() {
    const ImageClass c = Classify(DibImage);
    ImageWidth = c.ImageWidth;
    ImageHeight = c.ImageHeight;
    MaxLevel = c.MaxLevel;
    PixelCount = c.PixelCount;
    GrayImage = c.GrayImage;
    Square256 = c.Square256;
}

void Document::ClassifyIfChanged() {
    const ImageClass held{ImageWidth, ImageHeight, MaxLevel, PixelCount, GrayImage, Square256};
    if (held != Classify(DibImage)) ClassifyImage();
}

bool Document::Open(const std::string& path, bool readOnly, std::string* reason) {
    FileDetails details;
    if (!LoadImageFile(DibImage, path, reason, &details)) return false;
    Details = std::move(details);
    FileName = path;
    ImageModified = false;
    ImageLoaded = true;
    ReadOnly = readOnly;
    ResetBitplaneChoice();
    ClassifyImage();
    History.Clear();
    Announce(DocumentEvent::Opened);
    return true;
}

bool Document::Revert(std::string* reason) {
    ResetBitplaneChoice();
    // The image as it is before; if memory for the copy runs short, the
    // older steps make room.
    ImageState before;
    bool captured = CaptureImage(DibImage, before);
    if (!captured && (History.CanUndo() || History.CanRedo())) {
        History.Clear(!ImageModified);
        captured = CaptureImage(DibImage, before);
    }
    // A file that can no longer be read leaves the image, and whether it is
    // marked as changed, as they were.
    FileDetails details;
    if (!LoadImageFile(DibImage, FileName, reason, &details)) return false;
    Details = std::move(details);
    // The file may have been replaced by an image of another size or format;
    // the operations rely on the figures describing the pixels now held.
    ClassifyIfChanged();
    ImageModified = false;
    if (!captured) {
        // No way back to the image before; the steps before it would no
        // longer lead back to the images they were made from.
        History.Clear();
    } else if (SameImage(DibImage, before)) {
        History.MarkSaved();
    } else {
        // The image is again the content last opened or saved.
        History.Record(kRevertStep, std::move(before), /*resultIsSaved=*/true);
    }
    Announce(DocumentEvent::Changed);
    return true;
}

SaveOutcome Document::Save(std::string* reason) {
    // A name of a format that is only read is never written over.
    if (WriteFormatOfName(FileName) == WriteFormat::ReadOnly) {
        if (reason != nullptr) *reason = kReadOnlyFormatText;
        return SaveOutcome::ReadOnlyFormat;
    }
    if (!WriteImageFile(DibImage, FileName, reason, Details.tiff)) return SaveOutcome::WriteFailed;
    Details.note.clear();
    ImageModified = false;
    History.MarkSaved();
    Announce(DocumentEvent::Saved);
    return SaveOutcome::Written;
}

SaveOutcome Document::SaveAs(const std::string& chosen, bool readOnly, std::string* reason) {
    SaveResult = 2;
    // The format follows the name's extension; a name of no known format is
    // saved as BMP under the name with ".bmp" added.
    const std::string path = WithKnownExtension(chosen);
    if (WriteFormatOfName(path) == WriteFormat::ReadOnly) {
        if (reason != nullptr) *reason = kReadOnlyFormatText;
        return SaveOutcome::ReadOnlyFormat;
    }
    if (!WriteImageFile(DibImage, path, reason, Details.tiff)) return SaveOutcome::WriteFailed;
    Details.note.clear();
    SaveResult = 1;
    FileName = path;
    ImageModified = false;
    ReadOnly = readOnly;
    History.MarkSaved();
    Announce(DocumentEvent::Saved);
    return SaveOutcome::Written;
}

bool Document::Apply(const std::string& stepName, const std::function<bool(tessoral::DibImage&)>& change) {
    // The image as it is before the step; if memory for the copy runs short,
    // the older steps make room.
    ImageState before;
    bool captured = CaptureImage(DibImage, before);
    if (!captured && (History.CanUndo() || History.CanRedo())) {
        History.Clear(!ImageModified);
        captured = CaptureImage(DibImage, before);
    }
    if (!change(DibImage)) return false;
    ClassifyIfChanged();
    ImageModified = true;
    if (!captured) {
        // This step cannot be taken back, and the steps before it would no
        // longer lead back to the image they were made from.
        History.Clear(false);
    } else if (!SameImage(DibImage, before)) {
        History.Record(stepName, std::move(before));
    }
    Announce(DocumentEvent::Changed);
    return true;
}

bool Document::Undo() {
    if (!History.Undo(DibImage)) return false;
    // The flags follow the image as Open sets them from a newly read one.
    ClassifyImage();
    ImageModified = !History.AtSaved();
    Announce(DocumentEvent::Changed);
    return true;
}

bool Document::Redo() {
    if (!History.Redo(DibImage)) return false;
    ClassifyImage();
    ImageModified = !History.AtSaved();
    Announce(DocumentEvent::Changed);
    return true;
}

}  // namespace tessoral
