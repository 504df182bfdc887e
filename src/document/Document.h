// SPDX-License-Identifier: GPL-3.0-or-later
// The one document: the image, the file it came from, the flags the program
// keeps beside it, the saved state and the undo history. Every way in and
// out of the image goes through it: opening a file (from the Open dialog,
// the recent files, a drop or the command line), Revert, Save, Save As,
// every operation as one undo step, Undo and Redo. It announces each change
// once, through one notification ("opened", "changed", "saved"), which the
// view, the title, the histogram window and the enabling follow.
// Plain C++: it knows nothing of windows, menus or dialogs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "document/Transfers.h"
#include "document/UndoHistory.h"
#include "image/DibImage.h"
#include "image/ImageFormats.h"
#include "operations/Operations.h"

namespace tessoral {

enum class DocumentEvent {
    Opened,   // a newly read image replaced the document
    Changed,  // the image or its flags changed: a step, Revert, Undo, Redo
    Saved,    // the image was written to its file (Save, Save As)
};

// How a save ended.
enum class SaveOutcome {
    Written,
    ReadOnlyFormat,  // the name asks for a format that is only read (JPEG)
    WriteFailed,
};

class Document {
public:
    using Listener = std::function<void(DocumentEvent)>;

    explicit Document(std::size_t historyBudget = UndoHistory::DefaultBudget());
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // ---- The document's fields, as the main window has always kept them ----
    tessoral::DibImage DibImage;
    // The figures of the image as classified at Open (and after a step that
    // changed its format or size).
    std::int16_t ImageWidth = 0;
    std::int16_t ImageHeight = 0;
    std::uint8_t MaxLevel = 0;  // (ColourCount - 1) modulo 256
    std::int32_t PixelCount = 0;
    std::string FileName;
    // The outcome of the last Save As: 1 written, 2 not.
    std::int8_t SaveResult = 2;
    bool ImageModified = false;
    bool ImageLoaded = false;
    bool ReadOnly = false;
    bool GrayImage = false;
    bool Square256 = false;
    // The one-time format warning of Open has been shown.
    bool FormatWarningShown = false;
    BitplaneTransfer BitplaneChoice{};  // set by ResetBitplaneChoice before first use
    SliceTransfer SliceFields;          // four empty texts, kept from one use to the next
    std::uint16_t PlaneMask = 0;          // the last mask of Bitplane Slicing
    std::array<std::int8_t, 9> Kernel{};  // the last 3 x 3 filter's weights
    // The values each operation's parameter dialog last confirmed, by the
    // operation's name.
    std::map<std::string, Params> OperationSettings;

    // What the reader told beside the image at Open or Revert: the format,
    // the TIFF compression a save keeps, a note on a conversion the title
    // shows. A save clears the note (the file then holds the levels shown).
    FileDetails Details;

    // Every step that changed the image, for Undo and Redo.
    UndoHistory History;

    // ---- Notification ----
    // `listener` is called after every change, once, with what happened.
    // Returns a handle for StopListening.
    int Listen(Listener listener);
    void StopListening(int handle);

    // ---- Opening and reading again ----
    // Reads `path`. On success the image, FileName, the flags and the
    // classification are the new image's, ImageModified is clear, ReadOnly
    // is `readOnly`, the bitplane choice is reset, a new history starts, and
    // "opened" is announced. On failure nothing changes and `reason` (when
    // given) says what the reader found.
    bool Open(const std::string& path, bool readOnly, std::string* reason = nullptr);
    // Revert to saved: resets the bitplane choice and reads FileName again as
    // one step ("Revert to saved"); the image is then the content last opened
    // or saved. A file of another size or format is classified again. On a
    // failed read nothing changes (not even ImageModified) and `reason` says
    // why.
    bool Revert(std::string* reason = nullptr);

    // ---- Saving ----
    // Writes the image to FileName: ImageModified clears and the content
    // counts as saved. On failure nothing changes and `reason` says why.
    SaveOutcome Save(std::string* reason = nullptr);
    // Writes the image to `chosen` (".bmp" added to a name of no known
    // format); when written the document moves there with `readOnly`.
    // SaveResult tells the outcome.
    SaveOutcome SaveAs(const std::string& chosen, bool readOnly, std::string* reason = nullptr);

    // ---- Steps ----
    // Runs `change` on the image as one undo step named `stepName`.
    // `change` returns false when it did nothing (the image must then be as
    // it was); otherwise the image counts as changed and, when its bytes
    // differ, the step is recorded. The image is classified again when its
    // format or size changed. An exception from `change` passes through
    // with nothing recorded; `change` must leave the image as it was then.
    // Returns whether `change` returned true.
    // `command` is what the tool runs to take the same step; a step without
    // one (the default) makes CommandLine say so.
    bool Apply(const std::string& stepName, const std::function<bool(tessoral::DibImage&)>& change,
               const StepCommand& command = {});
    // Gives back the image as it was before the last step, or after the
    // step last undone; false when there is none. The image counts as
    // unchanged exactly when it is back at the content last opened or saved.
    bool Undo();
    bool Redo();

    // ---- The steps as a command ----
    // The `tessoral-cli apply` line that repeats, on the file last opened or
    // saved (FileName), every step taken since, writing the result beside it
    // as NAME-steps.EXT (.bmp for a format that is only read): each word
    // quoted for the shell where it needs it. Empty, with `problem` saying
    // why, when a step has no equivalent in the tool (or an undo goes back
    // beyond the file's content).
    std::string CommandLine(std::string* problem = nullptr) const;

    // ---- The content last saved ----
    // The image as last opened or saved, where the document holds it: the
    // image itself when it is unchanged since, else the undo history's copy
    // (shared, not copied); null when neither holds it any more. Valid until
    // the next change is announced.
    const tessoral::DibImage* SavedImage() const;
    // Whether that content was written by a Save or Save As (else it is the
    // file as opened).
    bool SavedSinceOpen() const { return savedSinceOpen_; }

    // ---- Derived ----
    // "Tessoral - " and the file name after its last '/'.
    std::string TitlePrefix() const;
    // TitlePrefix, with the reader's note in parentheses when there is one,
    // and a notice when the operations would work on colour indices that are
    // not the gray levels shown.
    std::string DocumentTitle() const;
    // Sets the eight words of the bitplane choice to 1.
    void ResetBitplaneChoice() { BitplaneChoice.fill(1); }
    // Sets ImageWidth, ImageHeight, MaxLevel, PixelCount, GrayImage and
    // Square256 from the image.
    void ClassifyImage();
    // What the operations' offer rules read, from the flags: the image as
    // classified, as every enabling rule of the program reads it.
    OfferFacts Facts() const;
    // Whether closing or replacing the image would lose changes.
    bool HoldsUnsavedChanges() const { return ImageLoaded && ImageModified; }

private:
    void Announce(DocumentEvent event);
    // Classifies the image again when the figures held no longer describe it.
    void ClassifyIfChanged();

    // One move from the file's content to the image: a step taken (or
    // done again), or one taken back beyond where the moves start.
    struct Move {
        std::uint64_t id = 0;  // the history's number of the step; 0 when it cannot be undone
        std::string name;
        StepCommand command;
        bool back = false;
    };
    void Moved(std::uint64_t id, const std::string& name, const StepCommand& command, bool back);

    std::vector<Move> moves_;
    bool savedSinceOpen_ = false;
    std::vector<std::pair<int, Listener>> listeners_;
    int nextHandle_ = 1;
};

// The notice the title carries beside the file name of an image whose
// operations work on colour indices that are not the gray levels shown.
extern const char* const kIndicesNotice;

// Copies every byte of `from` (header, colour table, pixels, colour count,
// width and height) into `to`. False, with `to` as it was, when memory runs out.
bool CopyImage(const DibImage& from, DibImage& to);

// `word` as a POSIX shell reads it back: as it is when it holds only
// letters, digits and _ - + . / : = , @ %, else in single quotes (each ' as
// '\''); a word starting with '-' is a path made explicit with "./".
std::string ShellWord(const std::string& word);

// Said when the steps cannot be written as a command.
extern const char* const kNoCommandText;

}  // namespace tessoral
