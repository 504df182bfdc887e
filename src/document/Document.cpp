// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/Document.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <string_view>
#include <utility>

#include "image/ImageFormats.h"

namespace tessoral {

const char* const kIndicesNotice = " (colour indices, not gray levels: Process > Convert to Gray)";

namespace {

const char* const kRevertStep = "Revert to saved";

}  // namespace

const char* const kNoCommandText = "The steps cannot be written as a command: ";

std::string ShellWord(const std::string& word) {
    std::string w = word;
    if (!w.empty() && w[0] == '-' && w != "-") w = "./" + w;
    bool plain = !w.empty();
    for (const char c : w) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::string_view("_-+./:=,@%").find(c) != std::string_view::npos;
        if (!ok) plain = false;
    }
    if (plain) return w;
    std::string quoted = "'";
    for (const char c : w) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

void Document::Moved(std::uint64_t id, const std::string& name, const StepCommand& command, bool back) {
    // A move that takes back the last one cancels it.
    if (id != 0 && !moves_.empty() && moves_.back().id == id && moves_.back().back != back) {
        moves_.pop_back();
        return;
    }
    moves_.push_back(Move{id, name, command, back});
}

std::string Document::CommandLine(std::string* problem) const {
    const auto fail = [problem](const std::string& why) {
        if (problem != nullptr) *problem = kNoCommandText + why;
        return std::string();
    };
    if (!ImageLoaded) return fail("no image is open.");
    // The moves count from the last that read the file again.
    std::size_t first = 0;
    for (std::size_t i = 0; i < moves_.size(); ++i) {
        if (!moves_[i].back && moves_[i].command.fromFile) first = i;
    }
    std::string operations;
    for (std::size_t i = first; i < moves_.size(); ++i) {
        const Move& move = moves_[i];
        if (move.back)
            return fail("\"Undo " + move.name + "\" goes back beyond the image the file holds, which the tool "
                        "cannot do.");
        if (move.command.tool.empty()) {
            if (move.command.fromFile) continue;
            return fail("the step \"" + move.name + "\" has no equivalent in tessoral-cli.");
        }
        // The tool must read the text back as the same step (a file name
        // with a comma in it would not be).
        const std::string& tool = move.command.tool;
        const std::size_t colon = tool.find(':');
        const OperationRow* row = FindOperation(tool.substr(0, colon));
        Params values;
        if (row == nullptr ||
            !ParseArguments(*row, colon == std::string::npos ? std::string() : tool.substr(colon + 1), values).empty() ||
            ToolText(*row, values) != tool)
            return fail("tessoral-cli would not read the step \"" + move.name + "\" back as " + tool + ".");
        operations += " " + ShellWord(tool);
    }
    // The file by its full name, wherever the shell runs; the result beside
    // it, in its format when that is written.
    std::string input = FileName;
    if (!input.empty() && input[0] != '/') {
        std::error_code error;
        const std::filesystem::path full = std::filesystem::absolute(input, error);
        if (!error) input = full.string();
    }
    const std::size_t slash = input.find_last_of('/');
    const std::size_t dot = input.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = hasExtension ? input.substr(0, dot) : input;
    std::string extension = hasExtension ? input.substr(dot) : std::string(".bmp");
    if (WriteFormatOfName(input) == WriteFormat::ReadOnly) extension = ".bmp";
    return "tessoral-cli apply " + ShellWord(input) + " " + ShellWord(stem + "-steps" + extension) + operations;
}

bool CopyImage(const DibImage& from, DibImage& to) {
    ImageState state;
    if (!CaptureImage(from, state)) return false;
    SwapImage(to, state);
    return true;
}

const DibImage* Document::SavedImage() const {
    if (!ImageLoaded) return nullptr;
    if (History.AtSaved()) return &DibImage;
    return History.SavedState();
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
    moves_.clear();
    savedSinceOpen_ = false;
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
    const StepCommand fromFile{std::string(), true};
    if (!captured) {
        // No way back to the image before; the steps before it would no
        // longer lead back to the images they were made from.
        History.Clear();
        Moved(0, kRevertStep, fromFile, false);
    } else if (SameImage(DibImage, before)) {
        // The steps taken still lead to this image.
        History.MarkSaved();
    } else {
        // The image is again the content last opened or saved.
        const std::uint64_t id = History.Record(kRevertStep, std::move(before), /*resultIsSaved=*/true, fromFile);
        Moved(id, kRevertStep, fromFile, false);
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
    moves_.clear();
    savedSinceOpen_ = true;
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
    moves_.clear();
    savedSinceOpen_ = true;
    Announce(DocumentEvent::Saved);
    return SaveOutcome::Written;
}

bool Document::Apply(const std::string& stepName, const std::function<bool(tessoral::DibImage&)>& change,
                     const StepCommand& command) {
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
        Moved(0, stepName, command, false);
    } else if (!SameImage(DibImage, before)) {
        const std::uint64_t id = History.Record(stepName, std::move(before), false, command);
        Moved(id, stepName, command, false);
    }
    Announce(DocumentEvent::Changed);
    return true;
}

bool Document::Undo() {
    const std::uint64_t id = History.UndoId();
    const std::string name = History.UndoName();
    const StepCommand command = History.UndoCommand() != nullptr ? *History.UndoCommand() : StepCommand{};
    if (!History.Undo(DibImage)) return false;
    Moved(id, name, command, true);
    // The flags follow the image as Open sets them from a newly read one.
    ClassifyImage();
    ImageModified = !History.AtSaved();
    Announce(DocumentEvent::Changed);
    return true;
}

bool Document::Redo() {
    const std::uint64_t id = History.RedoId();
    const std::string name = History.RedoName();
    const StepCommand command = History.RedoCommand() != nullptr ? *History.RedoCommand() : StepCommand{};
    if (!History.Redo(DibImage)) return false;
    Moved(id, name, command, false);
    ClassifyImage();
    ImageModified = !History.AtSaved();
    Announce(DocumentEvent::Changed);
    return true;
}

}  // namespace tessoral
