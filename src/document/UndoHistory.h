// SPDX-License-Identifier: GPL-3.0-or-later
// The undo history of the one image: for every step that changed it, the
// whole image as it was before (header, colour table and pixels), so that
// undo gives back exactly those bytes. Undo and redo exchange the held copy
// with the image instead of copying it. The history is bounded by a budget
// of bytes; the oldest steps go first, and the last step stays whatever its
// size. It also tells whether the image is back at the content last opened
// or saved. Plain C++: it knows nothing of windows or menus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "image/DibImage.h"

namespace tessoral {

// Everything of the image that a command may change: the image's own
// fields, so that a held state can be shown as an image where it is.
struct ImageState : DibImage {
    std::size_t Bytes() const { return Header.size() + ColourTable.size() + Pixels.size(); }
};

// Copies the image into `state`. False, with `state` empty, when memory runs
// out.
bool CaptureImage(const DibImage& image, ImageState& state);
// Exchanges the image's contents with `state`; no pixel is copied.
void SwapImage(DibImage& image, ImageState& state);
// Whether the image holds exactly what `state` holds.
bool SameImage(const DibImage& image, const ImageState& state);

// What the command-line tool runs to take a step: its operation as the tool
// writes it, or nothing when the step has none.
struct StepCommand {
    std::string tool;       // "negate", "crop:x=0,y=0,w=256,h=256"; empty: no equivalent
    bool fromFile = false;  // the step starts again from the image file (Revert)
};

class UndoHistory {
public:
    // A quarter of the physical memory.
    static std::size_t DefaultBudget();

    explicit UndoHistory(std::size_t budget = DefaultBudget()) : budget_(budget) {}

    // No steps. The image as it is now counts as the content last opened or
    // saved (a new document) unless `imageIsSaved` says otherwise.
    void Clear(bool imageIsSaved = true);

    // Records a step named `name` that turned `before` into the image as it
    // is now, and drops every step that could be redone. With `resultIsSaved`
    // (Revert) the image is now the content last opened or saved again.
    // `command` is what the tool runs to take the step; the step's number
    // (never 0) is returned.
    std::uint64_t Record(std::string name, ImageState before, bool resultIsSaved = false, StepCommand command = {});

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    // The step that Undo or Redo would take; empty when there is none.
    std::string UndoName() const;
    std::string RedoName() const;
    // The number and the command of the step that Undo or Redo would take;
    // 0 and null when there is none.
    std::uint64_t UndoId() const { return undo_.empty() ? 0 : undo_.back().id; }
    std::uint64_t RedoId() const { return redo_.empty() ? 0 : redo_.back().id; }
    const StepCommand* UndoCommand() const { return undo_.empty() ? nullptr : &undo_.back().command; }
    const StepCommand* RedoCommand() const { return redo_.empty() ? nullptr : &redo_.back().command; }
    // The image as it was before the last step; null when there is none.
    const ImageState* UndoState() const { return undo_.empty() ? nullptr : &undo_.back().state; }
    // A held state with the content last opened or saved (a step's image
    // before it, or after a step undone); null when the image itself is that
    // content (AtSaved) or when no step holds it any more. It stays where it
    // is until the steps change.
    const ImageState* SavedState() const;

    // Give the image back as it was before the last step, or as it was after
    // the step last undone. False, and nothing changes, when there is none.
    bool Undo(DibImage& image);
    bool Redo(DibImage& image);

    // The image as it is now has been written to its file.
    void MarkSaved() { saved_ = current_; }
    // Whether the image is the content last opened or saved.
    bool AtSaved() const { return current_ == saved_; }
    // The number of the content last opened or saved (never 0): another
    // number means another content.
    std::uint64_t SavedContent() const { return saved_; }

    std::size_t UndoSteps() const { return undo_.size(); }
    std::size_t RedoSteps() const { return redo_.size(); }
    std::size_t Bytes() const { return bytes_; }
    std::size_t Budget() const { return budget_; }
    // Changes whenever the steps or the image they lead to change.
    std::uint64_t Serial() const { return serial_; }

private:
    struct Step {
        std::string name;
        ImageState state;
        std::uint64_t content = 0;  // which content `state` holds
        StepCommand command;
        std::uint64_t id = 0;
    };

    void Trim();

    std::size_t budget_;
    std::deque<Step> undo_;  // oldest first
    std::deque<Step> redo_;  // the next to redo last
    std::size_t bytes_ = 0;
    // Contents are numbered: every recorded step makes a new one.
    std::uint64_t current_ = 0;
    std::uint64_t saved_ = 0;
    std::uint64_t next_ = 1;
    std::uint64_t serial_ = 0;
    std::uint64_t nextId_ = 1;
};

}  // namespace tessoral
